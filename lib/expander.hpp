// The decoder: stream bytes in, decoded bytes and one trace entry per
// back-reference out. Pure: no files, no printing. It is fed the stream in
// pieces of any size, so memory stays constant however long the stream is.
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <vector>

#include "format.hpp"

namespace ring {

struct TraceEntry {
    int offset = 0;
    int length = 0;
    std::int64_t consumed = 0;  // payload bytes read so far, both reference bytes included
    bool operator==(const TraceEntry&) const = default;
};

// The two bytes of a back-reference as one number: offset * 100 + length.
int decode_pair(int second_byte, int first_byte);

// Trusts its input: nothing is rejected. The stream ends where the file ends,
// so its full size is needed up front; the header is read past, unused.
class Expander {
public:
    explicit Expander(std::int64_t stream_size);

    // Decodes the next piece of the stream, appending to `output` and `trace`.
    void feed(std::span<const std::uint8_t> piece, std::vector<std::uint8_t>& output,
              std::vector<TraceEntry>& trace);
    bool finished() const { return finished_; }

private:
    void take_payload_byte(std::uint8_t byte, std::vector<std::uint8_t>& output,
                           std::vector<TraceEntry>& trace);
    void put_byte(std::uint8_t byte, std::vector<std::uint8_t>& output);
    void copy_from_ring(int offset, int length, std::vector<std::uint8_t>& output);

    std::array<std::uint8_t, RING_SIZE> ring_{};
    int write_position_ = RING_START;
    std::int64_t payload_length_;  // negative for a stream shorter than its header
    std::int64_t consumed_ = 0;
    int header_left_ = HEADER_SIZE;
    int flags_ = 0;
    int next_bit_ = ITEMS_PER_BLOCK;  // ITEMS_PER_BLOCK: the next byte is a flag byte
    bool awaiting_second_byte_ = false;
    std::uint8_t first_byte_ = 0;
    bool finished_;
};

struct Expansion {
    std::vector<std::uint8_t> bytes;
    std::vector<TraceEntry> trace;
};

// The whole stream at once.
Expansion expand_bytes(std::span<const std::uint8_t> stream);

}  // namespace ring
