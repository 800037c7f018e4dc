// The patch calls of the C API as the patch tests make them: sized by a
// first call with no room, then made, each status checked on the way.
#pragma once

#include <gtest/gtest.h>
#include <ringpack.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

namespace ring::testing {

using PatchBytes = std::vector<std::uint8_t>;

inline PatchBytes make_patch(rp_patch_format format, const PatchBytes& source, const PatchBytes& target) {
    std::size_t size = 0;
    EXPECT_EQ(rp_make_patch(format, source.data(), source.size(), target.data(), target.size(), nullptr, 0, &size),
              RP_ERROR_DST_TOO_SMALL);  // a patch has a header at least
    EXPECT_LE(size, rp_patch_bound(format, source.size(), target.size()));
    PatchBytes patch(size);
    EXPECT_EQ(rp_make_patch(format, source.data(), source.size(), target.data(), target.size(), patch.data(), patch.size(), &size),
              RP_OK);
    return patch;
}

// A patch made with the conventions of headered images, and what was said of it.
struct MadePatch {
    PatchBytes patch;
    rp_patch_info info = RP_PATCH_INFO_INIT;
};

inline MadePatch make_image_patch(const PatchBytes& source, const PatchBytes& target, const rp_patch_options& options) {
    MadePatch made;
    made.patch.resize(rp_patch_bound(options.format, source.size(), target.size()));
    std::size_t size = 0;
    EXPECT_EQ(rp_make_image_patch(source.data(), source.size(), target.data(), target.size(), &options, made.patch.data(),
                                  made.patch.size(), &size, &made.info),
              RP_OK);
    made.patch.resize(size);
    return made;
}

// What rp_apply_patch made of an image: its status, the patched image, the
// description, and whether the output buffer stayed as it was on refusal.
struct Applied {
    int status = RP_OK;
    PatchBytes image;
    rp_patch_info info = RP_PATCH_INFO_INIT;
    bool untouched = true;
};

inline Applied apply_patch(const PatchBytes& patch, const PatchBytes& image, bool exact = false) {
    constexpr std::uint8_t UNWRITTEN = 0xA5;
    rp_patch_options options = RP_PATCH_OPTIONS_INIT;
    options.exact = exact ? 1 : 0;
    Applied applied;
    std::size_t size = 0;
    applied.status = rp_apply_patch(patch.data(), patch.size(), image.data(), image.size(), &options, nullptr, 0, &size,
                                    &applied.info);
    if (applied.status != RP_ERROR_DST_TOO_SMALL && applied.status != RP_OK) return applied;
    PatchBytes out(size + 16, UNWRITTEN);
    applied.status = rp_apply_patch(patch.data(), patch.size(), image.data(), image.size(), &options, out.data(), out.size(),
                                    &size, &applied.info);
    if (applied.status == RP_OK) {
        out.resize(size);
        applied.image = out;
    } else {
        applied.untouched = std::all_of(out.begin(), out.end(), [](std::uint8_t byte) { return byte == UNWRITTEN; });
    }
    return applied;
}

inline std::string patch_text(const rp_patch_info& info) {
    std::string text(rp_patch_text(&info, nullptr, 0), '\0');
    rp_patch_text(&info, text.data(), text.size() + 1);
    return text;
}

}  // namespace ring::testing
