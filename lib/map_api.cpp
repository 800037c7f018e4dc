// The public C API of address maps, pointer formats and the pointer
// search: argument checks and statuses in front of the library's types.
#include <ringpack.h>

#include <algorithm>
#include <cstring>
#include <new>
#include <string>
#include <string_view>

#include "address_text.hpp"
#include "api_wall.hpp"
#include "map_arguments.hpp"
#include "pointer_search.hpp"

using ring::api::guarded;
using ring::api::valid;

static_assert(RP_COPIER_HEADER_SIZE < RP_COPIER_HEADER_UNIT);

namespace {

// As snprintf: at most `capacity` bytes, NUL included; the text's length.
size_t copy_text(std::string_view text, char* dst, size_t capacity) {
    // A null `dst` or a capacity of 0 only measures, and the test keeps `capacity - 1` from
    // wrapping. Six characters into a capacity of 4 leave three and the NUL and return 6, so a
    // result not below the capacity tells the caller that the text was cut.
    if (dst != nullptr && capacity > 0) {
        const size_t copied = std::min(text.size(), capacity - 1);
        std::memcpy(dst, text.data(), copied);
        dst[copied] = '\0';
    }
    return text.size();
}

// The text `make` gives, copied out; an empty one where there is no
// memory to make it (a length is no status).
template <typename Make>
size_t text_of(Make&& make, char* dst, size_t capacity) noexcept {
    // `make` runs inside the try, so that running out of memory there does not leave this noexcept
    // function as an exception; only bad_alloc is caught, and another exception would end the
    // program.
    try {
        return copy_text(make(), dst, capacity);
    } catch (const std::bad_alloc&) {
        return copy_text("", dst, capacity);
    }
}

}  // namespace

extern "C" rp_status rp_map_from_text(const char* text, uint64_t image_size, rp_address_map* map) {
    // The caller sets struct_size before the call, though the map is an output.
    if (text == nullptr || map == nullptr || map->struct_size < ring::api::FIRST_MAP_SIZE) return RP_ERROR_ARGUMENT;
    return guarded([&] {
        const auto read = ring::map_from_text(text, image_size);
        if (!read) return RP_ERROR_ARGUMENT;
        // Reached only once the text has been read, so on bad text the caller's map is not
        // written.
        ring::api::write_map(*read, *map);
        return RP_OK;
    });
}

extern "C" size_t rp_map_text(const rp_address_map* map, char* dst, size_t capacity) {
    const auto read = ring::api::map_argument(map);
    // A refused map gives an empty text and the length 0. The choice is made inside the lambda, so
    // that the string is built under text_of's catch.
    return text_of([&] { return read ? ring::map_text(*read) : std::string(); }, dst, capacity);
}

extern "C" rp_status rp_address_of(const rp_address_map* map, uint64_t offset, uint64_t* address) {
    const auto read = ring::api::map_argument(map);
    if (!read || address == nullptr) return RP_ERROR_ARGUMENT;
    const auto found = ring::address_of(*read, offset);
    // An offset without an address shares its status with a bad map, and `address` is not written.
    if (!found) return RP_ERROR_ARGUMENT;
    *address = *found;
    return RP_OK;
}

extern "C" rp_status rp_offset_of(const rp_address_map* map, uint64_t address, uint64_t* offset) {
    const auto read = ring::api::map_argument(map);
    if (!read || offset == nullptr) return RP_ERROR_ARGUMENT;
    const auto found = ring::offset_of(*read, address);
    if (!found) return RP_ERROR_ARGUMENT;
    *offset = *found;
    return RP_OK;
}

extern "C" rp_status rp_parse_address(const char* text, uint64_t* address) {
    if (text == nullptr || address == nullptr) return RP_ERROR_ARGUMENT;
    return guarded([&] {
        const auto found = ring::parse_address(text);
        if (!found) return RP_ERROR_ARGUMENT;
        *address = *found;
        return RP_OK;
    });
}

extern "C" size_t rp_address_text(const rp_address_map* map, uint64_t address, char* dst, size_t capacity) {
    const auto read = ring::api::map_argument(map);
    return text_of([&] { return read ? ring::address_text(*read, address) : std::string(); }, dst, capacity);
}

// The names are string literals, so their views end in a NUL.
extern "C" const char* rp_pointer_format_name(int format) {
    const auto known = ring::pointer_format(format);
    return known ? ring::name_of(*known).data() : nullptr;
}

extern "C" uint64_t rp_pointer_value(int format, uint64_t address) {
    const auto known = ring::pointer_format(format);
    // With no status to return, 0 stands in for an unknown format; rp_pointer_format_name tells
    // that case apart by returning null.
    return known ? ring::pointer_value(*known, address) : 0;
}

extern "C" int rp_pointer_format_by_name(const char* name) {
    if (name == nullptr) return 0;
    const auto format = ring::pointer_format_by_name(name);
    // The enum's own number is handed out as the C API's format, so 0 has to stay free to mean no
    // such name.
    return format ? static_cast<int>(*format) : 0;
}

extern "C" rp_status rp_find_pointers(const uint8_t* image, size_t image_size, const rp_address_map* map,
                                      const uint64_t* streams, size_t stream_count, rp_pointer_fn found, void* context) {
    const auto read = ring::api::map_argument(map);
    if (!read || !valid(image, image_size) || !valid(streams, stream_count) || found == nullptr) return RP_ERROR_ARGUMENT;
    return guarded([&] {
        for (const ring::FoundPointer& each :
             ring::find_pointers({image, image_size}, *read, {streams, stream_count})) {
            // Built anew for each call of `found` and gone after it: a callback that wants to keep
            // the pointer must copy it.
            const rp_pointer pointer{each.pointer.offset, static_cast<int>(each.pointer.format)};
            // A nonzero return stops the reports early and is no failure: the status is still
            // RP_OK.
            if (found(context, each.stream, &pointer) != 0) break;
        }
        return RP_OK;
    });
}
