// The fast search against the exhaustive scan on small inputs: identical
// streams, and, asked at every position as the smallest encoder asks (a
// match longer than the one carried on), identical matches. An odd first byte puts a run of zeros (as many as the second byte
// says) before the rest, so that matches reach from the data into the zero
// history as well as into it. The last byte also picks the hash seed, so
// that collisions fall differently from run to run yet every failure
// reproduces.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "exhaustive_search.hpp"
#include "greedy_encoder.hpp"
#include "match_finder.hpp"

namespace {

std::vector<std::uint8_t> shaped_input(const std::uint8_t* data, std::size_t size) {
    if (size < 2 || data[0] % 2 == 0) return {data, data + size};
    std::vector<std::uint8_t> input(data[1], 0);
    input.insert(input.end(), data + 2, data + size);
    return input;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::vector<std::uint8_t> input = shaped_input(data, size);
    const std::uint64_t hash_seed = size > 0 ? data[size - 1] : 0;
    if (ring::pack_greedy(input, hash_seed) != ring::pack_greedy_exhaustively(input)) std::abort();
    if (ring::first_longer_match_difference(input, hash_seed) >= 0) std::abort();
    return 0;
}
