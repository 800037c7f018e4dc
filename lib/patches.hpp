// Patches from an untouched image to an edited one, in the two formats
// users share them in: BPS (any size, with checksums) and IPS (images up to
// 16 MiB, no checksum). Pure: bytes in, patch bytes out.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

namespace ring {

// The common CRC-32 (reflected 0xEDB88320, initial value and final xor all
// ones), as BPS carries it.
std::uint32_t crc32(std::span<const std::uint8_t> bytes);

// "BPS1", the three sizes (no metadata), then SourceRead for unchanged spans
// and TargetRead for the rest, then the source, target and patch CRC-32s.
std::vector<std::uint8_t> bps_patch(std::span<const std::uint8_t> source, std::span<const std::uint8_t> target);

// IPS offsets are 24-bit: an image of more bytes cannot be patched.
inline constexpr std::uint64_t IPS_LARGEST_IMAGE = std::uint64_t{1} << 24;

// "PATCH", a record per changed span (none starting at the offset that reads
// as "EOF", none over 65,535 bytes), "EOF", and the target's size after it
// when the target is shorter than the source. Both sizes at most
// IPS_LARGEST_IMAGE (the caller checks).
std::vector<std::uint8_t> ips_patch(std::span<const std::uint8_t> source, std::span<const std::uint8_t> target);

}  // namespace ring
