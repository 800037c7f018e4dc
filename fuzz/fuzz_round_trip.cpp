// The encoder followed by the decoder: the input comes back, or the encoder
// refused it for capacity, which it may only do for inputs too large to be
// sure of fitting.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <span>

#include "compressor.hpp"
#include "expander.hpp"

namespace {
constexpr std::size_t ALWAYS_FITS = 58'252;  // all literals: 2 + n + n/8 bytes
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::span<const std::uint8_t> input(data, size);
    const auto stream = ring::compress_bytes(input);
    if (!stream) {
        if (size <= ALWAYS_FITS) std::abort();
        return 0;
    }
    if (stream->size() > static_cast<std::size_t>(ring::OUTPUT_CAPACITY)) std::abort();
    if ((*stream)[0] != (size & 0xFF) || (*stream)[1] != ((size >> 8) & 0xFF)) std::abort();
    const ring::Expansion expansion = ring::expand_bytes(*stream);
    if (!std::equal(expansion.bytes.begin(), expansion.bytes.end(), input.begin(), input.end())) {
        std::abort();
    }
    return 0;
}
