// Any bytes as a stream, through every decoder: rp_unpack, rp_unpacked_size,
// rp_unpack_sized and rp_inspect from the public API, and ringunpack's
// streaming decoder cut into two pieces where the first byte says, must all
// agree with the plain ring decoder; decoding in place, with the stream
// where the second byte says in the output buffer, gives the same or
// refuses; no fault, no undefined behaviour.
#include <ringpack.h>

#include <cstddef>
#include <cstdint>
#include <algorithm>
#include <cstdlib>
#include <span>
#include <vector>

#include "streaming_decoder.hpp"
#include "plain_ring_decoder.hpp"

namespace {

void require(bool condition) {
    if (!condition) std::abort();
}

void check_streaming(std::span<const std::uint8_t> stream, const std::vector<std::uint8_t>& expected) {
    const std::size_t cut = stream.empty() ? 0 : stream[0] % (stream.size() + 1);
    ring::StreamingDecoder decoder;
    std::vector<ring::TraceEntry> trace;
    std::vector<std::uint8_t> pieces;
    for (const auto piece : {stream.first(cut), stream.subspan(cut)}) {
        const auto bytes = decoder.feed(piece, trace);
        pieces.insert(pieces.end(), bytes.begin(), bytes.end());
    }
    require(pieces == expected);
}

// The stream copied into the output buffer at a place of the data's
// choosing: the result of a separate copy, or a refusal that writes nothing.
void check_in_place(std::span<const std::uint8_t> stream, const std::vector<std::uint8_t>& expected) {
    const std::size_t total = std::max(expected.size(), stream.size()) + (stream.size() > 1 ? stream[1] % 64 : 0);
    const std::size_t at = stream.size() > 1 ? (stream[0] * 257u + stream[1]) % (total - stream.size() + 1) : 0;
    std::vector<std::uint8_t> buffer(total, 0xA5);
    std::copy(stream.begin(), stream.end(), buffer.begin() + static_cast<std::ptrdiff_t>(at));
    std::size_t decoded = 0;
    const int status = rp_unpack(buffer.data() + at, stream.size(), buffer.data(), total, &decoded);
    if (status == RP_OK) {
        require(decoded == expected.size() && std::equal(expected.begin(), expected.end(), buffer.begin()));
    } else {
        require(status == RP_ERROR_ARGUMENT && std::equal(stream.begin(), stream.end(), buffer.begin() + static_cast<std::ptrdiff_t>(at)));
    }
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
    check_in_place(stream, expected);
    return 0;
}
