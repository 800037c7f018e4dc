/*
 * Measures the run of equal bytes at an offset by scanning forward to the first different one.
 */
#include "slack.hpp"

#include <algorithm>

namespace ring {

Slack slack_after(std::span<const std::uint8_t> image, std::uint64_t from, std::uint64_t limit) {
    const std::uint64_t end = std::min<std::uint64_t>(limit, image.size());
    // Must come before `*first` is read below: an empty range has no byte there.
    if (from >= end) return {};
    const auto first = image.begin() + static_cast<std::ptrdiff_t>(from);
    const auto last = image.begin() + static_cast<std::ptrdiff_t>(end);
    const auto run_end = std::find_if(first, last, [value = *first](std::uint8_t byte) { return byte != value; });
    const auto size = static_cast<std::uint64_t>(run_end - first);
    // Bytes past `limit` don't count towards the least size.
    if (size < LEAST_SLACK) return {};
    return {size, *first};
}

}  // namespace ring
