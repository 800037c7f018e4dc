// What an edit that may move streams must hold before anything is
// written: every pointer reads its stream's present address, lies in the
// image apart from the rooms, the free space and the other streams'
// pointers, and free space overlaps no room and no other free range.
// Pure: offsets, rooms, pointers and free ranges in, the faults out.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "address_map.hpp"
#include "byte_range.hpp"
#include "pointers.hpp"

namespace ring {

// pointers[pointer] reads `found`, not the address (its bits).
struct Misread {
    std::size_t pointer;
    std::uint64_t found;
    bool operator==(const Misread&) const = default;
};

// The first of `pointers` that does not read the address the stream at
// `stream_offset` has under `map` (each, where the offset has none).
// Pointers past the image's end are misplaced_pointers' to tell.
std::optional<Misread> first_misread(std::span<const std::uint8_t> image, const AddressMap& map,
                                     std::uint64_t stream_offset, std::span<const Pointer> pointers);

// One stream of the edit as the place checks see it.
struct StreamPointers {
    ByteRange room;
    std::span<const Pointer> pointers;
};

enum class PointerFault {
    past_end,       // a byte of it lies at or past the image's end
    in_room,        // in the room of streams[other]
    in_free_space,  // in free[other]
    on_pointer,     // on a byte of streams[other].pointers[other_pointer]: another stream's, or one of its own
                    // stream's that holds other bits there
};

struct MisplacedPointer {
    std::size_t stream;
    std::size_t pointer;
    PointerFault fault;
    std::size_t other;
    std::size_t other_pointer = 0;  // on_pointer
    bool operator==(const MisplacedPointer&) const = default;
};

// For each stream with a misplaced pointer, in their order, its first, by
// the order of the faults above. Of two pointers on the same byte, the
// later (by stream, then pointer) is misplaced; a byte two pointers of one
// stream share is none where both hold the same bits there. The rooms are
// disjoint from each other and from the free ranges (checked before).
std::vector<MisplacedPointer> misplaced_pointers(std::uint64_t image_size, std::span<const StreamPointers> streams,
                                                 std::span<const ByteRange> free);

// Two free ranges that overlap: the first by offset, then the other; none
// where they are disjoint.
struct OverlappingFree {
    std::size_t first;
    std::size_t second;
    bool operator==(const OverlappingFree&) const = default;
};
std::optional<OverlappingFree> overlapping_free(std::span<const ByteRange> free);

// For each room that free space overlaps, in their order, the free range
// of the lowest offset over it. The free ranges are disjoint.
struct FreeOverRoom {
    std::size_t room;
    std::size_t free;
    bool operator==(const FreeOverRoom&) const = default;
};
std::vector<FreeOverRoom> free_over_rooms(std::span<const ByteRange> rooms, std::span<const ByteRange> free);

}  // namespace ring
