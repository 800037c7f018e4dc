// Longest-match search for the encoder. The definition of its choices is
// the plain exhaustive scan (tests/support/exhaustive_search.hpp), whose
// choices `MatchFinder` makes exactly, much faster.
//
// It searches a history-and-input array: RING_SIZE zero entries standing for
// the empty ring, followed by the input. A match starts at most RING_SIZE
// entries back, is at most MAX_MATCH long, never runs past the array's end,
// and of several equally long matches the nearest wins.
#pragma once

#include <array>
#include <bit>
#include <cstring>
#include <cstdint>
#include <span>
#include <vector>

#include "format.hpp"

namespace ring {

struct Match {
    int length = 0;  // 0..MAX_MATCH; below MIN_MATCH means "write a literal"
    int offset = 0;  // ring position of the match's first byte
};

// The array both searches take: RING_SIZE zero entries, then the input.
std::vector<std::uint8_t> history_and_input(std::span<const std::uint8_t> input);

// An odd multiplier for the hash of the chains numbered `chains`, drawn from
// `seed` (one step of splitmix64).
constexpr std::uint64_t hash_multiplier(std::uint64_t seed, int chains) {
    std::uint64_t x = seed + static_cast<std::uint64_t>(chains) * 0x9E3779B97F4A7C15u;
    x = (x ^ (x >> 30)) * 0xBF58476D1CE4E5B9u;
    x = (x ^ (x >> 27)) * 0x94D049BB133111EBu;
    return (x ^ (x >> 31)) | 1;
}

// Positions chained by the hash of their first PREFIX bytes: each links to
// the next older position with the same hash. Links older than the window
// are never followed.
template <int PREFIX>
struct HashChains {
    static constexpr std::int32_t NONE = -1;

    // Far more heads than the window's 2048 positions keep collisions rare,
    // which pays better than a table small enough for the first-level cache;
    // but the three tables together must leave the second-level cache room
    // for the input, or every insertion misses (2^15 heads each measured 15%
    // faster than 2^16 on executable code). A short input, with few distinct
    // prefixes, gets a small table.
    HashChains(int hash_bits, std::uint64_t multiplier)
        : shift(64 - hash_bits), multiplier(multiplier), head(std::size_t{1} << hash_bits, NONE) {}

    // The slot of a prefix given as its PREFIX bytes, little-endian:
    // multiply-shift, whose collisions depend on the multiplier.
    std::uint32_t slot(std::uint64_t prefix) const {
        return static_cast<std::uint32_t>((prefix * multiplier) >> shift);
    }

    static std::uint64_t prefix_of(const std::uint8_t* bytes) {
        if constexpr (PREFIX == 4 && std::endian::native == std::endian::little) {
            std::uint32_t prefix;
            std::memcpy(&prefix, bytes, sizeof prefix);
            return prefix;
        } else if constexpr (PREFIX == 8 && std::endian::native == std::endian::little) {
            std::uint64_t prefix;
            std::memcpy(&prefix, bytes, sizeof prefix);
            return prefix;
        } else {
            std::uint64_t prefix = 0;
            for (int i = 0; i < PREFIX; ++i) prefix |= std::uint64_t{bytes[i]} << (8 * i);
            return prefix;
        }
    }

    // Links are kept for the window behind a search and for the positions
    // chained ahead of it, at most RING_SIZE of them (see MatchFinder).
    static constexpr int LINK_SPAN = 2 * RING_SIZE;

    void insert(std::uint64_t prefix, int position) {
        const std::uint32_t at = slot(prefix);
        previous[position & (LINK_SPAN - 1)] = head[at];
        head[at] = position;
    }

    // The next older chained position with the same hash as `position`.
    std::int32_t link(int position) const { return previous[position & (LINK_SPAN - 1)]; }

    std::uint64_t shift;
    std::uint64_t multiplier;
    std::vector<std::int32_t> head;  // newest position per slot
    // By position mod LINK_SPAN. Left unset: a link is read only for a
    // position chained before, and setting 48 KB per call was a sixth of a
    // 4 KiB input's time.
    std::array<std::int32_t, LINK_SPAN> previous;
};

// Chains over 8-byte prefixes hold every match of 8 bytes or more. Without
// one, the 4-byte chains hold every match of 4 to 7, and the first of length
// 7 ends the walk; without those, the nearest match of exactly 3 is the first
// true one on the 3-byte chain. Chains are walked nearest first, and only a
// strictly longer match replaces the best, so ties go to the nearest. A walk
// stuck in a crowd of equally long candidates moves to a chain further along
// the input (see `walk`).
// Reports lengths below MIN_MATCH as 0, which the encoder treats alike.
// Positions must be asked for in increasing order.
class MatchFinder {
public:
    // `hash_seed` picks the chains' hash functions: it changes how long the
    // walks are, never what they find.
    explicit MatchFinder(std::span<const std::uint8_t> array, std::uint64_t hash_seed = 0);
    Match find(int current, int ring_position);
    // The longest match if it is longer than `known` bytes (a match the
    // caller has already), the nearest of equals; else length 0. Fewer
    // candidates can beat a longer known match, so the walks are shorter.
    Match find_longer(int current, int ring_position, int known);

private:
    static constexpr int LONG_PREFIX = 8;  // the 8-byte chains hold every match this long or longer
    static constexpr int STALL = 16;       // candidates without a longer match before a walk moves on
    // Positions are chained this many at a time, ahead of the searches: one
    // long run of insertions, apart from the walks, with an end the processor
    // predicts, and each search then finds its chains at its own position's
    // links. Measured 15-25% faster than chaining up to each search. The
    // links of the window must survive it (see HashChains::LINK_SPAN).
    static constexpr int CHAIN_BLOCK = 1024;
    static_assert(CHAIN_BLOCK + MAX_MATCH <= HashChains<3>::LINK_SPAN - RING_SIZE);
    static constexpr int MIN_HASH_BITS = 10;
    static constexpr int MAX_HASH_BITS = 15;
    static int hash_bits_for(std::size_t array_size);

    // find() is search<false>: the greedy parse's hot path, with the checks
    // for a known match compiled away.
    template <bool KNOWN>
    Match search(int current, int ring_position, int known);
    void chain_ahead_of(int current);
    void insert_up_to(int target);
    template <int PREFIX, bool KNOWN>
    int walk(const HashChains<PREFIX>& chains, std::int32_t newest, int current, int limit,
             int longest_possible, int known, int& best_candidate) const;
    int common_length(int candidate, int current, int limit) const;

    std::span<const std::uint8_t> array_;
    HashChains<8> chains8_;
    HashChains<4> chains4_;
    HashChains<3> chains3_;
    // Positions below this are chained. The zero history is chained from
    // its last MAX_MATCH + 1 positions only: every position before those
    // holds MAX_MATCH zeros, as the first of them does, which is nearer, so
    // no search can choose one; leaving them out saves a short input most
    // of its chaining.
    int inserted_ = RING_SIZE - MAX_MATCH - 1;
};

}  // namespace ring
