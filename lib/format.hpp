// The compressed stream: a 2-byte size header, then blocks of one flag byte
// and up to eight items. An item is a literal byte or a 2-byte back-reference
// into a 2048-byte history ring. Both tools take these constants from here.
#pragma once

#include <array>
#include <cstdint>
#include <span>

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

// The most a stream of `input_size` bytes can need: all literals. Saturates
// at the largest value rather than wrap, so that it never understates.
constexpr std::uint64_t stream_bound(std::uint64_t input_size) {
    const std::uint64_t flag_bytes = input_size / ITEMS_PER_BLOCK + (input_size % ITEMS_PER_BLOCK != 0);
    const std::uint64_t room = UINT64_MAX - HEADER_SIZE - flag_bytes;
    return input_size > room ? UINT64_MAX : HEADER_SIZE + flag_bytes + input_size;
}

// The header: the decoded size modulo HEADER_MODULUS, little-endian.
constexpr std::array<std::uint8_t, HEADER_SIZE> header_for(std::uint64_t decoded_size) {
    return {static_cast<std::uint8_t>(decoded_size & 0xFF), static_cast<std::uint8_t>((decoded_size >> 8) & 0xFF)};
}

// The size a stream's header states; 0 for a stream shorter than its header.
constexpr std::uint64_t stated_size(std::span<const std::uint8_t> stream) {
    return stream.size() < HEADER_SIZE ? 0 : stream[0] | std::uint64_t{stream[1]} << 8;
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
