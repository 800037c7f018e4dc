// The decoder on arbitrary bytes: no crash, no undefined behaviour, at most
// 17 output bytes per stream byte, and the same result however the stream is
// cut into pieces.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <span>

#include "expander.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::span<const std::uint8_t> stream(data, size);
    const ring::Expansion whole = ring::expand_bytes(stream);
    if (whole.bytes.size() > 17 * size) std::abort();

    // Two pieces, cut where the first byte says.
    const std::size_t cut = size == 0 ? 0 : data[0] % (size + 1);
    ring::Expander expander(static_cast<std::int64_t>(size));
    ring::Expansion pieces;
    expander.feed(stream.first(cut), pieces.bytes, pieces.trace);
    expander.feed(stream.subspan(cut), pieces.bytes, pieces.trace);
    if (pieces.bytes != whole.bytes || pieces.trace != whole.trace) std::abort();
    return 0;
}
