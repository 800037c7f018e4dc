// The smallest-stream rows: for each input class, MB/s of the greedy and
// the smallest encoders through rp_pack, as a caller sees them (into a
// buffer made beforehand), their stream sizes and what the smallest saves,
// and whether the smallest stream decodes to its input.
#include <ringpack.h>

#include <algorithm>
#include <cstdio>
#include <optional>
#include <string>
#include <vector>

#include "bench_sections.hpp"
#include "decoder.hpp"
#include "timing.hpp"

namespace ring::bench {
namespace {

// Rounds of both modes in turns; the lowest time of each mode goes into the row.
constexpr int ROUNDS = 3;

// The stream of `input` in `mode`, and the best seconds of packing it.
std::optional<Bytes> packed(const Bytes& input, rp_mode mode, double& seconds) {
    // Allocated at its upper bound before the clock starts, so the timing covers rp_pack alone.
    Bytes stream(rp_pack_bound(input.size()));
    std::size_t size = 0;
    int status = RP_OK;
    // `seconds` is read as well as written: the caller starts it at 1e30 and passes it again each
    // round, so it ends as the lowest of all rounds. It is lowered even when packing fails.
    seconds = std::min(seconds, best_time([&] {
        status = rp_pack(input.data(), input.size(), stream.data(), stream.size(), &size, mode);
    }));
    if (status != RP_OK) return std::nullopt;
    stream.resize(size);
    return stream;
}

// Prints one row and returns whether its checks held. Each round replaces the streams of the one
// before, so the sizes and the decoding check concern the last round, while the times are the best
// of all.
bool report(const std::string& name, const Bytes& input) {
    std::optional<Bytes> greedy, smallest;
    double greedy_seconds = 1e30, smallest_seconds = 1e30;
    for (int round = 0; round < ROUNDS; ++round) {
        greedy = packed(input, RP_GREEDY, greedy_seconds);
        smallest = packed(input, RP_SMALLEST, smallest_seconds);
    }
    Bytes back(input.size());
    // The order matters: both streams must exist before they are dereferenced. Beyond decoding to
    // the exact input, the smallest stream must be no larger than the greedy one; equal sizes
    // pass.
    const bool right = smallest && greedy && smallest->size() <= greedy->size() &&
                       unpack_stream(*smallest, back).status == Unpacked::Status::complete && back == input;
    const double megabytes = static_cast<double>(input.size()) / 1e6;
    // The sizes are unsigned, so they are subtracted only once `right` has shown that the result
    // can't go below zero. Greedy 1000 and smallest 950 print 50 saved and 5.00%; a wrong row
    // prints zeros for sizes and savings.
    const std::size_t saved = right ? greedy->size() - smallest->size() : 0;
    std::printf("%-28s %8zu %10.1f %10.1f %9zu %9zu %7zu %6.2f%%  %s\n", name.c_str(), input.size(),
                megabytes / greedy_seconds, megabytes / smallest_seconds, right ? greedy->size() : 0,
                right ? smallest->size() : 0, saved, right ? 100.0 * static_cast<double>(saved) / static_cast<double>(greedy->size()) : 0.0,
                right ? "decodes" : "WRONG");
    return right;
}

}  // namespace

bool print_smallest_rows(const RealInputs& inputs) {
    std::printf("%-28s %8s %10s %10s %9s %9s %7s %7s  %s\n", "smallest: input", "bytes", "greedy MB/s", "small MB/s",
                "greedy", "smallest", "saved", "saved", "check");
    const std::vector<std::pair<std::string, Bytes>> corpora = {
        {"source text 1 MiB", inputs.text},
        {"executable code 512 KiB", inputs.code},
        {"tiles 256 KiB", tiles(256 * KIB)},
        {"random bytes", random_bytes(256 * KIB, 256, 1)},
        {"zeros", Bytes(256 * KIB, 0)},
        {"two symbols", random_bytes(256 * KIB, 2, 2)},
        {"four symbols", random_bytes(256 * KIB, 4, 3)},
        {"3-byte prefix every 4 bytes", prefix_flood(256 * KIB)},
        {"zero runs, 4 ends", pattern_runs(256 * KIB, 1, 4)},
        {"0101 runs, 255 ends", pattern_runs(256 * KIB, 2, 255)},
        {"records 8+1", fixed_records(256 * KIB, 8)},
        {"records 33+1", fixed_records(256 * KIB, 33)},
        {"3-byte hash flood, seed 0", hash_flood(256 * KIB)},
    };
    bool all_right = true;
    // Calling report before `&&` keeps the remaining rows coming after a wrong one.
    for (const auto& [name, input] : corpora) all_right = report(name, input) && all_right;
    if (!all_right) std::fprintf(stderr, "ring_bench: a smallest stream was larger than greedy or did not decode\n");
    return all_right;
}

}  // namespace ring::bench
