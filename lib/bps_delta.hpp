// The actions of a small BPS patch: each part of the target taken from
// where it costs the fewest patch bytes, the source at the same place, the
// source anywhere, the target written so far, or the patch's own bytes.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "bps_format.hpp"

namespace ring {

// An action as the writer plans it: `from` is the source offset of a
// source copy, the target offset of a target copy or of a target read's
// bytes; a source read needs none.
struct BpsStep {
    BpsKind kind;
    std::uint64_t length;
    std::uint64_t from;
};

// The steps that make target from source, found in time proportional to
// their sizes, whatever they hold. Both at most BPS_LARGEST_IMAGE bytes.
std::vector<BpsStep> delta_steps(std::span<const std::uint8_t> source, std::span<const std::uint8_t> target);

}  // namespace ring
