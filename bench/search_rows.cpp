// The search rows: for each input class, the speed of the fast match search
// and of the exhaustive reference scan over the same greedy parse, their
// CPU-time ratio, and whether the two made identical choices.
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "bench_sections.hpp"
#include "exhaustive_search.hpp"
#include "greedy_encoder.hpp"
#include "format.hpp"
#include "match_finder.hpp"
#include "timing.hpp"

namespace ring::bench {
namespace {

// Each round times both searches once through best_time, and report keeps the lowest time of each.
constexpr int ROUNDS = 3;

// What a greedy parse chose, folded into one number, so runs can be compared.
struct Parse {
    // Depends on the order of the choices as well as their values. Equal numbers are strong
    // evidence of equal parses, not proof, since the arithmetic wraps at 64 bits.
    std::uint64_t fingerprint = 0;
    std::size_t items = 0;
    bool operator==(const Parse&) const = default;
};

// Walks the array as a greedy encoder would, asking `find` for a match at each item's start and
// stepping over what it covers. The walk begins at index RING_SIZE, so what lies before that is
// only history to match against. Both searches go through this one loop, so a difference in the
// result can come only from `find`.
template <typename Find>
Parse greedy_parse(const Bytes& array, Find find) {
    Parse parse;
    const int end = static_cast<int>(array.size());
    int ring_position = RING_START;
    for (int current = RING_SIZE; current < end;) {
        Match match = find(current, ring_position);
        // A match too short to be used counts as none, so searches that differ only in which
        // useless short match they return still compare equal.
        if (match.length < MIN_MATCH) match = {};
        const int advance = match.length == 0 ? 1 : match.length;
        // Length 5 at offset 100 adds 5 * 4096 + 100 = 20580; a following length 3 at offset 7
        // gives 20580 * 1000003 + 12295 = 20580074035. Multiplying first is what makes the order
        // count.
        parse.fingerprint = parse.fingerprint * 1000003u + static_cast<std::uint64_t>(match.length * 4096 + match.offset);
        ++parse.items;
        current += advance;
        // Moves by the same step as `current`, so the two name the same byte; the mask wraps it at
        // the ring's end.
        ring_position = (ring_position + advance) & RING_MASK;
    }
    return parse;
}

// The tables and the finder are made anew in every call, so their setting up is part of the
// measured time and no round profits from an earlier one.
Parse fast_parse(const Bytes& input, const Bytes& array, std::uint64_t hash_seed) {
    SearchTables tables;
    MatchFinder finder(input, tables, hash_seed);
    return greedy_parse(array, [&](int current, int ring_position) { return finder.find(current, ring_position); });
}

// Needs no tables: each search works straight from the array, which makes it the yardstick for the
// fast one's choices.
Parse reference_parse(const Bytes& array) {
    const int end = static_cast<int>(array.size());
    return greedy_parse(array, [&](int current, int ring_position) {
        return find_longest_match(array, current, end, ring_position);
    });
}

struct Corpus {
    std::string name;
    Bytes bytes;
    // Drawn once per corpus, so all rounds of a row use the same seed. A third value in the
    // initializer replaces it, as the "seed 0" row does.
    std::uint64_t hash_seed = fresh_hash_seed();  // as ringpack draws one
};

// Prints one row; false when the two searches chose differently.
bool report(const Corpus& corpus) {
    // Built once outside the timed calls, so its cost falls on neither search.
    const Bytes array = history_and_input(corpus.bytes);
    // Alternating rounds, so that a slow spell of the machine hits both alike.
    Parse fast, reference;
    double fast_seconds = 1e30;
    double reference_seconds = 1e30;
    for (int round = 0; round < ROUNDS; ++round) {
        fast_seconds = std::min(fast_seconds, best_time([&] { fast = fast_parse(corpus.bytes, array, corpus.hash_seed); }));
        reference_seconds = std::min(reference_seconds, best_time([&] { reference = reference_parse(array); }));
    }
    // Counts input bytes only, without the history in front, in units of 10^6: 256 KiB is 0.262144
    // MB, which at 0.01 s gives 26.2 MB/s.
    const double megabytes = static_cast<double>(corpus.bytes.size()) / 1e6;
    const bool same = fast == reference;
    std::printf("%-28s %8zu %10.1f %10.2f %9.0fx  %s\n", corpus.name.c_str(), corpus.bytes.size(),
                megabytes / fast_seconds, megabytes / reference_seconds, reference_seconds / fast_seconds,
                same ? "identical" : "DIFFERENT");
    return same;
}

}  // namespace

bool print_search_rows(const RealInputs& inputs) {
    std::printf("%-28s %8s %10s %10s %10s  %s\n", "search: input", "bytes", "fast MB/s", "ref MB/s", "ratio", "choices");
    const Bytes& text = inputs.text;
    // The text must hold at least 256 KiB, as the second row takes its first 256 KiB unchecked.
    // The two hash flood rows share the same bytes and differ only in the seed.
    const std::vector<Corpus> corpora = {
        {"source text 1 MiB", text},
        {"source text 256 KiB", Bytes(text.begin(), text.begin() + 256 * KIB)},
        {"executable code 512 KiB", inputs.code},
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
    // report comes first in the `&&`, so every row is printed even after a mismatch.
    for (const Corpus& corpus : corpora) all_same = report(corpus) && all_same;
    if (!all_same) std::fprintf(stderr, "ring_bench: the fast search chose differently from the scan\n");
    return all_same;
}

}  // namespace ring::bench
