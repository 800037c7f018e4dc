// Writing a stream: the header, then items gathered into blocks of a flag
// byte and up to eight items. Both encoders write through this, straight
// into the caller's buffer.
#pragma once

#include <array>
#include <cstdint>
#include <cstring>
#include <span>

#include "checks.hpp"
#include "format.hpp"

namespace ring {

// Collects one block's flag byte and items and writes it after the last.
// Past the buffer's end it writes nothing more but goes on counting, so that
// a caller can finish the parse to learn what the stream needs.
class BlockWriter {
public:
    // Writes the header for an input of `input_size` bytes into `stream`.
    BlockWriter(std::span<std::uint8_t> stream, std::uint64_t input_size) : stream_(stream), size_(HEADER_LENGTH) {
        overflowed_ = stream.size() < HEADER_LENGTH;
        if (!overflowed_) {
            const auto header = header_for(input_size);
            std::memcpy(stream.data(), header.data(), header.size());
        }
    }

    void add_literal(std::uint8_t byte) {
        flags_ |= flag_bit_;
        items_[fill_++] = byte;
        next_item();
    }

    void add_reference(int offset, int length) {
        RING_EXPECT(offset >= 0 && offset < RING_SIZE && length >= MIN_MATCH && length <= MAX_MATCH);
        items_[fill_++] = reference_first_byte(offset);
        items_[fill_++] = reference_second_byte(offset, length);
        next_item();
    }

    // Flushes a partly filled last block; false once the stream has overflowed.
    bool finish() {
        if (flag_bit_ != 1) flush();
        return !overflowed_;
    }

    bool overflowed() const { return overflowed_; }
    // The bytes of the whole stream, also those past the buffer.
    std::uint64_t size() const { return size_; }

private:
    void next_item() {
        flag_bit_ <<= 1;
        if (flag_bit_ == 1 << ITEMS_PER_BLOCK) flush();
    }

    void flush() {
        items_[0] = static_cast<std::uint8_t>(flags_);
        const std::uint64_t at = size_;
        size_ += static_cast<std::uint64_t>(fill_);
        if (overflowed_ || size_ > stream_.size()) {
            overflowed_ = true;
        } else {
            std::memcpy(stream_.data() + at, items_.data(), static_cast<std::size_t>(fill_));
        }
        flags_ = 0;
        flag_bit_ = 1;
        fill_ = 1;
    }

    std::span<std::uint8_t> stream_;
    std::uint64_t size_;
    std::array<std::uint8_t, MAX_BLOCK_SIZE> items_{};  // entry 0 is the flag byte
    int flags_ = 0;
    int flag_bit_ = 1;
    int fill_ = 1;
    bool overflowed_;
};

}  // namespace ring
