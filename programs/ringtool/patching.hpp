// The library's patch calls as ringtool makes them: a patch made from one
// image to another (rebuild --patch, diff), applied to an image (apply),
// and what the library says of either, in its words. ringtool works out
// nothing of the formats itself.
#pragma once

#include <ringpack.h>

#include <cstdint>
#include <string>

#include "inputs.hpp"

namespace ring::tool {

// A patch call's outcome: the library's status, the bytes made (the patch,
// or the patched image) where RP_OK, and its description of the patch.
struct Patching {
    rp_status status = RP_OK;
    Bytes bytes;
    rp_patch_info info = RP_PATCH_INFO_INIT;
};

// A patch from `old_image` to `new_image` in `format`, by the conventions
// of headered images: `image_name` is the old image's file name.
Patching make_patch(const Bytes& old_image, const Bytes& new_image, rp_patch_format format, const std::string& image_name,
                    bool exact);
// `patch` applied to `image`: checked before anything is made.
Patching apply_patch(const Bytes& patch, const Bytes& image, bool exact);

// What the library says of a patch: why it is refused, else what became of
// a copier header, else "". The patch's name goes before it.
std::string patch_words(const rp_patch_info& info);

// A format's name in messages: "BPS", "IPS".
std::string format_text(int format);

// The largest image a patch in `format` holds, and what is said of a larger
// one (after its name).
std::uint64_t largest_image(rp_patch_format format);
std::string too_large_for(rp_patch_format format);

}  // namespace ring::tool
