// The fast decoders against the plain ring decoder, on the encoder's streams
// and on any bytes: identical output however the stream is cut into pieces,
// and the sized decoding of streams that lie inside larger files.
#include <gtest/gtest.h>

#include "greedy_encoder.hpp"
#include "decoder.hpp"
#include "streaming_decoder.hpp"
#include "generated_inputs.hpp"
#include "plain_ring_decoder.hpp"

namespace ring {
namespace {

using testing::Bytes;

struct NamedStream {
    std::string name;
    Bytes stream;
};

// The encoder's streams, the same cut short, and random bytes read as
// streams: flags and references of every kind, reaching into the zero ring
// and far past 2048 bytes of output.
std::vector<NamedStream> streams(unsigned seed) {
    std::mt19937 rng(seed);
    std::vector<NamedStream> streams;
    for (const auto& [name, input] : testing::generated_inputs(seed)) {
        Bytes stream = *pack_greedy(input);
        const std::size_t cut = std::uniform_int_distribution<std::size_t>(0, stream.size())(rng);
        streams.push_back({"stream of " + name + ", cut at " + std::to_string(cut), Bytes(stream.begin(), stream.begin() + cut)});
        streams.push_back({"stream of " + name, std::move(stream)});
    }
    for (std::size_t size : {0, 1, 2, 3, 4, 5, 17, 18, 19, 100, 5000, 60000}) {
        streams.push_back({"random " + std::to_string(size), testing::random_bytes(rng, size)});
        streams.push_back({"random references " + std::to_string(size), testing::random_bytes(rng, size, 32)});
    }
    return streams;
}

// Feeds the stream in pieces of random sizes, small ones often, so that
// blocks and references are cut at every point.
TracedUnpack expand_in_pieces(const Bytes& stream, std::mt19937& rng) {
    StreamingDecoder decoder;
    TracedUnpack result;
    std::uniform_int_distribution<std::size_t> small(1, 20), large(1, 3000), which(0, 3);
    for (std::size_t at = 0; at < stream.size();) {
        const std::size_t size = std::min(stream.size() - at, which(rng) == 0 ? large(rng) : small(rng));
        const auto bytes = decoder.feed(std::span(stream).subspan(at, size), result.trace);
        result.bytes.insert(result.bytes.end(), bytes.begin(), bytes.end());
        at += size;
    }
    return result;
}

TEST(Decoders, AgreeWithThePlainRingDecoderOnAnyStream) {
    for (unsigned seed : {1u, 2u}) {
        std::mt19937 rng(seed);
        for (const auto& [name, stream] : streams(seed)) {
            const Bytes expected = testing::plain_ring_decode(stream);
            const TracedUnpack whole = unpack_with_trace(stream);
            ASSERT_EQ(whole.bytes, expected) << name;
            ASSERT_EQ(expand_in_pieces(stream, rng).bytes, expected) << name;
            ASSERT_EQ(expand_in_pieces(stream, rng).trace, whole.trace) << name;

            ASSERT_EQ(unpacked_size(stream), expected.size()) << name;
            Bytes exact(expected.size());
            const Unpacked decoded = unpack_stream(stream, exact);
            ASSERT_EQ(decoded.status, Unpacked::Status::complete) << name;
            ASSERT_EQ(decoded.produced, expected.size()) << name;
            ASSERT_EQ(exact, expected) << name;
            if (!expected.empty()) {
                Bytes short_by_one(expected.size() - 1);
                ASSERT_EQ(unpack_stream(stream, short_by_one).status, Unpacked::Status::dst_too_small) << name;
            }
        }
    }
}

// The trace counts payload bytes across piece boundaries.
TEST(Decoders, TraceIsTheSameWhateverThePieces) {
    std::mt19937 rng(8);
    const Bytes stream = *pack_greedy(testing::periodic(testing::random_bytes(rng, 300, 8), 40000));
    const TracedUnpack whole = unpack_with_trace(stream);
    ASSERT_GT(whole.trace.size(), 100u);
    EXPECT_EQ(whole.trace.back().consumed, static_cast<std::int64_t>(stream.size()) - HEADER_LENGTH);
    for (int round = 0; round < 5; ++round) EXPECT_EQ(expand_in_pieces(stream, rng).trace, whole.trace);
}

struct SizedCase {
    const char* name;
    Bytes image;
    std::uint64_t size;
    Unpacked::Status status;
    std::size_t stream_used;
};

void PrintTo(const SizedCase& c, std::ostream* out) { *out << c.name; }

class SizedStreams : public ::testing::TestWithParam<SizedCase> {};

// A sized stream ends with the item that completes its size.
TEST_P(SizedStreams, EndWhereTheirSizeIsReached) {
    const SizedCase& c = GetParam();
    Bytes dst(c.size);
    const Unpacked decoded = unpack_sized_stream(c.image, c.size, dst);
    EXPECT_EQ(decoded.status, c.status);
    if (c.status != Unpacked::Status::complete) return;
    EXPECT_EQ(decoded.stream_used, c.stream_used);
    EXPECT_EQ(decoded.produced, c.size);
    const Bytes whole = testing::plain_ring_decode(std::span(c.image).first(c.stream_used));
    EXPECT_EQ(dst, Bytes(whole.begin(), whole.begin() + static_cast<std::ptrdiff_t>(c.size)));
}

using Status = Unpacked::Status;
const Bytes FORTY_A = {0x28, 0x00, 0x01, 0x41, 0xDE, 0xFF, 0x00, 0x02};  // a literal, then references of 34 and 5

Bytes followed_by(Bytes stream, std::initializer_list<std::uint8_t> tail) {
    stream.insert(stream.end(), tail);
    return stream;
}

INSTANTIATE_TEST_SUITE_P(
    Cases, SizedStreams,
    ::testing::Values(SizedCase{"whole_stream", FORTY_A, 40, Status::complete, 8},
                      SizedCase{"other_bytes_after_it", followed_by(FORTY_A, {0xAA, 0xBB, 0xCC}), 40, Status::complete, 8},
                      SizedCase{"ends_inside_its_block", FORTY_A, 35, Status::complete, 6},
                      SizedCase{"one_literal", FORTY_A, 1, Status::complete, 4},
                      SizedCase{"header_alone", FORTY_A, 0, Status::complete, 2},
                      SizedCase{"last_item_runs_past", FORTY_A, 39, Status::item_runs_past_size, 0},
                      SizedCase{"reference_runs_past", FORTY_A, 2, Status::item_runs_past_size, 0},
                      SizedCase{"runs_out_of_input", FORTY_A, 41, Status::stream_ends_early, 0},
                      SizedCase{"header_only_input", Bytes{0x05, 0x00}, 5, Status::stream_ends_early, 0},
                      SizedCase{"half_a_header", Bytes{0x05}, 0, Status::stream_ends_early, 0},
                      SizedCase{"lone_first_reference_byte", Bytes{0x22, 0x00, 0x00, 0xDD}, 34, Status::stream_ends_early, 0}),
    [](const auto& info) { return std::string(info.param.name); });

// Streams at offsets of a larger image, between other bytes, each decoded
// from its offset with the size its input had: long enough for whole blocks
// to take the fast path.
TEST(SizedStreams, DecodeFromInsideAnImage) {
    std::mt19937 rng(12);
    Bytes image = testing::random_bytes(rng, 100);
    std::vector<std::pair<std::size_t, Bytes>> placed;
    for (const auto& [name, input] : testing::generated_inputs(12)) {
        if (input.size() < 500) continue;
        placed.emplace_back(image.size(), input);
        const Bytes stream = *pack_greedy(input);
        image.insert(image.end(), stream.begin(), stream.end());
        const Bytes junk = testing::random_bytes(rng, 37);
        image.insert(image.end(), junk.begin(), junk.end());
    }
    for (const auto& [offset, input] : placed) {
        Bytes dst(input.size());
        const Unpacked decoded = unpack_sized_stream(std::span(image).subspan(offset), input.size(), dst);
        ASSERT_EQ(decoded.status, Status::complete);
        ASSERT_EQ(decoded.stream_used, pack_greedy(input)->size());
        ASSERT_EQ(dst, input);
    }
}

}  // namespace
}  // namespace ring
