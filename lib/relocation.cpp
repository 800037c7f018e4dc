#include "relocation.hpp"

#include <algorithm>
#include <numeric>
#include <optional>
#include <tuple>

#include "address_bits.hpp"
#include "checks.hpp"

namespace ring {
namespace {

// The bits of `value` in `mask` that a stream's new address must keep:
// those its pointers do not hold.
struct KeptBits {
    std::uint64_t mask;
    std::uint64_t value;
};

KeptBits kept_bits(const StreamToMove& stream) { return {~stream.held_bits, stream.address}; }

// Free bytes whose addresses follow on by one from `address`: a range, or
// the part of it in one bank. `repeats` counts the whole banks it stands
// for, which differ from it only in their bank's number and agree with the
// kept bits as it does: they hold the same places, and it is the first.
struct Piece {
    std::uint64_t offset;
    std::uint64_t size;
    std::uint64_t address;
    std::uint64_t repeats;
};

Piece piece_at(const AddressMap& map, std::uint64_t offset, std::uint64_t end, std::uint64_t repeats = 1) {
    return {offset, end - offset, *address_of(map, offset), repeats};
}

// The pieces of a free range where a stream keeping `kept` may start, in
// the order of their offsets. Under a banked map: the part in its first
// bank, the first of the whole banks after it whose number keeps the kept
// bits (standing for all of them), and the part in its last bank; so a
// range of many banks costs what three pieces do.
std::vector<Piece> pieces_of(const AddressMap& map, const ByteRange& range, const KeptBits& kept) {
    std::vector<Piece> pieces;
    const std::uint64_t first = std::max(range.offset, map.header);
    const std::uint64_t end = std::min(range.end(), mapped_end(map));
    if (first >= end) return pieces;
    if (map.kind == MapKind::linear) return {piece_at(map, first, end)};

    const std::uint64_t head_end = std::min(end, bank_end(map, first));
    pieces.push_back(piece_at(map, first, head_end));
    if (head_end == end) return pieces;
    const std::uint64_t last_bank = end - 1 - (end - 1 - map.header) % map.bank_size;
    const std::uint64_t bank_number_mask = kept.mask >> BANK_SHIFT, bank_number = kept.value >> BANK_SHIFT;
    const std::uint64_t from_bank = *address_of(map, head_end) >> BANK_SHIFT;
    const std::uint64_t to_bank = *address_of(map, last_bank) >> BANK_SHIFT;
    const auto whole_bank = next_agreeing(from_bank, bank_number_mask, bank_number);
    if (whole_bank && *whole_bank < to_bank) {
        const std::uint64_t offset = head_end + (*whole_bank - from_bank) * map.bank_size;
        pieces.push_back(piece_at(map, offset, offset + map.bank_size,
                                  count_agreeing(from_bank, to_bank, bank_number_mask, bank_number)));
    }
    pieces.push_back(piece_at(map, last_bank, end));
    return pieces;
}

// The lowest offset in a piece where a stream keeping `kept` may start,
// with the free bytes from there to the piece's end.
struct Place {
    std::uint64_t offset;
    std::uint64_t run;
};

std::optional<Place> lowest_place(const Piece& piece, const KeptBits& kept) {
    const auto address = next_agreeing(piece.address, kept.mask, kept.value);
    if (!address || *address - piece.address >= piece.size) return std::nullopt;
    const std::uint64_t offset = piece.offset + (*address - piece.address);
    return Place{offset, piece.offset + piece.size - offset};
}

// The places of the pieces of the free space, in the order of their
// offsets, of the ranges that `may_hold` a place that matters (no piece of
// a range is larger than the range).
template <typename MayHold, typename Visit>
void for_each_place(const AddressMap& map, std::span<const ByteRange> free, const KeptBits& kept, MayHold&& may_hold,
                    Visit&& visit) {
    for (const ByteRange& range : free) {
        if (!may_hold(range)) continue;
        for (const Piece& piece : pieces_of(map, range, kept)) {
            if (const auto place = lowest_place(piece, kept)) {
                if (!visit(*place)) return;
            }
        }
    }
}

// The smallest place that holds `size` bytes, the lowest of equals.
std::optional<Place> smallest_place(const AddressMap& map, std::span<const ByteRange> free, const KeptBits& kept,
                                    std::uint64_t size) {
    std::optional<Place> found;
    const auto may_hold = [&](const ByteRange& range) { return range.size >= size; };
    for_each_place(map, free, kept, may_hold, [&](const Place& place) {
        if (place.run >= size && (!found || place.run < found->run)) found = place;
        return !found || found->run > size;  // none is smaller than a place it fills
    });
    return found;
}

std::uint64_t largest_place(const AddressMap& map, std::span<const ByteRange> free, const KeptBits& kept) {
    std::uint64_t largest = 0;
    const auto may_hold = [&](const ByteRange& range) { return range.size > largest; };
    for_each_place(map, free, kept, may_hold, [&](const Place& place) {
        largest = std::max(largest, place.run);
        return true;
    });
    return largest;
}

// Sorted, disjoint ranges; ranges that touch are joined.
class FreeSpace {
public:
    // Disjoint ranges in any order; those that touch become one.
    explicit FreeSpace(std::span<const ByteRange> ranges) {
        for (const ByteRange& range : ranges) add(range);
    }

