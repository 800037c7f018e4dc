// Streams inside images: rp_scan against images built with streams of both
// encoders at odd offsets among random bytes, code and other streams, and
// against images with no stream at all.
#include <gtest/gtest.h>
#include <ringpack.h>

#include <algorithm>
#include <random>
#include <tuple>

#include "crafted_images.hpp"
#include "generated_inputs.hpp"
#include "greedy_encoder.hpp"
#include "scan.hpp"
#include "format.hpp"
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

    rp_scan_options encoder{};
    encoder.least_evidence = RP_EVIDENCE_ENCODER;  // the default: 0 means it
    EXPECT_EQ(scan(image.bytes, encoder), image.streams);

    rp_scan_options unknown{};
    unknown.least_evidence = 5;
    EXPECT_EQ(rp_scan(image.bytes.data(), image.bytes.size(), &unknown, stop, &calls), RP_ERROR_ARGUMENT);
    EXPECT_EQ(rp_scan(image.bytes.data(), image.bytes.size(), nullptr, nullptr, nullptr), RP_ERROR_ARGUMENT);
}

// Nothing where there is nothing: random bytes, and bytes that look like
// streams in parts (runs of 0xFF, the classic padding; of zeros; patterns
// and text), even at the least evidence.
TEST(Scan, FindsNothingInOtherBytes) {
    std::mt19937 rng(55);
    for (const Bytes& bytes : {testing::random_bytes(rng, 1 << 20), Bytes(100'000, 0xFF), Bytes(100'000, 0),
                               testing::periodic({0x00, 0xFF}, 100'000), testing::periodic({1, 2, 3, 4}, 100'000),
                               data_of_kind(rng, 0, 300'000), data_of_kind(rng, 2, 300'000)}) {
        rp_scan_options any{};
        any.least_evidence = RP_EVIDENCE_PLAUSIBLE;
        EXPECT_EQ(scan(bytes, any), std::vector<Placed>{});
    }
}

// Inputs where matches reach into the ring's zeros in every way: zeros and
// a few other bytes, half and half. Now and then a match found for a
// longer length reads only zeros once the smallest stream cuts it short.
Bytes zeros_and_few_symbols(std::mt19937& rng, std::size_t size) {
    Bytes bytes(size);
    for (auto& byte : bytes) byte = rng() % 2 ? 0 : static_cast<std::uint8_t>(1 + rng() % 3);
    return bytes;
}

// Every stream either encoder makes, of 256 bytes of data or more, found at
// an odd offset among random bytes and among other data, with the evidence
// of its encoder (or greedy, where the smallest stream is the greedy one).
// The smallest encoder's references never read the ring's zeros from
// further back than just before the data, though a match it cuts short may
// (about one stream in 200 of zeros and few symbols would): the scan's
// evidence "smallest" relies on that.
TEST(Scan, FindsEveryStreamOfEitherEncoderAtOddOffsets) {
    std::mt19937 rng(56);
    std::vector<Bytes> inputs;
    for (const auto& [name, input] : testing::generated_inputs(57)) {
        if (input.size() >= RP_SCAN_LEAST_DECODED_SIZE) inputs.push_back(input);
    }
    for (int i = 0; i < 3000; ++i) inputs.push_back(zeros_and_few_symbols(rng, 256 + rng() % 64));
    for (int i = 0; i < 40; ++i) inputs.push_back(data_of_kind(rng, i, 256 + rng() % 3000));
    int checked = 0;
    for (const Bytes& data : inputs) {
        const Bytes greedy = *pack_greedy(data, 0, 1 << 20);
        const Bytes smallest = *pack_smallest(data, 0, 1 << 20);
        for (const Bytes* stream : {&greedy, &smallest}) {
            const std::size_t before = 2 * (rng() % 50) + 1;
            Bytes image = checked % 2 ? testing::random_bytes(rng, before) : data_of_kind(rng, checked, before);
            image.insert(image.end(), stream->begin(), stream->end());
            const Bytes after = testing::random_bytes(rng, 1 + rng() % 100);
            image.insert(image.end(), after.begin(), after.end());
            const int evidence = *stream == greedy ? RP_EVIDENCE_GREEDY : RP_EVIDENCE_SMALLEST;
            ASSERT_EQ(scan(image), (std::vector<Placed>{{before, stream->size(), data.size(), evidence}}))
                << "input " << &data - &inputs[0] << (stream == &greedy ? ", greedy" : ", smallest");
            ++checked;
        }
    }
}

