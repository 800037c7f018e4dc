// Address maps: how a game addresses the bytes of its image. A linear map
// adds a base to the offset; a banked one cuts the image into banks that
// each appear at the same window of their own bank number:
//   linear: address = base + o
//   banked: address = ((first_bank + o / bank_size) << 16) | (window + o % bank_size)
// where o is the file offset less the header (bytes before the mapped
// data, such as a copier header). Addresses are 32-bit: an offset in the
// header, or one whose address would pass 32 bits, has none.
#pragma once

#include <ringpack.h>

#include <cstdint>
#include <optional>
#include <string_view>

namespace ring {

inline constexpr std::uint64_t ADDRESS_LIMIT = std::uint64_t{1} << 32;
inline constexpr int BANK_SHIFT = 16;  // a banked address holds its bank's number from this bit on
inline constexpr std::uint64_t BANK_SPAN = std::uint64_t{1} << BANK_SHIFT;  // addresses a bank number spans
inline constexpr std::uint64_t LARGEST_BANK_NUMBER = (ADDRESS_LIMIT >> BANK_SHIFT) - 1;

enum class MapKind { linear = RP_MAP_LINEAR, banked = RP_MAP_BANKED };

struct AddressMap {
    MapKind kind = MapKind::linear;
    std::uint64_t base = 0;        // linear
    std::uint64_t bank_size = 0;   // banked: 1..BANK_SPAN
    std::uint64_t window = 0;      // banked: window + bank_size <= BANK_SPAN
    std::uint64_t first_bank = 0;  // banked: the number of the bank at o = 0
    std::uint64_t header = 0;
    bool operator==(const AddressMap&) const = default;
};

// Its parts make sense: a base or first bank within 32-bit addresses, a
// bank of 1 to 65,536 bytes whose window ends within its bank number.
bool sensible(const AddressMap& map);

// Every offset from the header up to `end` has an address: the image's
// bytes (end = its size) never pass 32 bits.
bool addresses_reach(const AddressMap& map, std::uint64_t end);

// The address of the byte at `offset`, and the offset of an address; none
// in the header, outside the banks' windows, or past 32 bits.
std::optional<std::uint64_t> address_of(const AddressMap& map, std::uint64_t offset);
std::optional<std::uint64_t> offset_of(const AddressMap& map, std::uint64_t address);

// The end of the bank that holds `offset` (which has an address): up to
// there addresses follow on by one, and the bank's number stays (past it,
// hirom's addresses follow on too, but a decoder's 16-bit index wraps).
// For a linear map, where addresses reach 32 bits. A stream that must not
// cross a bank ends there at the latest.
std::uint64_t bank_end(const AddressMap& map, std::uint64_t offset);

// The end of the offsets that have an address (UINT64_MAX where it would pass it).
std::uint64_t mapped_end(const AddressMap& map);

// The named maps ("lorom", "hirom", "gba"), without their header.
std::optional<AddressMap> named_map(std::string_view name);
// The name of a map with a named one's parts, whatever its header; none else.
std::optional<std::string_view> name_of(const AddressMap& map);
// A named map's header for an image of `image_size` bytes: a copier header
// for lorom and hirom where the size says there is one, else none.
std::uint64_t header_by_rule(std::string_view name, std::uint64_t image_size);

}  // namespace ring
