#include "expander.hpp"

namespace ring {

namespace {
constexpr int PACKED_OFFSET_SCALE = 100;  // lengths never reach 100
constexpr int LENGTH_BITS = 5;
constexpr int OFFSET_HIGH_BITS = 3;
}  // namespace

// Takes the second byte apart one bit at a time, lowest first.
int decode_pair(int second_byte, int first_byte) {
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
    : payload_length_(stream_size - HEADER_SIZE), finished_(payload_length_ <= 0) {}

void Expander::feed(std::span<const std::uint8_t> piece, std::vector<std::uint8_t>& output,
                    std::vector<TraceEntry>& trace) {
    for (const std::uint8_t byte : piece) {
        if (finished_) return;
        if (header_left_ > 0) {
            --header_left_;
            continue;
        }
        take_payload_byte(byte, output, trace);
    }
}

void Expander::take_payload_byte(std::uint8_t byte, std::vector<std::uint8_t>& output,
                                 std::vector<TraceEntry>& trace) {
    ++consumed_;
    if (awaiting_second_byte_) {
        awaiting_second_byte_ = false;
        const int packed = decode_pair(byte, first_byte_);
        const int offset = packed / PACKED_OFFSET_SCALE;
        const int length = packed % PACKED_OFFSET_SCALE;
        trace.push_back({offset, length, consumed_});
        copy_from_ring(offset, length, output);
        ++next_bit_;
    } else if (next_bit_ == ITEMS_PER_BLOCK) {
        flags_ = byte;
        next_bit_ = 0;
    } else if ((flags_ >> next_bit_) & 1) {
        put_byte(byte, output);
        ++next_bit_;
    } else {
        first_byte_ = byte;  // dropped if the stream ends here
        awaiting_second_byte_ = true;
    }
    if (consumed_ == payload_length_) finished_ = true;
}

void Expander::put_byte(std::uint8_t byte, std::vector<std::uint8_t>& output) {
    ring_[write_position_ & RING_MASK] = byte;
    ++write_position_;
    write_position_ &= RING_MASK;
    output.push_back(byte);
}

// Byte by byte, so a copy may read what it has just written (distance below
// the length); at distance 2048 each byte is read just before it is replaced.
void Expander::copy_from_ring(int offset, int length, std::vector<std::uint8_t>& output) {
    for (int i = 0; i < length; ++i) {
        put_byte(ring_[offset], output);
        offset = (offset + 1) & RING_MASK;
    }
}

Expansion expand_bytes(std::span<const std::uint8_t> stream) {
    Expansion result;
    Expander expander(static_cast<std::int64_t>(stream.size()));
    expander.feed(stream, result.bytes, result.trace);
    return result;
}

}  // namespace ring
