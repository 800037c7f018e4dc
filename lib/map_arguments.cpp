/*
 * Turns the C API's structs into the library's types, giving nullopt for what cannot be used, and
 * writes a map back the other way.
 */
#include "map_arguments.hpp"

namespace ring::api {

std::optional<AddressMap> map_argument(const rp_address_map* map) {
    // The size is tested before the other fields are read, as a smaller struct may not have them.
    if (map == nullptr || map->struct_size < FIRST_MAP_SIZE) return std::nullopt;
    if (map->kind != RP_MAP_LINEAR && map->kind != RP_MAP_BANKED) return std::nullopt;
    // The parts of the other kind are not read: they need not be zero.
    const AddressMap read = map->kind == RP_MAP_LINEAR
                                ? AddressMap{MapKind::linear, map->base, 0, 0, 0, map->header}
                                : AddressMap{MapKind::banked, 0, map->bank_size, map->window, map->first_bank, map->header};
    if (!sensible(read)) return std::nullopt;
    return read;
}

void write_map(const AddressMap& map, rp_address_map& caller) {
    // The cast is right only while MapKind's numbers equal the RP_MAP_ constants.
    caller.kind = static_cast<int>(map.kind);
    caller.base = map.base;
    caller.bank_size = map.bank_size;
    caller.window = map.window;
    caller.first_bank = map.first_bank;
    caller.header = map.header;
}

std::optional<Pointer> pointer_argument(const rp_pointer& pointer) {
    const auto format = pointer_format(pointer.format);
    if (!format) return std::nullopt;
    return Pointer{pointer.offset, *format};
}

std::optional<ByteRange> range_argument(const rp_free_range& range) {
    // Subtracting keeps the test itself from overflowing: at offset UINT64_MAX - 4 a size of 4
    // passes, ending at UINT64_MAX, and 5 is refused.
    if (range.size > UINT64_MAX - range.offset) return std::nullopt;
    return ByteRange{range.offset, range.size};
}

}  // namespace ring::api
