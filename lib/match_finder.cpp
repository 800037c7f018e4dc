#include "match_finder.hpp"

#include <algorithm>
#include <bit>
#include <cstring>

#include "checks.hpp"

namespace ring {

// Each byte written once: the input is not zeroed first.
std::vector<std::uint8_t> history_and_input(std::span<const std::uint8_t> input) {
    std::vector<std::uint8_t> array;
    array.reserve(RING_SIZE + input.size());
    array.assign(RING_SIZE, 0);
    array.insert(array.end(), input.begin(), input.end());
    return array;
}

// About four heads per input position, within bounds.
int MatchFinder::hash_bits_for(std::size_t array_size) {
    const std::size_t input_size = array_size > RING_SIZE ? array_size - RING_SIZE : 0;
    return std::clamp(static_cast<int>(std::bit_width(input_size)) + 1, MIN_HASH_BITS, MAX_HASH_BITS);
}

MatchFinder::MatchFinder(std::span<const std::uint8_t> array, std::uint64_t hash_seed)
    : array_(array),
      chains8_(hash_bits_for(array.size()), hash_multiplier(hash_seed, 8)),
      chains4_(hash_bits_for(array.size()), hash_multiplier(hash_seed, 4)),
      chains3_(hash_bits_for(array.size()), hash_multiplier(hash_seed, 3)) {}

// A walk reads the links of positions up to current + MAX_MATCH (see
// `walk`), so those must be chained; chaining then runs a block further. Only
// positions with a 3-byte prefix are chained, as searches start only there.
void MatchFinder::chain_ahead_of(int current) {
    if (inserted_ > current + MAX_MATCH) return;
    const int chainable_end = static_cast<int>(array_.size()) - (MIN_MATCH - 1);
    insert_up_to(std::min(current + MAX_MATCH + CHAIN_BLOCK, chainable_end));
}

// All three prefixes come from one 8-byte load. The last few positions lack
// the longer prefixes, which no search can then use.
// The position lives in a local: as a member, every store into a chain might
// alias it, and reloading it each time cost about 8% of the insertion time.
void MatchFinder::insert_up_to(int target) {
    const std::uint8_t* array = array_.data();
    const int end = static_cast<int>(array_.size());
    int position = inserted_;
    for (const int whole = std::min(target, end - 8); position < whole; ++position) {
        std::uint64_t bytes;
        std::memcpy(&bytes, array + position, sizeof bytes);
        if constexpr (std::endian::native == std::endian::big) bytes = HashChains<8>::prefix_of(array + position);
        chains3_.insert(bytes & 0xFFFFFF, position);
        chains4_.insert(bytes & 0xFFFFFFFF, position);
        chains8_.insert(bytes, position);
    }
    for (; position < target; ++position) {
        const std::uint8_t* bytes = array + position;
        chains3_.insert(HashChains<3>::prefix_of(bytes), position);
        if (position + 4 <= end) chains4_.insert(HashChains<4>::prefix_of(bytes), position);
        if (position + 8 <= end) chains8_.insert(HashChains<8>::prefix_of(bytes), position);
    }
    inserted_ = position;
}

// Eight bytes at a time while they fit below the limit, then byte by byte.
int MatchFinder::common_length(int candidate, int current, int limit) const {
    const std::uint8_t* a = array_.data() + candidate;
    const std::uint8_t* b = array_.data() + current;
    int length = 0;
    for (; length + 8 <= limit; length += 8) {
        std::uint64_t x, y;
        std::memcpy(&x, a + length, 8);
        std::memcpy(&y, b + length, 8);
        if (x != y) {
            if constexpr (std::endian::native == std::endian::little) {
                return length + std::countr_zero(x ^ y) / 8;
            }
            break;
        }
    }
    while (length < limit && a[length] == b[length]) ++length;
    return length;
}

// The longest match on the chain from `newest` that is longer than both
// `known` and PREFIX - 1 bytes, nearest first, ending early once
// `longest_possible` is reached; 0 when there is none. A chain holds each
// position of the window at most once.
//
// In a crowd of candidates that all reach the best length and all miss the
// byte after it, visiting each in turn costs more than the exhaustive scan
// saves. So after STALL candidates without a longer match the walk moves to
// the chain of the PREFIX bytes that end at that byte, each entry read as the
// candidate `shift` bytes before it: every farther candidate that can still
// win is on it, and the crowd, which missed that byte, mostly is not.
template <int PREFIX, bool KNOWN>
int MatchFinder::walk(const HashChains<PREFIX>& chains, std::int32_t newest, int current, int limit,
                      int longest_possible, int known, int& best_candidate) const {
    const std::uint8_t* array = array_.data();
    const int window_start = current - RING_SIZE;
    const int start_length = KNOWN ? std::max(PREFIX - 1, known) : PREFIX - 1;
    int best_length = start_length;
    int shift = 0;    // the chain walked holds each candidate `shift` bytes on
    int stalled = 0;  // candidates since the best last grew
    for (int entry = newest; entry - shift >= window_start;) {
        const int candidate = entry - shift;
        // Only a candidate that also matches the byte after the best so far can beat it.
        if (array[candidate + best_length] == array[current + best_length]) {
            const int length = common_length(candidate, current, limit);
            if (length > best_length) {
                best_length = length;
                best_candidate = candidate;
                stalled = 0;
                if (length >= longest_possible) break;
            }
        }
        entry = chains.link(entry);
        // The new chain starts at the link of position current + new_shift,
        // which is chained: it is within MAX_MATCH of `current`, and its
        // PREFIX bytes end at the byte after the best, inside the limit.
        const int new_shift = best_length - (PREFIX - 1);
        if (++stalled >= STALL && new_shift != shift) {
            shift = new_shift;
            entry = chains.link(current + shift);
            while (entry - shift >= candidate) entry = chains.link(entry);
            stalled = 0;
        }
    }
    return best_length > start_length ? best_length : 0;
}

template <bool KNOWN>
Match MatchFinder::search(int current, int ring_position, int known) {
    const int end = static_cast<int>(array_.size());
    const int limit = std::min(MAX_MATCH, end - current);
    if (limit < MIN_MATCH || (KNOWN && known >= limit)) return {};
    chain_ahead_of(current);
    // Positions come in increasing order: the links of the window behind
    // `current` have not been written over by chaining further ahead.
    RING_EXPECT(current >= RING_SIZE && inserted_ - current <= HashChains<3>::LINK_SPAN - RING_SIZE);

    // Longest prefixes first: a match found there cannot be beaten below.
    // A chain's candidates for this position start at the position's link.
    const std::int32_t newest8 = limit >= LONG_PREFIX ? chains8_.link(current) : HashChains<8>::NONE;
    const std::int32_t newest4 = limit >= 4 ? chains4_.link(current) : HashChains<4>::NONE;
    const std::int32_t newest3 = chains3_.link(current);

    int candidate = 0;
    int length = walk<8, KNOWN>(chains8_, newest8, current, limit, limit, known, candidate);
    if (length == 0 && (!KNOWN || known < LONG_PREFIX - 1)) {
        length = walk<4, KNOWN>(chains4_, newest4, current, limit, std::min(limit, LONG_PREFIX - 1), known, candidate);
    }
    if (length == 0 && (!KNOWN || known < MIN_MATCH)) {
        length = walk<3, KNOWN>(chains3_, newest3, current, MIN_MATCH, MIN_MATCH, known, candidate);
    }
    if (length == 0) return {};
    return {length, (ring_position - (current - candidate)) & RING_MASK};
}

Match MatchFinder::find(int current, int ring_position) { return search<false>(current, ring_position, 0); }

Match MatchFinder::find_longer(int current, int ring_position, int known) {
    return search<true>(current, ring_position, known);
}

}  // namespace ring
