/*
 * Checks a BPS patch and, where a target is given, carries it out. read_bps_header has to come
 * first: it fills info with the sizes, offsets and CRCs that check_bps_crc and walk_bps_actions
 * then take as given. In both the header and the actions a position `at` moves forward through the
 * patch, and `end` stops it before the trailer. A fault goes through refuse into info, and false
 * travels up to the caller. The source and target CRCs are stored here but not compared.
 */
#include "bps_reader.hpp"

#include <algorithm>
#include <cstring>

#include "bps_format.hpp"
#include "crc32.hpp"
#include "patch_faults.hpp"

namespace ring {
namespace {

using Patch = std::span<const std::uint8_t>;

constexpr std::uint64_t HEADER_AT = 0;  // where a fault in the header lies

enum class NumberRead { read, ends, too_long };

// Undoes put_bps_number. After a byte without the top bit, shift is added as well, which gives
// back the one the writer took off. 300 is written 0x2C 0x81: 44, then shift becomes 128 and is
// added, then 1 * 128, in all 300. `at` is left after the last byte read, on failure too.
NumberRead read_number(Patch patch, std::uint64_t& at, std::uint64_t end, std::uint64_t& value) {
    value = 0;
    std::uint64_t shift = 1;
    for (int i = 0; i < BPS_LONGEST_NUMBER; ++i) {
        if (at >= end) return NumberRead::ends;
        const std::uint8_t byte = patch[at++];
        value += (byte & BPS_DIGIT) * shift;
        if (byte & BPS_LAST_BYTE) return NumberRead::read;
        shift <<= 7;
        value += shift;
    }
    return NumberRead::too_long;
}

// A number of the part (the header, an action) that starts at `part`:
// false, with the fault, where the bytes end first or the number is too long.
bool number_of(Patch patch, std::uint64_t& at, std::uint64_t end, std::uint64_t part, rp_patch_info& info,
               std::uint64_t& value) {
    // Kept because read_number moves `at`: a number too long is reported where it starts, one cut
    // short at the start of its part.
    const std::uint64_t number_at = at;
    switch (read_number(patch, at, end, value)) {
        case NumberRead::read: return true;
        case NumberRead::ends: return refuse(info, RP_PATCH_CUT_SHORT, part);
        case NumberRead::too_long: return refuse(info, RP_PATCH_NUMBER_TOO_LONG, number_at);
    }
    return false;
}

// Needs four bytes from `at` on. Each byte is widened before its shift, so the top one cannot land
// in the sign bit of an int.
std::uint32_t le32_at(Patch patch, std::uint64_t at) {
    return std::uint32_t{patch[at]} | std::uint32_t{patch[at + 1]} << 8 | std::uint32_t{patch[at + 2]} << 16 |
           std::uint32_t{patch[at + 3]} << 24;
}

// A target copy, byte by byte as the format defines it: where it reaches
// into the bytes it makes, it repeats the `to - from` bytes before them.
void copy_made(std::uint8_t* target, std::uint64_t from, std::uint64_t to, std::uint64_t length) {
    // Must not be 0, or the loop below would never advance; walk_bps_actions ensures it by
    // refusing from >= made.
    const std::uint64_t distance = to - from;
    if (distance == 1) {
        std::memset(target + to, target[from], length);
        return;
    }
    // No chunk is longer than the distance, so memcpy's two ranges never overlap, and each round
    // reads bytes already in place. With distance 3 and length 8 the chunks are 3, 3 and 2.
    for (std::uint64_t done = 0; done < length;) {
        const std::uint64_t chunk = std::min(distance, length - done);
        std::memcpy(target + to + done, target + from + done, chunk);
        done += chunk;
    }
}

}  // namespace

bool read_bps_header(Patch patch, rp_patch_info& info) {
    info.format = RP_PATCH_BPS;
    // Comes before the subtraction below, which would wrap for a patch shorter than the trailer.
    // The magic is stepped over here, not compared.
    if (patch.size() < BPS_MAGIC.size() + BPS_TRAILER_SIZE) return refuse(info, RP_PATCH_CUT_SHORT, HEADER_AT);
    const std::uint64_t end = patch.size() - BPS_TRAILER_SIZE;
    std::uint64_t at = BPS_MAGIC.size();
    // The numbers go straight into info, so a refused header can leave some of its fields filled
    // in.
    if (!number_of(patch, at, end, HEADER_AT, info, info.source_size) ||
        !number_of(patch, at, end, HEADER_AT, info, info.target_size) ||
        !number_of(patch, at, end, HEADER_AT, info, info.metadata_size)) {
        return false;
    }
    // With both sizes under 2^32, walk_bps_actions can add positions and lengths in signed 64-bit
    // numbers without overflow.
    for (const std::uint64_t size : {info.source_size, info.target_size}) {
        if (size > BPS_LARGEST_IMAGE) {
            return refuse(info, RP_PATCH_TOO_LARGE, HEADER_AT, BPS_LARGEST_IMAGE, static_cast<std::int64_t>(size));
        }
    }
    // Written as a subtraction because at + metadata_size could wrap for a huge stated size; `at`
    // never passes end.
    if (end - at < info.metadata_size) return refuse(info, RP_PATCH_CUT_SHORT, HEADER_AT);
    info.metadata_offset = at;
    info.actions_offset = at + info.metadata_size;
    info.source_crc = le32_at(patch, end);
    info.target_crc = le32_at(patch, end + BPS_CRC_SIZE);
    info.patch_crc = le32_at(patch, end + 2 * BPS_CRC_SIZE);
    return true;
}

bool check_bps_crc(Patch patch, rp_patch_info& info) {
    // The checksum covers all but its own four bytes, so the source and target CRCs are included.
    // The size was found sufficient by read_bps_header.
    const std::uint64_t crc_at = patch.size() - BPS_CRC_SIZE;
    const std::uint32_t found = crc32(patch.first(crc_at));
    if (found != info.patch_crc) return refuse(info, RP_PATCH_DAMAGED, crc_at, info.patch_crc, found);
    return true;
}

// With a null target the same checks run and neither source nor target is touched. With one given,
// the actions before a refused one have already been written.
bool walk_bps_actions(Patch patch, rp_patch_info& info, std::span<const std::uint8_t> source, std::uint8_t* target) {
    const std::uint64_t end = patch.size() - BPS_TRAILER_SIZE;
    const auto source_size = static_cast<std::int64_t>(info.source_size);
    std::uint64_t at = info.actions_offset;
    std::int64_t made = 0, source_cursor = 0, target_cursor = 0;
    info.records = 0;
    while (at < end) {
        const std::uint64_t action_at = at;
        std::uint64_t action = 0, move = 0;
        if (!number_of(patch, at, end, action_at, info, action)) return false;
        // Compares length - 1 with the room left, so equality already means one byte too many.
        // With target_size 10 and made 8, a stored 2 means length 3: 2 >= 2 is refused, and 11 is
        // reported as the size reached.
        if ((action >> BPS_KIND_BITS) >= info.target_size - static_cast<std::uint64_t>(made)) {
            return refuse(info, RP_PATCH_OVERRUNS_TARGET, action_at, static_cast<std::int64_t>(info.target_size),
                          made + static_cast<std::int64_t>(action >> BPS_KIND_BITS) + 1);
        }
        const auto length = static_cast<std::int64_t>(action >> BPS_KIND_BITS) + 1;
        // Two bits give four values and each has its case, so no default is needed. Action 14 is
        // kind 2, a source copy, with length (14 >> 2) + 1 = 4.
        switch (static_cast<BpsKind>(action & ((1u << BPS_KIND_BITS) - 1))) {
            case BpsKind::source_read:
                if (made + length > source_size) return refuse(info, RP_PATCH_OUTSIDE_SOURCE, action_at, source_size, made + length);
                if (target != nullptr) std::memcpy(target + made, source.data() + made, static_cast<std::size_t>(length));
                break;
            case BpsKind::target_read:
                if (end - at < static_cast<std::uint64_t>(length)) return refuse(info, RP_PATCH_CUT_SHORT, action_at);
                if (target != nullptr) std::memcpy(target + made, patch.data() + at, static_cast<std::size_t>(length));
                at += static_cast<std::uint64_t>(length);
                break;
            case BpsKind::source_copy: {
                if (!number_of(patch, at, end, action_at, info, move)) return false;
                // The move counts from the end of the previous source copy, not from the output
                // position. With the cursor at 100, number 9 means -4, so the copy starts at 96
                // and a length of 10 leaves the cursor at 106.
                const std::int64_t from = source_cursor + bps_move_of(move);
                if (from < 0) return refuse(info, RP_PATCH_OUTSIDE_SOURCE, action_at, source_size, from);
                if (from + length > source_size) return refuse(info, RP_PATCH_OUTSIDE_SOURCE, action_at, source_size, from + length);
                if (target != nullptr) std::memcpy(target + made, source.data() + from, static_cast<std::size_t>(length));
                source_cursor = from + length;
                break;
            }
            case BpsKind::target_copy: {
                if (made == 0) return refuse(info, RP_PATCH_COPY_BEFORE_OUTPUT, action_at);
                if (!number_of(patch, at, end, action_at, info, move)) return false;
                const std::int64_t from = target_cursor + bps_move_of(move);
                // The start must lie in bytes already made, but the end may run past `made`:
                // copy_made then repeats what it has just written.
                if (from < 0 || from >= made) return refuse(info, RP_PATCH_OUTSIDE_TARGET, action_at, made, from);
                if (target != nullptr) {
                    copy_made(target, static_cast<std::uint64_t>(from), static_cast<std::uint64_t>(made),
                              static_cast<std::uint64_t>(length));
                }
                target_cursor = from + length;
                break;
            }
        }
        made += length;
        ++info.records;
    }
    // Too many bytes were refused action by action, so what is left to catch here is a patch that
    // ends too soon.
    if (static_cast<std::uint64_t>(made) != info.target_size) {
        return refuse(info, RP_PATCH_SHORT_OF_TARGET, end, static_cast<std::int64_t>(info.target_size), made);
    }
    return true;
}

}  // namespace ring
