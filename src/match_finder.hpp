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

// Hash chains over 3-byte prefixes, nearest first; a chain too long to walk
// cheaply hands over to a vectorised form of the exhaustive scan. Reports
// lengths below MIN_MATCH as 0, which the encoder treats alike.
// Positions must be asked for in increasing order.
class MatchFinder {
public:
    explicit MatchFinder(std::span<const std::uint8_t> array);
    Match find(int current, int ring_position);

private:
    static constexpr int HASH_BITS = 15;
    static constexpr int CHAIN_BUDGET = 48;  // candidates walked before the scan takes over

    void insert_up_to(int current);
    int common_length(int candidate, int current, int limit) const;
    Match scan_all_distances(int current, int limit, int ring_position) const;
    std::uint32_t prefix_hash(int position) const;

    std::span<const std::uint8_t> array_;
    std::vector<std::int32_t> head_;                // newest position per prefix hash
    std::array<std::int32_t, RING_SIZE> previous_{};  // next older position, by position mod RING_SIZE
    int inserted_ = 0;                              // positions below this are chained
};

}  // namespace ring
