// The common CRC-32 (reflected 0xEDB88320, initial value and final xor all
// ones), as BPS patches carry it for their source, target and themselves.
#pragma once

#include <cstdint>
#include <span>

namespace ring {

std::uint32_t crc32(std::span<const std::uint8_t> bytes);

}  // namespace ring
