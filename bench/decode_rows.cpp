// The decode rows: output MB/s of the whole-buffer decoder (rp_unpack),
// of ringunpack's streaming decoder with its trace, fed as ringunpack feeds
// it, and of a plain byte-at-a-time ring decoder, the yardstick; and
// whether all three gave the input back.
#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include <ringpack.h>

#include "bench_sections.hpp"
#include "greedy_encoder.hpp"
#include "decoder.hpp"
#include "streaming_decoder.hpp"
#include "plain_ring_decoder.hpp"
#include "timing.hpp"

namespace ring::bench {
namespace {

constexpr int ROUNDS = 3;
constexpr std::size_t RINGUNPACK_PIECE = 64 * KIB;

struct Decodings {
    Bytes plain, whole, streamed;
};

void decode_plainly(const Bytes& stream, Bytes& out) {
    out.clear();
    testing::plain_ring_decode(stream, out);
}

// Into a buffer of the right size, as a caller of rp_unpack holds one.
void decode_whole(const Bytes& stream, Bytes& out) {
    std::size_t size = 0;
    rp_unpack(stream.data(), stream.size(), out.data(), out.size(), &size);
}

// Output is kept only for checking, outside the timed runs.
void decode_streaming(const Bytes& stream, Bytes* keep) {
    StreamingDecoder decoder;
    std::vector<TraceEntry> trace;
    for (std::size_t at = 0; at < stream.size(); at += RINGUNPACK_PIECE) {
        trace.clear();
        const auto bytes = decoder.feed(std::span(stream).subspan(at, std::min(RINGUNPACK_PIECE, stream.size() - at)), trace);
        if (keep != nullptr) keep->insert(keep->end(), bytes.begin(), bytes.end());
    }
}

bool report(const std::string& name, const Bytes& input) {
    const Bytes stream = *pack_greedy(input, 0, static_cast<std::size_t>(stream_bound(input.size())));
    Decodings out;
    out.plain.reserve(input.size());
    out.whole.resize(unpacked_size(stream));
    double plain = 1e30, whole = 1e30, streamed = 1e30;
    for (int round = 0; round < ROUNDS; ++round) {
        plain = std::min(plain, best_time([&] { decode_plainly(stream, out.plain); }));
        whole = std::min(whole, best_time([&] { decode_whole(stream, out.whole); }));
        streamed = std::min(streamed, best_time([&] { decode_streaming(stream, nullptr); }));
    }
    decode_streaming(stream, &out.streamed);
    const bool same = out.plain == input && out.whole == input && out.streamed == input;
    const double megabytes = static_cast<double>(input.size()) / 1e6;
    std::printf("%-28s %8zu %8zu %10.0f %10.0f %10.0f %7.1fx %7.1fx  %s\n", name.c_str(), input.size(), stream.size(),
                megabytes / whole, megabytes / streamed, megabytes / plain, plain / whole, plain / streamed,
                same ? "identical" : "DIFFERENT");
    return same;
}

}  // namespace

bool print_decode_rows(const RealInputs& inputs) {
    std::printf("%-28s %8s %8s %10s %10s %10s %8s %8s  %s\n", "decode: input", "bytes", "stream", "whole MB/s",
                "trace MB/s", "plain MB/s", "whole", "trace", "output");
    const std::vector<std::pair<std::string, Bytes>> corpora = {
        {"source text 1 MiB", inputs.text},
        {"executable code 512 KiB", inputs.code},
        {"tiles 256 KiB", tiles(256 * KIB)},
        {"random bytes", random_bytes(256 * KIB, 256, 1)},
        {"four symbols", random_bytes(256 * KIB, 4, 3)},
        {"zeros", Bytes(256 * KIB, 0)},
        {"records 8+1", fixed_records(256 * KIB, 8)},
    };
    bool all_same = true;
    for (const auto& [name, input] : corpora) all_same = report(name, input) && all_same;
    if (!all_same) std::fprintf(stderr, "ring_bench: a decoder did not give its input back\n");
    return all_same;
}

}  // namespace ring::bench
