/*
 * Converts between file offsets and 32-bit addresses under a linear or a banked map, and keeps the
 * table of maps known by name. The conversions work on o, the offset less the header, and expect a
 * map that sensible() accepts, which keeps their subtractions from wrapping and the bank division
 * from meeting a zero. address_of and offset_of undo each other; bank_end and mapped_end give
 * exclusive limits of the same arithmetic.
 */
#include "address_map.hpp"

#include "checks.hpp"
#include "copier_header.hpp"

namespace ring {
namespace {

struct NamedMap {
    std::string_view name;
    AddressMap map;
    bool copier_header_rule;  // images of a copier header's size carry one
};

// The header stays 0 in each entry, because it depends on the image's size and header_by_rule
// works it out.
constexpr NamedMap NAMED_MAPS[] = {
    {"lorom", {MapKind::banked, 0, 0x8000, 0x8000, 0x80, 0}, true},
    {"hirom", {MapKind::banked, 0, 0x10000, 0, 0xC0, 0}, true},
    {"gba", {MapKind::linear, 0x08000000, 0, 0, 0, 0}, false},
};

const NamedMap* named(std::string_view name) {
    for (const NamedMap& entry : NAMED_MAPS) {
        if (entry.name == name) return &entry;
    }
    return nullptr;
}

// Overwriting the copy's header lets the defaulted comparison cover all the other parts.
bool same_parts(const AddressMap& a, const AddressMap& b) {
    AddressMap headerless = a;
    headerless.header = b.header;
    return headerless == b;
}

}  // namespace

bool sensible(const AddressMap& map) {
    switch (map.kind) {
        case MapKind::linear: return map.base < ADDRESS_LIMIT;
        case MapKind::banked:
            // bank_size is bounded before it is subtracted, so BANK_SPAN - bank_size cannot wrap.
            return map.bank_size >= 1 && map.bank_size <= BANK_SPAN && map.window <= BANK_SPAN - map.bank_size &&
                   map.first_bank <= LARGEST_BANK_NUMBER;
    }
    return false;
}

bool addresses_reach(const AddressMap& map, std::uint64_t end) {
    // Addresses run out only upwards, so the last byte answers for those before it. The first test
    // also keeps end - 1 from wrapping when end is 0.
    return end <= map.header || address_of(map, end - 1).has_value();
}

std::optional<std::uint64_t> address_of(const AddressMap& map, std::uint64_t offset) {
    RING_EXPECT(sensible(map));
    if (offset < map.header) return std::nullopt;
    const std::uint64_t o = offset - map.header;
    if (map.kind == MapKind::linear) {
        // Compares with the room left above base, since base + o itself could wrap for a huge
        // offset.
        if (o >= ADDRESS_LIMIT - map.base) return std::nullopt;
        return map.base + o;
    }
    const std::uint64_t bank_index = o / map.bank_size;
    if (bank_index > LARGEST_BANK_NUMBER - map.first_bank) return std::nullopt;
    // With lorom and no header, offset 0x9C00 is bank index 1, remainder 0x1C00: bank 0x81, place
    // 0x9C00, address 0x819C00.
    return (map.first_bank + bank_index) << BANK_SHIFT | (map.window + o % map.bank_size);
}

std::optional<std::uint64_t> offset_of(const AddressMap& map, std::uint64_t address) {
    RING_EXPECT(sensible(map));
    if (address >= ADDRESS_LIMIT) return std::nullopt;
    std::uint64_t o = 0;
    if (map.kind == MapKind::linear) {
        if (address < map.base) return std::nullopt;
        o = address - map.base;
    } else {
        const std::uint64_t bank = address >> BANK_SHIFT;
        const std::uint64_t in_bank = address & (BANK_SPAN - 1);
        // Under lorom 0x811C00 has no offset: its place 0x1C00 lies below the window at 0x8000.
        if (bank < map.first_bank || in_bank < map.window || in_bank - map.window >= map.bank_size) return std::nullopt;
        o = (bank - map.first_bank) * map.bank_size + (in_bank - map.window);
    }
    if (o > UINT64_MAX - map.header) return std::nullopt;
    return map.header + o;
}

std::uint64_t bank_end(const AddressMap& map, std::uint64_t offset) {
    RING_EXPECT(address_of(map, offset).has_value());
    const std::uint64_t o = offset - map.header;
    if (map.kind == MapKind::linear) return offset + (ADDRESS_LIMIT - map.base - o);
    return offset + (map.bank_size - o % map.bank_size);
}

std::uint64_t mapped_end(const AddressMap& map) {
    RING_EXPECT(sensible(map));
    // The + 1 counts the largest bank number itself.
    const std::uint64_t mapped = map.kind == MapKind::linear ? ADDRESS_LIMIT - map.base
                                                             : (LARGEST_BANK_NUMBER - map.first_bank + 1) * map.bank_size;
    return mapped > UINT64_MAX - map.header ? UINT64_MAX : map.header + mapped;
}

std::optional<AddressMap> named_map(std::string_view name) {
    const NamedMap* entry = named(name);
    if (entry == nullptr) return std::nullopt;
    return entry->map;
}

std::optional<std::string_view> name_of(const AddressMap& map) {
    for (const NamedMap& entry : NAMED_MAPS) {
        if (same_parts(entry.map, map)) return entry.name;
    }
    return std::nullopt;
}

std::uint64_t header_by_rule(std::string_view name, std::uint64_t image_size) {
    const NamedMap* entry = named(name);
    return entry != nullptr && entry->copier_header_rule && copier_header_by_size(image_size) ? RP_COPIER_HEADER_SIZE : 0;
}

}  // namespace ring
