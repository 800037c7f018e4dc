// The public C API of patches: argument checks and statuses in front of
// the writers (lib/patches), the readers (lib/patch_apply), the copier
// header convention (lib/headered_image) and their words (lib/patch_text).
#include <ringpack.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <limits>
#include <new>
#include <string>

#include "api_wall.hpp"
#include "headered_image.hpp"
#include "patch_apply.hpp"
#include "patch_text.hpp"
#include "patches.hpp"

using ring::api::bytes_of;
using ring::api::guarded;
using ring::api::valid;

// The argument checks below compare against the public macros while the code behind them uses the
// ring:: constants, so a drift between the two would let an image pass here and be refused further
// in.
static_assert(RP_IPS_LARGEST_IMAGE == ring::IPS_LARGEST_IMAGE);
static_assert(RP_BPS_LARGEST_IMAGE == ring::BPS_LARGEST_IMAGE);

namespace {

// Read in both directions, by rp_patch_format_name and rp_patch_format_by_name. A format added
// here also needs known_format and largest_image, which do not consult this table.
constexpr struct {
    int format;
    const char* name;
} FORMAT_NAMES[] = {{RP_PATCH_BPS, "bps"}, {RP_PATCH_IPS, "ips"}};

bool known_format(int format) { return format == RP_PATCH_BPS || format == RP_PATCH_IPS; }

// Whatever is not IPS gets the BPS limit, an unknown format too, so callers test known_format
// first.
std::uint64_t largest_image(int format) { return format == RP_PATCH_IPS ? RP_IPS_LARGEST_IMAGE : RP_BPS_LARGEST_IMAGE; }

// A struct of the caller's: absent, or of this version's size or a later one's.
template <typename Struct>
bool sized(const Struct* given) {
    return given == nullptr || given->struct_size >= sizeof(Struct);
}

// The caller's description filled in, as far as this version's fields go.
void give(rp_patch_info* to, const rp_patch_info& info) {
    // The assignment overwrites the whole of this version's struct, struct_size with it, so the
    // caller's value is saved and put back. A later, larger struct keeps its extra fields as they
    // were.
    if (to == nullptr) return;
    const std::size_t size = to->struct_size;
    *to = info;
    to->struct_size = size;
}

// Whether two half-open byte ranges share a byte. Ranges that only touch do not: with a at 100 for
// 10 bytes and b at 110, 110 < 110 fails. The addresses are compared as integers because ordering
// pointers into different arrays has no specified result.
bool overlap(const std::uint8_t* a, std::size_t a_size, const std::uint8_t* b, std::size_t b_size) {
    if (a_size == 0 || b_size == 0) return false;
    const auto x = reinterpret_cast<std::uintptr_t>(a), y = reinterpret_cast<std::uintptr_t>(b);
    return x < y + b_size && y < x + a_size;
}

// Saturates where size_t is narrower than 64 bits; a plain cast would turn 2^32 + 5 into 5 there
// and state far too small a buffer.
std::size_t clamped(std::uint64_t size) {
    return static_cast<std::size_t>(std::min<std::uint64_t>(size, std::numeric_limits<std::size_t>::max()));
}

}  // namespace

