// The smallest stream: held to a brute force that tries every item sequence
// on short inputs, never larger than the greedy stream, decodable by the
// plain decoder, and the same whatever the hash seed.
#include <gtest/gtest.h>

#include <functional>
#include <numeric>

#include "greedy_encoder.hpp"
#include "generated_inputs.hpp"
#include "plain_ring_decoder.hpp"
#include "smallest_encoder.hpp"

namespace ring {
namespace {

using testing::Bytes;

// The least size over every item sequence that decodes to `input`, tried one
// by one. A reference of `length` at `i` exists when some distance gives
// those bytes, zeros standing before the input; distances beyond i + length
// read only zeros, as the one just below them does.
std::size_t brute_force_smallest_size(const Bytes& input) {
    const std::size_t size = input.size();
    std::vector<std::vector<bool>> reference(size, std::vector<bool>(MAX_MATCH + 1, false));
    for (std::size_t i = 0; i < size; ++i) {
        for (std::size_t length = MIN_MATCH; length <= std::min<std::size_t>(MAX_MATCH, size - i); ++length) {
            for (std::size_t distance = 1; distance <= std::min<std::size_t>(RING_SIZE, i + length); ++distance) {
                bool same = true;
                for (std::size_t k = 0; k < length && same; ++k) {
                    const std::uint8_t source = i + k >= distance ? input[i + k - distance] : 0;
                    same = input[i + k] == source;
                }
                if (same) {
                    reference[i][length] = true;
                    break;
                }
            }
        }
    }
    std::size_t least = SIZE_MAX;
    const std::function<void(std::size_t, std::size_t, std::size_t)> next_item = [&](std::size_t i, std::size_t items,
                                                                                      std::size_t bytes) {
        if (i == size) {
            least = std::min(least, HEADER_LENGTH + bytes + (items + ITEMS_PER_BLOCK - 1) / ITEMS_PER_BLOCK);
            return;
        }
        next_item(i + 1, items + 1, bytes + 1);
        for (std::size_t length = MIN_MATCH; length <= std::min<std::size_t>(MAX_MATCH, size - i); ++length) {
            if (reference[i][length]) next_item(i + length, items + 1, bytes + REFERENCE_SIZE);
        }
    };
    next_item(0, 0, 0);
    return least;
}

// Every input of `length` bytes over `symbols`, in turn.
void for_every_input(const Bytes& symbols, std::size_t length, const std::function<void(const Bytes&)>& visit) {
    std::vector<std::size_t> digits(length, 0);
    Bytes input(length);
    for (;;) {
        for (std::size_t i = 0; i < length; ++i) input[i] = symbols[digits[i]];
        visit(input);
        std::size_t i = 0;
        while (i < length && ++digits[i] == symbols.size()) digits[i++] = 0;
        if (i == length) return;
    }
}

struct Tally {
    int inputs = 0;
    int smaller_than_greedy = 0;
};

::testing::AssertionResult is_smallest(const Bytes& input, Tally& tally) {
    const auto stream = pack_smallest(input);
    if (!stream) return ::testing::AssertionFailure() << "no stream";
    const std::size_t expected = brute_force_smallest_size(input);
    ++tally.inputs;
    tally.smaller_than_greedy += stream->size() < pack_greedy(input)->size();
    if (stream->size() == expected && testing::plain_ring_decode(*stream) == input) return ::testing::AssertionSuccess();
    std::string shown;
    for (std::uint8_t byte : input) shown += std::to_string(byte) + " ";
    return ::testing::AssertionFailure() << "input " << shown << ": " << stream->size() << " bytes, the least is " << expected;
}

// Zeros among the symbols, so that matches reach into the zero history.
TEST(SmallestStream, MatchesTheBruteForceOnEveryShortInput) {
    Tally tally;
    for (const Bytes& symbols : {Bytes{0, 1}, Bytes{'a', 'b'}}) {
        for (std::size_t length = 0; length <= 14; ++length) {
            for_every_input(symbols, length, [&](const Bytes& input) { ASSERT_TRUE(is_smallest(input, tally)); });
        }
    }
    for (std::size_t length = 0; length <= 9; ++length) {
        for_every_input({0, 1, 2}, length, [&](const Bytes& input) { ASSERT_TRUE(is_smallest(input, tally)); });
    }
    // The parse must have had something to find: inputs where greedy is not the least.
    EXPECT_GT(tally.smaller_than_greedy, 100) << "of " << tally.inputs;
}

TEST(SmallestStream, MatchesTheBruteForceOnRandomInputs) {
    std::mt19937 rng(43);
    Tally tally;
    for (int round = 0; round < 3000; ++round) {
        const std::size_t length = std::uniform_int_distribution<std::size_t>(15, 32)(rng);
        const int alphabet = std::uniform_int_distribution<int>(2, 4)(rng);
        Bytes input = testing::random_bytes(rng, length, alphabet);
        // Runs make long references and many ways to cut them.
        if (round % 3 == 0) std::fill_n(input.begin() + static_cast<std::ptrdiff_t>(length / 2), length / 4, input[0]);
        ASSERT_TRUE(is_smallest(input, tally));
    }
    EXPECT_GT(tally.smaller_than_greedy, 100) << "of " << tally.inputs;
}

TEST(SmallestStream, NeverLargerThanGreedyAndDecodes) {
    for (unsigned seed : {1u, 2u, 3u}) {
        for (const auto& [name, input] : testing::generated_inputs(seed)) {
            const auto smallest = pack_smallest(input, seed);
            ASSERT_TRUE(smallest.has_value()) << name;
            ASSERT_LE(smallest->size(), pack_greedy(input)->size()) << name;
            ASSERT_EQ(testing::plain_ring_decode(*smallest), input) << name;
        }
    }
}

// Hash seeds change which prefixes share a chain, never the stream.
TEST(SmallestStream, IsTheSameWhateverTheHashSeed) {
    std::mt19937 rng(44);
    std::vector<Bytes> inputs = {testing::hash_flood(rng, testing::colliding_values(0, 3, 64), 3, 1, 6000),
                                 testing::pattern_runs(rng, 6000, 1, 1, 40, 4)};
    for (const auto& [name, input] : testing::generated_inputs(44)) inputs.push_back(input);
    for (const Bytes& input : inputs) {
        const auto first = pack_smallest(input, 0);
        for (std::uint64_t seed : {1u, 77u, 0xDEADBEEFu}) ASSERT_EQ(pack_smallest(input, seed), first);
    }
}

// The same bytes as ever, on every build: the encoder with GNU vector types
// and the portable one (RINGPACK_PORTABLE), which the Windows compilers
// build. The inputs come from the generator's raw numbers, which every
// standard library gives alike: runs of one value ended by a few bytes
// (the run chains), two symbols, and text.
TEST(SmallestStream, BytesAreTheSameAsEver) {
    std::mt19937 rng(46);
    Bytes runs, symbols, words;
    while (runs.size() < 60'000) {
        runs.insert(runs.end(), 4 + rng() % 30, 0);
        runs.push_back(static_cast<std::uint8_t>(1 + rng() % 4));
    }
    while (symbols.size() < 20'000) symbols.push_back(static_cast<std::uint8_t>('a' + rng() % 2));
    const char* vocabulary[] = {"ring ", "pack ", "the ", "stream ", "of ", "smallest ", "\n    "};
    while (words.size() < 30'000) {
        for (const char* c = vocabulary[rng() % std::size(vocabulary)]; *c != 0; ++c) words.push_back(static_cast<std::uint8_t>(*c));
    }
    std::uint64_t digest = 14695981039346656037u;  // FNV-1a over the streams and their sizes
    for (const Bytes* input : {&runs, &symbols, &words}) {
        const auto stream = pack_smallest(*input, 0, rp_pack_bound(input->size()));
        ASSERT_TRUE(stream.has_value());
        for (std::uint8_t byte : *stream) digest = (digest ^ byte) * 1099511628211u;
        digest = (digest ^ stream->size()) * 1099511628211u;
    }
    EXPECT_EQ(digest, 14310609357993222667u);
}

// The largest inputs, and one that fits only when packed the smallest way.
TEST(SmallestStream, FitsWhereGreedyDoesNot) {
    std::mt19937 rng(45);
    EXPECT_EQ(pack_smallest(Bytes(1'048'527, 0))->size(), RP_CLASSIC_CAPACITY);
    EXPECT_FALSE(pack_smallest(Bytes(1'048'528, 0)).has_value());

    const Bytes input = testing::random_bytes(rng, 20'000, 3);
    const std::size_t greedy = pack_greedy(input)->size();
    const std::size_t smallest = pack_smallest(input)->size();
    ASSERT_LT(smallest, greedy);
    EXPECT_FALSE(pack_greedy(input, 0, smallest).has_value());
    EXPECT_EQ(pack_smallest(input, 0, smallest)->size(), smallest);
    EXPECT_FALSE(pack_smallest(input, 0, smallest - 1).has_value());
}

// The sizes of many prefixes in one pass, as the scan measures a stream
// with several ends: each what packing that prefix alone gives, on short
// inputs (every prefix) and on long ones, whose costs outgrow 16 bits; one
// working memory serves them all, as it serves a scan.
TEST(SmallestStream, PrefixSizesAgreeWithPackingEachPrefix) {
    std::mt19937 rng(46);
    PackMemory memory;
    for (unsigned seed : {5u, 6u}) {
        for (const auto& [name, input] : testing::generated_inputs(seed)) {
            if (input.size() > 400) continue;
            std::vector<std::uint64_t> prefixes(input.size() + 1);
            std::iota(prefixes.begin(), prefixes.end(), 0);
            const auto sizes = smallest_prefix_sizes(input, prefixes, memory, seed);
            ASSERT_TRUE(sizes.has_value()) << name;
            for (std::size_t size = 0; size <= input.size(); ++size) {
                const Bytes prefix(input.begin(), input.begin() + static_cast<std::ptrdiff_t>(size));
                ASSERT_EQ((*sizes)[size], pack_smallest(prefix, seed, 1 << 20)->size()) << name << ", first " << size;
            }
        }
    }
    for (const Bytes& input : {testing::random_bytes(rng, 200'000, 3), testing::pattern_runs(rng, 300'000, 2, 1, 40, 4),
                               Bytes(400'000, 0), testing::random_bytes(rng, 100'000)}) {
        std::vector<std::uint64_t> prefixes;
        for (std::size_t size = 1; size <= input.size(); size = size * 3 / 2 + rng() % 1000) prefixes.push_back(size);
        prefixes.push_back(input.size());
        const auto sizes = smallest_prefix_sizes(input, prefixes, memory);
        ASSERT_TRUE(sizes.has_value());
        for (std::size_t i = 0; i < prefixes.size(); ++i) {
            const Bytes prefix(input.begin(), input.begin() + static_cast<std::ptrdiff_t>(prefixes[i]));
            ASSERT_EQ((*sizes)[i], pack_smallest(prefix, 0, 1 << 20)->size()) << "first " << prefixes[i];
        }
    }
}

}  // namespace
}  // namespace ring
