// Where streams that move go: cases of each part of the rule under banked
// and linear maps, with and without a copier header; the rule played byte
// by byte on small random cases, which the placement must match: at each
// stream's turn, the place it takes (or the largest it could have used)
// is the one that looking at every offset finds; and small cases against
// every placement there is, of which the rule may miss only a few.
#include <gtest/gtest.h>

#include <algorithm>
#include <numeric>
#include <random>
#include <tuple>
#include <vector>

#include "address_bits.hpp"
#include "address_text.hpp"
#include "pointers.hpp"
#include "relocation.hpp"

namespace ring {
namespace {

constexpr std::uint64_t LE16_BITS = 0xFFFF;       // le16 or be16 pointers only
constexpr std::uint64_t LE24_BITS = 0xFFFFFF;     // le24, or le16 with a bank pointer
constexpr std::uint64_t BANK_BITS = 0xFF0000;     // a bank pointer only
constexpr std::uint64_t LO8_AND_BANK = 0xFF00FF;  // lo8 and bank, no hi8

struct Stream {
    std::uint64_t offset, room, greedy, smallest, held_bits;
};

struct Expected {
    bool placed;
    std::uint64_t offset;  // placed: where; else the largest free place
    std::uint64_t address;
    bool greedy;
};

struct RelocationCase {
    const char* name;
    const char* map;
    std::uint64_t image_size;
    std::vector<ByteRange> free;
    std::vector<Stream> streams;
    std::vector<Expected> expected;
};

void PrintTo(const RelocationCase& relocation, std::ostream* out) { *out << relocation.name; }

std::vector<StreamToMove> streams_to_move(const AddressMap& map, const std::vector<Stream>& streams) {
    std::vector<StreamToMove> moving;
    for (const Stream& s : streams) {
        moving.push_back({s.offset, s.room, s.greedy, s.smallest, *address_of(map, s.offset), s.held_bits});
    }
    return moving;
}

class Relocation : public ::testing::TestWithParam<RelocationCase> {};

TEST_P(Relocation, PlacesEachStreamByTheRule) {
    const RelocationCase& relocation = GetParam();
    const AddressMap map = *map_from_text(relocation.map, relocation.image_size);
    const auto placements = place_streams(map, relocation.free, streams_to_move(map, relocation.streams));
    ASSERT_EQ(placements.size(), relocation.expected.size());
    for (std::size_t i = 0; i < placements.size(); ++i) {
        SCOPED_TRACE(i);
        const Expected& expected = relocation.expected[i];
        const Placement& placement = placements[i];
        EXPECT_EQ(placement.placed, expected.placed);
        if (expected.placed) {
            EXPECT_EQ(placement.offset, expected.offset);
            EXPECT_EQ(placement.address, expected.address);
            EXPECT_EQ(placement.greedy, expected.greedy);
        } else {
            EXPECT_EQ(placement.largest_free, expected.offset);
        }
    }
}

constexpr std::uint64_t LOROM_IMAGE = 0x40000;             // banks $80 to $87, at 0x8000 * n
constexpr std::uint64_t HEADERED_IMAGE = LOROM_IMAGE + 0x200;  // the same after a copier header

INSTANTIATE_TEST_SUITE_P(
    Cases, Relocation,
    ::testing::Values(
        RelocationCase{"bound_to_its_bank",
                       "lorom",
                       LOROM_IMAGE,
                       {{0xF000, 0x1000}, {0x16000, 0x400}},
                       {{0x10000, 0x100, 0x300, 0x280, LE16_BITS}},
                       {{true, 0x16000, 0x82E000, true}}},
        RelocationCase{"one_that_may_go_anywhere_yields_to_one_bound",
                       "lorom",
                       LOROM_IMAGE,
                       {{0x12000, 0x200}, {0x20000, 0x1000}},
                       {{0x1000, 0x100, 0x200, 0x200, LE24_BITS}, {0x11000, 0x100, 0x200, 0x200, LE16_BITS}},
                       {{true, 0x20000, 0x848000, true}, {true, 0x12000, 0x82A000, true}}},
        RelocationCase{"an_old_room_is_reused",
                       "lorom",
                       LOROM_IMAGE,
                       {{0xC000, 0x400}},
                       {{0x9000, 0x300, 0x400, 0x380, LE16_BITS}, {0xA000, 0x100, 0x300, 0x300, LE16_BITS}},
                       {{true, 0xC000, 0x81C000, true}, {true, 0x9000, 0x819000, true}}},
        RelocationCase{"its_own_room_joined_with_the_free_space_beside",
                       "lorom",
                       LOROM_IMAGE,
                       {{0x2200, 0x200}},
                       {{0x2000, 0x200, 0x500, 0x380, LE16_BITS}},
                       {{true, 0x2000, 0x80A000, false}}},
        RelocationCase{"free_space_past_the_images_end",
                       "lorom",
                       LOROM_IMAGE,
                       {{LOROM_IMAGE, 0x8000}},
                       {{0x1000, 0x100, 0x300, 0x200, LE24_BITS}},
                       {{true, LOROM_IMAGE, 0x888000, true}}},
        RelocationCase{"no_place_holds_it_the_largest_is_told",
                       "lorom",
                       LOROM_IMAGE,
                       {{0x3000, 0x80}, {0x7F00, 0x400}},
                       {{0x1000, 0x60, 0x300, 0x200, LE16_BITS}, {0x8800, 0x60, 0x300, 0x200, LE16_BITS}},
                       {{false, 0x100, 0, false}, {true, 0x8000, 0x818000, true}}},
        RelocationCase{"a_place_never_crosses_a_bank",
                       "lorom",
                       LOROM_IMAGE,
                       {{0x7F00, 0x400}},
                       {{0x1000, 0x100, 0x300, 0x200, LE24_BITS}},
                       {{true, 0x8000, 0x818000, true}}},
        RelocationCase{"the_lowest_place_for_the_smallest_not_a_later_one_for_the_greedy",
                       "lorom",
                       LOROM_IMAGE,
                       {{0x1000, 0x250}, {0x3000, 0x1000}},
                       {{0x5000, 0x10, 0x300, 0x240, LE16_BITS}},
                       {{true, 0x1000, 0x809000, false}}},
        RelocationCase{"banks_after_a_copier_header",
                       "lorom",
                       HEADERED_IMAGE,
                       {{0, 0x200}, {0x10100, 0x200}},
                       {{0x1000, 0x80, 0x100, 0x100, LE24_BITS}, {0x8300, 0x80, 0x180, 0xC0, LE16_BITS}},
                       {{true, 0x10200, 0x828000, true}, {true, 0x10100, 0x81FF00, false}}},
        RelocationCase{"the_same_in_a_hirom_bank",
                       "hirom",
                       0x40200,
                       {{0x100, 0x200}, {0x1F200, 0x1200}},
                       {{0x10300, 0x100, 0x1100, 0x300, LE16_BITS}},
                       {{true, 0x1F200, 0xC1F000, false}}},
        RelocationCase{"a_linear_map_keeps_the_bits_its_pointers_cannot_write",
                       "gba",
                       0x40000,
                       {{0x20000, 0x1000}, {0xF000, 0x2000}},
                       {{0x1000, 0x100, 0x1900, 0x1800, LE16_BITS}},
                       {{true, 0xF000, 0x0800F000, true}}},
        RelocationCase{"a_bank_pointer_alone_keeps_the_place_in_the_bank",
                       "lorom",
                       LOROM_IMAGE,
                       {{0x9000, 0x200}, {0x11000, 0x1000}},
                       {{0x1234, 0x100, 0x300, 0x200, BANK_BITS}},
                       {{true, 0x11234, 0x829234, true}}},
        RelocationCase{"two_bound_alike_each_into_the_smallest_place_that_holds_it",
                       "lorom",
                       LOROM_IMAGE,
                       {{0x9000, 25}, {0x9100, 10}},
                       {{0x9200, 5, 12, 10, LE16_BITS}, {0x9300, 5, 22, 20, LE16_BITS}},
                       {{true, 0x9100, 0x819100, false}, {true, 0x9000, 0x819000, true}}},
        RelocationCase{"the_larger_first_among_streams_bound_alike",
                       "lorom",
                       LOROM_IMAGE,
                       {{0x9000, 25}, {0x9100, 15}},
                       {{0x9200, 5, 12, 12, LE16_BITS}, {0x9300, 5, 13, 13, LE16_BITS}, {0x9400, 5, 15, 15, LE16_BITS}},
                       {{true, 0x900D, 0x81900D, true}, {true, 0x9000, 0x819000, true}, {true, 0x9100, 0x819100, true}}},
        RelocationCase{"the_smallest_place_not_the_lowest",
                       "lorom",
                       LOROM_IMAGE,
                       {{0x9000, 100}, {0x9100, 30}, {0x9200, 50}},
                       {{0xA000, 10, 45, 40, LE16_BITS}},
                       {{true, 0x9200, 0x819200, true}}},
        RelocationCase{"greedy_streams_only_once_every_smallest_has_its_place",
                       "lorom",
                       LOROM_IMAGE,
                       {{0x9000, 30}},
                       {{0xA000, 5, 20, 15, LE16_BITS}, {0xA100, 5, 15, 15, LE16_BITS}},
                       {{true, 0x9000, 0x819000, false}, {true, 0x900F, 0x81900F, true}}},
        RelocationCase{"the_room_of_a_stream_placed_later",
                       "lorom",
                       LOROM_IMAGE,
                       {{0x10000, 0x100}},
                       {{0x9000, 0x10, 0x30, 0x30, LE16_BITS}, {0xA000, 0x40, 0x50, 0x50, LE24_BITS}},
                       {{true, 0xA000, 0x81A000, true}, {true, 0x10000, 0x828000, true}}},
        RelocationCase{"lo8_and_bank_keep_the_byte_between",
                       "lorom",
                       LOROM_IMAGE,
                       {{0x19000, 0x1000}},
                       {{0x1234, 0x80, 0x180, 0x100, LO8_AND_BANK}},
                       {{true, 0x19200, 0x839200, true}}}));

TEST(Relocation, StreamsBoundTighterArePlacedFirstThenByOffset) {
    const AddressMap map = *map_from_text("lorom", LOROM_IMAGE);
    const std::vector<ByteRange> free = {{0x1000, 0x100}, {0x9000, 0x300}, {0x11000, 0x200}};
    const auto streams = streams_to_move(map, {{0x2000, 0x10, 0x50, 0x50, LE24_BITS},
                                               {0x12000, 0x10, 0x50, 0x50, LE16_BITS},
                                               {0xA000, 0x10, 0x50, 0x50, LE16_BITS},
                                               {0x3000, 0x10, 0x50, 0x50, LE16_BITS},
                                               {0x13000, 0x10, 0x50, 0x50, LE16_BITS}});
    EXPECT_EQ(reachable_free_bytes(map, free, ~LE16_BITS, 0x808000), 0x100u);
    EXPECT_EQ(reachable_free_bytes(map, free, ~LE24_BITS, 0x808000), 0x600u);
    // Over many banks: all of them, one of them, or one byte in each whole one.
    const std::vector<ByteRange> banks = {{0x7F00, 0x20200}};
    EXPECT_EQ(reachable_free_bytes(map, banks, ~LE24_BITS, 0x809234), 0x20200u);
    EXPECT_EQ(reachable_free_bytes(map, banks, ~LE16_BITS, 0x829234), 0x8000u);
    EXPECT_EQ(reachable_free_bytes(map, banks, ~BANK_BITS, 0x809234), 4u);
    EXPECT_EQ(placement_order(map, free, streams), (std::vector<std::size_t>{3, 1, 4, 2, 0}));
}

// --- the rule played byte by byte ---

std::optional<std::uint64_t> address_at(const AddressMap& map, std::uint64_t offset) { return address_of(map, offset); }

// The free bytes from `offset` on whose addresses follow on from its own,
// in its bank under a banked map.
std::uint64_t run_from(const AddressMap& map, const std::vector<bool>& free, std::uint64_t offset) {
    const std::uint64_t address = *address_at(map, offset);
    const auto follows_on = [&](std::uint64_t run) {
        const bool same_bank = map.kind == MapKind::linear || (address + run) >> 16 == address >> 16;
        return address_at(map, offset + run) == address + run && same_bank;
    };
    std::uint64_t run = 0;
    while (offset + run < free.size() && free[offset + run] && follows_on(run)) ++run;
    return run;
}

bool may_start(const AddressMap& map, const StreamToMove& stream, std::uint64_t offset) {
    const auto address = address_at(map, offset);
    return address && agrees(*address, ~stream.held_bits, stream.address);
}

struct Played {
    std::vector<std::size_t> order;
    std::vector<Placement> placements;
};

// The first offset of the free bytes around `offset` whose addresses
// follow on (in its bank): where the place that holds it begins.
std::uint64_t piece_start(const AddressMap& map, const std::vector<bool>& free, std::uint64_t offset) {
    while (offset > 0 && free[offset - 1] && address_at(map, offset - 1) &&
           run_from(map, free, offset - 1) == run_from(map, free, offset) + 1) {
        --offset;
    }
    return offset;
}

// A place: the first offset of a piece of free space where the stream may
// start.
bool place_starts_at(const AddressMap& map, const std::vector<bool>& free, const StreamToMove& stream,
                     std::uint64_t offset) {
    if (!free[offset] || !may_start(map, stream, offset)) return false;
    for (std::uint64_t o = piece_start(map, free, offset); o < offset; ++o) {
        if (may_start(map, stream, o)) return false;
    }
    return true;
}

// The free bytes after `offset + used` up to the next byte in use or the
// end of `offset`'s bank, with the `used` bytes.
std::uint64_t run_of_place(const AddressMap& map, const std::vector<bool>& free, std::uint64_t offset, std::uint64_t used) {
    const std::uint64_t address = *address_at(map, offset);
    const bool banked = map.kind == MapKind::banked;
    std::uint64_t run = used;
    while (offset + run < free.size() && free[offset + run] && address_at(map, offset + run) == address + run &&
           (!banked || (address + run) >> 16 == address >> 16)) {
        ++run;
    }
    return run;
}

Played play_byte_by_byte(const AddressMap& map, const std::vector<ByteRange>& free_ranges,
                         const std::vector<StreamToMove>& streams, std::uint64_t universe) {
    std::vector<bool> free(universe);
    for (const ByteRange& range : free_ranges) {
        for (std::uint64_t o = range.offset; o < range.end(); ++o) free[o] = true;
    }
    std::vector<std::uint64_t> reach(streams.size());
    for (std::size_t i = 0; i < streams.size(); ++i) {
        for (std::uint64_t o = 0; o < universe; ++o) reach[i] += free[o] && may_start(map, streams[i], o);
    }
    for (const StreamToMove& stream : streams) {
        for (std::uint64_t o = stream.offset; o < stream.offset + stream.room; ++o) free[o] = true;
    }
    Played played{std::vector<std::size_t>(streams.size()), std::vector<Placement>(streams.size())};
    std::iota(played.order.begin(), played.order.end(), std::size_t{0});
    std::stable_sort(played.order.begin(), played.order.end(), [&](std::size_t a, std::size_t b) {
        return std::tie(reach[a], streams[b].smallest_size, streams[a].offset) <
               std::tie(reach[b], streams[a].smallest_size, streams[b].offset);
    });
    const auto use = [&](std::uint64_t from, std::uint64_t size) {
        for (std::uint64_t o = from; o < from + size; ++o) free[o] = false;
    };
    for (const std::size_t i : played.order) {
        const StreamToMove& stream = streams[i];
        Placement& placement = played.placements[i];
        std::optional<std::uint64_t> best_run;
        for (std::uint64_t o = 0; o < universe; ++o) {
            if (!place_starts_at(map, free, stream, o)) continue;
            const std::uint64_t run = run_from(map, free, o);
            placement.largest_free = std::max(placement.largest_free, run);
            if (run >= stream.smallest_size && (!best_run || run < *best_run)) {
                best_run = run;
                placement.offset = o;
            }
        }
        if (!best_run) continue;
        placement = {true, placement.offset, *address_at(map, placement.offset), false, 0, 0};
        use(placement.offset, stream.smallest_size);
    }
    for (const std::size_t i : played.order) {
        const StreamToMove& stream = streams[i];
        Placement& placement = played.placements[i];
        if (!placement.placed) continue;
        placement.free_run = run_of_place(map, free, placement.offset, stream.smallest_size);
        placement.greedy = placement.free_run >= stream.greedy_size;
        if (placement.greedy) use(placement.offset, stream.greedy_size);
    }
    return played;
}

AddressMap random_map(std::mt19937_64& rng) {
    AddressMap map;
    map.header = rng() % 6;
    if (rng() % 3 == 0) {
        map.kind = MapKind::linear;
        const std::uint64_t bases[] = {0, 0x08000000, ADDRESS_LIMIT - 50 - rng() % 300};
        map.base = bases[rng() % 3];
        return map;
    }
    map.kind = MapKind::banked;
    map.bank_size = std::uint64_t{8} << (rng() % 4);
    map.window = rng() % (BANK_SPAN - map.bank_size + 1);
    const std::uint64_t first_banks[] = {0, 0x80, LARGEST_BANK_NUMBER - 3, LARGEST_BANK_NUMBER - 30};
    map.first_bank = first_banks[rng() % 4];
    return map;
}

// Random ranges apart from `taken` and each other, within [0, universe).
std::vector<ByteRange> random_ranges(std::mt19937_64& rng, std::vector<ByteRange>& taken, std::size_t count,
                                     std::uint64_t most, std::uint64_t universe, std::uint64_t from = 0) {
    std::vector<ByteRange> ranges;
    for (int attempt = 0; attempt < 100 && ranges.size() < count; ++attempt) {
        const ByteRange range{from + rng() % (universe - from), 1 + rng() % most};
        if (range.end() > universe) continue;
        if (std::any_of(taken.begin(), taken.end(), [&](const ByteRange& t) { return t.overlaps(range); })) continue;
        taken.push_back(range);
        ranges.push_back(range);
    }
    return ranges;
}

std::uint64_t random_held_bits(std::mt19937_64& rng) {
    std::vector<Pointer> pointers;
    for (const PointerFormat format : POINTER_FORMATS) {
        if (rng() % 4 == 0) pointers.push_back({0, format});
    }
    return bits_held(pointers);
}

TEST(Relocation, AtEachTurnTakesThePlaceThatLookingAtEveryOffsetFinds) {
    constexpr std::uint64_t UNIVERSE = 320;
    std::mt19937_64 rng(66);
    std::size_t placed = 0, unplaced = 0;
    for (int round = 0; round < 3000; ++round) {
        const AddressMap map = random_map(rng);
        std::vector<ByteRange> taken;
        std::vector<StreamToMove> streams;
        for (const ByteRange& room : random_ranges(rng, taken, 1 + rng() % 4, 20, UNIVERSE, map.header)) {
            const auto address = address_of(map, room.offset);
            if (!address) continue;
            const std::uint64_t smallest = 1 + rng() % 40;
            streams.push_back({room.offset, room.size, smallest + rng() % 10, smallest, *address, random_held_bits(rng)});
        }
        const std::vector<ByteRange> free = random_ranges(rng, taken, rng() % 5, 80, UNIVERSE);
        const Played played = play_byte_by_byte(map, free, streams, UNIVERSE);
        ASSERT_EQ(placement_order(map, free, streams), played.order) << round;
        const auto placements = place_streams(map, free, streams);
        ASSERT_EQ(placements, played.placements) << round;
        for (const Placement& placement : placements) ++(placement.placed ? placed : unplaced);
    }
    // Both outcomes are well represented.
    EXPECT_GT(placed, 1000u);
    EXPECT_GT(unplaced, 1000u);
}

// --- against every placement ---

// The offsets where a stream may start and its smallest stream fits, in
// `free` (which the placements below never change beyond `from`).
std::vector<std::uint64_t> starts_that_fit(const AddressMap& map, const std::vector<bool>& free, const StreamToMove& stream) {
    std::vector<std::uint64_t> starts;
    for (std::uint64_t o = 0; o < free.size(); ++o) {
        if (free[o] && may_start(map, stream, o) && run_from(map, free, o) >= stream.smallest_size) starts.push_back(o);
    }
    return starts;
}

// Any placement can be moved down, one stream at a time in the order of
// their offsets, to the lowest offset from the end of the one before
// where it may start and fits: so trying each stream next, there, finds
// one whenever there is one.
bool placeable(const std::vector<StreamToMove>& streams, const std::vector<std::vector<std::uint64_t>>& starts,
               std::vector<bool>& placed, std::uint64_t from) {
    bool all = true;
    for (std::size_t i = 0; i < streams.size(); ++i) {
        if (placed[i]) continue;
        all = false;
        const auto start = std::lower_bound(starts[i].begin(), starts[i].end(), from);
        if (start == starts[i].end()) continue;
        placed[i] = true;
        const bool rest = placeable(streams, starts, placed, *start + streams[i].smallest_size);
        placed[i] = false;
        if (rest) return true;
    }
    return all;
}

// Whether every stream's smallest stream has a place at once, in the free
// space and the rooms they all leave.
bool a_placement_exists(const AddressMap& map, const std::vector<ByteRange>& free_ranges,
                        const std::vector<StreamToMove>& streams, std::uint64_t universe) {
    std::vector<bool> free(universe);
    for (const ByteRange& range : free_ranges) {
        for (std::uint64_t o = range.offset; o < range.end(); ++o) free[o] = true;
    }
    for (const StreamToMove& stream : streams) {
        for (std::uint64_t o = stream.offset; o < stream.offset + stream.room; ++o) free[o] = true;
    }
    std::vector<std::vector<std::uint64_t>> starts;
    for (const StreamToMove& stream : streams) starts.push_back(starts_that_fit(map, free, stream));
    std::vector<bool> placed(streams.size());
    return placeable(streams, starts, placed, 0);
}

// Small cases of streams that must all move (none fits its room) against
// every placement of their smallest streams.
TEST(Relocation, MissesFewPlacementsThatExist) {
    constexpr std::uint64_t UNIVERSE = 320;
    std::mt19937_64 rng(67);
    std::size_t exist = 0, missed = 0;
    for (int round = 0; round < 20000; ++round) {
        const AddressMap map = random_map(rng);
        std::vector<ByteRange> taken;
        std::vector<StreamToMove> streams;
        for (const ByteRange& room : random_ranges(rng, taken, 2 + rng() % 3, 20, UNIVERSE, map.header)) {
            const auto address = address_of(map, room.offset);
            if (!address) continue;
            const std::uint64_t smallest = room.size + 1 + rng() % 30;
            streams.push_back({room.offset, room.size, smallest + rng() % 10, smallest, *address, random_held_bits(rng)});
        }
        const std::vector<ByteRange> free = random_ranges(rng, taken, 1 + rng() % 4, 80, UNIVERSE);
        const auto placements = place_streams(map, free, streams);
        const bool all = std::all_of(placements.begin(), placements.end(), [](const Placement& p) { return p.placed; });
        const bool exists = a_placement_exists(map, free, streams, UNIVERSE);
        if (all) {
            ASSERT_TRUE(exists) << round;  // what the rule finds is a placement
        }
        exist += exists;
        missed += exists && !all;
    }
    // Those it misses pack several streams into one place, which no
    // order of one stream at a time finds (43 bytes held 22 and 21, where
    // the 30 went first). The rule before (the lowest offset, the greedy
    // stream at once, an old room only for the streams after it) missed
    // 379.
    EXPECT_EQ(exist, 3960u);
    EXPECT_LE(missed, 4u);
}
}  // namespace
}  // namespace ring
