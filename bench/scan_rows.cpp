// The scan rows: rp_scan's speed in MB/s of image at the default evidence,
// the most memory it held beside the image, and what it found: on random
// bytes and executable code (where there is nothing to find), on an image
// of code, tables and streams of our two encoders and of others (where
// every stream must be found at its place), and on images crafted to make
// it slow or large: one stream of copies at distance 1 under a header of 0
// with an end every 64 KiB of data (which once took time growing with the
// square of the image, and at 64 MiB decodes to 1 GiB), two bytes
// repeated and one byte value (walks of dozens of items at every offset),
// the two bytes with some made random (the slowest found), and a flag byte
// of eight literals every nine bytes (a stream at every ninth offset, with
// --nested).
#include <ringpack.h>

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "bench_sections.hpp"
#include "crafted_images.hpp"
#include "foreign_encoder.hpp"
#include "heap_peak.hpp"
#include "timing.hpp"

namespace ring::bench {
namespace {

constexpr std::size_t IMAGE_SIZE = 4 * 1024 * KIB;

struct Placed {
    std::uint64_t offset, stream_size, decoded_size;
    bool operator==(const Placed&) const = default;
};

int collect(void* context, const rp_candidate* found) {
    static_cast<std::vector<Placed>*>(context)->push_back({found->offset, found->stream_size, found->decoded_size});
    return 0;
}

// The best CPU time of three scans; what the last found.
double scan_seconds(const Bytes& image, const rp_scan_options& options, std::vector<Placed>& found) {
    double best = 1e30;
    for (int round = 0; round < 3; ++round) {
        best = std::min(best, best_time(
                                  [&] {
                                      found.clear();
                                      rp_scan(image.data(), image.size(), &options, collect, &found);
                                  },
                                  0.0));
    }
    return best;
}

Bytes pack(const Bytes& data, rp_mode mode) {
    Bytes stream(rp_pack_bound(data.size()));
    std::size_t size = 0;
    rp_pack(data.data(), data.size(), stream.data(), stream.size(), &size, mode);
    stream.resize(size);
    return stream;
}

// Code and tables with streams among them, as a cartridge image holds its
// assets: text, code and tiles, 256 bytes to 32 KiB, packed greedy,
// smallest, or by an encoder of another family.
Bytes real_looking_image(const RealInputs& inputs, std::vector<Placed>& streams) {
    const Bytes tile_data = tiles(256 * KIB);
    const std::vector<testing::ForeignEncoder> others = testing::foreign_families();
    Bytes image;
    for (std::size_t i = 0; image.size() < IMAGE_SIZE; ++i) {
        const std::size_t gap = 64 + i * 7919 % 4096;
        const std::size_t from = i * 104729 % (inputs.code_1mib.size() - gap);
        image.insert(image.end(), inputs.code_1mib.begin() + static_cast<std::ptrdiff_t>(from),
                     inputs.code_1mib.begin() + static_cast<std::ptrdiff_t>(from + gap));
        const Bytes& source = i % 3 == 0 ? inputs.text : i % 3 == 1 ? inputs.code_1mib : tile_data;
        const std::size_t size = 256 + i * 2971 % (32 * KIB);
        const std::size_t at = i * 15485863 % (source.size() - size);
        const Bytes data(source.begin() + static_cast<std::ptrdiff_t>(at), source.begin() + static_cast<std::ptrdiff_t>(at + size));
        const Bytes stream = i % 4 == 3 ? others[i / 4 % others.size()].pack(data) : pack(data, i % 4 == 1 ? RP_SMALLEST : RP_GREEDY);
        streams.push_back({image.size(), stream.size(), data.size()});
        image.insert(image.end(), stream.begin(), stream.end());
    }
    return image;
}

// The row's MB/s; `right` false when a stream placed was not found. The
// peak counts the list of what was found too, which the scan itself does
// not keep.
double report(const std::string& name, const Bytes& image, const std::vector<Placed>& expected, bool& right,
              bool nested = false) {
    rp_scan_options options{};
    options.nested = nested ? 1 : 0;
    std::vector<Placed> found;
    found.reserve(expected.size());
    reset_heap_peak();
    const double seconds = scan_seconds(image, options, found);
    const double peak = static_cast<double>(heap_peak_since_reset()) / 1e6;
    std::size_t hits = 0;
    for (const Placed& stream : expected) hits += std::find(found.begin(), found.end(), stream) != found.end();
    const double rate = static_cast<double>(image.size()) / 1e6 / seconds;
    std::printf("%-40s %9zu %9.1f %9.1f %9zu %9zu %9zu\n", name.c_str(), image.size(), rate, peak, expected.size(), hits,
                found.size() - hits);
    right = right && hits == expected.size();
    return rate;
}

}  // namespace

Bytes image_with_streams(const RealInputs& inputs) {
    std::vector<Placed> streams;
    return real_looking_image(inputs, streams);
}

bool print_scan_rows(const RealInputs& inputs) {
    bool right = true;
    std::printf("%-40s %9s %9s %9s %9s %9s %9s\n", "scan: image", "bytes", "MB/s", "peak MB", "streams", "found",
                "others");
    const double random = report("random bytes", random_bytes(IMAGE_SIZE, 256, 23), {}, right);
    Bytes code;
    while (code.size() < IMAGE_SIZE) code.insert(code.end(), inputs.code_1mib.begin(), inputs.code_1mib.end());
    report("executable code", code, {}, right);
    std::vector<Placed> streams;
    const Bytes image = real_looking_image(inputs, streams);
    report("code, tables and streams", image, streams, right);
    // Its longest end the smallest stream holds: two of 64 KiB.
    const Bytes crafted = testing::stream_ending_every_64_kib(IMAGE_SIZE);
    const Placed first{0, 8196, 2 * RP_HEADER_MODULUS};
    double slowest = report("an end every 64 KiB (crafted)", crafted, {first}, right);
    slowest = std::min(slowest, report("the same, 64 MiB: 1 GiB decoded (crafted)",
                                       testing::stream_ending_every_64_kib(16 * IMAGE_SIZE), {first}, right));
    slowest = std::min(slowest, report("FF E2 repeated (crafted)", testing::repeated({0xFF, 0xE2}, IMAGE_SIZE), {}, right));
    slowest = std::min(slowest, report("one byte value, FA (crafted)", Bytes(IMAGE_SIZE, 0xFA), {}, right));
    slowest = std::min(slowest, report("FF E2, a byte in 20 random (crafted)",
                                       testing::sprinkled(testing::repeated({0xFF, 0xE2}, IMAGE_SIZE), 20, 9), {}, right));
    const Bytes blocks = testing::literal_blocks(IMAGE_SIZE, 7);
    slowest = std::min(slowest, report("a flag byte every 9 (crafted)", blocks, {}, right));
    double nested = report("the same, --nested", blocks, {}, right, true);
    nested = std::min(nested, report("the same, 16 byte values, --nested", testing::literal_blocks(IMAGE_SIZE, 7, 16), {},
                                     right, true));
    std::printf("the slowest crafted image at %.1fx the time of random bytes (%.1fx with --nested)\n", random / slowest,
                random / nested);
    return right;
}

}  // namespace ring::bench
