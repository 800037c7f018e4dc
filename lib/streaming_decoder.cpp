/*
 * Decodes a stream piece by piece, keeping in the decoder whatever a piece boundary can cut:
 * header bytes left, flag bits, a pending first reference byte and the output history. Each feed
 * moves the history to the window's front and makes room before it decodes. Bytes then go singly
 * up to a block boundary, in whole blocks while enough input is left, and singly again to the end.
 * Both paths append to the same window and trace.
 */
#include "streaming_decoder.hpp"

#include <algorithm>
#include <cstring>

#include "block_decoding.hpp"

namespace ring {

namespace {
// No stream byte yields more: a second reference byte completes MAX_MATCH
// bytes, and an earlier piece may have left its first byte pending.
constexpr std::size_t MOST_OUTPUT_PER_BYTE = MAX_MATCH / REFERENCE_SIZE;
}  // namespace

StreamingDecoder::StreamingDecoder() : window_(RING_SIZE, 0) {}

// Whole blocks go the fast way; the header, and items that a piece boundary
// cuts, byte by byte.
std::span<const std::uint8_t> StreamingDecoder::feed(std::span<const std::uint8_t> piece, std::vector<TraceEntry>& trace) {
    keep_only_history();
    make_room_for(piece.size());

    const std::uint8_t* in = piece.data();
    const std::uint8_t* const end = in + piece.size();
    for (; in < end && header_left_ > 0; ++in) --header_left_;
    while (in < end && !at_block_boundary()) take_payload_byte(*in++, trace);
    in = decode_whole_blocks(in, end, trace);
    while (in < end) take_payload_byte(*in++, trace);
    return std::span(window_).subspan(RING_SIZE, fill_ - RING_SIZE);
}

// produced_before_piece_ is updated while fill_ still shows the previous piece's output. When that
// output is shorter than RING_SIZE the two ranges overlap, hence memmove.
void StreamingDecoder::keep_only_history() {
    produced_before_piece_ += fill_ - RING_SIZE;
    std::memmove(window_.data(), window_.data() + fill_ - RING_SIZE, RING_SIZE);
    fill_ = RING_SIZE;
}

// Resizing can move the window, so this runs before any pointer into it is taken. The extra
// MAX_MATCH covers a pending reference: a single byte can complete a full match, twice what the
// per-byte figure allows.
void StreamingDecoder::make_room_for(std::size_t piece_size) {
    const std::size_t needed = RING_SIZE + MOST_OUTPUT_PER_BYTE * piece_size + MAX_MATCH + detail::BLOCK_OUTPUT_ROOM;
    if (window_.size() < needed) window_.resize(needed);
}

const std::uint8_t* StreamingDecoder::decode_whole_blocks(const std::uint8_t* in, const std::uint8_t* end,
                                                  std::vector<TraceEntry>& trace) {
    const std::uint8_t* const first = in;
    const std::int64_t consumed_before = consumed_;
    std::uint8_t* out = window_.data() + fill_;
    // `consumed_` is brought up to date only after the loop, so entries count from `first`. `out`
    // is captured by reference to give the current position.
    const auto record = [&](Reference reference, const std::uint8_t* after) {
        const auto produced = produced_before_piece_ + static_cast<std::uint64_t>(out - window_.data()) - RING_SIZE;
        trace.push_back({static_cast<int>(reference.offset), static_cast<int>(reference.length),
                         consumed_before + (after - first), produced});
    };
    std::uint8_t* const out_end = window_.data() + window_.size();
    // With this many bytes left, the piece's end cannot cut a block, whatever its items.
    while (end - in >= MAX_BLOCK_SIZE) {
        in = detail::decode_block_unchecked(in, end, out, out_end, write_ring_, window_.data(), record);
    }
    fill_ = static_cast<std::size_t>(out - window_.data());
    consumed_ += in - first;
    return in;
}

void StreamingDecoder::take_payload_byte(std::uint8_t byte, std::vector<TraceEntry>& trace) {
    ++consumed_;
    // Tested before the flag bits, since next_bit_ stays on a reference until its second byte
    // arrives.
    if (awaiting_second_byte_) {
        awaiting_second_byte_ = false;
        const int packed = decode_pair(byte, first_byte_);
        const int offset = packed / PACKED_OFFSET_SCALE;
        const int length = packed % PACKED_OFFSET_SCALE;
        // Recorded before the copy, which advances fill_ and would add this reference's own bytes
        // to `produced`.
        trace.push_back({offset, length, consumed_, produced_before_piece_ + fill_ - RING_SIZE});
        copy_reference(offset, length);
        ++next_bit_;
    } else if (next_bit_ == ITEMS_PER_BLOCK) {
        flags_ = byte;
        next_bit_ = 0;
    } else if ((flags_ >> next_bit_) & 1) {
        window_[fill_++] = byte;
        ++write_ring_;
        ++next_bit_;
    } else {
        first_byte_ = byte;  // dropped if the stream ends here
        awaiting_second_byte_ = true;
    }
}

// The window always holds RING_SIZE bytes of history, so every source lies in it.
void StreamingDecoder::copy_reference(int offset, int length) {
    std::uint8_t* out = window_.data() + fill_;
    detail::copy_exactly(out, detail::distance_to(write_ring_, static_cast<unsigned>(offset)),
                         static_cast<std::size_t>(length), window_.data());
    // fill_ and write_ring_ advance together, after the distance is taken, so ring distances stay
    // valid in the window.
    fill_ += static_cast<std::size_t>(length);
    write_ring_ += static_cast<unsigned>(length);
}

TracedUnpack unpack_with_trace(std::span<const std::uint8_t> stream) {
    TracedUnpack result;
    StreamingDecoder decoder;
    const auto bytes = decoder.feed(stream, result.trace);
    // `bytes` views the decoder's window, so it is copied out before the decoder is destroyed.
    result.bytes.assign(bytes.begin(), bytes.end());
    return result;
}

}  // namespace ring
