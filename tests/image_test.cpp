// Streams inside images: rp_scan against images built with streams of both
// encoders at odd offsets among random bytes, code and other streams, and
// against images with no stream at all.
#include <gtest/gtest.h>
#include <ringpack.h>

#include <random>
#include <tuple>

#include "generated_inputs.hpp"
#include "greedy_encoder.hpp"
#include "smallest_encoder.hpp"

namespace ring {
namespace {

using testing::Bytes;

struct Placed {
    std::uint64_t offset;
    std::uint64_t stream_size;
    std::uint64_t decoded_size;
    int evidence;
    bool operator==(const Placed&) const = default;
};

void PrintTo(const Placed& p, std::ostream* out) {
    *out << "{offset " << p.offset << ", stream " << p.stream_size << ", decoded " << p.decoded_size << ", evidence "
         << p.evidence << "}";
}

std::vector<Placed> scan(const Bytes& image, rp_scan_options options = {}) {
    std::vector<Placed> found;
    const auto collect = [](void* context, const rp_candidate* c) {
        static_cast<std::vector<Placed>*>(context)->push_back({c->offset, c->stream_size, c->decoded_size, c->evidence});
        return 0;
    };
    EXPECT_EQ(rp_scan(image.data(), image.size(), &options, collect, &found), RP_OK);
    return found;
}

// Data of the kinds images hold: text, 4-bit tiles, runs, and data that
// starts with zeros, which references the empty ring at once.
Bytes data_of_kind(std::mt19937& rng, int kind, std::size_t size) {
    switch (kind % 4) {
        case 0: return testing::periodic(testing::random_bytes(rng, 41, 26, 'a'), size);
        case 1: return testing::random_bytes(rng, size, 3);
        case 2: return testing::pattern_runs(rng, size, 2, 4, 30, 20);
        default: {
            Bytes bytes(size / 3, 0);
            const Bytes rest = testing::random_bytes(rng, size - bytes.size(), 16);
            bytes.insert(bytes.end(), rest.begin(), rest.end());
            return bytes;
        }
    }
}

// Streams of both encoders, 256 bytes to past 65,536 (whose header holds
// the size modulo 65,536), between random bytes, other bytes of the same
// kind, and each other.
struct Image {
    Bytes bytes;
    std::vector<Placed> streams;
};

Image image_of_streams(std::uint32_t seed) {
    std::mt19937 rng(seed);
    Image image;
    const std::vector<std::size_t> sizes{256, 300, 1000, 4097, 20000, 70001, 2000, 257, 9000, 131072 + 300};
    for (std::size_t i = 0; i < sizes.size(); ++i) {
        const Bytes data = data_of_kind(rng, static_cast<int>(i), sizes[i]);
        const bool smallest = i % 3 == 1;
        const Bytes stream = smallest ? *pack_smallest(data, 0, 1 << 20) : *pack_greedy(data, 0, 1 << 20);
        const std::size_t gap = i % 4 == 3 ? 0 : 1 + rng() % 900;  // some streams meet
        const Bytes filler = i % 2 ? testing::random_bytes(rng, gap) : data_of_kind(rng, static_cast<int>(i), gap);
        image.bytes.insert(image.bytes.end(), filler.begin(), filler.end());
        image.streams.push_back({image.bytes.size(), stream.size(), data.size(),
                                 smallest && stream != *pack_greedy(data, 0, 1 << 20) ? RP_EVIDENCE_SMALLEST : RP_EVIDENCE_GREEDY});
        image.bytes.insert(image.bytes.end(), stream.begin(), stream.end());
    }
    const Bytes tail = testing::random_bytes(rng, 333);
    image.bytes.insert(image.bytes.end(), tail.begin(), tail.end());
    return image;
}

TEST(Scan, FindsEveryStreamAtItsPlace) {
    for (const std::uint32_t seed : {50u, 51u, 52u}) {
        const Image image = image_of_streams(seed);
        EXPECT_EQ(scan(image.bytes), image.streams) << "seed " << seed;
    }
}

// Whatever comes before it: each stream alone after every kind of byte.
TEST(Scan, FindsAStreamAfterAnyBytes) {
    std::mt19937 rng(53);
    const Bytes data = data_of_kind(rng, 0, 3000);
    const Bytes stream = *pack_greedy(data);
    for (std::size_t before = 0; before < 40; ++before) {
        Bytes image = testing::random_bytes(rng, before, before % 3 ? 256 : 2);
        image.insert(image.end(), stream.begin(), stream.end());
        EXPECT_EQ(scan(image), (std::vector<Placed>{{before, stream.size(), data.size(), RP_EVIDENCE_GREEDY}})) << before;
    }
}

// The least evidence listed, the least size, offsets inside streams, and a
// caller that stops the scan.
TEST(Scan, Options) {
    const Image image = image_of_streams(54);
    rp_scan_options greedy_only{};
    greedy_only.least_evidence = RP_EVIDENCE_GREEDY;
    std::vector<Placed> greedy;
    for (const Placed& stream : image.streams) {
        if (stream.evidence == RP_EVIDENCE_GREEDY) greedy.push_back(stream);
    }
    EXPECT_EQ(scan(image.bytes, greedy_only), greedy);

    rp_scan_options large_only{};
    large_only.least_decoded_size = 5000;
    std::vector<Placed> large;
    for (const Placed& stream : image.streams) {
        if (stream.decoded_size >= 5000) large.push_back(stream);
    }
    EXPECT_EQ(scan(image.bytes, large_only), large);

    rp_scan_options nested{};
    nested.nested = 1;
    const std::vector<Placed> all = scan(image.bytes, nested);
    for (const Placed& stream : image.streams) EXPECT_NE(std::find(all.begin(), all.end(), stream), all.end());

    int calls = 0;
    const auto stop = [](void* context, const rp_candidate*) { return ++*static_cast<int*>(context); };
    EXPECT_EQ(rp_scan(image.bytes.data(), image.bytes.size(), nullptr, stop, &calls), RP_OK);
    EXPECT_EQ(calls, 1);

    rp_scan_options unknown{};
    unknown.least_evidence = 7;
    EXPECT_EQ(rp_scan(image.bytes.data(), image.bytes.size(), &unknown, stop, &calls), RP_ERROR_ARGUMENT);
    EXPECT_EQ(rp_scan(image.bytes.data(), image.bytes.size(), nullptr, nullptr, nullptr), RP_ERROR_ARGUMENT);
}

// Nothing where there is nothing: random bytes, and bytes that look like
// streams in parts (runs of 0xFF, the classic padding; text).
TEST(Scan, FindsNothingInOtherBytes) {
    std::mt19937 rng(55);
    for (const Bytes& bytes : {testing::random_bytes(rng, 1 << 20), Bytes(100'000, 0xFF), Bytes(100'000, 0),
                               data_of_kind(rng, 0, 300'000), data_of_kind(rng, 2, 300'000)}) {
        rp_scan_options any{};
        any.least_evidence = RP_EVIDENCE_PLAUSIBLE;
        EXPECT_EQ(scan(bytes, any), std::vector<Placed>{});
    }
}

}  // namespace
}  // namespace ring
