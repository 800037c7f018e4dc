/*
 * Takes a patch through three stages, each relying on the one before: describe_patch picks the
 * reader by the first bytes and checks the patch alone, plan_patch matches it to an image and
 * works out the result's size, and apply_planned writes that result. The rp_patch_info inside the
 * plan passes through them all and holds the first fault found, so a stage's outcome is read from
 * info.fault. The same walkers serve describing, without an output, and applying, with one.
 * apply_planned must be given the patch and image the plan was made from.
 */
#include "patch_apply.hpp"

#include <algorithm>
#include <cstring>

#include "bps_format.hpp"
#include "bps_reader.hpp"
#include "checks.hpp"
#include "copier_header.hpp"
#include "crc32.hpp"
#include "ips_format.hpp"
#include "ips_reader.hpp"
#include "patch_faults.hpp"

namespace ring {
namespace {

using Bytes = std::span<const std::uint8_t>;

template <typename Magic>
bool starts_with(Bytes bytes, const Magic& magic) {
    // The size test comes first, as std::equal would otherwise read past the end of a patch
    // shorter than the magic.
    return bytes.size() >= magic.size() && std::equal(magic.begin(), magic.end(), bytes.begin());
}

// memcpy, which may not be given a null pointer even for no bytes.
void copy_bytes(std::uint8_t* to, const std::uint8_t* from, std::size_t count) {
    if (count != 0) std::memcpy(to, from, count);
}

// A BPS patch's source among the image's bytes: the image without its
// copier header where the image has one by its size and the patch is for
// an image that much smaller, unless `exact`; else the whole image.
std::uint64_t bps_source_start(const rp_patch_info& info, Bytes image, bool exact) {
    const bool left_out = !exact && copier_header_by_size(image.size()) && info.source_size == image.size() - RP_COPIER_HEADER_SIZE;
    return left_out ? RP_COPIER_HEADER_SIZE : 0;
}

// Its result may be ignored, as plan_patch does: a refusal is already recorded in plan.info.
bool check_bps_source(PatchPlan& plan, Bytes image, bool exact) {
    rp_patch_info& info = plan.info;
    plan.kept_in_front = bps_source_start(info, image, exact);
    // Set before the checks below, so that the text of a refusal can speak of the header.
    if (plan.kept_in_front != 0) info.copier_header = RP_COPIER_HEADER_LEFT_OUT;
    else if (exact && copier_header_by_size(image.size())) info.copier_header = RP_COPIER_HEADER_KEPT_EXACT;
    const Bytes source = image.subspan(plan.kept_in_front);
    // A size mismatch can only arise with the whole image as the source, since a header is skipped
    // only where the rest has exactly source_size bytes; image.size() is therefore the size
    // compared here.
    if (source.size() != info.source_size) {
        return refuse(info, RP_PATCH_WRONG_SOURCE_SIZE, 0, static_cast<std::int64_t>(info.source_size),
                      static_cast<std::int64_t>(image.size()));
    }
    const std::uint32_t crc = crc32(source);
    if (crc != info.source_crc) return refuse(info, RP_PATCH_WRONG_SOURCE, 0, info.source_crc, crc);
    // The header in front counts towards the limit, so a target that is within it alone may still
    // be refused.
    plan.size = plan.kept_in_front + info.target_size;
    if (plan.size > BPS_LARGEST_IMAGE) {
        return refuse(info, RP_PATCH_TOO_LARGE, 0, BPS_LARGEST_IMAGE, static_cast<std::int64_t>(plan.size));
    }
    return true;
}

// An image that a record passes grows zero-filled; a size after "EOF" is
// the image's size.
std::uint64_t ips_result_size(const rp_patch_info& info, Bytes image) {
    // For an image of 1000 bytes and records that reach 1200 the result has 1200; with a stated
    // size of 800 it has 800.
    return info.truncates ? info.truncated_size : std::max<std::uint64_t>(image.size(), info.reach);
}

}  // namespace

rp_patch_info describe_patch(Bytes patch) {
    rp_patch_info info = unread_patch();
    if (starts_with(patch, BPS_MAGIC)) {
        // The CRC comes last, so a patch with a broken structure is refused for the exact place of
        // the break and not merely as damaged.
        if (read_bps_header(patch, info) && walk_bps_actions(patch, info, {}, nullptr)) check_bps_crc(patch, info);
    } else if (starts_with(patch, IPS_MAGIC)) {
        walk_ips_records(patch, info, {});
    } else {
        refuse(info, RP_PATCH_NOT_A_PATCH, 0);
    }
    return info;
}

PatchPlan plan_patch(Bytes patch, Bytes image, bool exact) {
    PatchPlan plan{describe_patch(patch)};
    if (plan.info.fault != RP_PATCH_SOUND) return plan;
    if (plan.info.format == RP_PATCH_BPS) {
        check_bps_source(plan, image, exact);
    } else {
        // An IPS patch need not state its result's size, which can depend on the image, so
        // target_size is filled in only here.
        plan.size = plan.info.target_size = ips_result_size(plan.info, image);
    }
    return plan;
}

bool apply_planned(PatchPlan& plan, Bytes patch, Bytes image, std::span<std::uint8_t> out) {
    rp_patch_info& info = plan.info;
    const auto size = static_cast<std::size_t>(plan.size);
    if (info.format == RP_PATCH_IPS) {
        // The result may be shorter than the image, so no more than `size` bytes are copied. Where
        // it is longer, the rest is zeroed before the records are written, as they may leave gaps
        // and `out` may hold old bytes.
        const std::size_t kept = std::min(image.size(), size);
        copy_bytes(out.data(), image.data(), kept);
        std::fill(out.begin() + static_cast<std::ptrdiff_t>(kept), out.begin() + static_cast<std::ptrdiff_t>(size), 0);
        return walk_ips_records(patch, info, out.first(size));
    }
    const auto front = static_cast<std::size_t>(plan.kept_in_front);
    copy_bytes(out.data(), image.data(), front);
    // The patch's target offsets count from after the kept header, and so does the CRC below,
    // which leaves those front bytes out.
    std::uint8_t* target = out.data() + front;
    [[maybe_unused]] const bool walked = walk_bps_actions(patch, info, image.subspan(front), target);
    RING_EXPECT(walked);  // plan_patch walked them
    const std::uint32_t crc = crc32({target, static_cast<std::size_t>(info.target_size)});
    if (crc != info.target_crc) return refuse(info, RP_PATCH_WRONG_TARGET, 0, info.target_crc, crc);
    return true;
}

}  // namespace ring
