#include "match_finder.hpp"

#include <algorithm>
#include <bit>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace ring {

Match find_longest_match(std::span<const std::uint8_t> array, int current, int end,
                         int ring_position) {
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

namespace {

constexpr std::int32_t NO_POSITION = -1;  // below every window start
constexpr int LANES = 16;
constexpr int LANE_GROUPS = RING_SIZE / LANES;

// Bit i is set where bytes[i] == value.
std::uint32_t equal_lanes(const std::uint8_t* bytes, std::uint8_t value) {
#if defined(__SSE2__)
    const __m128i chunk = _mm_loadu_si128(reinterpret_cast<const __m128i*>(bytes));
    const __m128i needle = _mm_set1_epi8(static_cast<char>(value));
    return static_cast<std::uint32_t>(_mm_movemask_epi8(_mm_cmpeq_epi8(chunk, needle)));
#else
    std::uint32_t mask = 0;
    for (int lane = 0; lane < LANES; ++lane) mask |= std::uint32_t{bytes[lane] == value} << lane;
    return mask;
#endif
}

}  // namespace

MatchFinder::MatchFinder(std::span<const std::uint8_t> array)
    : array_(array), head_(std::size_t{1} << HASH_BITS, NO_POSITION) {}

std::uint32_t MatchFinder::prefix_hash(int position) const {
    const std::uint32_t prefix = array_[position] | (array_[position + 1] << 8) |
                                 (std::uint32_t{array_[position + 2]} << 16);
    return (prefix * 2654435761u) >> (32 - HASH_BITS);
}

void MatchFinder::insert_up_to(int current) {
    for (; inserted_ < current; ++inserted_) {
        const std::uint32_t hash = prefix_hash(inserted_);
        previous_[inserted_ & RING_MASK] = head_[hash];
        head_[hash] = inserted_;
    }
}

int MatchFinder::common_length(int candidate, int current, int limit) const {
    int length = 0;
    while (length < limit && array_[candidate + length] == array_[current + length]) ++length;
    return length;
}

Match MatchFinder::find(int current, int ring_position) {
    const int end = static_cast<int>(array_.size());
    const int limit = std::min(MAX_MATCH, end - current);
    if (limit < MIN_MATCH) return {};
    insert_up_to(current);

    const int window_start = current - RING_SIZE;
    int best_length = MIN_MATCH - 1;
    int best_candidate = NO_POSITION;
    int walked = 0;
    for (int candidate = head_[prefix_hash(current)]; candidate >= window_start;
         candidate = previous_[candidate & RING_MASK]) {
        if (++walked > CHAIN_BUDGET) return scan_all_distances(current, limit, ring_position);
        // Only a candidate that also matches the byte after the best so far can beat it.
        if (array_[candidate + best_length] != array_[current + best_length]) continue;
        const int length = common_length(candidate, current, limit);
        if (length > best_length) {
            best_length = length;
            best_candidate = candidate;
            if (length == limit) break;
        }
    }
    if (best_candidate == NO_POSITION) return {};
    return {best_length, (ring_position - (current - best_candidate)) & RING_MASK};
}

// The exhaustive scan, sixteen distances per compare, one match length at a
// time: each round keeps the distances whose match reaches one byte further.
// Distances are grouped nearest first, so the nearest survivor of the last
// non-empty round is the nearest of the longest matches.
Match MatchFinder::scan_all_distances(int current, int limit, int ring_position) const {
    std::array<std::uint32_t, LANE_GROUPS> survivors;
    std::array<std::uint8_t, LANE_GROUPS> live_groups;
    survivors.fill(0xFFFF);
    for (int group = 0; group < LANE_GROUPS; ++group) live_groups[group] = static_cast<std::uint8_t>(group);
    int live_count = LANE_GROUPS;

    Match best;
    for (int length = 0; length < limit; ++length) {
        const std::uint8_t wanted = array_[current + length];
        int kept = 0;
        int nearest_distance = 0;
        for (int i = 0; i < live_count; ++i) {
            const int group = live_groups[i];
            // Lane k of group g holds distance LANES * (g + 1) - k.
            const std::uint8_t* lanes = array_.data() + current + length - LANES * (group + 1);
            const std::uint32_t mask = survivors[group] & equal_lanes(lanes, wanted);
            if (mask == 0) continue;
            survivors[group] = mask;
            live_groups[kept++] = static_cast<std::uint8_t>(group);
            if (nearest_distance == 0) {
                nearest_distance = LANES * (group + 1) - (31 - std::countl_zero(mask));
            }
        }
        if (kept == 0) break;
        live_count = kept;
        best = {length + 1, (ring_position - nearest_distance) & RING_MASK};
    }
    return best.length < MIN_MATCH ? Match{} : best;
}

}  // namespace ring
