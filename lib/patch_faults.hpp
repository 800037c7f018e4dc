// How the patch readers record why they refuse a patch: the fault, where
// in the patch, and the two figures that disagree (rp_patch_fault).
#pragma once

#include <ringpack.h>

#include <cstdint>

namespace ring {

// Always false, for `return refuse(...)` where a check fails.
inline bool refuse(rp_patch_info& info, int fault, std::uint64_t at, std::int64_t expected = 0, std::int64_t found = 0) {
    info.fault = fault;
    info.fault_at = static_cast<std::int64_t>(at);
    info.expected = expected;
    info.found = found;
    return false;
}

// An rp_patch_info with nothing read yet.
inline rp_patch_info unread_patch() {
    rp_patch_info info = RP_PATCH_INFO_INIT;
    return info;
}

}  // namespace ring
