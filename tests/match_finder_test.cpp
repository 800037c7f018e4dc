// The fast search must make exactly the exhaustive scan's choices.
#include <gtest/gtest.h>

#include "compressor.hpp"
#include "generated_inputs.hpp"
#include "match_finder.hpp"

namespace ring {
namespace {

using testing::Bytes;

TEST(MatchFinder, WholeStreamsEqualTheExhaustiveScans) {
    for (unsigned seed : {1u, 2u}) {
        for (const auto& [name, bytes] : testing::generated_inputs(seed)) {
            ASSERT_EQ(compress_bytes(bytes), compress_bytes_exhaustively(bytes))
                << name << " (seed " << seed << ")";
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
        const int end = static_cast<int>(array.size());
        MatchFinder finder(array);
        for (int current = RING_SIZE; current < end; ++current) {
            const int ring_position = (RING_START + current - RING_SIZE) & RING_MASK;
            const Match fast = finder.find(current, ring_position);
            Match exact = find_longest_match(array, current, end, ring_position);
            if (exact.length < MIN_MATCH) exact = {};
            ASSERT_EQ(fast.length, exact.length) << name << " at " << current;
            ASSERT_EQ(fast.offset, exact.offset) << name << " at " << current;
        }
    }
}

}  // namespace
}  // namespace ring
