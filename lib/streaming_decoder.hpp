// The streaming decoder: stream bytes in, decoded bytes and one trace entry
// per back-reference out. Pure: no files, no printing. It is fed the stream
// in pieces of any size, so memory stays bounded however long the stream is.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "format.hpp"

namespace ring {

struct TraceEntry {
    int offset = 0;
    int length = 0;
    std::int64_t consumed = 0;   // payload bytes read so far, both reference bytes included
    std::uint64_t produced = 0;  // bytes decoded before this reference's
    bool operator==(const TraceEntry&) const = default;
};

// Trusts its input: nothing is rejected. The stream ends where the pieces
// fed to it end, as the classic decoder's ends where its file ends; the
// header is read past, unused, and a lone flag byte or first reference byte
// at the end gives nothing.
class StreamingDecoder {
public:
    StreamingDecoder();

    // Decodes the next piece of the stream and appends a trace entry per
    // back-reference. The bytes it gives stay valid until the next call.
    std::span<const std::uint8_t> feed(std::span<const std::uint8_t> piece, std::vector<TraceEntry>& trace);

private:
    void keep_only_history();
    void make_room_for(std::size_t piece_size);
    bool at_block_boundary() const { return next_bit_ == ITEMS_PER_BLOCK && !awaiting_second_byte_; }
    const std::uint8_t* decode_whole_blocks(const std::uint8_t* in, const std::uint8_t* end,
                                            std::vector<TraceEntry>& trace);
    void take_payload_byte(std::uint8_t byte, std::vector<TraceEntry>& trace);
    void copy_reference(int offset, int length);

    // The last RING_SIZE output bytes (zeros before the first), which
    // references read, followed by this piece's output.
    std::vector<std::uint8_t> window_;
    std::size_t fill_ = RING_SIZE;
    std::uint64_t produced_before_piece_ = 0;
    unsigned write_ring_ = RING_START;  // counts on past 2047; only its low 11 bits matter
    std::int64_t consumed_ = 0;         // payload bytes read
    int header_left_ = HEADER_LENGTH;
    int flags_ = 0;
    int next_bit_ = ITEMS_PER_BLOCK;  // ITEMS_PER_BLOCK: the next byte is a flag byte
    bool awaiting_second_byte_ = false;
    std::uint8_t first_byte_ = 0;
};

struct TracedUnpack {
    std::vector<std::uint8_t> bytes;
    std::vector<TraceEntry> trace;
};

// The whole stream at once.
TracedUnpack unpack_with_trace(std::span<const std::uint8_t> stream);

}  // namespace ring
