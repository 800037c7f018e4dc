// Reading a BPS patch: its header and CRCs into an rp_patch_info, then its
// actions, each checked against the sizes the patch states before any is
// carried out, and carried out where a target is given.
#pragma once

#include <ringpack.h>

#include <cstdint>
#include <span>

namespace ring {

// The sizes, the metadata's place, where the actions start and the three
// CRCs; false with info.fault set for a patch cut short or stating an image
// over BPS_LARGEST_IMAGE.
bool read_bps_header(std::span<const std::uint8_t> patch, rp_patch_info& info);

// The patch's own CRC-32 against the one it states.
bool check_bps_crc(std::span<const std::uint8_t> patch, rp_patch_info& info);

// After read_bps_header: every action checked (that it lies within the
// patch, reads within the source and the target made so far, and that
// together they make exactly the target's size), counted in info.records;
// with `target` given (info.target_size bytes, apart from the rest), the
// target made there from `source` (info.source_size bytes).
bool walk_bps_actions(std::span<const std::uint8_t> patch, rp_patch_info& info, std::span<const std::uint8_t> source,
                      std::uint8_t* target);

}  // namespace ring
