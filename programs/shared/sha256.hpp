// SHA-256, for a manifest to tell whether an image is still the one its
// streams were taken from. Plain and portable; images are read whole, so
// one call over the bytes is all it takes.
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <string>

namespace ring {

using Sha256 = std::array<std::uint8_t, 32>;

Sha256 sha256(std::span<const std::uint8_t> bytes);

// The digest as 64 lower-case hexadecimal digits, as sha256sum prints it.
std::string sha256_text(const Sha256& digest);

}  // namespace ring
