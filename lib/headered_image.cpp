/*
 * Settles, from an image's name, size and first bytes, whether a patch leaves out its copier
 * header; the name and size test comes first, and the first reason to keep the header is the one
 * reported.
 */
#include "headered_image.hpp"

#include <ringpack.h>

#include <algorithm>
#include <array>

#include "copier_header.hpp"

namespace ring {
namespace {

// Must be lower case: only the name's characters are lowered before comparing.
constexpr std::array<std::string_view, 2> HEADERED_EXTENSIONS{".smc", ".sfc"};

char lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

bool ends_with_any_case(std::string_view name, std::string_view ending) {
    // The length test guards the subtraction, which for a name like "a" would point before its
    // start.
    return name.size() >= ending.size() &&
           std::equal(ending.begin(), ending.end(), name.end() - static_cast<std::ptrdiff_t>(ending.size()),
                      [](char wanted, char got) { return wanted == lower(got); });
}

}  // namespace

bool copier_header_by_name(std::string_view name, std::uint64_t size) {
    const bool named = std::any_of(HEADERED_EXTENSIONS.begin(), HEADERED_EXTENSIONS.end(),
                                   [&](std::string_view extension) { return ends_with_any_case(name, extension); });
    return named && copier_header_by_size(size);
}

HeaderChoice header_for_patch(std::string_view name, bool exact, int format, std::span<const std::uint8_t> source,
                              std::span<const std::uint8_t> target) {
    if (!copier_header_by_name(name, source.size())) return {RP_COPIER_HEADER_NONE, 0};
    // Tested before `exact`, so an IPS patch gives this reason even where both hold.
    if (format == RP_PATCH_IPS) return {RP_COPIER_HEADER_KEPT_IPS, 0};
    if (exact) return {RP_COPIER_HEADER_KEPT_EXACT, 0};
    // first() requires a source at least this long, which rests on the size test above.
    const auto header = source.first(RP_COPIER_HEADER_SIZE);
    // The target's length goes first because this form of std::equal reads header.size() bytes of
    // it unchecked.
    if (target.size() < header.size() || !std::equal(header.begin(), header.end(), target.begin())) {
        return {RP_COPIER_HEADER_KEPT_EDITED, 0};
    }
    return {RP_COPIER_HEADER_LEFT_OUT, RP_COPIER_HEADER_SIZE};
}

}  // namespace ring
