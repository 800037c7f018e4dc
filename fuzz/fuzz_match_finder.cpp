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

// The smallest encoder's searches, each held to the scan's longest match.
void check_longer_matches(const std::vector<std::uint8_t>& input, std::uint64_t hash_seed) {
    using namespace ring;
    const std::vector<std::uint8_t> array = history_and_input(input);
    SearchTables tables;
    MatchFinder finder(input, tables, hash_seed, MatchFinder::Searches::each);
    const int size = static_cast<int>(input.size());
    int length = 0, distance = 0;
    for (int i = 0; i < size; ++i) {
        const int current = RING_SIZE + i;
        const int limit = std::min(MAX_MATCH, size - i);
        int known = 0;
        if (length >= MIN_MATCH) {
            known = std::min(length - 1, limit);
            while (known < limit && array[current + known] == array[current + known - distance]) ++known;
        }
        if (known < limit) {
            Match exact = find_longest_match(array, current, static_cast<int>(array.size()), 0);
            if (exact.length < MIN_MATCH) exact = {};
            const Match fast = finder.find_longer_after(current, 0, known, length);
            if (exact.length > known) {
                if (fast.length != exact.length || fast.offset != exact.offset) std::abort();
                known = exact.length;
                distance = ((-exact.offset - 1) & RING_MASK) + 1;
            } else if (fast.length != 0) {
                std::abort();
            }
        }
        length = known >= MIN_MATCH ? known : 0;
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::vector<std::uint8_t> input = shaped_input(data, size);
    const std::uint64_t hash_seed = size > 0 ? data[size - 1] : 0;
    if (ring::pack_greedy(input, hash_seed) != ring::pack_greedy_exhaustively(input)) std::abort();
    check_longer_matches(input, hash_seed);
    return 0;
}
