// Finding where an image keeps the addresses of its streams: candidates
// for the user to confirm, never used unconfirmed. Pure: bytes in, places
// out.
//
// A stream's address counts where it stands whole, in either byte order:
// in 24-bit form where it fits 24 bits (le24, be24; also the low bytes of
// a 32-bit pointer to it), else in 32-bit form (le32, be32). Its 16-bit
// form (le16, be16) alone matches too often by chance, so it counts only
// in a table: just before or after it, in the same byte order, stands the
// 16-bit form of another stream's address, a value other than its own. A
// form whose bytes are all one value is padding, not a pointer.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "address_map.hpp"
#include "pointers.hpp"

namespace ring {

struct FoundPointer {
    std::size_t stream = 0;  // index into the streams searched for
    Pointer pointer;
    bool operator==(const FoundPointer&) const = default;
};

// The pointers of the streams at `streams` (offsets in the image; those
// without an address have none), ordered by stream, then offset, then
// format. One pass over the image, whatever the number of streams.
std::vector<FoundPointer> find_pointers(std::span<const std::uint8_t> image, const AddressMap& map,
                                        std::span<const std::uint64_t> streams);

}  // namespace ring
