/*
 * Supplies the bytes that the benchmark rows measure. real_inputs reads text and code from this
 * machine and hands them out only when both are long enough. The generators build a requested
 * number of bytes from seeded random engines, so repeated runs of one build measure equal data. On
 * POSIX a Scratch keeps a temporary folder for its own lifetime.
 */
#include "bench_inputs.hpp"

#include <algorithm>
#include <array>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>

#include "generated_inputs.hpp"

#ifndef _WIN32
#include <unistd.h>
#endif

namespace ring::bench {
namespace {

constexpr std::size_t TEXT_SIZE = 1024 * KIB;
constexpr std::size_t CODE_SIZE = 512 * KIB;

// A file that cannot be opened gives no bytes. The quarter is skipped only in files over twice
// `size`, so enough bytes remain after it: for 1 MiB wanted, an 8 MiB file is read from 2 MiB on,
// a 2 MiB file from its start.
Bytes read_slice(const std::filesystem::path& path, std::size_t size, bool from_a_quarter_in) {
    std::ifstream file(path, std::ios::binary);
    Bytes bytes{std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
    const std::size_t start = from_a_quarter_in && bytes.size() > 2 * size ? bytes.size() / 4 : 0;
    bytes.erase(bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(start));
    if (bytes.size() > size) bytes.resize(size);
    return bytes;
}

// Header files of the C++ library, which every machine that builds us has,
// from its newest version; empty when there are none.
Bytes library_headers(std::size_t size, std::string& origin) {
    std::vector<std::filesystem::path> versions;
    std::error_code error;
    // With an error code, a missing folder gives an empty range instead of an exception.
    for (const auto& entry : std::filesystem::directory_iterator("/usr/include/c++", error)) {
        if (std::filesystem::is_directory(entry.path() / "bits")) versions.push_back(entry.path() / "bits");
    }
    if (versions.empty()) return {};
    const std::filesystem::path folder = *std::max_element(versions.begin(), versions.end());
    std::vector<std::filesystem::path> headers;
    for (const auto& entry : std::filesystem::directory_iterator(folder, error)) headers.push_back(entry.path());
    // Directory order is unspecified, so sorting keeps the text the same from run to run.
    std::sort(headers.begin(), headers.end());
    Bytes text;
    for (const auto& header : headers) {
        if (text.size() >= size) break;
        const Bytes part = read_slice(header, size - text.size(), false);
        text.insert(text.end(), part.begin(), part.end());
    }
    // Set only on success; an origin left empty is reported as nothing found.
    origin = folder.string() + "/*";
    return text;
}

// A benchmark row on a missing or short file would measure nothing.
bool large_enough(const Bytes& bytes, std::size_t wanted, const char* what, const std::string& origin) {
    if (bytes.size() >= wanted) return true;
    std::fprintf(stderr,
                 "ring_bench: %s from %s has %zu bytes, %zu needed; name another file: "
                 "ring_bench [search|decode|smallest|calls|processes|scan|patches|all] [text-file [code-file]]\n",
                 what, origin.empty() ? "(nothing found)" : origin.c_str(), bytes.size(), wanted);
    return false;
}

}  // namespace

std::optional<RealInputs> real_inputs(const char* text_file, const char* code_file) {
    RealInputs inputs;
    if (text_file != nullptr) {
        inputs.text_origin = text_file;
        inputs.text = read_slice(text_file, TEXT_SIZE, false);
    } else {
        inputs.text = library_headers(TEXT_SIZE, inputs.text_origin);
    }
    inputs.code_origin = code_file != nullptr ? code_file : "/usr/bin/cmake";
    inputs.code_1mib = read_slice(inputs.code_origin, 2 * CODE_SIZE, true);
    // The first half of code_1mib. The minimum keeps the range inside a short file's bytes, as the
    // length check comes only afterwards.
    inputs.code.assign(inputs.code_1mib.begin(), inputs.code_1mib.begin() + static_cast<std::ptrdiff_t>(
                                                     std::min(CODE_SIZE, inputs.code_1mib.size())));
    if (!large_enough(inputs.text, TEXT_SIZE, "text", inputs.text_origin) ||
        !large_enough(inputs.code_1mib, 2 * CODE_SIZE, "code", inputs.code_origin)) {
        return std::nullopt;
    }
    return inputs;
}

// Values run from 0 to alphabet - 1, so alphabet must lie in 1 to 256: 4 gives bytes 0 to 3.
Bytes random_bytes(std::size_t size, int alphabet, std::uint32_t seed) {
    std::mt19937 rng(seed);
    std::uniform_int_distribution<int> pick(0, alphabet - 1);
    Bytes bytes(size);
    for (auto& byte : bytes) byte = static_cast<std::uint8_t>(pick(rng));
    return bytes;
}

Bytes prefix_flood(std::size_t size) {
    Bytes bytes = random_bytes(size, 256, 7);
    for (std::size_t i = 0; i < size; ++i) {
        if (i % 4 != 3) bytes[i] = static_cast<std::uint8_t>("ABC"[i % 4]);
    }
    return bytes;
}

Bytes fixed_records(std::size_t size, std::size_t fixed) {
    Bytes bytes = random_bytes(size, 256, 11);
    for (std::size_t i = 0; i < size; ++i) {
        // With fixed = 3 the period is 4: a, b, c, then the random byte left in place.
        if (i % (fixed + 1) != fixed) bytes[i] = static_cast<std::uint8_t>('a' + i % (fixed + 1));
    }
    return bytes;
}

Bytes pattern_runs(std::size_t size, int period, int stops) {
    std::mt19937 rng(13);
    return testing::pattern_runs(rng, size, period, 4, 33, stops);
}

Bytes hash_flood(std::size_t size) {
    std::mt19937 rng(17);
    return testing::hash_flood(rng, testing::colliding_values(0, 3, 256), 3, 1, size);
}

Bytes tiles(std::size_t size) {
    constexpr int SIDE = 8;
    constexpr int MOTIFS = 12;
    std::mt19937 rng(19);
    std::array<std::array<int, SIDE * SIDE>, MOTIFS> motifs{};
    for (int m = 0; m < MOTIFS; ++m) {
        for (int y = 0; y < SIDE; ++y) {
            for (int x = 0; x < SIDE; ++x) {
                // Doubled coordinates put the centre between pixels 3 and 4 in whole numbers: x =
                // 3 gives -1, x = 4 gives 1.
                const int dx = 2 * x - 7, dy = 2 * y - 7;
                // An edge along the top and left, diagonal stripes, a disc that grows with m, and
                // sparse noise. Each value is 0 to 3, an index into the palette below. The noise
                // draws happen for every pixel, even where m selects another shape.
                const int shapes[] = {x == 0 || y == 0 ? 1 : 2, (x + y + m) % 4,
                                      dx * dx + dy * dy < 4 * (m + 4) ? 3 : 0,
                                      static_cast<int>(rng() % 8 == 0) * (1 + static_cast<int>(rng() % 3))};
                motifs[m][y * SIDE + x] = shapes[m % 4];
            }
        }
    }
    std::uniform_int_distribution<int> motif(0, MOTIFS - 1), colour(1, 15), percent(0, 99);
    Bytes bytes;
    while (bytes.size() < size) {
        const bool blank = percent(rng) < 20;
        // Half the draws fold onto the first four motifs (9 becomes 1), so each of those comes up
        // four times as often as each of the rest.
        const auto& pixels = motifs[motif(rng) % (percent(rng) < 50 ? 4 : MOTIFS)];
        const std::array<int, 4> palette{0, colour(rng), colour(rng), colour(rng)};
        const bool flipped = percent(rng) < 30;
        for (int y = 0; y < SIDE; ++y) {
            for (int x = 0; x < SIDE; x += 2) {
                const auto pixel = [&](int at) { return blank ? 0 : palette[pixels[y * SIDE + (flipped ? 7 - at : at)]]; };
                // The left pixel takes the high half: 5 and 10 make 0x5A. A tile is 32 bytes.
                bytes.push_back(static_cast<std::uint8_t>(pixel(x) << 4 | pixel(x + 1)));
            }
        }
    }
    // Whole tiles overshoot a size that is no multiple of 32: for 40 bytes, 64 are made and cut.
    bytes.resize(size);
    return bytes;
}

void write_file(const std::filesystem::path& path, const Bytes& bytes) {
    // The temporary stream closes at the end of this statement, so its buffer is flushed before a
    // program opens the file.
    std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

#ifndef _WIN32
Scratch::Scratch(const std::string& prefix)
    : path(std::filesystem::temp_directory_path() / (prefix + "." + std::to_string(::getpid()))) {
    std::filesystem::create_directories(path);
}

Scratch::~Scratch() { std::filesystem::remove_all(path); }
#endif

}  // namespace ring::bench
