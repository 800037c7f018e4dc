// Reading an IPS patch (ips_format.hpp): its records checked, and written
// into an image where one is given.
#pragma once

#include <ringpack.h>

#include <cstdint>
#include <span>

namespace ring {

// Every record checked (that it lies within the patch and within IPS's
// reach, and that "EOF" ends them, followed by nothing or a size), counted
// in info.records and info.runs, with info.reach and the truncation; with
// `image` given, each record written to it in order, cut at its end (the
// caller sizes it: the reach or the truncated size).
bool walk_ips_records(std::span<const std::uint8_t> patch, rp_patch_info& info, std::span<std::uint8_t> image);

}  // namespace ring