// The end of a stream's last block: unused flag bits all clear (as both our
// encoders leave them) or all set (as some encoders do); anything else
// ends no stream, at any evidence.
TEST(Scan, UnusedFlagBitsAreAllClearOrAllSet) {
    std::mt19937 rng(58);
    const Bytes tiles = data_of_kind(rng, 1, 3000);  // 4-bit tiles, where the smallest stream is smaller
    Bytes data, stream;
    std::size_t last_flags = 0;  // the last block's flag byte
    int items = ITEMS_PER_BLOCK;  // and how many items that block has
    for (std::size_t size = 1999; items == ITEMS_PER_BLOCK; ++size) {
        data.assign(tiles.begin(), tiles.begin() + static_cast<std::ptrdiff_t>(size));
        stream = *pack_greedy(data);
        for (std::size_t at = HEADER_LENGTH; at < stream.size();) {
            last_flags = at;
            const unsigned flags = stream[at++];
            for (items = 0; items < ITEMS_PER_BLOCK && at < stream.size(); ++items) at += (flags >> items) & 1 ? 1 : REFERENCE_SIZE;
        }
    }
    ASSERT_LT(pack_smallest(data)->size(), stream.size());
    const Bytes padding = testing::random_bytes(rng, 99);
    const auto image_of = [&](std::uint8_t set_bits) {
        Bytes image = padding;
        Bytes marked = stream;
        marked[last_flags] |= set_bits;
        image.insert(image.end(), marked.begin(), marked.end());
        image.insert(image.end(), padding.begin(), padding.end());
        return image;
    };
    rp_scan_options any{};
    any.least_evidence = RP_EVIDENCE_PLAUSIBLE;
    const std::uint8_t unused = static_cast<std::uint8_t>(0xFF << items);
    EXPECT_EQ(scan(image_of(0), any), (std::vector<Placed>{{99, stream.size(), data.size(), RP_EVIDENCE_GREEDY}}));
    EXPECT_EQ(scan(image_of(unused), any), (std::vector<Placed>{{99, stream.size(), data.size(), RP_EVIDENCE_ENCODER}}));
    EXPECT_EQ(scan(image_of(0x80)), std::vector<Placed>{});
    EXPECT_EQ(scan(image_of(0x80), any), std::vector<Placed>{});
    EXPECT_EQ(scan(image_of(static_cast<std::uint8_t>(unused & (unused << 1))), any), std::vector<Placed>{});
}

// No encoder writes three literals in a row where the 16 bytes from the
// first lie within 256 bytes before it: a stream of literals alone, its
// data random but for 16 bytes repeated at a distance, is listed (as the
// encoder evidence allows) only where that distance is over 256. Such
// literals in other bytes would otherwise pass for a stream.
TEST(Scan, ThreeLiteralsPassOverNoLongMatchWithin256Bytes) {
    std::mt19937 rng(62);
    constexpr std::size_t SIZE = 512, FROM = 100, LONG = 16;
    const Bytes padding = testing::random_bytes(rng, 77);
    for (const std::size_t distance : {17u, 64u, 65u, 200u, 256u, 257u, 300u}) {
        Bytes data = testing::random_bytes(rng, SIZE);
        std::copy_n(data.begin() + FROM, LONG, data.begin() + static_cast<std::ptrdiff_t>(FROM + distance));
        Bytes image = padding;
        const auto header = header_for(SIZE);
        image.insert(image.end(), header.begin(), header.end());
        for (std::size_t at = 0; at < SIZE; at += ITEMS_PER_BLOCK) {
            image.push_back(0xFF);  // eight literals
            image.insert(image.end(), data.begin() + static_cast<std::ptrdiff_t>(at),
                         data.begin() + static_cast<std::ptrdiff_t>(at + ITEMS_PER_BLOCK));
        }
        const std::size_t stream_size = image.size() - padding.size();
        image.insert(image.end(), padding.begin(), padding.end());
        const std::vector<Placed> listed =
            distance > 256 ? std::vector<Placed>{{padding.size(), stream_size, SIZE, RP_EVIDENCE_ENCODER}} : std::vector<Placed>{};
        EXPECT_EQ(scan(image), listed) << "16 bytes repeated " << distance << " bytes on";
    }
}

// The progress function hears the offsets done rise to the image's size,
// often enough for a progress line, and last of all both equal; a caller
// that stops the scan hears no end.
TEST(Scan, TellsItsProgress) {
    std::mt19937 rng(59);
    const Bytes image = testing::random_bytes(rng, 1 << 20);
    struct Heard {
        std::vector<std::uint64_t> done;
        std::uint64_t total = 0;
    } heard;
    rp_scan_options options{};
    options.progress = [](void* context, std::uint64_t done, std::uint64_t total) {
        auto& heard = *static_cast<Heard*>(context);
        heard.done.push_back(done);
        heard.total = total;
    };
    options.progress_context = &heard;
    EXPECT_EQ(scan(image, options), std::vector<Placed>{});
    ASSERT_GE(heard.done.size(), 16u);
    EXPECT_EQ(heard.total, image.size());
    EXPECT_TRUE(std::is_sorted(heard.done.begin(), heard.done.end()));
    EXPECT_EQ(heard.done.back(), image.size());
    for (std::size_t i = 1; i < heard.done.size(); ++i) EXPECT_LE(heard.done[i] - heard.done[i - 1], 64u * 1024);

    heard = {};
    Bytes with_stream = image;
    const Bytes stream = *pack_greedy(testing::town_text());
    std::copy(stream.begin(), stream.end(), with_stream.begin() + 1000);
    const auto stop = [](void*, const rp_candidate*) { return 1; };
    EXPECT_EQ(rp_scan(with_stream.data(), with_stream.size(), &options, stop, nullptr), RP_OK);
    EXPECT_TRUE(heard.done.empty() || heard.done.back() < with_stream.size());
}

