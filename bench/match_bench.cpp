// Prints, for each input class, the speed of the fast match search and of the
// exhaustive reference scan over the same greedy parse, their CPU-time ratio,
// and whether the two made identical choices. Figures only: no pass or fail.
//
//   ring_bench [text-file [code-file]]
#include <time.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <string>
#include <vector>

#include "compressor.hpp"
#include "format.hpp"
#include "generated_inputs.hpp"
#include "match_finder.hpp"

namespace {

using Bytes = std::vector<std::uint8_t>;
constexpr std::size_t KIB = 1024;
constexpr double MIN_TIMED_SECONDS = 0.1;
constexpr int ROUNDS = 3;

double cpu_seconds() {
    timespec now{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &now);
    return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) * 1e-9;
}

// What a greedy parse chose, folded into one number, so runs can be compared.
struct Parse {
    std::uint64_t fingerprint = 0;
    std::size_t items = 0;
};

template <typename Find>
Parse greedy_parse(const Bytes& array, Find find) {
    Parse parse;
    const int end = static_cast<int>(array.size());
    int ring_position = ring::RING_START;
    for (int current = ring::RING_SIZE; current < end;) {
        ring::Match match = find(current, ring_position);
        if (match.length < ring::MIN_MATCH) match = {};
        const int advance = match.length == 0 ? 1 : match.length;
        parse.fingerprint = parse.fingerprint * 1000003u + static_cast<std::uint64_t>(match.length * 4096 + match.offset);
        ++parse.items;
        current += advance;
        ring_position = (ring_position + advance) & ring::RING_MASK;
    }
    return parse;
}

Parse fast_parse(const Bytes& array, std::uint64_t hash_seed) {
    ring::MatchFinder finder(array, hash_seed);
    return greedy_parse(array, [&](int current, int ring_position) { return finder.find(current, ring_position); });
}

Parse reference_parse(const Bytes& array) {
    const int end = static_cast<int>(array.size());
    return greedy_parse(array, [&](int current, int ring_position) {
        return ring::find_longest_match(array, current, end, ring_position);
    });
}

// CPU seconds of one run, the best of several short ones.
template <typename Run>
double best_time(Run run, Parse& parse) {
    double best = 1e30;
    double total = 0;
    do {
        const double start = cpu_seconds();
        parse = run();
        const double elapsed = cpu_seconds() - start;
        best = std::min(best, elapsed);
        total += elapsed;
    } while (total < MIN_TIMED_SECONDS);
    return best;
}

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
Bytes source_text(std::size_t size, std::string& origin) {
    std::vector<std::filesystem::path> versions;
    std::error_code error;
    for (const auto& entry : std::filesystem::directory_iterator("/usr/include/c++", error)) {
        if (std::filesystem::is_directory(entry.path() / "bits")) versions.push_back(entry.path() / "bits");
    }
    if (versions.empty()) return {};
    const std::filesystem::path folder = *std::max_element(versions.begin(), versions.end());
    std::vector<std::filesystem::path> headers;
    for (const auto& entry : std::filesystem::directory_iterator(folder, error)) headers.push_back(entry.path());
    std::sort(headers.begin(), headers.end());
    Bytes text;
    for (const auto& header : headers) {
        if (text.size() >= size) break;
        const Bytes part = read_slice(header, size - text.size(), false);
        text.insert(text.end(), part.begin(), part.end());
    }
    origin = folder.string() + "/*";
    return text;
}

// A benchmark row on a missing or short file would measure nothing.
bool large_enough(const Bytes& bytes, std::size_t wanted, const std::string& what, const std::string& origin) {
    if (bytes.size() >= wanted) return true;
    std::fprintf(stderr, "ring_bench: %s from %s has %zu bytes, %zu needed; name another file: "
                 "ring_bench [text-file [code-file]]\n", what.c_str(), origin.empty() ? "(nothing found)" : origin.c_str(),
                 bytes.size(), wanted);
    return false;
}

Bytes random_bytes(std::size_t size, int alphabet, std::uint32_t seed) {
    std::mt19937 rng(seed);
    std::uniform_int_distribution<int> pick(0, alphabet - 1);
    Bytes bytes(size);
    for (auto& byte : bytes) byte = static_cast<std::uint8_t>(pick(rng));
    return bytes;
}

// A 3-byte prefix recurring every 4 bytes with a random fourth byte: every
// chain is hundreds of entries long, yet matches stay short.
Bytes prefix_flood(std::size_t size) {
    Bytes bytes = random_bytes(size, 256, 7);
    for (std::size_t i = 0; i < size; ++i) {
        if (i % 4 != 3) bytes[i] = static_cast<std::uint8_t>("ABC"[i % 4]);
    }
    return bytes;
}

// Records of `fixed` constant bytes and one random byte: every record start
// has a long chain of equally good candidates, one per record in reach.
Bytes fixed_records(std::size_t size, std::size_t fixed) {
    Bytes bytes = random_bytes(size, 256, 11);
    for (std::size_t i = 0; i < size; ++i) {
        if (i % (fixed + 1) != fixed) bytes[i] = static_cast<std::uint8_t>('a' + i % (fixed + 1));
    }
    return bytes;
}

