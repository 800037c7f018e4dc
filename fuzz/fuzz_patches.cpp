// Any bytes as a patch, and any two images patched. A patch is applied by
// the library as the tests' own appliers apply it (a BPS patch's CRCs set
// right first, so that its actions are carried out): both take it alike or
// both refuse it, an IPS patch the library takes the tests' applier takes
// too, and a refusal writes nothing. A patch the library makes, of either
// format and with the copier header convention, applies exactly and fits
// rp_patch_bound. No fault, no undefined behaviour.
#include <ringpack.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <span>
#include <vector>

#include "patch_appliers.hpp"

namespace {

using Bytes = std::vector<std::uint8_t>;

constexpr std::uint64_t LARGEST_IMAGE = 1 << 16;  // larger stated sources are not made up
constexpr std::uint8_t UNWRITTEN = 0xA5;

void require(bool condition) {
    if (!condition) std::abort();
}

struct Applied {
    int status;
    Bytes image;
    rp_patch_info info = RP_PATCH_INFO_INIT;
};

// The library's result, the output buffer checked untouched on refusal.
Applied apply(const Bytes& patch, const Bytes& image) {
    Applied applied{RP_OK, {}};
    std::size_t size = 0;
    applied.status = rp_apply_patch(patch.data(), patch.size(), image.data(), image.size(), nullptr, nullptr, 0, &size, &applied.info);
    if (applied.status != RP_OK && applied.status != RP_ERROR_DST_TOO_SMALL) return applied;
    Bytes out(size, UNWRITTEN);
    applied.status = rp_apply_patch(patch.data(), patch.size(), image.data(), image.size(), nullptr, out.data(), out.size(), &size,
                                    &applied.info);
    if (applied.status == RP_OK) applied.image = std::move(out);
    else require(applied.info.fault == RP_PATCH_WRONG_TARGET || std::all_of(out.begin(), out.end(), [](std::uint8_t b) { return b == UNWRITTEN; }));
    return applied;
}

void put_le32(Bytes& patch, std::size_t at, std::uint32_t value) {
    for (int i = 0; i < 4; ++i) patch[at + static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(value >> (8 * i));
}

// The patch's own CRC set right, after its other bytes changed.
void seal(Bytes& patch) { put_le32(patch, patch.size() - 4, ring::testing::plain_crc32(std::span(patch).first(patch.size() - 4))); }

// A BPS patch as a patcher would meet it: the image the size its header
// states, made of the data, and the CRCs set right; then the target's CRC
// set to what the actions make, so that they are carried out to the end.
void check_bps(Bytes patch, std::span<const std::uint8_t> data) {
    rp_patch_info info = RP_PATCH_INFO_INIT;
    rp_describe_patch(patch.data(), patch.size(), &info);
    if (info.fault == RP_PATCH_CUT_SHORT && info.actions_offset == 0) return;  // no header to go by
    if (info.source_size > LARGEST_IMAGE || patch.size() < 16) return;
    Bytes image(static_cast<std::size_t>(info.source_size));
    for (std::size_t i = 0; i < image.size(); ++i) image[i] = data.empty() ? 0 : data[i % data.size()];
    put_le32(patch, patch.size() - 12, ring::testing::plain_crc32(image));
    seal(patch);
    Applied applied = apply(patch, image);
    if (applied.info.fault == RP_PATCH_WRONG_TARGET) {
        put_le32(patch, patch.size() - 8, static_cast<std::uint32_t>(applied.info.found));
        seal(patch);
        applied = apply(patch, image);
        require(applied.status == RP_OK);
    }
    const auto theirs = ring::testing::apply_bps(image, patch);
    require(theirs.has_value() == (applied.status == RP_OK));
    if (theirs) require(*theirs == applied.image);
}

void check_ips(const Bytes& patch, std::span<const std::uint8_t> data) {
    const Bytes image(data.begin(), data.end());
    const Applied applied = apply(patch, image);
    const auto theirs = ring::testing::apply_ips(image, patch);
    if (applied.status == RP_OK) require(theirs && *theirs == applied.image);
    if (!theirs) require(applied.status == RP_ERROR_MALFORMED);
}

// Patches made between two images, each applied by both appliers.
void check_made(const Bytes& source, const Bytes& target, const char* name) {
    for (const int format : {RP_PATCH_BPS, RP_PATCH_IPS}) {
        rp_patch_options options = RP_PATCH_OPTIONS_INIT;
        options.format = format;
        options.image_name = name;
        Bytes patch(rp_patch_bound(format, source.size(), target.size()));
        std::size_t size = 0;
        rp_patch_info made = RP_PATCH_INFO_INIT;
        require(rp_make_image_patch(source.data(), source.size(), target.data(), target.size(), &options, patch.data(),
                                    patch.size(), &size, &made) == RP_OK);
        patch.resize(size);
        const Applied applied = apply(patch, source);
        require(applied.status == RP_OK && applied.image == target);
        if (made.copier_header == RP_COPIER_HEADER_LEFT_OUT) {
            const Bytes bare_source(source.begin() + RP_COPIER_HEADER_SIZE, source.end());
            const Bytes bare_target(target.begin() + RP_COPIER_HEADER_SIZE, target.end());
            require(ring::testing::apply_bps(bare_source, patch) == bare_target);
        } else {
            require((format == RP_PATCH_BPS ? ring::testing::apply_bps(source, patch) : ring::testing::apply_ips(source, patch)) == target);
        }
    }
}

// Images of a copier header's size, the header the data's first bytes.
Bytes headered(std::span<const std::uint8_t> header, std::span<const std::uint8_t> rom) {
    Bytes image(RP_COPIER_HEADER_SIZE + RP_COPIER_HEADER_UNIT);
    for (std::size_t i = 0; i < RP_COPIER_HEADER_SIZE; ++i) image[i] = header.empty() ? 0 : header[i % header.size()];
    std::copy_n(rom.begin(), std::min<std::size_t>(rom.size(), RP_COPIER_HEADER_UNIT), image.begin() + RP_COPIER_HEADER_SIZE);
    return image;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 2) return 0;
    const std::span<const std::uint8_t> input(data + 2, size - 2);
    const std::size_t cut = (std::size_t{data[0]} | std::size_t{data[1]} << 8) % (input.size() + 1);
    const auto first = input.first(cut), second = input.subspan(cut);
    const Bytes patch(first.begin(), first.end());
    if (patch.size() >= 4 && std::equal(patch.begin(), patch.begin() + 4, "BPS1")) check_bps(patch, second);
    else check_ips(patch, second);

    const Bytes source(first.begin(), first.end()), target(second.begin(), second.end());
    check_made(source, target, nullptr);
    if (data[0] & 1) {
        // The same edit of a headered image, the header kept or changed.
        Bytes edited = headered(first, second);
        if (data[1] & 1) edited[data[1]] ^= 1;
        check_made(headered(first, first), edited, "image.smc");
    }
    return 0;
}
