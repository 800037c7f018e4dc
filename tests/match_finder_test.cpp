// The fast search must make exactly the exhaustive scan's choices.
#include <gtest/gtest.h>

#include <iterator>

#include "exhaustive_search.hpp"
#include "greedy_encoder.hpp"
#include "generated_inputs.hpp"
#include "match_finder.hpp"

namespace ring {
namespace {

using testing::Bytes;

// Asks the fast search at `current`, as the encoder would there, and compares
// its choice with the exhaustive scan's.
::testing::AssertionResult agrees_with_the_scan(MatchFinder& finder, const Bytes& array, int current) {
    const int ring_position = (RING_START + current - RING_SIZE) & RING_MASK;
    const Match fast = finder.find(current, ring_position);
    Match exact = find_longest_match(array, current, static_cast<int>(array.size()), ring_position);
    if (exact.length < MIN_MATCH) exact = {};
    if (fast.length == exact.length && fast.offset == exact.offset) return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << "at " << current << " the search chose length " << fast.length
                                         << " at offset " << fast.offset << ", the scan length "
                                         << exact.length << " at offset " << exact.offset;
}

TEST(MatchFinder, WholeStreamsEqualTheExhaustiveScans) {
    for (unsigned seed : {1u, 2u}) {
        for (const auto& [name, bytes] : testing::generated_inputs(seed)) {
            ASSERT_EQ(pack_greedy(bytes, seed), pack_greedy_exhaustively(bytes))
                << name << " (seed " << seed << ")";
        }
    }
}

// Chains crowded with positions whose prefixes differ but hash alike, built
// for hash seed 0: the walks must step over them all and still choose alike,
// with that seed and with another.
TEST(MatchFinder, CollidingPrefixesChangeNothing) {
    std::mt19937 rng(9);
    const auto three = testing::colliding_values(0, 3, 64);
    const auto four = testing::colliding_values(0, 4, 64);
    ASSERT_GE(three.size(), 32u);
    ASSERT_GE(four.size(), 32u);
    const std::vector<std::pair<const char*, Bytes>> inputs = {
        {"3-byte flood", testing::hash_flood(rng, three, 3, 1, 6000)},
        {"4-byte flood", testing::hash_flood(rng, four, 4, 0, 6000)},
        {"4-byte flood, few values", testing::hash_flood(rng, std::span(four).first(4), 4, 0, 6000)},
    };
    for (const auto& [name, input] : inputs) {
        for (std::uint64_t hash_seed : {0u, 7u}) {
            ASSERT_EQ(pack_greedy(input, hash_seed), pack_greedy_exhaustively(input))
                << name << " (hash seed " << hash_seed << ")";
        }
    }
}

// Asked at every position, not only where the greedy parse stops, so that
// crowded chains and every offset into a run are met.
TEST(MatchFinder, AgreesWithTheScanAtEveryPosition) {
    std::mt19937 rng(5);
    const std::vector<std::pair<const char*, Bytes>> inputs = {
        {"two symbols", testing::random_bytes(rng, 5000, 2)},
        {"four letters", testing::random_bytes(rng, 5000, 4, 'a')},
        {"zeros and ones", testing::concatenate({Bytes(100, 0), testing::random_bytes(rng, 4000, 2),
                                                 Bytes(3, 0), testing::random_bytes(rng, 300)})},
        {"period 2050", testing::periodic(testing::random_bytes(rng, 2050, 3), 6000)},
        {"zero runs with random ends", testing::pattern_runs(rng, 5000, 1)},
    };
    for (const auto& [name, input] : inputs) {
        const Bytes array = history_and_input(input);
        SearchTables tables;
        MatchFinder finder(input, tables);
        for (int current = RING_SIZE; current < static_cast<int>(array.size()); ++current) {
            ASSERT_TRUE(agrees_with_the_scan(finder, array, current)) << name;
        }
    }
}

// Chaining runs ahead of the searches in blocks; asked at positions further
// apart than a block, and than the window, the search must still see exactly
// the window's positions.
TEST(MatchFinder, AgreesWithTheScanWhenAskedFarApart) {
    std::mt19937 rng(6);
    const Bytes input = testing::concatenate({testing::periodic(testing::random_bytes(rng, 40, 4), 9000),
                                              testing::random_bytes(rng, 9000, 3)});
    const Bytes array = history_and_input(input);
    SearchTables tables;
    MatchFinder finder(input, tables);
    constexpr int gaps[] = {1, 4, 13, 40, 121, 364, 1093, 3280};
    for (int current = RING_SIZE, step = 0; current < static_cast<int>(array.size());
         current += gaps[step++ % std::size(gaps)]) {
        ASSERT_TRUE(agrees_with_the_scan(finder, array, current));
    }
}

// Asked at every position as the smallest encoder asks: for a match longer
// than the one carried on from the position before. Runs of one value
// ended by a few bytes crowd the plain chains until the run chains take
// over; text and two symbols keep to the plain chains.
TEST(MatchFinder, LongerMatchesAfterEveryPositionAgreeWithTheScan) {
    std::mt19937 rng(8);
    const std::vector<std::pair<const char*, Bytes>> inputs = {
        {"zero runs, 4 ends", testing::pattern_runs(rng, 12000, 1, 4, 33, 4)},
        {"zero runs, 1 end, then noise", testing::concatenate({testing::pattern_runs(rng, 9000, 1, 4, 33, 1),
                                                               testing::random_bytes(rng, 3000, 3)})},
        {"runs of four values", testing::pattern_runs(rng, 9000, 1, 2, 30, 4)},
        {"two symbols", testing::random_bytes(rng, 6000, 2)},
        {"text", testing::periodic(testing::text("the run of the mill, the mill of the run; "), 6000)},
    };
    for (const auto& [name, input] : inputs) {
        EXPECT_EQ(first_longer_match_difference(input, 0), -1) << name;
    }
}

}  // namespace
}  // namespace ring
