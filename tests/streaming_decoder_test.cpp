// The decoder's exact output and trace on worked examples.
#include <gtest/gtest.h>

#include "decoder.hpp"
#include "streaming_decoder.hpp"
#include "generated_inputs.hpp"
#include "plain_ring_decoder.hpp"

namespace ring {
namespace {

using testing::Bytes;

struct DecodeExample {
    const char* name;
    Bytes stream;
    Bytes output;
    std::vector<TraceEntry> trace;
};

// Names the example in test listings instead of dumping its bytes.
void PrintTo(const DecodeExample& example, std::ostream* out) { *out << example.name; }

class DecoderExamples : public ::testing::TestWithParam<DecodeExample> {};

TEST_P(DecoderExamples, EveryDecoderGivesTheseBytesAndTraceLines) {
    const DecodeExample& example = GetParam();
    const TracedUnpack whole = unpack_with_trace(example.stream);
    EXPECT_EQ(whole.bytes, example.output);
    EXPECT_EQ(whole.trace, example.trace);

    // Fed one byte at a time, as a piece boundary may fall anywhere.
    StreamingDecoder decoder;
    TracedUnpack pieces;
    for (std::uint8_t byte : example.stream) {
        const auto bytes = decoder.feed({&byte, 1}, pieces.trace);
        pieces.bytes.insert(pieces.bytes.end(), bytes.begin(), bytes.end());
    }
    EXPECT_EQ(pieces.bytes, example.output);
    EXPECT_EQ(pieces.trace, example.trace);

    EXPECT_EQ(unpacked_size(example.stream), example.output.size());
    Bytes buffer(example.output.size());
    const Unpacked decoded = unpack_stream(example.stream, buffer);
    EXPECT_EQ(decoded.status, Unpacked::Status::complete);
    EXPECT_EQ(decoded.stream_used, example.stream.size());
    EXPECT_EQ(buffer, example.output);
}

using testing::text;

INSTANTIATE_TEST_SUITE_P(
    Streams, DecoderExamples,
    ::testing::Values(
        DecodeExample{"empty_file", {}, {}, {}},
        DecodeExample{"one_byte_file", {0x07}, {}, {}},
        DecodeExample{"header_only", {0x00, 0x00}, {}, {}},
        DecodeExample{"three_literals", {0x03, 0x00, 0x07, 0x61, 0x62, 0x63}, text("abc"), {}},
        DecodeExample{"reference_into_empty_ring", {0x0A, 0x00, 0x00, 0xDD, 0xE7}, Bytes(10, 0),
                      {{0x7DD, 10, 3, 0}}},
        DecodeExample{"overlapping_reference", {0x0A, 0x00, 0x01, 0x61, 0xDE, 0xE6}, Bytes(10, 0x61),
                      {{0x7DE, 9, 4, 1}}},
        DecodeExample{"read_offset_wraps", {0x28, 0x00, 0x01, 0x41, 0xDE, 0xFF, 0x00, 0x02},
                      Bytes(40, 0x41), {{0x7DE, 34, 4, 1}, {0, 5, 6, 35}}},
        DecodeExample{"lone_flag_byte_ignored", {0x00, 0x00, 0x00}, {}, {}},
        DecodeExample{"lone_first_reference_byte_dropped", {0x05, 0x00, 0x00, 0xDD}, {}, {}},
        DecodeExample{"header_value_unused", {0xFF, 0xFF, 0x07, 0x61, 0x62, 0x63}, text("abc"), {}},
        DecodeExample{"spare_flag_bits_never_read", {0x00, 0x00, 0xFF, 0x61}, text("a"), {}},
        DecodeExample{"second_block", {0, 0, 0xFF, 'A', 'B', 'C', 'D', 'E', 'F', 'G', 'H', 0x01, 'I'},
                      text("ABCDEFGHI"), {}}),
    [](const auto& info) { return std::string(info.param.name); });

// The trace names every reference as a plain reading of its two bytes does:
// random streams hold references of every offset and length.
TEST(Decoder, TraceNamesEachReferenceAsItsBytesSay) {
    std::mt19937 rng(12);
    for (int round = 0; round < 20; ++round) {
        const Bytes stream = testing::random_bytes(rng, 3000, round % 2 ? 256 : 16);
        Bytes plain;
        std::vector<testing::PlainReference> references;
        testing::plain_ring_decode(stream, plain, &references);
        const TracedUnpack traced = unpack_with_trace(stream);
        ASSERT_EQ(traced.trace.size(), references.size());
        for (std::size_t i = 0; i < references.size(); ++i) {
            ASSERT_EQ(traced.trace[i].offset, static_cast<int>(references[i].offset));
            ASSERT_EQ(traced.trace[i].length, static_cast<int>(references[i].length));
            ASSERT_EQ(traced.trace[i].consumed, static_cast<std::int64_t>(references[i].consumed));
        }
    }
}

// Distance 2048 names the entry about to be overwritten: it still yields the
// byte written 2048 positions earlier, or zero where nothing was written yet.
TEST(Decoder, ReferenceAtDistance2048CopiesTheOldestBytes) {
    std::mt19937 rng(11);
    const Bytes data = testing::random_bytes(rng, 2048);
    Bytes stream{0, 0};
    for (std::size_t i = 0; i < data.size(); i += 8) {
        stream.push_back(0xFF);
        stream.insert(stream.end(), data.begin() + i, data.begin() + i + 8);
    }
    // After 2048 bytes the write position is back at 0x7DE; then a second
    // reference at the new write position, 0x7F0, reaches the first 34 bytes' copies.
    stream.insert(stream.end(), {0x00, 0xDE, 0xEF, 0xF0, 0xFF});
    const TracedUnpack result = unpack_with_trace(stream);
    Bytes expected = data;
    expected.insert(expected.end(), data.begin(), data.begin() + 18);
    expected.insert(expected.end(), data.begin() + 18, data.begin() + 52);
    EXPECT_EQ(result.bytes, expected);

    const TracedUnpack from_empty_ring = unpack_with_trace(Bytes{0, 0, 0x00, 0xDE, 0xE7});
    EXPECT_EQ(from_empty_ring.bytes, Bytes(10, 0));
}

}  // namespace
}  // namespace ring
