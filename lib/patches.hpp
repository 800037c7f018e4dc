// Patches from an untouched image to an edited one, in the two formats
// users share them in: BPS (any size, with checksums) and IPS (images up to
// 16 MiB, no checksum). Pure: bytes in, patch bytes out.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "bps_format.hpp"
#include "crc32.hpp"
#include "ips_format.hpp"

namespace ring {

// "BPS1", the three sizes (no metadata), the actions, then the source,
// target and patch CRC-32s. The actions are the smallest of three plans:
// the delta's (copies from anywhere, delta_steps), the positional one
// (the source's bytes for unchanged spans, the patch's for the rest, as
// the writer before the delta made them), and one target read of it all,
// which bounds the patch at BPS_PATCH_SLACK bytes more than the target.
// Both images at most BPS_LARGEST_IMAGE bytes (the caller checks).
std::vector<std::uint8_t> bps_patch(std::span<const std::uint8_t> source, std::span<const std::uint8_t> target);

// The positional plan's patch alone: what the writer before the delta
// made, for the benchmark to compare.
std::vector<std::uint8_t> positional_bps_patch(std::span<const std::uint8_t> source, std::span<const std::uint8_t> target);

inline constexpr std::uint64_t BPS_PATCH_SLACK = 64;

// "PATCH", a record per changed span (none starting at the offset that reads
// as "EOF", none over 65,535 bytes), "EOF", and the target's size after it
// when the target is shorter than the source. Both sizes at most
// IPS_LARGEST_IMAGE (the caller checks).
std::vector<std::uint8_t> ips_patch(std::span<const std::uint8_t> source, std::span<const std::uint8_t> target);

// The most bytes ips_patch writes for a target of target_size bytes.
std::uint64_t ips_patch_bound(std::uint64_t target_size);

}  // namespace ring
