// What every entry of the public C API does at its edge: checks a buffer's
// arguments, reads a C enum safely, and keeps exceptions from crossing.
#pragma once

#include <ringpack.h>

#include <cstdint>
#include <cstring>
#include <new>
#include <span>
#include <stdexcept>
#include <type_traits>

namespace ring::api {

// A buffer may be absent only when it is empty.
inline bool valid(const void* buffer, std::size_t size) { return buffer != nullptr || size == 0; }

inline std::span<const std::uint8_t> bytes_of(const std::uint8_t* data, std::size_t size) { return {data, size}; }

// A C caller may pass any int as an enum; read as the enum, a value outside
// its range would be undefined, so its bytes are read as an int.
template <typename Enum>
int enum_value(const Enum& value) {
    static_assert(std::is_enum_v<Enum> && sizeof(Enum) == sizeof(int));
    int read;
    std::memcpy(&read, &value, sizeof read);
    return read;
}

// Only a failure to obtain memory becomes a status (a vector too long to
// allocate is one). Anything else thrown is a fault of the library or of a
// caller's callback, which no status could describe truthfully: it ends the
// process, as noexcept makes it, rather than pass as "no memory". Returns
// what the work returns: an rp_status, or an int.
template <typename Work>
auto guarded(Work&& work) noexcept -> decltype(work()) {
    try {
        return work();
    } catch (const std::bad_alloc&) {
        return RP_ERROR_NO_MEMORY;
    } catch (const std::length_error&) {
        return RP_ERROR_NO_MEMORY;
    }
}

}  // namespace ring::api
