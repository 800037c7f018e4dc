// Whatever the encoder writes, the decoder gives back.
#include <gtest/gtest.h>

#include "greedy_encoder.hpp"
#include "streaming_decoder.hpp"
#include "generated_inputs.hpp"

namespace ring {
namespace {

// Each generated input goes through encoder and decoder in memory; fixed seeds make a failure
// repeatable from the name and seed printed.
TEST(RoundTrip, DecodingTheEncodersStreamGivesTheInputBack) {
    for (unsigned seed : {3u, 4u, 5u}) {
        for (const auto& [name, bytes] : testing::generated_inputs(seed)) {
            const auto stream = pack_greedy(bytes);
            // Must be fatal: the next check dereferences the optional, which is undefined when it
            // is empty.
            ASSERT_TRUE(stream.has_value()) << name;
            ASSERT_EQ(unpack_with_trace(*stream).bytes, bytes) << name << " (seed " << seed << ")";
        }
    }
}

TEST(RoundTrip, LargestInputsComeBack) {
    std::mt19937 rng(9);
    // Braced elements are evaluated left to right, so the shared generator gives both random
    // inputs the same bytes every run.
    for (const testing::Bytes& bytes :
         {testing::Bytes(1'048'527, 0), testing::random_bytes(rng, 58'000),
          testing::periodic(testing::random_bytes(rng, 700), 400'000)}) {
        const auto stream = pack_greedy(bytes);
        ASSERT_TRUE(stream.has_value());
        EXPECT_EQ(unpack_with_trace(*stream).bytes, bytes);
    }
}

}  // namespace
}  // namespace ring
