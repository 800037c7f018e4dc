// Longest-match search for the encoder. The definition of its choices is
// the plain exhaustive scan (tests/support/exhaustive_search.hpp), whose
// choices `MatchFinder` makes exactly, much faster.
//
// It searches a history-and-input array: RING_SIZE zero entries standing for
// the empty ring, followed by the input. A match starts at most RING_SIZE
// entries back, is at most MAX_MATCH long, never runs past the array's end,
// and of several equally long matches the nearest wins. The array is not
// made: the search reads the input where it is (see MatchFinder).
#pragma once

#include <algorithm>
#include <bit>
#include <cstdint>
#include <cstring>
#include <memory>
#include <span>
#include <vector>

#include "format.hpp"

namespace ring {

struct Match {
    int length = 0;  // 0..MAX_MATCH; below MIN_MATCH means "write a literal"
    int offset = 0;  // ring position of the match's first byte
};

// An odd multiplier for the hash of the chains numbered `chains`, drawn from
// `seed` (one step of splitmix64).
constexpr std::uint64_t hash_multiplier(std::uint64_t seed, int chains) {
    std::uint64_t x = seed + static_cast<std::uint64_t>(chains) * 0x9E3779B97F4A7C15u;
    x = (x ^ (x >> 30)) * 0xBF58476D1CE4E5B9u;
    x = (x ^ (x >> 27)) * 0x94D049BB133111EBu;
    return (x ^ (x >> 31)) | 1;
}

// The memory of the search's chains: a head table per chain and the links
// of the positions a search can reach, which a packer keeps from one input
// to the next. Each search numbers its positions on from where the last one
// ended, so whatever earlier searches left in the tables lies outside every
// window and is never followed: the heads are set only when the tables are
// new, not for every input.
class SearchTables {
public:
    static constexpr std::int32_t NONE = -1;
    // Links are kept for the window behind a search and for the positions
    // chained ahead of it, at most RING_SIZE of them (see MatchFinder).
    static constexpr int LINK_SPAN = 2 * RING_SIZE;

    // Tables for a search over `positions` array positions: `heads` tables
    // of 2^hash_bits heads, then `small_heads` of 2^small_bits, and `links`
    // tables of links, with `extra_bytes` more beside them (see extra); the
    // number of its first position.
    int prepare(int heads, int hash_bits, int small_heads, int small_bits, int links, int positions,
                std::size_t extra_bytes = 0);

    // The bytes asked for beside the tables, aligned for any number type,
    // their values left as they were: the smallest encoder's arrays. In the
    // tables' block: where each call obtains its own memory (rp_pack), one
    // block lets the C library keep it for the next call, where two of like
    // size were given back to the system each time and faulted in again
    // (glibc trims the heap top above twice the largest block freed).
    std::uint8_t* extra() { return memory_.get() + table_bytes(); }
    std::size_t extra_capacity() const { return extra_bytes_; }
    // Frees the block; the next search obtains a new one.
    void release() {
        memory_.reset();
        extra_bytes_ = 0;
    }

    std::int32_t* heads(int table) {
        return table < heads_ ? entries() + static_cast<std::size_t>(table) * stride(hash_bits_)
                              : small_heads_start() + static_cast<std::size_t>(table - heads_) * stride(small_bits_);
    }
    std::int32_t* links(int table) {
        return small_heads_start() + static_cast<std::size_t>(small_heads_) * stride(small_bits_) +
               static_cast<std::size_t>(table) * LINK_STRIDE;
    }

private:
    // Each table begins SKEW entries after a power of two: the same entry
    // of tables a power of two apart shares its cache set and the low
    // address bits that the processor compares a load with earlier stores
    // by, which made the insertions into the three chains wait on each
    // other (records 8% slower).
    static constexpr std::size_t SKEW = 64;
    static constexpr std::size_t LINK_STRIDE = LINK_SPAN + SKEW;
    static constexpr std::size_t stride(int bits) { return (std::size_t{1} << bits) + SKEW; }
    std::size_t all_heads() const {
        return static_cast<std::size_t>(heads_) * stride(hash_bits_) + static_cast<std::size_t>(small_heads_) * stride(small_bits_);
    }
    // The tables' bytes, a multiple of 16 so that the extra bytes after
    // them are aligned as the block is.
    std::size_t table_bytes() const {
        return ((all_heads() + static_cast<std::size_t>(links_) * LINK_STRIDE) * sizeof(std::int32_t) + 15) & ~std::size_t{15};
    }
    std::int32_t* entries() { return reinterpret_cast<std::int32_t*>(memory_.get()); }
    std::int32_t* small_heads_start() { return entries() + static_cast<std::size_t>(heads_) * stride(hash_bits_); }

