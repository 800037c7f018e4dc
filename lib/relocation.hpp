// Where the streams that fit no longer in their rooms move: a pure rule
// from the address map, the free space and the streams to where each goes.
//
// The rule, as ringtool(1) states it: the streams that move go into free
// space, and the rooms they leave are free space too, for any of them
// (nothing is written unless every one finds a place). A place holds a
// stream whole, within one bank under a banked map, at an address that
// keeps the bits its pointers do not hold (a stream with only 16-bit
// pointers stays in its bank). First their smallest streams, one at a
// time: those whose pointers reach the fewest free bytes first (ties: the
// larger stream first, then the lower offset), so that one that could go
// anywhere never takes the only space another could use; each into the
// smallest free place that holds it (the lowest of equals), at the first
// offset there where it may start. Then, in the same order, each takes its
// greedy stream instead where that fits before the next byte in use and
// its bank's end. A stream without pointers keeps its address: it can
// only grow into free space right after its room. A stream no place holds
// is reported with the largest place it could have used.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "address_map.hpp"
#include "byte_range.hpp"

namespace ring {

struct StreamToMove {
    std::uint64_t offset = 0;         // where its room starts now
    std::uint64_t room = 0;           // bytes of that room
    std::uint64_t greedy_size = 0;    // bytes of its greedy stream
    std::uint64_t smallest_size = 0;  // bytes of its smallest stream, at most greedy_size
    std::uint64_t address = 0;        // its address now
    std::uint64_t held_bits = 0;      // the address bits its pointers hold (bits_held)
};

struct Placement {
    bool placed = false;
    std::uint64_t offset = 0;        // where it goes
    std::uint64_t address = 0;       // its address there
    bool greedy = false;             // its greedy stream is written there, else its smallest
    std::uint64_t free_run = 0;      // placed: the free bytes from its offset to the next byte in use or its bank's end
    std::uint64_t largest_free = 0;  // not placed: the largest free place it could have used
    bool operator==(const Placement&) const = default;
};

// The order in which `streams` are placed: indices into it.
std::vector<std::size_t> placement_order(const AddressMap& map, std::span<const ByteRange> free,
                                         std::span<const StreamToMove> streams);

// Where each of `streams` goes (placements[i] for streams[i]). `free` is
// disjoint, apart from the rooms, and may reach past the image's end; the
// rooms are disjoint and each stream's address is that of its offset.
std::vector<Placement> place_streams(const AddressMap& map, std::span<const ByteRange> free,
                                     std::span<const StreamToMove> streams);

// The free bytes at which a stream could start whose address must keep
// `value`'s bits of `mask`: the measure placement_order sorts by.
std::uint64_t reachable_free_bytes(const AddressMap& map, std::span<const ByteRange> free, std::uint64_t mask,
                                   std::uint64_t value);

}  // namespace ring
