// rp_pack with RP_SMALLEST through the public API, on any input: the stream
// decodes back to it and is never larger than the greedy one; and the
// smallest encoder's stream is the same whatever the hash seed.
#include <ringpack.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <span>
#include <vector>

#include "smallest_encoder.hpp"

namespace {

std::vector<std::uint8_t> pack(const std::uint8_t* data, std::size_t size, rp_mode mode) {
    std::vector<std::uint8_t> stream(rp_pack_bound(size));
    std::size_t stream_size = 0;
    if (rp_pack(data, size, stream.data(), stream.size(), &stream_size, mode) != RP_OK) std::abort();
    stream.resize(stream_size);
    return stream;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::vector<std::uint8_t> smallest = pack(data, size, RP_SMALLEST);
    if (smallest.size() > pack(data, size, RP_GREEDY).size()) std::abort();
    std::vector<std::uint8_t> back(size);
    std::size_t back_size = 0;
    if (rp_unpack(smallest.data(), smallest.size(), back.data(), back.size(), &back_size) != RP_OK) std::abort();
    if (back_size != size || !std::equal(back.begin(), back.end(), data)) std::abort();

    const std::span<const std::uint8_t> input(data, size);
    const std::uint64_t seed = size > 0 ? data[0] : 0;
    if (ring::pack_smallest(input, seed, smallest.size()) != smallest) std::abort();
    return 0;
}
