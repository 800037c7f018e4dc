// The encoder's exact output on worked examples, and its output limit.
#include <gtest/gtest.h>

#include <map>
#include <set>
#include <string>

#include "exhaustive_search.hpp"
#include "greedy_encoder.hpp"
#include "generated_inputs.hpp"

namespace ring {
namespace {

using testing::all_literals;
using testing::Bytes;

using testing::text;

// Non-zero bytes in which no 3-byte sequence occurs twice: nothing to match.
Bytes distinct_triples(std::size_t size) {
    std::mt19937 rng(7);
    std::uniform_int_distribution<int> pick(1, 255);
    // Holds each triple used so far, packed into 24 bits; a candidate that would complete one of
    // them is dropped and another is drawn.
    std::set<std::uint32_t> seen;
    // Two starting bytes give the first candidate a full triple to form; they are returned even
    // for a size below 2.
    Bytes bytes{1, 2};
    while (bytes.size() < size) {
        const auto candidate = static_cast<std::uint8_t>(pick(rng));
        const std::uint32_t triple = bytes[bytes.size() - 2] << 16 | bytes.back() << 8 | candidate;
        if (seen.insert(triple).second) bytes.push_back(candidate);
    }
    return bytes;
}

// True when no 3-byte sequence recurs within reach of a back-reference.
bool no_triple_within_reach(const Bytes& bytes) {
    std::map<std::uint32_t, std::size_t> last_seen;
    // Written as i + 2 < size so that inputs shorter than three bytes skip the loop instead of
    // wrapping an unsigned subtraction.
    for (std::size_t i = 0; i + 2 < bytes.size(); ++i) {
        const std::uint32_t triple = bytes[i] << 16 | bytes[i + 1] << 8 | bytes[i + 2];
        const auto found = last_seen.find(triple);
        // Keeping just the latest position is enough, since the nearest earlier copy has the
        // smallest distance. A distance of exactly RING_SIZE still counts as reachable.
        if (found != last_seen.end() && i - found->second <= RING_SIZE) return false;
        last_seen[triple] = i;
    }
    return true;
}

struct StreamExample {
    // Becomes the gtest parameter name, so it must be unique and hold only letters, digits and
    // underscores.
    const char* name;
    Bytes input;
    // Size as two bytes, low first, then blocks of a flag byte and up to eight items. Flags are
    // read from the lowest bit: 1 is a literal byte, 0 a two-byte reference.
    Bytes stream;
};

// Names the example in test listings instead of dumping its bytes.
void PrintTo(const StreamExample& example, std::ostream* out) { *out << example.name; }

class EncoderExamples : public ::testing::TestWithParam<StreamExample> {};

TEST_P(EncoderExamples, BothSearchesWriteExactlyTheseBytes) {
    const StreamExample& example = GetParam();
    EXPECT_EQ(pack_greedy(example.input), example.stream);
    EXPECT_EQ(pack_greedy_exhaustively(example.input), example.stream);
}

Bytes eight_then_nine_distinct() { return text("ABCDEFGHI"); }

// A reference holds the low eight bits of a ring offset, then its top three bits above a five-bit
// length minus 3. Data starts at ring offset 0x7DE, so DE E6 copies 9 bytes from the first byte.
// With 40 equal bytes, one literal and a 34-byte match reach ring offset 1, and the nearest source
// is then offset 0: 00 02, 5 bytes. In the tie, E3 E0 picks the "xyz" at position 5 over the one
// at 0.
INSTANTIATE_TEST_SUITE_P(
    Streams, EncoderExamples,
    ::testing::Values(
        StreamExample{"empty", {}, {0x00, 0x00}},
        StreamExample{"three_letters", text("abc"), {0x03, 0x00, 0x07, 0x61, 0x62, 0x63}},
        StreamExample{"ten_zeros_reach_into_empty_ring", Bytes(10, 0), {0x0A, 0x00, 0x00, 0xDD, 0xE7}},
        StreamExample{"ten_equal_bytes", Bytes(10, 0x61), {0x0A, 0x00, 0x01, 0x61, 0xDE, 0xE6}},
        StreamExample{"overlapping_repeat", text("abcabcabcabc"),
                      {0x0C, 0x00, 0x07, 0x61, 0x62, 0x63, 0xDE, 0xE6}},
        StreamExample{"longest_match_then_wrapped_offset", Bytes(40, 0x41),
                      {0x28, 0x00, 0x01, 0x41, 0xDE, 0xFF, 0x00, 0x02}},
        StreamExample{"one_byte_left_is_a_literal", Bytes(36, 0x41),
                      {0x24, 0x00, 0x05, 0x41, 0xDE, 0xFF, 0x41}},
        StreamExample{"tie_goes_to_nearest", text("xyzQRxyzSTxyzUV"),
                      {0x0F, 0x00, 0xDF, 0x78, 0x79, 0x7A, 0x51, 0x52, 0xDE, 0xE0, 0x53, 0x54,
                       0x06, 0xE3, 0xE0, 0x55, 0x56}},
        StreamExample{"longer_beats_nearer", text("abcdQabcRabcd"),
                      {0x0D, 0x00, 0x5F, 0x61, 0x62, 0x63, 0x64, 0x51, 0xDE, 0xE0, 0x52, 0xDE, 0xE1}},
        StreamExample{"match_cut_at_end_of_input", text("abcdabc"),
                      {0x07, 0x00, 0x0F, 0x61, 0x62, 0x63, 0x64, 0xDE, 0xE0}},
        StreamExample{"short_match_gives_literals", text("abXab"), all_literals(text("abXab"))},
        StreamExample{"eight_items_fill_one_block", text("ABCDEFGH"), all_literals(text("ABCDEFGH"))},
        StreamExample{"ninth_item_opens_a_block", eight_then_nine_distinct(),
                      all_literals(eight_then_nine_distinct())}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(Encoder, RepeatAtDistance2048IsReachedAnd2049IsNot) {
    const Bytes unique = distinct_triples(2048);
    const Bytes head(unique.begin(), unique.begin() + 20);

    Bytes reachable = unique;
    reachable.insert(reachable.end(), head.begin(), head.end());
    Bytes expected = all_literals(unique);
    // The literals' header says 2048; the real size is 2068, 0x0814, stored as 14 08.
    expected[0] = static_cast<std::uint8_t>(reachable.size() & 0xFF);
    expected[1] = static_cast<std::uint8_t>(reachable.size() >> 8);
    // The 2048 literals fill 256 blocks exactly, so the repeat opens a new one: flags 0, then
    // offset 0x7DE and length 17 + 3 = 20.
    expected.insert(expected.end(), {0x00, 0xDE, 0xF1});
    EXPECT_EQ(pack_greedy(reachable), expected);
    EXPECT_EQ(pack_greedy_exhaustively(reachable), expected);

    // A separator that starts no match of its own pushes the repeat to 2049.
    Bytes out_of_reach;
    // Starts at 1 because a zero could match the ring's initial zeros.
    for (int separator = 1; separator < 256; ++separator) {
        out_of_reach = unique;
        out_of_reach.push_back(static_cast<std::uint8_t>(separator));
        out_of_reach.insert(out_of_reach.end(), head.begin(), head.end());
        if (no_triple_within_reach(out_of_reach)) break;
    }
    // Fails here if all 255 separators formed a reachable triple, as the literal-only expectation
    // would not hold.
    ASSERT_TRUE(no_triple_within_reach(out_of_reach));
    EXPECT_EQ(pack_greedy(out_of_reach), all_literals(out_of_reach));
    EXPECT_EQ(pack_greedy_exhaustively(out_of_reach), all_literals(out_of_reach));
}

TEST(Encoder, HeaderHoldsSizeModulo65536) {
    // 70000 - 65536 = 4464 = 0x1170, low byte first.
    EXPECT_EQ(pack_greedy(Bytes(70000, 0))->at(0), 0x70);
    EXPECT_EQ(pack_greedy(Bytes(70000, 0))->at(1), 0x11);
    const auto wrapped = pack_greedy(Bytes(65536, 0));
    EXPECT_EQ(wrapped->at(0), 0x00);
    EXPECT_EQ(wrapped->at(1), 0x00);
}

TEST(Encoder, RefusesResultsBeyondOutputCapacity) {
    // Zeros compress best: 34 bytes a reference, 8 references a block.
    const auto largest = pack_greedy(Bytes(1'048'527, 0));
    ASSERT_TRUE(largest.has_value());
    // 30,839 references cover 1,048,526 zeros and one literal the last: 30,840 items in 3,855
    // blocks, so 2 + 3,855 + 61,678 + 1 = 65,536 bytes.
    EXPECT_EQ(largest->size(), std::size_t{RP_CLASSIC_CAPACITY});
    // One more zero leaves two, too short for a reference; the second literal also opens a block,
    // giving 65,538 bytes.
    EXPECT_FALSE(pack_greedy(Bytes(1'048'528, 0)).has_value());
    EXPECT_FALSE(pack_greedy(Bytes(rp_max_src_size(RP_CLASSIC_CAPACITY) + 1, 0)).has_value());

    // All literals: 2 + n + n/8 bytes, which fits up to n = 58,252.
    const Bytes incompressible = distinct_triples(58'253);
    // Dropping the last byte keeps the triples distinct. The 58,252 literals need 7,282 flag
    // bytes, the last for just four items, so 65,536 bytes with the header.
    EXPECT_EQ(pack_greedy(Bytes(incompressible.begin(), incompressible.end() - 1))->size(),
              std::size_t{RP_CLASSIC_CAPACITY});
    EXPECT_FALSE(pack_greedy(incompressible).has_value());
}

}  // namespace
}  // namespace ring
