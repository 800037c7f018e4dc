// The native figures that the web package's benchmark sets beside its own:
// rp_pack (greedy, smallest) and rp_unpack MB/s of input per file, through
// the public API, the best of runs as timing.hpp takes them.
//
//   ring_file_rates --write DIR   writes the inputs: 1 MiB of text, 512 KiB
//                                 of code, 256 KiB of tiles, 4 KiB of text
//   ring_file_rates FILE...       one line per file: name bytes greedy smallest unpack
#include <ringpack.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "bench_inputs.hpp"
#include "timing.hpp"

namespace {

using ring::bench::Bytes;
using ring::bench::KIB;

bool write_file(const std::filesystem::path& path, const Bytes& bytes) {
    std::ofstream file(path, std::ios::binary);
    file.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    return static_cast<bool>(file);
}

bool write_inputs(const std::filesystem::path& folder) {
    const auto inputs = ring::bench::real_inputs(nullptr, nullptr);
    if (!inputs) return false;
    const Bytes small(inputs->text.begin(), inputs->text.begin() + 4 * KIB);
    return write_file(folder / "text-1MiB", inputs->text) && write_file(folder / "code-512KiB", inputs->code) &&
           write_file(folder / "tiles-256KiB", ring::bench::tiles(256 * KIB)) && write_file(folder / "text-4KiB", small);
}

double megabytes_per_second(std::size_t size, double seconds) { return static_cast<double>(size) / 1e6 / seconds; }

bool report(const char* name) {
    std::ifstream file(name, std::ios::binary);
    if (!file) return false;
    const Bytes input{std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
    Bytes stream(rp_pack_bound(input.size())), back(input.size());
    std::size_t stream_size = 0, back_size = 0;
    int status = RP_OK;
    double rates[3];
    for (const rp_mode mode : {RP_GREEDY, RP_SMALLEST}) {
        rates[mode == RP_SMALLEST] = megabytes_per_second(input.size(), ring::bench::best_time([&] {
            status |= rp_pack(input.data(), input.size(), stream.data(), stream.size(), &stream_size, mode);
        }));
    }
    rates[2] = megabytes_per_second(input.size(), ring::bench::best_time([&] {
        status |= rp_unpack(stream.data(), stream_size, back.data(), back.size(), &back_size);
    }));
    if (status != RP_OK || back != input) return false;
    std::printf("%s %zu %.2f %.2f %.2f\n", name, input.size(), rates[0], rates[1], rates[2]);
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc == 3 && !std::strcmp(argv[1], "--write")) return write_inputs(argv[2]) ? 0 : 1;
    if (argc < 2) {
        std::fprintf(stderr, "usage: ring_file_rates --write DIR | ring_file_rates FILE...\n");
        return 2;
    }
    for (int i = 1; i < argc; ++i) {
        if (!report(argv[i])) {
            std::fprintf(stderr, "ring_file_rates: %s: cannot be read or does not round-trip\n", argv[i]);
            return 1;
        }
    }
    return 0;
}