// A scan's work grows in proportion to the image, whatever it holds,
// counted in items and bytes decoded and bytes packed again or measured:
// one stream of copies at distance 1 under a header of 0, with an end every
// 64 KiB of data (each of which was once packed again from the start, so
// that 0.5 MB took 20 s), at every evidence, nested or not; blocks of
// literals, where a stream starts at every ninth offset and runs to the
// image's end (110 items a byte while each walk in step ran 1,024 bytes
// before it counted in a crowd); and two bytes repeated or one byte value,
// where walks of dozens of items start at every offset, each reading what
// one before it read (37 and 17 items a byte while each was run).
TEST(ScanWork, GrowsInProportionToTheImage) {
    struct Case {
        const char* name;
        Bytes (*image)(std::size_t);
        Evidence least;
        bool nested;
        double items, decoded, judged;  // the most per byte of image
    };
    const Case cases[] = {
        {"an end every 64 KiB", testing::stream_ending_every_64_kib, Evidence::encoder, false, 12, 180, 20},
        {"an end every 64 KiB, plausible", testing::stream_ending_every_64_kib, Evidence::plausible, false, 12, 180, 20},
        {"an end every 64 KiB, smallest", testing::stream_ending_every_64_kib, Evidence::smallest, false, 12, 180, 20},
        {"an end every 64 KiB, greedy", testing::stream_ending_every_64_kib, Evidence::greedy, false, 12, 180, 20},
        {"an end every 64 KiB, nested", testing::stream_ending_every_64_kib, Evidence::encoder, true, 12, 180, 20},
        {"literal blocks, nested", [](std::size_t size) { return testing::literal_blocks(size, 7); }, Evidence::encoder,
         true, 12, 12, 4},
        {"literal blocks of 16 values, nested", [](std::size_t size) { return testing::literal_blocks(size, 8, 16); },
         Evidence::encoder, true, 12, 12, 4},
        {"two bytes repeated", [](std::size_t size) { return testing::repeated({0xFF, 0xE2}, size); }, Evidence::encoder,
         false, 1, 8, 0},
        {"one byte value", [](std::size_t size) { return Bytes(size, 0xFA); }, Evidence::encoder, false, 1, 8, 0},
    };
    for (const Case& c : cases) {
        for (const std::size_t size : {std::size_t{1} << 17, std::size_t{1} << 18}) {
            const Bytes image = c.image(size);
            ScanSettings settings;
            settings.least_evidence = c.least;
            settings.nested = c.nested;
            ScanWork work;
            scan_image(image, settings, 1, {}, [](const FoundStream&) { return true; }, &work);
            const auto per_byte = [&](std::uint64_t count) { return static_cast<double>(count) / static_cast<double>(image.size()); };
            EXPECT_LE(per_byte(work.items_decoded), c.items) << c.name << ", " << size << " bytes";
            EXPECT_LE(per_byte(work.bytes_decoded), c.decoded) << c.name << ", " << size << " bytes";
            EXPECT_LE(per_byte(work.bytes_judged), c.judged) << c.name << ", " << size << " bytes";
        }
    }
}

// Data is packed again to judge ends up to 1 MiB of it, whatever the
// stream: one that decodes to 4 MiB is found as before (its longest end
// that the smallest stream holds is its second), having judged far less
// than its data, where packing all of it once took 2.3 GB for 1 GiB.
TEST(ScanWork, JudgesAtMostAMebibyteOfData) {
    const Bytes image = testing::stream_ending_every_64_kib(1 << 18);
    ScanWork work;
    std::vector<FoundStream> found;
    const auto keep = [&](const FoundStream& stream) {
        found.push_back(stream);
        return true;
    };
    scan_image(image, {}, 1, {}, keep, &work);
    ASSERT_EQ(found.size(), 1u);
    EXPECT_EQ(found[0].offset, 0u);
    EXPECT_EQ(found[0].decoded_size, 2 * HEADER_MODULUS);
    EXPECT_EQ(found[0].evidence, Evidence::smallest);
    EXPECT_LE(work.bytes_judged, 2u << 20);
}

// The stream with an end every 64 KiB is found as the longest stream its
// evidence allows.
TEST(Scan, JudgesEveryEndOfALongStream) {
    const Bytes image = testing::stream_ending_every_64_kib(1 << 17);
    const std::vector<Placed> found = scan(image);
    ASSERT_EQ(found.size(), 1u);
    EXPECT_EQ(found[0].offset, 0u);
    EXPECT_EQ(found[0].decoded_size, 2 * HEADER_MODULUS);  // beyond two ends, one item too many for the smallest
    EXPECT_EQ(found[0].evidence, RP_EVIDENCE_SMALLEST);
    rp_scan_options greedy{};
    greedy.least_evidence = RP_EVIDENCE_GREEDY;
    EXPECT_EQ(scan(image, greedy), (std::vector<Placed>{{0, found[0].stream_size / 2 + 1, HEADER_MODULUS, RP_EVIDENCE_GREEDY}}));
}

}  // namespace
}  // namespace ring
