// How users share BPS patches of SNES images with a copier header: made of
// the image without it, so that one patch fits headered and unheadered
// copies alike. Which images have one, and what a patch leaves out.
#pragma once

#include <cstdint>
#include <span>
#include <string_view>

namespace ring {

// The name ends in .smc or .sfc, in any case, and the size has a header
// (copier_header_by_size).
bool copier_header_by_name(std::string_view name, std::uint64_t size);

// What becomes of the untouched image's header in a patch (an
// rp_copier_header_use), and the bytes the patch leaves out in front of
// both images: the header, or none.
struct HeaderChoice {
    int use;
    std::uint64_t left_out;
};

// For a patch in `format` (an rp_patch_format) from the image of `name`
// (empty: none known), `source`, to `target`: the header is left out of a
// BPS patch where the name and size say there is one and the target starts
// with the same header, unless `exact`.
HeaderChoice header_for_patch(std::string_view name, bool exact, int format, std::span<const std::uint8_t> source,
                              std::span<const std::uint8_t> target);

}  // namespace ring
