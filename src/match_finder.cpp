#include "match_finder.hpp"

#include <algorithm>
#include <utility>
#include <bit>
#include <cstring>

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

// Bit i is set where bytes[i] == value, for 64 bytes.
std::uint64_t equal_bytes_64(const std::uint8_t* bytes, std::uint8_t value) {
#if defined(__SSE2__)
    const __m128i needle = _mm_set1_epi8(static_cast<char>(value));
    std::uint64_t mask = 0;
    for (int part = 0; part < 4; ++part) {
        const __m128i chunk = _mm_loadu_si128(reinterpret_cast<const __m128i*>(bytes + 16 * part));
        const auto bits = static_cast<std::uint32_t>(_mm_movemask_epi8(_mm_cmpeq_epi8(chunk, needle)));
        mask |= std::uint64_t{bits} << (16 * part);
    }
    return mask;
#else
    std::uint64_t mask = 0;
    for (int i = 0; i < 64; ++i) mask |= std::uint64_t{bytes[i] == value} << i;
    return mask;
#endif
}

}  // namespace

MatchFinder::MatchFinder(std::span<const std::uint8_t> array) : array_(array) {}

// All three prefixes come from one 8-byte load. Searches start only where
// at least 3 bytes remain, so every position below a search has a 3-byte
// prefix; the last few lack the longer ones, which no search can then use.
void MatchFinder::insert_up_to(int current) {
    const std::uint8_t* array = array_.data();
    const int end = static_cast<int>(array_.size());
    for (const int whole = std::min(current, end - 8); inserted_ < whole; ++inserted_) {
        std::uint64_t bytes;
        std::memcpy(&bytes, array + inserted_, sizeof bytes);
        if constexpr (std::endian::native == std::endian::big) bytes = HashChains<8>::prefix_of(array + inserted_);
        chains3_.insert(bytes & 0xFFFFFF, inserted_);
        chains4_.insert(bytes & 0xFFFFFFFF, inserted_);
        chains8_.insert(bytes, inserted_);
    }
    for (; inserted_ < current; ++inserted_) {
        const std::uint8_t* bytes = array + inserted_;
        chains3_.insert(HashChains<3>::prefix_of(bytes), inserted_);
        if (inserted_ + 4 <= end) chains4_.insert(HashChains<4>::prefix_of(bytes), inserted_);
        if (inserted_ + 8 <= end) chains8_.insert(HashChains<8>::prefix_of(bytes), inserted_);
    }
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

// The longest match of at least PREFIX bytes on the chain, nearest first;
// 0 when there is none, WALK_ABANDONED when the chain is too long.
template <int PREFIX>
int MatchFinder::walk(const HashChains<PREFIX>& chains, int current, int limit,
                      int longest_possible, int& best_candidate) const {
    const std::uint8_t* array = array_.data();
    const int window_start = current - RING_SIZE;
    int best_length = PREFIX - 1;
    int walked = 0;
    for (int candidate = chains.newest(array + current);
         candidate >= window_start; candidate = chains.previous[candidate & RING_MASK]) {
        if (++walked > CHAIN_BUDGET) return WALK_ABANDONED;
        // Only a candidate that also matches the byte after the best so far can beat it.
        if (array[candidate + best_length] != array[current + best_length]) continue;
        const int length = common_length(candidate, current, limit);
        if (length > best_length) {
            best_length = length;
            best_candidate = candidate;
            if (length >= longest_possible) break;
        }
    }
    return best_length >= PREFIX ? best_length : 0;
}

Match MatchFinder::find(int current, int ring_position) {
    const int end = static_cast<int>(array_.size());
    const int limit = std::min(MAX_MATCH, end - current);
    if (limit < MIN_MATCH) return {};
    insert_up_to(current);

    int candidate = 0;
    int length = 0;
    if (limit >= 8) length = walk(chains8_, current, limit, limit, candidate);
    if (length == 0 && limit >= 4) length = walk(chains4_, current, limit, std::min(limit, 7), candidate);
    if (length == 0) length = walk(chains3_, current, MIN_MATCH, MIN_MATCH, candidate);
    if (length == WALK_ABANDONED) return scan_all_distances(current, limit, ring_position);
    if (length == 0) return {};
    return {length, (ring_position - (current - candidate)) & RING_MASK};
}

// The exhaustive scan, 64 distances per word, one match length at a time:
// each round keeps the distances whose match reaches one byte further. Bit i
// of the window stands for distance RING_SIZE - i, so the highest surviving
// bit of the last non-empty round is the nearest of the longest matches.
// While many words live, rounds sweep all of them without branches; once few
// do, only those.
Match MatchFinder::scan_all_distances(int current, int limit, int ring_position) const {
    std::array<Survivors, 2> buffers;
    Survivors* survivors = &buffers[0];
    Survivors* next = &buffers[1];
    survivors->fill(~std::uint64_t{0});
    const std::uint8_t* window = array_.data() + current - RING_SIZE;

    int length = 0;
    int live = SURVIVOR_WORDS;
    for (; length < limit && live > SPARSE_WORDS; ++length) {
        live = 0;
        for (int word = 0; word < SURVIVOR_WORDS; ++word) {
            (*next)[word] = (*survivors)[word] &
                            equal_bytes_64(window + length + 64 * word, window[RING_SIZE + length]);
            live += (*next)[word] != 0;
        }
        if (live == 0) return nearest_survivor(*survivors, length, ring_position);
        std::swap(survivors, next);
    }

    std::array<std::uint8_t, SURVIVOR_WORDS> live_words;
    live = 0;
    for (int word = 0; word < SURVIVOR_WORDS; ++word) {
        if ((*survivors)[word] != 0) live_words[live++] = static_cast<std::uint8_t>(word);
    }
    for (; length < limit; ++length) {
        bool any = false;
        for (int i = 0; i < live; ++i) {
            const int word = live_words[i];
            (*next)[word] = (*survivors)[word] &
                            equal_bytes_64(window + length + 64 * word, window[RING_SIZE + length]);
            any |= (*next)[word] != 0;
        }
        if (!any) break;
        int still = 0;
        for (int i = 0; i < live; ++i) {
            const int word = live_words[i];
            (*survivors)[word] = (*next)[word];
            if ((*next)[word] != 0) live_words[still++] = static_cast<std::uint8_t>(word);
        }
        live = still;
    }
    return nearest_survivor(*survivors, length, ring_position);
}

Match MatchFinder::nearest_survivor(const Survivors& survivors, int length, int ring_position) {
    if (length < MIN_MATCH) return {};
    for (int word = SURVIVOR_WORDS - 1; word >= 0; --word) {
        if (survivors[word] != 0) {
            const int bit = 64 * word + 63 - std::countl_zero(survivors[word]);
            return {length, (ring_position - (RING_SIZE - bit)) & RING_MASK};
        }
    }
    return {};
}

}  // namespace ring
