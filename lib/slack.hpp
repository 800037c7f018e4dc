// Slack: the padding an image keeps after a stream, a run of one byte
// value, which a stream that grows may take without harming anything.
// Pure.
#pragma once

#include <ringpack.h>

#include <cstdint>
#include <span>

namespace ring {

// A shorter run is as often a table's or code's as padding (the sample
// image's table after its first stream starts 00 00): taken as slack, it
// would let a stream grow over data.
inline constexpr std::uint64_t LEAST_SLACK = RP_LEAST_SLACK;

struct Slack {
    std::uint64_t size = 0;  // 0, or LEAST_SLACK or more
    int value = -1;          // the byte repeated, or -1 where there is no run
};

// The run of one value from `from` on, up to `limit` or the image's end.
Slack slack_after(std::span<const std::uint8_t> image, std::uint64_t from, std::uint64_t limit);

}  // namespace ring
