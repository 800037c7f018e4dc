// rp_pack then rp_unpack through the public API: the input comes back, or
// the stream did not fit, which only an input too large to be sure of
// fitting may cause.
#include <ringpack.h>

#include <cstddef>
#include <cstdint>
#include <algorithm>
#include <cstdlib>
#include <vector>

namespace {
constexpr std::size_t ALWAYS_FITS = 58'252;  // all literals: 2 + n + n/8 bytes
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::vector<std::uint8_t> stream(RP_CLASSIC_CAPACITY);
    std::size_t stream_size = 0;
    const int status = rp_pack(data, size, stream.data(), stream.size(), &stream_size, RP_GREEDY);
    if (status == RP_ERROR_DST_TOO_SMALL && size > ALWAYS_FITS) return 0;
    if (status != RP_OK || stream_size > rp_pack_bound(size)) std::abort();
    if (stream[0] != (size & 0xFF) || stream[1] != ((size >> 8) & 0xFF)) std::abort();

    std::vector<std::uint8_t> back(size);
    std::size_t back_size = 0;
    if (rp_unpack(stream.data(), stream_size, back.data(), back.size(), &back_size) != RP_OK) std::abort();
    if (back_size != size || !std::equal(back.begin(), back.end(), data)) std::abort();
    return 0;
}