// Runs of a short pattern, 4 to 33 bytes long, each ended by a byte from
// 1..`stops`: lengths climb run by run and rarely reach 34.
Bytes pattern_runs(std::size_t size, int period, int stops) {
    std::mt19937 rng(13);
    return ring::testing::pattern_runs(rng, size, period, 4, 33, stops);
}

// Positions whose 3-byte prefixes all hash alike under hash seed 0.
Bytes hash_flood(std::size_t size) {
    std::mt19937 rng(17);
    return ring::testing::hash_flood(rng, ring::testing::colliding_values(0, 3, 256), 3, 1, size);
}

struct Corpus {
    std::string name;
    Bytes bytes;
    std::uint64_t hash_seed = ring::fresh_hash_seed();  // as ringpack draws one
};

// Prints one row; false when the two searches chose differently.
bool report(const Corpus& corpus) {
    const Bytes array = ring::history_and_input(corpus.bytes);
    // Alternating rounds, so that a slow spell of the machine hits both alike.
    Parse fast, reference;
    double fast_seconds = 1e30;
    double reference_seconds = 1e30;
    for (int round = 0; round < ROUNDS; ++round) {
        fast_seconds = std::min(fast_seconds, best_time([&] { return fast_parse(array, corpus.hash_seed); }, fast));
        reference_seconds = std::min(reference_seconds, best_time([&] { return reference_parse(array); }, reference));
    }
    const double megabytes = static_cast<double>(corpus.bytes.size()) / 1e6;
    const bool same = fast.fingerprint == reference.fingerprint && fast.items == reference.items;
    std::printf("%-28s %8zu %10.1f %10.2f %9.0fx  %s\n", corpus.name.c_str(), corpus.bytes.size(),
                megabytes / fast_seconds, megabytes / reference_seconds,
                reference_seconds / fast_seconds, same ? "identical" : "DIFFERENT");
    return same;
}

}  // namespace

int main(int argc, char** argv) {
    std::string text_origin = argc > 1 ? argv[1] : "";
    const Bytes text = argc > 1 ? read_slice(argv[1], 1024 * KIB, false) : source_text(1024 * KIB, text_origin);
    const std::string code_origin = argc > 2 ? argv[2] : "/usr/bin/cmake";
    const Bytes code = read_slice(code_origin, 512 * KIB, true);
    if (!large_enough(text, 1024 * KIB, "text", text_origin) || !large_enough(code, 512 * KIB, "code", code_origin)) {
        return 2;
    }

    std::printf("text: %s; code: %s (from a quarter in)\n", text_origin.c_str(), code_origin.c_str());
    std::printf("%-28s %8s %10s %10s %10s  %s\n", "input", "bytes", "fast MB/s", "ref MB/s", "ratio", "choices");
    const std::vector<Corpus> corpora = {
        {"source text 1 MiB", text},
        {"source text 256 KiB", Bytes(text.begin(), text.begin() + std::min(text.size(), 256 * KIB))},
        {"executable code 512 KiB", code},
        {"random bytes", random_bytes(256 * KIB, 256, 1)},
        {"zeros", Bytes(256 * KIB, 0)},
        {"two symbols", random_bytes(256 * KIB, 2, 2)},
        {"four symbols", random_bytes(256 * KIB, 4, 3)},
        {"3-byte prefix every 4 bytes", prefix_flood(256 * KIB)},
        {"zero runs, 255 ends", pattern_runs(256 * KIB, 1, 255)},
        {"zero runs, 4 ends", pattern_runs(256 * KIB, 1, 4)},
        {"zero runs, 2 ends", pattern_runs(256 * KIB, 1, 2)},
        {"zero runs, 1 end", pattern_runs(256 * KIB, 1, 1)},
        {"0101 runs, 255 ends", pattern_runs(256 * KIB, 2, 255)},
        {"012 runs, 255 ends", pattern_runs(256 * KIB, 3, 255)},
        {"3-byte hash flood", hash_flood(256 * KIB)},
        {"3-byte hash flood, seed 0", hash_flood(256 * KIB), 0},
        {"records 3+1", fixed_records(256 * KIB, 3)},
        {"records 4+1", fixed_records(256 * KIB, 4)},
        {"records 6+1", fixed_records(256 * KIB, 6)},
        {"records 8+1", fixed_records(256 * KIB, 8)},
        {"records 12+1", fixed_records(256 * KIB, 12)},
        {"records 15+1", fixed_records(256 * KIB, 15)},
        {"records 30+1", fixed_records(256 * KIB, 30)},
        {"records 33+1", fixed_records(256 * KIB, 33)},
    };
    bool all_same = true;
    for (const Corpus& corpus : corpora) all_same = report(corpus) && all_same;
    if (!all_same) std::fprintf(stderr, "ring_bench: the fast search chose differently from the scan\n");
    return all_same ? 0 : 1;
}