    std::span<const ByteRange> ranges() const { return ranges_; }

    // `range` overlaps none of the ranges.
    void add(ByteRange range) {
        if (range.size == 0) return;
        auto at = ranges_.insert(std::lower_bound(ranges_.begin(), ranges_.end(), range, by_offset), range);
        if (at != ranges_.begin() && std::prev(at)->end() >= at->offset) at = join(std::prev(at));
        while (std::next(at) != ranges_.end() && at->end() >= std::next(at)->offset) at = join(at);
    }

    // The free bytes from `at` on, up to the next byte in use or `limit`.
    std::uint64_t run_from(std::uint64_t at, std::uint64_t limit) const {
        const auto after = std::upper_bound(ranges_.begin(), ranges_.end(), at,
                                            [](std::uint64_t offset, const ByteRange& r) { return offset < r.offset; });
        if (after == ranges_.begin() || std::prev(after)->end() <= at) return 0;
        return std::min(std::prev(after)->end(), limit) - at;
    }

    // `range` lies within one of the ranges.
    void take(const ByteRange& range) {
        const auto at = std::find_if(ranges_.begin(), ranges_.end(), [&](const ByteRange& r) { return r.contains(range); });
        RING_EXPECT(at != ranges_.end());
        const ByteRange before{at->offset, range.offset - at->offset};
        const ByteRange after{range.end(), at->end() - range.end()};
        const auto next = ranges_.erase(at);
        std::vector<ByteRange> parts;
        for (const ByteRange& part : {before, after}) {
            if (part.size != 0) parts.push_back(part);
        }
        ranges_.insert(next, parts.begin(), parts.end());
    }

private:
    static bool by_offset(const ByteRange& a, const ByteRange& b) { return a.offset < b.offset; }

    // Joins the range at `at` with the one after it.
    std::vector<ByteRange>::iterator join(std::vector<ByteRange>::iterator at) {
        const std::uint64_t end = std::max(at->end(), std::next(at)->end());
        at->size = end - at->offset;
        return std::prev(ranges_.erase(std::next(at)));
    }

    std::vector<ByteRange> ranges_;
};

}  // namespace

std::uint64_t reachable_free_bytes(const AddressMap& map, std::span<const ByteRange> free, std::uint64_t mask,
                                   std::uint64_t value) {
    const KeptBits kept{mask, value};
    std::uint64_t bytes = 0;
    for (const ByteRange& range : free) {
        for (const Piece& piece : pieces_of(map, range, kept)) {
            bytes += piece.repeats * count_agreeing(piece.address, piece.address + piece.size, mask, value);
        }
    }
    return bytes;
}

std::vector<std::size_t> placement_order(const AddressMap& map, std::span<const ByteRange> free,
                                         std::span<const StreamToMove> streams) {
    std::vector<std::uint64_t> reach(streams.size());
    for (std::size_t i = 0; i < streams.size(); ++i) {
        const KeptBits kept = kept_bits(streams[i]);
        reach[i] = reachable_free_bytes(map, free, kept.mask, kept.value);
    }
    std::vector<std::size_t> order(streams.size());
    std::iota(order.begin(), order.end(), std::size_t{0});
    std::stable_sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) {
        return std::tie(reach[a], streams[b].smallest_size, streams[a].offset) <
               std::tie(reach[b], streams[a].smallest_size, streams[b].offset);
    });
    return order;
}

std::vector<Placement> place_streams(const AddressMap& map, std::span<const ByteRange> free,
                                     std::span<const StreamToMove> streams) {
    std::vector<Placement> placements(streams.size());
    // Nothing is written unless every stream finds a place, so each room
    // they leave is free for any of them.
    FreeSpace space(free);
    for (const StreamToMove& stream : streams) space.add({stream.offset, stream.room});
    const std::vector<std::size_t> order = placement_order(map, free, streams);
    for (const std::size_t index : order) {
        const StreamToMove& stream = streams[index];
        RING_EXPECT(stream.smallest_size <= stream.greedy_size);
        const KeptBits kept = kept_bits(stream);
        Placement& placement = placements[index];
        const auto place = smallest_place(map, space.ranges(), kept, stream.smallest_size);
        if (!place) {
            placement.largest_free = largest_place(map, space.ranges(), kept);
            continue;
        }
        placement.placed = true;
        placement.offset = place->offset;
        placement.address = *address_of(map, place->offset);
        space.take({place->offset, stream.smallest_size});
    }
    // The greedy streams only after every smallest one has its place: a
    // greedy stream's bytes may be another's only place.
    for (const std::size_t index : order) {
        const StreamToMove& stream = streams[index];
        Placement& placement = placements[index];
        if (!placement.placed) continue;
        const std::uint64_t end_of_stream = placement.offset + stream.smallest_size;
        placement.free_run = stream.smallest_size + space.run_from(end_of_stream, bank_end(map, placement.offset));
        placement.greedy = placement.free_run >= stream.greedy_size;
        if (placement.greedy && stream.greedy_size > stream.smallest_size) {
            space.take({end_of_stream, stream.greedy_size - stream.smallest_size});
        }
    }
    return placements;
}

}  // namespace ring
