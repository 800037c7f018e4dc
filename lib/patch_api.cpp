// The public C API of the patch writer: argument checks and statuses in
// front of lib/patches.
#include <ringpack.h>

#include <algorithm>

#include "api_wall.hpp"
#include "patches.hpp"

using ring::api::bytes_of;
using ring::api::valid;

static_assert(RP_IPS_LARGEST_IMAGE == ring::IPS_LARGEST_IMAGE);
static_assert(RP_BPS_LARGEST_IMAGE == ring::BPS_LARGEST_IMAGE);

extern "C" int rp_make_patch(rp_patch_format format, const uint8_t* source, size_t source_size, const uint8_t* target,
                             size_t target_size, uint8_t* dst, size_t dst_capacity, size_t* patch_size) {
    const int kind = ring::api::enum_value(format);
    if (patch_size == nullptr || !valid(source, source_size) || !valid(target, target_size) || !valid(dst, dst_capacity) ||
        (kind != RP_PATCH_BPS && kind != RP_PATCH_IPS)) {
        return RP_ERROR_ARGUMENT;
    }
    const std::uint64_t largest = kind == RP_PATCH_IPS ? ring::IPS_LARGEST_IMAGE : ring::BPS_LARGEST_IMAGE;
    if (std::max<std::uint64_t>(source_size, target_size) > largest) return RP_ERROR_ARGUMENT;
    return ring::api::guarded([&] {
        const auto from = bytes_of(source, source_size);
        const auto to = bytes_of(target, target_size);
        const auto patch = kind == RP_PATCH_BPS ? ring::bps_patch(from, to) : ring::ips_patch(from, to);
        *patch_size = patch.size();
        if (patch.size() > dst_capacity) return RP_ERROR_DST_TOO_SMALL;
        std::copy(patch.begin(), patch.end(), dst);
        return RP_OK;
    });
}
