/*
 * Walks a patch from just after its magic to "EOF" in one pass, checking each record and at once
 * writing what of it falls inside the image. A fault ends the walk through refuse, with the
 * records before it already written. With an empty image the same walk only checks, counts and
 * measures.
 */
#include "ips_reader.hpp"

#include <algorithm>
#include <cstring>

#include "ips_format.hpp"
#include "patch_faults.hpp"

namespace ring {
namespace {

using Patch = std::span<const std::uint8_t>;

// Needs `at` to be at most the patch's size, or the unsigned difference wraps; the walk tests each
// length before stepping over it.
bool is_eof(Patch patch, std::uint64_t at) {
    return patch.size() - at >= IPS_EOF.size() && std::equal(IPS_EOF.begin(), IPS_EOF.end(), patch.begin() + static_cast<std::ptrdiff_t>(at));
}

std::uint64_t be_at(Patch patch, std::uint64_t at, std::uint64_t bytes) {
    std::uint64_t value = 0;
    for (std::uint64_t i = 0; i < bytes; ++i) value = value << 8 | patch[at + i];
    return value;
}

// The part of [offset, offset + count) that lies in the image.
std::size_t count_within(std::span<std::uint8_t> image, std::uint64_t offset, std::uint64_t count) {
    // Compared first so that the subtraction cannot wrap: in a 10-byte image, offset 8 with count
    // 5 gives 2, and offset 12 gives 0.
    return offset >= image.size() ? 0 : static_cast<std::size_t>(std::min<std::uint64_t>(count, image.size() - offset));
}

}  // namespace

bool walk_ips_records(Patch patch, rp_patch_info& info, std::span<std::uint8_t> image) {
    info.format = RP_PATCH_IPS;
    info.actions_offset = IPS_MAGIC.size();
    info.records = info.runs = info.reach = 0;
    std::uint64_t at = IPS_MAGIC.size();
    for (;;) {
        const std::uint64_t record_at = at;
        const std::uint64_t left = patch.size() - at;
        if (left == 0) return refuse(info, RP_PATCH_NO_EOF, record_at);
        // Looked for before a header's five bytes are asked for, as the three of "EOF" may be the
        // patch's last.
        if (is_eof(patch, at)) break;
        if (left < IPS_RECORD_HEADER) return refuse(info, RP_PATCH_CUT_SHORT, record_at);
        const std::uint64_t offset = be_at(patch, at, IPS_OFFSET_BYTES);
        std::uint64_t count = be_at(patch, at + IPS_OFFSET_BYTES, IPS_SIZE_BYTES);
        at += IPS_RECORD_HEADER;
        const bool run = count == 0;
        if (run) {
            if (patch.size() - at < IPS_RUN_BYTES) return refuse(info, RP_PATCH_CUT_SHORT, record_at);
            count = be_at(patch, at, IPS_SIZE_BYTES);
        } else if (patch.size() - at < count) {
            return refuse(info, RP_PATCH_CUT_SHORT, record_at);
        }
        // The sum of a 24-bit offset and a 16-bit count cannot overflow. It may equal the limit:
        // offset 0xFFFFFF with count 1 passes, with count 2 it is refused.
        if (offset + count > IPS_LARGEST_IMAGE) {
            return refuse(info, RP_PATCH_PAST_IPS_LIMIT, record_at, IPS_LARGEST_IMAGE, static_cast<std::int64_t>(offset + count));
        }
        const std::size_t written = count_within(image, offset, count);
        if (run) {
            if (written != 0) std::memset(image.data() + offset, patch[at + IPS_SIZE_BYTES], written);
            at += IPS_RUN_BYTES;
            ++info.runs;
        } else {
            if (written != 0) std::memcpy(image.data() + offset, patch.data() + at, written);
            at += count;
        }
        // A run may state a count of 0: it counts as a record but touches no byte, so its offset
        // must not raise the reach.
        if (count != 0) info.reach = std::max(info.reach, offset + count);
        ++info.records;
    }
    at += IPS_EOF.size();
    const std::uint64_t after = patch.size() - at;
    info.truncates = after == IPS_TRUNCATION_BYTES;
    if (after != 0 && !info.truncates) return refuse(info, RP_PATCH_AFTER_EOF, at, 0, static_cast<std::int64_t>(after));
    if (info.truncates) info.truncated_size = be_at(patch, at, IPS_TRUNCATION_BYTES);
    return true;
}

}  // namespace ring