    // Heads, then links, then the extra bytes. The links are left unset: a
    // link is read only for a position chained before, and setting them
    // cost a sixth of a 4 KiB input's time.
    std::unique_ptr<std::uint8_t[]> memory_;
    std::size_t extra_bytes_ = 0;
    int heads_ = 0;
    int hash_bits_ = 0;
    int small_heads_ = 0;
    int small_bits_ = 0;
    int links_ = 0;
    int next_position_ = 0;
};

// Positions chained by the hash of their first PREFIX bytes: each links to
// the next older position with the same hash. Links older than the window
// are never followed.
template <int PREFIX>
struct HashChains {
    // Far more heads than the window's 2048 positions keep collisions rare,
    // which pays better than a table small enough for the first-level cache;
    // but the three tables together must leave the second-level cache room
    // for the input, or every insertion misses (2^15 heads each measured 15%
    // faster than 2^16 on executable code). A short input, with few distinct
    // prefixes, gets a small table.
    HashChains(SearchTables& tables, int table, int hash_bits, std::uint64_t multiplier)
        : shift(64 - hash_bits), multiplier(multiplier), head(tables.heads(table)), previous(tables.links(table)) {}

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

    void insert(std::uint64_t prefix, int position) { insert_at(slot(prefix), position); }
    void insert_at(std::uint32_t at, int position) {
        previous[position & (SearchTables::LINK_SPAN - 1)] = head[at];
        head[at] = position;
    }
    // The newest chained position with the hash of `prefix`.
    std::int32_t newest(std::uint64_t prefix) const { return head[slot(prefix)]; }

    // The next older chained position with the same hash as `position`.
    std::int32_t link(int position) const { return previous[position & (SearchTables::LINK_SPAN - 1)]; }

    std::uint64_t shift;
    std::uint64_t multiplier;
    std::int32_t* head;      // newest position per slot
    std::int32_t* previous;  // by position mod LINK_SPAN
};

// Chains over 8-byte prefixes hold every match of 8 bytes or more. Without
// one, the 4-byte chains hold every match of 4 to 7, and the first of length
// 7 ends the walk; without those, the nearest match of exactly 3 is the first
// true one on the 3-byte chain. Chains are walked nearest first, and only a
// strictly longer match replaces the best, so ties go to the nearest. A walk
// stuck in a crowd of equally long candidates moves to a chain further along
// the input (see `walk`).
// Reports lengths below MIN_MATCH as 0, which the encoder treats alike.
// Positions are array positions (the input's first byte is RING_SIZE), and
// must be asked for in increasing order.
class MatchFinder {
public:
    // What the finder is asked for: the longest match where a parse stops
    // (any), or at every position, which find_longer_after serves (each).
    enum class Searches { any, each };

    // `hash_seed` picks the chains' hash functions: it changes how long the
    // walks are, never what they find. `input` must outlive the finder.
    // `extra_bytes`: see SearchTables::extra.
    MatchFinder(std::span<const std::uint8_t> input, SearchTables& tables, std::uint64_t hash_seed = 0,
                Searches searches = Searches::any, std::size_t extra_bytes = 0);
    Match find(int current, int ring_position);
    // The longest match if it is longer than `known` bytes (a match the
    // caller has already), the nearest of equals; else length 0. Fewer
    // candidates can beat a longer known match, so the walks are shorter.
    Match find_longer(int current, int ring_position, int known);
    // The same, where the position before `current` (if it is an input
    // position) was searched too and its longest match was `previous_length`
    // (0 for none), and `known` is at least that less one. Needs
    // Searches::each.
    Match find_longer_after(int current, int ring_position, int known, int previous_length);

private:
    static constexpr int LONG_PREFIX = 8;  // the 8-byte chains hold every match this long or longer
    static constexpr int STALL = 16;       // candidates without a longer match before a walk moves on
    // Positions are chained this many at a time, ahead of the searches: one
    // long run of insertions, apart from the walks, with an end the processor
    // predicts, and each search then finds its chains at its own position's
    // links. Measured 15-25% faster than chaining up to each search. The
    // links of the window must survive it (see SearchTables::LINK_SPAN).
    static constexpr int CHAIN_BLOCK = 1024;
    static_assert(CHAIN_BLOCK + MAX_MATCH <= SearchTables::LINK_SPAN - RING_SIZE);
    static constexpr int MIN_HASH_BITS = 10;
    static constexpr int MAX_HASH_BITS = 15;
    // Runs chained: of MIN_RUN bytes or more, their keys holding the
    // RUN_KEY_BYTES bytes after the run. Fewer bytes would let more
    // searches use the run chains, but crowd them where runs are short
    // (two symbols, the chains always kept: 1 byte, 3.7 times the
    // instructions of 8; 4 bytes, 28% more).
    static constexpr int MIN_RUN = 2;
    static constexpr int RUN_KEY_BYTES = 8;
    static constexpr int MAX_RUN = MAX_MATCH - RUN_KEY_BYTES;
    static constexpr int RUN_HASH_BITS = 12;
    static int hash_bits_for(std::size_t input_size);
    static int run_hash_bits_for(std::size_t input_size);

