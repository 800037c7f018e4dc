// The copier header's size rule: RP_COPIER_HEADER_SIZE bytes in front of
// an image whose size is that much more than a multiple of
// RP_COPIER_HEADER_UNIT.
#pragma once

#include <ringpack.h>

#include <cstdint>

namespace ring {

inline bool copier_header_by_size(std::uint64_t size) { return size % RP_COPIER_HEADER_UNIT == RP_COPIER_HEADER_SIZE; }

}  // namespace ring
