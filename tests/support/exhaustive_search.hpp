// The definition of the greedy encoder's choices, written plainly: at each
// position, every distance 1..RING_SIZE tried, the first strictly longer
// match kept (so the nearest of equals). Far too slow for real use; the
// tests, the fuzzer and the benchmark hold the fast search to it.
#pragma once

#include <algorithm>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "format.hpp"
#include "greedy_parse.hpp"
#include "match_finder.hpp"

namespace ring {

// The array the exhaustive scan takes: RING_SIZE zero entries standing for
// the empty ring, then the input.
inline std::vector<std::uint8_t> history_and_input(std::span<const std::uint8_t> input) {
    std::vector<std::uint8_t> array(RING_SIZE, 0);
    array.insert(array.end(), input.begin(), input.end());
    return array;
}

// The longest match for the array position `current`, of those that end
// before `end`.
inline Match find_longest_match(std::span<const std::uint8_t> array, int current, int end, int ring_position) {
    Match best;
    for (int distance = 1; distance <= RING_SIZE; ++distance) {
        int length = 0;
        while (length < MAX_MATCH && current + length < end &&
               array[current + length - distance] == array[current + length]) {
            ++length;
        }
        if (length > best.length) {
            best.length = length;
            best.offset = (ring_position - distance) & RING_MASK;
        }
    }
    return best;
}

// The exhaustive scan behind the same interface as MatchFinder.
class ExhaustiveSearch {
public:
    explicit ExhaustiveSearch(std::span<const std::uint8_t> array) : array_(array) {}
    Match find(int current, int ring_position) const {
        return find_longest_match(array_, current, static_cast<int>(array_.size()), ring_position);
    }

private:
    std::span<const std::uint8_t> array_;
};

// The greedy stream, chosen by the exhaustive scan: nothing where it would
// exceed the classic capacity.
inline std::optional<std::vector<std::uint8_t>> pack_greedy_exhaustively(std::span<const std::uint8_t> input) {
    const std::vector<std::uint8_t> array = history_and_input(input);
    ExhaustiveSearch search(array);
    std::vector<std::uint8_t> stream(RP_CLASSIC_CAPACITY);
    Progress none;
    const Packed packed = greedy_parse(input, search, std::span(stream), none, false);
    if (!packed.written) return std::nullopt;
    stream.resize(static_cast<std::size_t>(packed.size));
    return stream;
}

// The smallest encoder's searches, asked at every position as it asks them
// (for a match longer than the one carried on from the position before),
// held to the scan's longest match: the first position where they differ,
// or -1 where none does.
inline int first_longer_match_difference(std::span<const std::uint8_t> input, std::uint64_t hash_seed) {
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
                if (fast.length != exact.length || fast.offset != exact.offset) return i;
                known = exact.length;
                distance = ((-exact.offset - 1) & RING_MASK) + 1;
            } else if (fast.length != 0) {
                return i;
            }
        }
        length = known >= MIN_MATCH ? known : 0;
    }
    return -1;
}

}  // namespace ring
