/*
 * Wraps the library's patch calls in buffers that size themselves, and returns status, bytes and
 * description together. Making a patch takes one call into a buffer of the bound's size; applying
 * takes two, the first to learn the size. Either way the bytes are empty unless the status is
 * RP_OK. The other functions supply the words and size limits for messages.
 */
#include "patching.hpp"

#include <algorithm>
#include <cctype>

namespace ring::tool {

Patching make_patch(const Bytes& old_image, const Bytes& new_image, rp_patch_format format, const std::string& image_name,
                    bool exact) {
    rp_patch_options options = RP_PATCH_OPTIONS_INIT;
    options.format = format;
    options.image_name = image_name.c_str();
    options.exact = exact ? 1 : 0;
    Patching made;
    // The bound always suffices: the patch is made once.
    made.bytes.resize(std::max<std::size_t>(rp_patch_bound(format, old_image.size(), new_image.size()), 1));
    std::size_t size = 0;
    made.status = rp_make_image_patch(old_image.data(), old_image.size(), new_image.data(), new_image.size(), &options,
                                      made.bytes.data(), made.bytes.size(), &size, &made.info);
    made.bytes.resize(made.status == RP_OK ? size : 0);
    return made;
}

Patching apply_patch(const Bytes& patch, const Bytes& image, bool exact) {
    rp_patch_options options = RP_PATCH_OPTIONS_INIT;
    options.exact = exact ? 1 : 0;
    Patching applied;
    // Sized first: a patch for another image, or a broken one, is refused
    // before the image's room is taken.
    std::size_t size = 0;
    applied.status = rp_apply_patch(patch.data(), patch.size(), image.data(), image.size(), &options, nullptr, 0, &size,
                                    &applied.info);
    // With no room offered, "too small" is the answer that lets the work go on: size then holds
    // the room the second call needs.
    if (applied.status != RP_ERROR_DST_TOO_SMALL) return applied;  // refused, or an empty image made
    applied.bytes.resize(size);
    applied.status = rp_apply_patch(patch.data(), patch.size(), image.data(), image.size(), &options, applied.bytes.data(),
                                    applied.bytes.size(), &size, &applied.info);
    if (applied.status != RP_OK) applied.bytes.clear();
    return applied;
}

std::string patch_words(const rp_patch_info& info) {
    // The first call only measures. The second is told one byte more for the closing zero, which
    // lands on the terminator the string already keeps: 5 characters are written with a room of 6.
    std::string text(rp_patch_text(&info, nullptr, 0), '\0');
    rp_patch_text(&info, text.data(), text.size() + 1);
    return text;
}

std::string format_text(int format) {
    std::string name = rp_patch_format_name(format);
    // The cast to unsigned char is needed because toupper is undefined for negative values other
    // than EOF.
    for (char& c : name) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return name;
}

std::uint64_t largest_image(rp_patch_format format) {
    // Whatever is not IPS gets the BPS limit; too_large_for() branches the same way, so the two
    // must change together.
    return format == RP_PATCH_IPS ? RP_IPS_LARGEST_IMAGE : RP_BPS_LARGEST_IMAGE;
}

std::string too_large_for(rp_patch_format format) {
    if (format == RP_PATCH_IPS) {
        return "too large for an IPS patch, which reaches " + size_text(RP_IPS_LARGEST_IMAGE) +
               " at the most; write a BPS patch (.bps)";
    }
    return "too large for a BPS patch, which holds images of " + std::to_string(RP_BPS_LARGEST_IMAGE) +
           " bytes at the most";
}

}  // namespace ring::tool
