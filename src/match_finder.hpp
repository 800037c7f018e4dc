// Longest-match search for the encoder. `find_longest_match` is the plain
// exhaustive scan and the definition of the encoder's choices; `MatchFinder`
// makes exactly the same choices much faster and is what ringpack runs.
//
// Both search a history-and-input array: RING_SIZE zero entries standing for
// the empty ring, followed by the input. A match starts at most RING_SIZE
// entries back, is at most MAX_MATCH long, never runs past the array's end,
// and of several equally long matches the nearest wins.
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <vector>

#include "format.hpp"

namespace ring {

struct Match {
    int length = 0;  // 0..MAX_MATCH; below MIN_MATCH means "write a literal"
    int offset = 0;  // ring position of the match's first byte
};

// Tries every distance 1..RING_SIZE and keeps the first strictly longer match.
Match find_longest_match(std::span<const std::uint8_t> array, int current, int end,
                         int ring_position);

// Positions of the window chained by the hash of their first PREFIX bytes,
// newest first. Entries older than the window are never followed.
template <int PREFIX>
struct HashChains {
    static constexpr int HASH_BITS = 14;  // 4096 heads for 2048 positions: few collisions, fits L1
    static constexpr std::int32_t NONE = -1;

    std::array<std::int32_t, std::size_t{1} << HASH_BITS> head;
    std::array<std::int32_t, RING_SIZE> previous;  // next older position, by position mod RING_SIZE

    HashChains() { head.fill(NONE); }
    static std::uint32_t hash(const std::uint8_t* bytes);
    void insert(const std::uint8_t* array, int position) {
        const std::uint32_t slot = hash(array + position);
        previous[position & RING_MASK] = head[slot];
        head[slot] = position;
    }
};

// Chains over 4-byte prefixes find every match of 4 bytes or more; when there
// is none, the nearest match of exactly 3 is the first true one on the
// 3-byte chain. A chain too long to walk cheaply hands over to a vectorised
// form of the exhaustive scan. Reports lengths below MIN_MATCH as 0, which
// the encoder treats alike. Positions must be asked for in increasing order.
class MatchFinder {
public:
    explicit MatchFinder(std::span<const std::uint8_t> array);
    Match find(int current, int ring_position);

private:
    static constexpr int CHAIN_BUDGET = 48;  // candidates walked before the scan takes over
    static constexpr int SURVIVOR_WORDS = RING_SIZE / 64;  // one bit per distance
    static constexpr int SPARSE_WORDS = 4;  // at or below this many live words, visit only those
    using Survivors = std::array<std::uint64_t, SURVIVOR_WORDS>;
    static constexpr int WALK_ABANDONED = -1;

    void insert_up_to(int current);
    template <int PREFIX>
    int walk(const HashChains<PREFIX>& chains, int current, int limit, bool first_is_best,
             int& best_candidate) const;
    int common_length(int candidate, int current, int limit) const;
    Match scan_all_distances(int current, int limit, int ring_position) const;
    static Match nearest_survivor(const Survivors& survivors, int length, int ring_position);

    std::span<const std::uint8_t> array_;
    HashChains<4> chains4_;
    HashChains<3> chains3_;
    int inserted_ = 0;  // positions below this are chained
};

}  // namespace ring
