// The C API's maps, pointers and free ranges read into the library's
// types and checked, for the map calls and the edit engine alike.
#pragma once

#include <ringpack.h>

#include <optional>

#include "address_map.hpp"
#include "byte_range.hpp"
#include "pointers.hpp"

namespace ring::api {

// rp_address_map came with 1.3: a caller's struct_size is never less.
inline constexpr std::size_t FIRST_MAP_SIZE = sizeof(rp_address_map);

// The caller's map; none for NULL, a struct_size short of FIRST_MAP_SIZE,
// an unknown kind, or parts that make no sense.
std::optional<AddressMap> map_argument(const rp_address_map* map);

// `map`'s parts written into the caller's, whose struct_size stays.
void write_map(const AddressMap& map, rp_address_map& caller);

// None for an unknown format.
std::optional<Pointer> pointer_argument(const rp_pointer& pointer);

// None for a range whose end would pass the largest offset.
std::optional<ByteRange> range_argument(const rp_free_range& range);

}  // namespace ring::api
