/*
 * Decodes stream pieces into one growing buffer: the first RING_SIZE bytes are history, the fresh
 * output follows. Each call moves the newest history to the front, then sizes the buffer, and only
 * then takes pointers into it. A byte-at-a-time state machine runs up to a block boundary and
 * again on the tail, with the block decoder between them. Both routes share the fill level, ring
 * position and consumed count, so each must leave them current for the other.
 */
#include "expander.hpp"

#include <algorithm>
#include <cstring>
#include <limits>

#include "block_decoding.hpp"

namespace ring {

namespace {
constexpr int PACKED_OFFSET_SCALE = 100;  // lengths never reach 100
constexpr int LENGTH_BITS = 5;
constexpr int OFFSET_HIGH_BITS = 3;
// No stream byte yields more: a second reference byte completes MAX_MATCH
// bytes, and an earlier piece may have left its first byte pending.
constexpr std::size_t MOST_OUTPUT_PER_BYTE = MAX_MATCH / REFERENCE_SIZE;
}  // namespace

// Takes the second byte apart one bit at a time, lowest first.
int decode_pair(int second_byte, int first_byte) {
    // For second byte 37 and first byte 10, the low five bits give 5 and the rest 1, so the offset
    // is 266 and the result 26608.
    int length = 0;
    for (int bit = 0; bit < LENGTH_BITS; ++bit) {
        length += (second_byte % 2) << bit;
        second_byte /= 2;
    }
    int offset_high = 0;
    for (int bit = 0; bit < OFFSET_HIGH_BITS; ++bit) {
        offset_high += (second_byte % 2) << bit;
        second_byte /= 2;
    }
    const int offset = offset_high * 256 + first_byte;
    return offset * PACKED_OFFSET_SCALE + length + MIN_MATCH;
}

Expander::Expander(std::int64_t stream_size)
    : window_(RING_SIZE, 0), payload_length_(stream_size - HEADER_SIZE), finished_(payload_length_ <= 0) {}

// With the largest size as the limit, a stream of unknown length does not finish by itself.
Expander::Expander() : Expander(std::numeric_limits<std::int64_t>::max()) {}

// Whole blocks go the fast way; the header, and items that a piece boundary
// cuts, byte by byte.
std::span<const std::uint8_t> Expander::feed(std::span<const std::uint8_t> piece, std::vector<TraceEntry>& trace) {
    keep_only_history();
    if (finished_) return {};
    // Header bytes still unread count too, so bytes past the stated stream size are cut off and
    // never decoded.
    const std::int64_t left = payload_length_ - consumed_ + header_left_;
    piece = piece.first(static_cast<std::size_t>(std::min<std::int64_t>(left, static_cast<std::int64_t>(piece.size()))));
    make_room_for(piece.size());

    const std::uint8_t* in = piece.data();
    const std::uint8_t* const end = in + piece.size();
    for (; in < end && header_left_ > 0; ++in) --header_left_;
    while (in < end && !at_block_boundary()) take_payload_byte(*in++, trace);
    in = decode_whole_blocks(in, end, trace);
    while (in < end) take_payload_byte(*in++, trace);
    if (consumed_ == payload_length_) finished_ = true;
    // The span points into the window, so the next call overwrites or reallocates what it shows.
    return std::span(window_).subspan(RING_SIZE, fill_ - RING_SIZE);
}

void Expander::keep_only_history() {
    // The ranges overlap while fill_ is below twice RING_SIZE, hence memmove.
    std::memmove(window_.data(), window_.data() + fill_ - RING_SIZE, RING_SIZE);
    fill_ = RING_SIZE;
}

void Expander::make_room_for(std::size_t piece_size) {
    // A one-byte piece may complete a 34-byte reference begun earlier, which 17 per byte alone
    // would not cover.
    const std::size_t needed = RING_SIZE + MOST_OUTPUT_PER_BYTE * piece_size + MAX_MATCH + detail::BLOCK_OUTPUT_ROOM;
    if (window_.size() < needed) window_.resize(needed);
}

const std::uint8_t* Expander::decode_whole_blocks(const std::uint8_t* in, const std::uint8_t* end,
                                                  std::vector<TraceEntry>& trace) {
    const std::uint8_t* const first = in;
    const std::int64_t consumed_before = consumed_;
    std::uint8_t* out = window_.data() + fill_;
    const auto record = [&](detail::Reference reference, const std::uint8_t* after) {
        // consumed_ stays unchanged until the loop ends, so the count is rebuilt from the pointer.
        trace.push_back({static_cast<int>(reference.offset), static_cast<int>(reference.length),
                         consumed_before + (after - first)});
    };
    // With a largest block's 17 bytes left, no block can read past the piece.
    while (end - in >= MAX_BLOCK_SIZE) {
        in = detail::decode_block_unchecked(in, out, write_ring_, window_.data(), record);
    }
    fill_ = static_cast<std::size_t>(out - window_.data());
    consumed_ += in - first;
    return in;
}

void Expander::take_payload_byte(std::uint8_t byte, std::vector<TraceEntry>& trace) {
    ++consumed_;
    // Tested before the flag bit, which still reads 0 for the pending reference and would take
    // this byte for another first byte.
    if (awaiting_second_byte_) {
        awaiting_second_byte_ = false;
        const int packed = decode_pair(byte, first_byte_);
        const int offset = packed / PACKED_OFFSET_SCALE;
        const int length = packed % PACKED_OFFSET_SCALE;
        trace.push_back({offset, length, consumed_});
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
void Expander::copy_reference(int offset, int length) {
    std::uint8_t* out = window_.data() + fill_;
    detail::copy_exactly(out, detail::distance_to(write_ring_, static_cast<unsigned>(offset)),
                         static_cast<std::size_t>(length), window_.data());
    fill_ += static_cast<std::size_t>(length);
    write_ring_ += static_cast<unsigned>(length);
}

Expansion expand_bytes(std::span<const std::uint8_t> stream) {
    Expansion result;
    Expander expander(static_cast<std::int64_t>(stream.size()));
    const auto bytes = expander.feed(stream, result.trace);
    // Copied while expander, which owns the bytes, is still alive.
    result.bytes.assign(bytes.begin(), bytes.end());
    return result;
}

}  // namespace ring
