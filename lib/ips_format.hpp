// The IPS patch format, stated once for its writer and its reader:
// "PATCH", records of a 3-byte offset, a 2-byte size and the bytes (a size
// of 0: a 2-byte count and a byte to repeat), "EOF", and perhaps a 3-byte
// size the image is cut to. Offsets are file offsets; all big-endian.
#pragma once

#include <array>
#include <cstdint>

namespace ring {

inline constexpr std::array<std::uint8_t, 5> IPS_MAGIC{'P', 'A', 'T', 'C', 'H'};
inline constexpr std::array<std::uint8_t, 3> IPS_EOF{'E', 'O', 'F'};
inline constexpr std::uint64_t IPS_OFFSET_BYTES = 3;
inline constexpr std::uint64_t IPS_SIZE_BYTES = 2;
inline constexpr std::uint64_t IPS_RECORD_HEADER = IPS_OFFSET_BYTES + IPS_SIZE_BYTES;
inline constexpr std::uint64_t IPS_RUN_BYTES = 3;         // a run's 2-byte count and its byte
inline constexpr std::uint64_t IPS_TRUNCATION_BYTES = 3;  // the size after "EOF"

// Offsets are 24-bit: an image of more bytes cannot be patched.
inline constexpr std::uint64_t IPS_LARGEST_IMAGE = std::uint64_t{1} << 24;
inline constexpr std::uint64_t IPS_LARGEST_RECORD = 0xFFFF;
// "EOF" read as an offset: no record can start there.
inline constexpr std::uint64_t IPS_EOF_OFFSET = 0x454F46;

}  // namespace ring
