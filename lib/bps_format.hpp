// The BPS patch format, stated once for its writer and its reader: "BPS1",
// the source, target and metadata sizes, the metadata, the actions, then
// the CRC-32s of the source, the target and the patch before its own.
#pragma once

#include <array>
#include <cstdint>

namespace ring {

inline constexpr std::array<std::uint8_t, 4> BPS_MAGIC{'B', 'P', 'S', '1'};
inline constexpr std::size_t BPS_CRC_SIZE = 4;
inline constexpr std::size_t BPS_TRAILER_SIZE = 3 * BPS_CRC_SIZE;  // source, target, patch
// The largest image either side of a patch may be: positions are 32-bit.
inline constexpr std::uint64_t BPS_LARGEST_IMAGE = 0xFFFFFFFFu;

// What an action does: its number is ((length - 1) << 2) | kind.
enum class BpsKind : std::uint8_t {
    source_read = 0,  // the source's bytes at the output position
    target_read = 1,  // bytes from the patch
    source_copy = 2,  // the source's bytes at its cursor, moved first
    target_copy = 3,  // the output's own earlier bytes at its cursor, moved first
};
inline constexpr int BPS_KIND_BITS = 2;

// A number: 7 bits a byte, the last byte marked by its top bit, and one
// taken off after each byte so that every value has one spelling.
inline constexpr std::uint8_t BPS_LAST_BYTE = 0x80;
inline constexpr std::uint8_t BPS_DIGIT = 0x7F;
// No number a patch of images under 4 GiB needs takes more than 5 bytes;
// eight bytes hold values up to 2^56, so reading one never overflows.
inline constexpr int BPS_LONGEST_NUMBER = 8;

template <typename Put>
void put_bps_number(Put&& put, std::uint64_t n) {
    for (;;) {
        const auto digit = static_cast<std::uint8_t>(n & BPS_DIGIT);
        n >>= 7;
        if (n == 0) {
            put(static_cast<std::uint8_t>(BPS_LAST_BYTE | digit));
            return;
        }
        put(digit);
        --n;
    }
}

// The bytes put_bps_number writes for n: what a writer's choices cost.
constexpr int bps_number_size(std::uint64_t n) {
    int size = 1;
    for (n >>= 7; n != 0; n = (n - 1) >> 7) ++size;
    return size;
}

constexpr std::uint64_t bps_action_number(BpsKind kind, std::uint64_t length) {
    return ((length - 1) << BPS_KIND_BITS) | static_cast<std::uint64_t>(kind);
}

// A cursor's move d is written as (|d| << 1) | (d < 0).
constexpr std::uint64_t bps_move_number(std::int64_t move) {
    return move < 0 ? (static_cast<std::uint64_t>(-move) << 1) | 1 : static_cast<std::uint64_t>(move) << 1;
}

constexpr std::int64_t bps_move_of(std::uint64_t number) {
    const auto size = static_cast<std::int64_t>(number >> 1);
    return number & 1 ? -size : size;
}

}  // namespace ring
