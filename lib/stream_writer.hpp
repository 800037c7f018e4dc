// Writing a stream: the header, then items gathered into blocks of a flag
// byte and up to eight items. Both encoders write through this.
#pragma once

#include <array>
#include <cstdint>
#include <vector>

#include "checks.hpp"
#include "format.hpp"

namespace ring {

// A stream holding only its header, for an input of `input_size` bytes,
// with room reserved for what `capacity` allows.
std::vector<std::uint8_t> stream_with_header(std::uint64_t input_size, std::size_t capacity);

// Collects one block's flag byte and items and appends it to the stream.
// Past `capacity` it appends nothing more but goes on counting, so that a
// caller can finish the parse to learn what the stream needs.
class BlockWriter {
public:
    // Appends to `stream`, which may not grow past `capacity` bytes.
    BlockWriter(std::vector<std::uint8_t>& stream, std::size_t capacity)
        : stream_(stream), capacity_(capacity), size_(stream.size()) {}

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
    // The bytes of the whole stream, also those past the capacity.
    std::uint64_t size() const { return size_; }

private:
    void next_item() {
        flag_bit_ <<= 1;
        if (flag_bit_ == 1 << ITEMS_PER_BLOCK) flush();
    }

    void flush() {
        items_[0] = static_cast<std::uint8_t>(flags_);
        size_ += static_cast<std::uint64_t>(fill_);
        if (overflowed_ || size_ > capacity_) {
            overflowed_ = true;
        } else {
            stream_.insert(stream_.end(), items_.begin(), items_.begin() + fill_);
        }
        flags_ = 0;
        flag_bit_ = 1;
        fill_ = 1;
    }

    std::vector<std::uint8_t>& stream_;
    const std::size_t capacity_;
    std::uint64_t size_;
    std::array<std::uint8_t, MAX_BLOCK_SIZE> items_{};  // entry 0 is the flag byte
    int flags_ = 0;
    int flag_bit_ = 1;
    int fill_ = 1;
    bool overflowed_ = false;
};

}  // namespace ring
