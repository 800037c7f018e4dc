// The size rows: rp_pack's speed, greedy and smallest, on text and code of
// every size from 1 KiB to 1 MiB, through the public API as a caller's
// build tool runs it, one call per asset: what the first call of a size
// costs, setting up included. Greedy at each size is given as a share of
// its 1 MiB rate, the smallest stream's time as a multiple of greedy's.
#include <ringpack.h>

#include <cstdio>
#include <string>
#include <vector>

#include "bench_sections.hpp"
#include "timing.hpp"

namespace ring::bench {
namespace {

constexpr std::size_t SMALLEST_SIZE = KIB;
constexpr std::size_t LARGEST_SIZE = 1024 * KIB;

// CPU seconds of one rp_pack call on the first `size` bytes; nothing on failure.
double pack_seconds(const Bytes& input, std::size_t size, rp_mode mode, Bytes& stream, std::size_t& stream_size) {
    stream.resize(rp_pack_bound(size));
    int status = RP_OK;
    const double seconds = best_time([&] {
        status = rp_pack(input.data(), size, stream.data(), stream.size(), &stream_size, mode);
    });
    return status == RP_OK ? seconds : -1;
}

bool unpacks_to(const Bytes& stream, std::size_t stream_size, const Bytes& input, std::size_t size) {
    Bytes back(size);
    std::size_t back_size = 0;
    return rp_unpack(stream.data(), stream_size, back.data(), back.size(), &back_size) == RP_OK && back_size == size &&
           std::equal(back.begin(), back.end(), input.begin());
}

bool report(const std::string& name, const Bytes& input) {
    std::vector<std::size_t> sizes;
    for (std::size_t size = SMALLEST_SIZE; size <= LARGEST_SIZE; size *= 2) sizes.push_back(size);
    Bytes stream;
    std::size_t stream_size = 0;
    const double largest_greedy = pack_seconds(input, LARGEST_SIZE, RP_GREEDY, stream, stream_size);
    const double largest_rate = static_cast<double>(LARGEST_SIZE) / 1e6 / largest_greedy;
    bool right = largest_greedy > 0;
    for (const std::size_t size : sizes) {
        const double greedy = pack_seconds(input, size, RP_GREEDY, stream, stream_size);
        right = right && greedy > 0 && unpacks_to(stream, stream_size, input, size);
        const double smallest = pack_seconds(input, size, RP_SMALLEST, stream, stream_size);
        right = right && smallest > 0 && unpacks_to(stream, stream_size, input, size);
        const double megabytes = static_cast<double>(size) / 1e6;
        std::printf("%-22s %8zu %10.1f %9.0f%% %10.1f %9.1fx  %s\n", name.c_str(), size, megabytes / greedy,
                    100.0 * megabytes / greedy / largest_rate, megabytes / smallest, smallest / greedy,
                    right ? "unpacks" : "WRONG");
    }
    return right;
}

}  // namespace

bool print_size_rows(const RealInputs& inputs) {
    std::printf("%-22s %8s %10s %10s %10s %10s  %s\n", "sizes: input", "bytes", "greedy MB/s", "of 1 MiB",
                "small MB/s", "small/greedy", "check");
    const bool right = report("source text", inputs.text) && report("executable code", inputs.code_1mib);
    if (!right) std::fprintf(stderr, "ring_bench: a stream of the size rows failed or did not unpack\n");
    return right;
}

}  // namespace ring::bench
