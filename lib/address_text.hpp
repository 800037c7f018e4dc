// Maps and addresses as users write them and as messages show them.
//   maps:      "lorom", "hirom", "gba", "linear:BASE", "banked:SIZE:WINDOW:FIRST"
//              (numbers decimal, or hexadecimal after 0x)
//   addresses: "$C4:1C00", "C4:1C00", "$C41C00", "C41C00h", "0x08041C00", decimal;
//              in messages "$C4:1C00" under a banked map, "0x08041C00" under a linear one
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "address_map.hpp"

namespace ring {

// The map a text names, for an image of `image_size` bytes: a named map
// takes its header by its rule, the others none. None for other texts,
// parts that make no sense, or an image whose bytes would pass 32 bits.
std::optional<AddressMap> map_from_text(std::string_view text, std::uint64_t image_size);

// The text map_from_text takes for a map's parts: its name where it has
// one, else "linear:0x8000000" or "banked:0x8000:0x8000:0x80". The
// header is not part of it.
std::string map_text(const AddressMap& map);

// An address as users and debuggers write one; none for other texts and
// for values past 32 bits. Hexadecimal needs its mark ($, h, 0x or the
// bank's colon): "1000" is decimal.
std::optional<std::uint64_t> parse_address(std::string_view text);

// An address as messages write it under `map`.
std::string address_text(const AddressMap& map, std::uint64_t address);

}  // namespace ring
