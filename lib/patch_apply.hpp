// Patches users share, described and applied: the format from the first
// bytes, every check a careful patcher makes before writing anything, and
// the copier header convention of BPS patches.
#pragma once

#include <ringpack.h>

#include <cstdint>
#include <span>

namespace ring {

// The patch's parts, its structure checked, and a BPS patch's own CRC;
// info.fault set where a check fails.
rp_patch_info describe_patch(std::span<const std::uint8_t> patch);

// What applying a patch to an image takes, once every check that needs no
// applying has passed (info.fault is RP_PATCH_SOUND): the image's bytes
// kept in front as they are (a copier header the patch leaves out), and
// the size of the patched image, those bytes included.
struct PatchPlan {
    rp_patch_info info;
    std::uint64_t kept_in_front = 0;
    std::uint64_t size = 0;
};

// The patch described and checked against the image (a BPS patch's source
// size and CRC, the image without its copier header where that is the
// patch's source, unless `exact`).
PatchPlan plan_patch(std::span<const std::uint8_t> patch, std::span<const std::uint8_t> image, bool exact);

// Writes the patched image of plan.size bytes at `out`, apart from the
// patch and the image, after plan_patch passed; false with plan.info.fault
// set when the image made fails the patch's check (a BPS target's CRC).
bool apply_planned(PatchPlan& plan, std::span<const std::uint8_t> patch, std::span<const std::uint8_t> image,
                   std::span<std::uint8_t> out);

}  // namespace ring
