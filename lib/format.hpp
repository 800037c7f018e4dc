// The compressed stream: a 2-byte size header, then blocks of one flag byte
// and up to eight items. An item is a literal byte or a 2-byte back-reference
// into a 2048-byte history ring. Both tools take these constants from here.
#pragma once

#include <cstdint>

namespace ring {

inline constexpr int RING_SIZE = 2048;  // entries in the history ring; offsets are 11 bits
inline constexpr int RING_MASK = RING_SIZE - 1;
inline constexpr int RING_START = 2014;  // ring position of the first output byte (2048 - 34)
inline constexpr int MIN_MATCH = 3;      // shortest back-reference
inline constexpr int MAX_MATCH = 34;     // longest back-reference (3 + 31)

inline constexpr int HEADER_SIZE = 2;  // uncompressed length modulo HEADER_MODULUS, little-endian
inline constexpr std::uint64_t HEADER_MODULUS = 65536;
inline constexpr int ITEMS_PER_BLOCK = 8;
inline constexpr int REFERENCE_SIZE = 2;
inline constexpr int MAX_BLOCK_SIZE = 1 + ITEMS_PER_BLOCK * REFERENCE_SIZE;  // 17

// The most a stream of `input_size` bytes can need: all literals.
constexpr std::uint64_t stream_bound(std::uint64_t input_size) {
    return HEADER_SIZE + input_size + (input_size + ITEMS_PER_BLOCK - 1) / ITEMS_PER_BLOCK;
}

// Back-reference item: B0 = offset bits 7-0; B1 = offset bits 10-8 in its top
// three bits and length - 3 in its low five.
constexpr std::uint8_t reference_first_byte(int offset) {
    return static_cast<std::uint8_t>(offset & 0xFF);
}

constexpr std::uint8_t reference_second_byte(int offset, int length) {
    return static_cast<std::uint8_t>((((offset >> 8) & 7) << 5) | (length - MIN_MATCH));
}

}  // namespace ring
