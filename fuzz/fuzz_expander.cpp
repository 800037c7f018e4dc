// Any bytes as a stream, through every decoder: rp_unpack, rp_unpacked_size,
// rp_unpack_sized and rp_inspect from the public API, and ringunpack's
// streaming decoder cut into two pieces where the first byte says, must all
// agree with the plain ring decoder; no fault, no undefined behaviour.
#include <ringpack.h>

#include <cstddef>
#include <cstdint>
#include <algorithm>
#include <cstdlib>
#include <span>
#include <vector>

#include "expander.hpp"
#include "plain_ring_decoder.hpp"

namespace {

void require(bool condition) {
    if (!condition) std::abort();
}

void check_streaming(std::span<const std::uint8_t> stream, const std::vector<std::uint8_t>& expected) {
    const std::size_t cut = stream.empty() ? 0 : stream[0] % (stream.size() + 1);
    ring::Expander expander(static_cast<std::int64_t>(stream.size()));
    std::vector<ring::TraceEntry> trace;
    std::vector<std::uint8_t> pieces;
    for (const auto piece : {stream.first(cut), stream.subspan(cut)}) {
        const auto bytes = expander.feed(piece, trace);
        pieces.insert(pieces.end(), bytes.begin(), bytes.end());
    }
    require(pieces == expected);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::span<const std::uint8_t> stream(data, size);
    const std::vector<std::uint8_t> expected = ring::testing::plain_ring_decode(stream);
    require(expected.size() <= 17 * size);

    std::size_t decoded = 0;
    require(rp_unpacked_size(data, size, &decoded) == RP_OK && decoded == expected.size());
    std::vector<std::uint8_t> out(decoded);
    require(rp_unpack(data, size, out.data(), out.size(), &decoded) == RP_OK && out == expected);
    if (!expected.empty()) require(rp_unpack(data, size, out.data(), out.size() - 1, &decoded) == RP_ERROR_DST_TOO_SMALL);

    rp_stream_info info{};
    require(rp_inspect(data, size, &info) == RP_OK && info.decoded_size == expected.size() && info.stream_size == size);
    if (size >= 2) {
        std::size_t stream_size = 0;
        std::fill(out.begin(), out.end(), 0);
        require(rp_unpack_sized(data, size, expected.size(), out.data(), out.size(), &decoded, &stream_size) == RP_OK);
        require(out == expected && stream_size <= size);
    }
    check_streaming(stream, expected);
    return 0;
}
