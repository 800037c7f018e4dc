// The copier header: the bytes that cartridge copiers put before an image,
// told by the image's size alone.
#pragma once

#include <ringpack.h>

#include <cstdint>

namespace ring {

// An image RP_COPIER_HEADER_SIZE bytes longer than a multiple of
// RP_COPIER_HEADER_UNIT starts with a copier header.
inline bool copier_header_by_size(std::uint64_t size) {
    return size % RP_COPIER_HEADER_UNIT == RP_COPIER_HEADER_SIZE;
}

}  // namespace ring