    // find() is search<false>: the greedy parse's hot path, with the checks
    // for a known match compiled away. `past_runs`: see past_runs_of.
    template <bool KNOWN, bool COUNTED = false>
    Match search(int current, int ring_position, int known, bool past_runs = false);
    Match search_counted(int current, int ring_position, int known);
    std::int32_t past_runs_of(std::int32_t entry, int current) const;
    void link_past_run(std::int32_t older, int position, std::uint8_t value);
    bool after_run_of(int position, std::uint8_t value) const;
    void view_from(int current);
    // A walk reads the links of positions up to current + MAX_MATCH (see
    // `walk`), so those must be chained; chaining then runs a block
    // further. Only positions with a 3-byte prefix are chained, as searches
    // start only there. Here, for the searches to inline the test.
    void chain_ahead_of(int current) {
        if (inserted_ <= current + MAX_MATCH) insert_up_to(std::min(current + MAX_MATCH + CHAIN_BLOCK, end_ - (MIN_MATCH - 1)));
    }
    void insert_up_to(int target);
    template <bool AFTER_RUNS>
    void insert_range(const std::uint8_t* bytes, int bytes_start, int target);
    template <int PREFIX, bool KNOWN, bool COUNTED>
    int walk(const HashChains<PREFIX>& chains, std::int32_t newest, int current, const std::uint8_t* here,
             int window_start, int limit, int longest_possible, int known, int& best_candidate);
    void count_crowd(int compared);
    static int common_length(const std::uint8_t* a, const std::uint8_t* b, int limit);
    int run_length(int position, int most) const;
    std::uint64_t run_key(std::uint8_t value, int run, int after) const;
    void chain_runs_before(int current);
    void chain_run(int start, int end, int last);
    int next_pair(int index, int last) const;
    Match search_runs(const HashChains<8>& chains, int current, int ring_position, int known, int run, int limit);

    // Positions are numbered from `origin_` (the first history entry), as
    // the tables want them. The input's first byte is position input_start_.
    std::span<const std::uint8_t> input_;
    int origin_;
    int input_start_;
    int end_;  // past the input's last byte
    // The first window's searches reach back into the zero history: they
    // read `front_`, a copy of the history's end and the input's start, as
    // position front_start_ on; all later ones, whose windows and the byte
    // before them lie inside the input, read the input itself. The searches
    // read through `view_`, whose first byte is position view_start_.
    static constexpr int FRONT_HISTORY = 2 * MAX_MATCH;        // history entries a search can read
    static constexpr int FRONT_INPUT = RING_SIZE + MAX_MATCH;  // input bytes the first window's searches read
    std::uint8_t front_[FRONT_HISTORY + FRONT_INPUT];
    int front_start_;
    const std::uint8_t* view_;
    int view_start_;
    int switch_at_;  // the first position whose searches read the input itself

    HashChains<8> chains8_;
    HashChains<4> chains4_;
    HashChains<3> chains3_;
    // For Searches::each, by position mod LINK_SPAN like the links, for
    // each position after a run of two or more of one value: the next older
    // position on its 8-byte chain that does not follow such a run of that
    // value (see link_past_run). Null for Searches::any.
    std::int32_t* after_runs8_;
    // Positions below this are chained. The zero history is chained from
    // its last MAX_MATCH + 1 positions only: every position before those
    // holds MAX_MATCH zeros, as the first of them does, which is nearer, so
    // no search can choose one; leaving them out saves a short input most
    // of its chaining.
    int inserted_;

    // For Searches::each: positions inside runs of one byte value, chained
    // by the byte, the length of the run from there and the bytes after it
    // (see find_longer_after): those where a run starts, and all of them.
    // Positions below runs_chained_ are chained. Unused, and without tables
    // of their own, for Searches::any.
    HashChains<8> run_starts_;
    HashChains<8> run_rests_;
    int runs_chained_;
    // Whether the run chains and the links past runs are kept (from
    // position links_past_runs_from_ on for the links), and what decides it
    // (see count_crowd): candidates compared by the walks of Searches::each,
    // and their recent average at positions the run chains would serve.
    bool runs_on_ = false;
    int links_past_runs_from_ = 0;
    int compared_ = 0;
    int crowd_ = 0;
    // One search the run chains would serve in SAMPLE is counted: counting
    // all of them cost inputs that never take the run chains.
    static constexpr int SAMPLE = 8;
    int served_since_counted_ = 0;
};

}  // namespace ring
