// The stream format, stated once: a 2-byte size header, then blocks of one
// flag byte and up to eight items, each a literal byte or a 2-byte
// back-reference into a 2048-byte history ring. Every part of the codec
// reads and writes the header and the references through this file.
#pragma once

#include <ringpack.h>

#include <array>
#include <cstdint>
#include <span>

namespace ring {

inline constexpr int RING_SIZE = 2048;  // entries in the history ring; offsets are 11 bits
inline constexpr int RING_MASK = RING_SIZE - 1;
inline constexpr int RING_START = 2014;  // ring position of the first output byte (2048 - 34)
inline constexpr int MIN_MATCH = 3;      // shortest back-reference
inline constexpr int MAX_MATCH = 34;     // longest back-reference (3 + 31)

inline constexpr int HEADER_LENGTH = RP_HEADER_LENGTH;  // bytes of the header
inline constexpr std::uint64_t HEADER_MODULUS = RP_HEADER_MODULUS;
inline constexpr int ITEMS_PER_BLOCK = 8;
inline constexpr int REFERENCE_SIZE = 2;
inline constexpr int MAX_BLOCK_SIZE = 1 + ITEMS_PER_BLOCK * REFERENCE_SIZE;  // 17

// --- the header: the decoded size modulo HEADER_MODULUS, little-endian ---

constexpr std::array<std::uint8_t, HEADER_LENGTH> header_for(std::uint64_t decoded_size) {
    return {static_cast<std::uint8_t>(decoded_size & 0xFF), static_cast<std::uint8_t>((decoded_size >> 8) & 0xFF)};
}

// The size a stream's header states; 0 for a stream shorter than its header.
constexpr std::uint64_t stated_size(std::span<const std::uint8_t> stream) {
    return stream.size() < HEADER_LENGTH ? 0 : stream[0] | std::uint64_t{stream[1]} << 8;
}

// --- a back-reference item: B0 = offset bits 7-0; B1 = offset bits 10-8 in
// its top three bits and length - 3 in its low five ---

inline constexpr int LENGTH_BITS = 5;
inline constexpr int OFFSET_HIGH_BITS = 3;

struct Reference {
    unsigned offset;  // ring position of the first byte copied
    unsigned length;  // MIN_MATCH..MAX_MATCH
};

constexpr std::uint8_t reference_first_byte(int offset) { return static_cast<std::uint8_t>(offset & 0xFF); }

constexpr std::uint8_t reference_second_byte(int offset, int length) {
    return static_cast<std::uint8_t>((((offset >> 8) & ((1 << OFFSET_HIGH_BITS) - 1)) << LENGTH_BITS) |
                                     (length - MIN_MATCH));
}

// The two bytes of a reference as one number, offset * 100 + length, as the
// classic decoder has it: B1 taken apart one bit at a time, lowest first.
constexpr int PACKED_OFFSET_SCALE = 100;  // lengths never reach 100
constexpr int decode_pair(int second_byte, int first_byte) {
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
    return (offset_high * 256 + first_byte) * PACKED_OFFSET_SCALE + length + MIN_MATCH;
}

// The same reading by masks, for the decoders' fast paths.
constexpr Reference read_reference(const std::uint8_t* item) {
    return {(static_cast<unsigned>(item[1]) >> LENGTH_BITS) << 8 | item[0],
            (item[1] & ((1u << LENGTH_BITS) - 1)) + MIN_MATCH};
}

// Both readings agree, and undo the writing, for every second byte (the
// first is copied alike by both, here as its lowest and highest values).
constexpr bool reference_readings_agree() {
    for (int pair = 0; pair < 512; ++pair) {
        const std::uint8_t item[2] = {static_cast<std::uint8_t>(pair & 1 ? 0xFF : 0), static_cast<std::uint8_t>(pair >> 1)};
        const Reference read = read_reference(item);
        const int packed = decode_pair(item[1], item[0]);
        if (packed / PACKED_OFFSET_SCALE != static_cast<int>(read.offset) ||
            packed % PACKED_OFFSET_SCALE != static_cast<int>(read.length) ||
            reference_first_byte(static_cast<int>(read.offset)) != item[0] ||
            reference_second_byte(static_cast<int>(read.offset), static_cast<int>(read.length)) != item[1]) {
            return false;
        }
    }
    return true;
}
static_assert(reference_readings_agree());

// --- sizes ---

// The most a stream of `input_size` bytes can need: all literals. Saturates
// at the largest value rather than wrap, so that it never understates.
constexpr std::uint64_t stream_bound(std::uint64_t input_size) {
    const std::uint64_t flag_bytes = input_size / ITEMS_PER_BLOCK + (input_size % ITEMS_PER_BLOCK != 0);
    const std::uint64_t room = UINT64_MAX - HEADER_LENGTH - flag_bytes;
    return input_size > room ? UINT64_MAX : HEADER_LENGTH + flag_bytes + input_size;
}

// A block of 17 bytes stands for at most 8 * 34 = 272 input bytes, so no
// payload byte stands for more than 16: a longer input cannot fit
// `capacity` bytes whatever its content.
constexpr std::uint64_t max_input_size(std::uint64_t capacity) {
    constexpr std::uint64_t MOST_PER_PAYLOAD_BYTE = 16;
    if (capacity < HEADER_LENGTH) return 0;
    const std::uint64_t payload = capacity - HEADER_LENGTH;
    return payload > UINT64_MAX / MOST_PER_PAYLOAD_BYTE ? UINT64_MAX : MOST_PER_PAYLOAD_BYTE * payload;
}

}  // namespace ring