extern "C" {

rp_status rp_make_patch(rp_patch_format format, const uint8_t* source, size_t source_size, const uint8_t* target,
                        size_t target_size, uint8_t* dst, size_t dst_capacity, size_t* patch_size) {
    rp_patch_options options = RP_PATCH_OPTIONS_INIT;
    options.format = ring::api::enum_value(format);
    return rp_make_image_patch(source, source_size, target, target_size, &options, dst, dst_capacity, patch_size, nullptr);
}

rp_status rp_make_image_patch(const uint8_t* source, size_t source_size, const uint8_t* target, size_t target_size,
                              const rp_patch_options* options, uint8_t* dst, size_t dst_capacity, size_t* patch_size,
                              rp_patch_info* made) {
    const rp_patch_options defaults = RP_PATCH_OPTIONS_INIT;
    const rp_patch_options& chosen = options != nullptr ? *options : defaults;
    // The order matters: sized(options) comes before the first read of chosen.format, which a
    // shorter struct might not hold, and known_format before largest_image. On a refusal here
    // neither patch_size nor made is written.
    if (patch_size == nullptr || !valid(source, source_size) || !valid(target, target_size) || !valid(dst, dst_capacity) ||
        !sized(options) || !sized(made) || !known_format(chosen.format) ||
        std::max<std::uint64_t>(source_size, target_size) > largest_image(chosen.format)) {
        return RP_ERROR_ARGUMENT;
    }
    return guarded([&] {
        const auto from = bytes_of(source, source_size);
        const auto to = bytes_of(target, target_size);
        // An absent image name is passed on as an empty one. The choice returned carries both the
        // bytes to leave out in front and the copier header value reported to the caller.
        const ring::HeaderChoice header = ring::header_for_patch(chosen.image_name != nullptr ? chosen.image_name : "",
                                                                 chosen.exact != 0, chosen.format, from, to);
        // Only BPS drops the header, and from both images alike, so that its offsets and CRCs
        // count from the first byte after it. IPS takes the images whole, and its offsets include
        // any header.
        const auto patch = chosen.format == RP_PATCH_BPS
                               ? ring::bps_patch(from.subspan(header.left_out), to.subspan(header.left_out))
                               : ring::ips_patch(from, to);
        // The finished patch is read back by the same reader that serves rp_describe_patch, so
        // `made` holds what a later description of the patch would say. The header use cannot be
        // learnt from the patch's bytes and is added after.
        rp_patch_info info = ring::describe_patch(patch);
        info.copier_header = header.use;
        give(made, info);
        *patch_size = patch.size();
        // By now the description and the patch's size are given, so a caller whose buffer was too
        // small can obtain patch_size bytes and call again; dst is untouched.
        if (patch.size() > dst_capacity) return RP_ERROR_DST_TOO_SMALL;
        std::copy(patch.begin(), patch.end(), dst);
        return RP_OK;
    });
}

// A buffer size that can be had before the patch is made; 0 for an unknown format or an image over
// its limit. The source's size counts only towards that limit, the bound itself growing with the
// target.
size_t rp_patch_bound(int format, uint64_t source_size, uint64_t target_size) {
    if (!known_format(format) || std::max(source_size, target_size) > largest_image(format)) return 0;
    return clamped(format == RP_PATCH_BPS ? target_size + ring::BPS_PATCH_SLACK : ring::ips_patch_bound(target_size));
}

const char* rp_patch_format_name(int format) {
    for (const auto& named : FORMAT_NAMES) {
        if (named.format == format) return named.name;
    }
    return nullptr;
}

int rp_patch_format_by_name(const char* name) {
    if (name == nullptr) return -1;
    for (const auto& named : FORMAT_NAMES) {
        // The match is exact and minds case: "bps" is found, "BPS" gives -1.
        if (std::strcmp(named.name, name) == 0) return named.format;
    }
    return -1;
}

int rp_copier_header_by_name(const char* name, uint64_t size) {
    return name != nullptr && ring::copier_header_by_name(name, size) ? 1 : 0;
}

rp_status rp_describe_patch(const uint8_t* patch, size_t patch_size, rp_patch_info* info) {
    // sized() lets a null pointer pass, as the struct is optional elsewhere; here it is the only
    // result, hence the test of its own.
    if (info == nullptr || !sized(info) || !valid(patch, patch_size)) return RP_ERROR_ARGUMENT;
    return guarded([&] {
        const rp_patch_info described = ring::describe_patch(bytes_of(patch, patch_size));
        // Given for a malformed patch as well, since the description holds the fault and its
        // figures.
        give(info, described);
        return described.fault == RP_PATCH_SOUND ? RP_OK : RP_ERROR_MALFORMED;
    });
}

// Nothing is written at dst before every check that needs no applying has
// passed; where the image made fails the last, dst is cleared.
rp_status rp_apply_patch(const uint8_t* patch, size_t patch_size, const uint8_t* image, size_t image_size,
                         const rp_patch_options* options, uint8_t* dst, size_t dst_capacity, size_t* dst_size,
                         rp_patch_info* info) {
    // The overlap tests take dst's whole capacity, as the patched image's size is not known until
    // the patch has been planned. dst must be apart from both inputs because they are still read
    // while it is written.
    if (dst_size == nullptr || !valid(patch, patch_size) || !valid(image, image_size) || !valid(dst, dst_capacity) ||
        !sized(options) || !sized(info) || overlap(dst, dst_capacity, image, image_size) ||
        overlap(dst, dst_capacity, patch, patch_size)) {
        return RP_ERROR_ARGUMENT;
    }
    const bool exact = options != nullptr && options->exact != 0;
    return guarded([&] {
        const auto patch_bytes = bytes_of(patch, patch_size);
        const auto image_bytes = bytes_of(image, image_size);
        ring::PatchPlan plan = ring::plan_patch(patch_bytes, image_bytes, exact);
        rp_status status = RP_OK;
        // The fault is looked at first, because a refused plan's size may still be 0 and would
        // seem to fit any buffer. A malformed patch leaves *dst_size alone; a buffer too small
        // gets the size it needs.
        if (plan.info.fault != RP_PATCH_SOUND) {
            status = RP_ERROR_MALFORMED;
        } else if (plan.size > dst_capacity) {
            *dst_size = static_cast<size_t>(plan.size);
            status = RP_ERROR_DST_TOO_SMALL;
        } else if (const std::span<std::uint8_t> out(dst, static_cast<size_t>(plan.size));
                   !ring::apply_planned(plan, patch_bytes, image_bytes, out)) {
            // `out`, declared in the condition above, spans plan.size bytes, so only these are
            // cleared and the rest of dst's capacity is left as it was.
            std::fill(out.begin(), out.end(), 0);
            status = RP_ERROR_MALFORMED;
        } else {
            *dst_size = out.size();
        }
        // Comes after applying, since apply_planned may set a fault in plan.info that planning
        // could not find.
        give(info, plan.info);
        return status;
    });
}

// Works as snprintf does: the return value is the full length without the terminator, whatever was
// copied, so a call with a null dst measures the text. Absent info, or memory running out, gives
// an empty text and 0.
size_t rp_patch_text(const rp_patch_info* info, char* dst, size_t capacity) {
    std::string text;
    try {
        if (info != nullptr) text = ring::patch_text(*info);
    } catch (const std::bad_alloc&) {
        text.clear();
    }
    if (dst != nullptr && capacity > 0) {
        // One byte is held back for the terminator: a text of 10 characters in a capacity of 4
        // copies 3, ends them with a null and still returns 10.
        const std::size_t copied = std::min(text.size(), capacity - 1);
        std::memcpy(dst, text.data(), copied);
        dst[copied] = '\0';
    }
    return text.size();
}

const char* rp_patch_fault_name(int fault) { return ring::patch_fault_name(fault); }

}  // extern "C"
