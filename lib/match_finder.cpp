#include "match_finder.hpp"

#include <algorithm>
#include <bit>
#include <climits>
#include <cstring>

#include "checks.hpp"

namespace ring {

int SearchTables::prepare(int heads, int hash_bits, int small_heads, int small_bits, int links, int positions,
                          std::size_t extra_bytes) {
    // Room for a search's chaining ahead of its last position, and for
    // `entry - shift` below its first.
    constexpr int MARGIN = 2 * RING_SIZE;
    const bool fits = memory_ != nullptr && heads <= heads_ && hash_bits <= hash_bits_ && small_heads <= small_heads_ &&
                      small_bits <= small_bits_ && links <= links_ && extra_bytes <= extra_bytes_;
    if (!fits) {
        release();  // the old block goes before the new one comes
        heads_ = std::max(heads, heads_);
        hash_bits_ = std::max(hash_bits, hash_bits_);
        small_heads_ = std::max(small_heads, small_heads_);
        small_bits_ = std::max(small_bits, small_bits_);
        links_ = std::max(links, links_);
        // Bytes of an array of them: the tables' and the extra bytes'
        // numbers exist in it as they are written.
        memory_.reset(new std::uint8_t[table_bytes() + extra_bytes]);
        extra_bytes_ = extra_bytes;
    }
    if (!fits || next_position_ > INT_MAX - MARGIN - positions) {
        std::fill_n(entries(), all_heads(), NONE);
        next_position_ = MARGIN;
    }
    const int first = next_position_;
    next_position_ += positions;
    return first;
}

// One or two heads per input position, within bounds: more collide less
// but cost a one-call pack more to set and to fault in than they save.
int MatchFinder::hash_bits_for(std::size_t input_size) {
    return std::clamp(static_cast<int>(std::bit_width(input_size)), MIN_HASH_BITS, MAX_HASH_BITS);
}

// The run chains hold only positions in runs, and use the start of their
// tables: a small one stays in the cache (tiles 11% faster than with the
// other chains' size).
int MatchFinder::run_hash_bits_for(std::size_t input_size) {
    return std::min(hash_bits_for(input_size), RUN_HASH_BITS);
}

namespace {
// The tables of the 8-, 4- and 3-byte chains, then for Searches::each the
// run chains' and the links past positions after a run (see after_runs8_).
enum Table : int { CHAINS8, CHAINS4, CHAINS3, RUN_STARTS, RUN_RESTS, AFTER_RUNS8 = RUN_RESTS + 1 };
constexpr bool each(MatchFinder::Searches searches) { return searches == MatchFinder::Searches::each; }
constexpr int RUN_TABLES = RUN_RESTS - CHAINS3;
constexpr int links_for(MatchFinder::Searches searches) { return each(searches) ? AFTER_RUNS8 + 1 : CHAINS3 + 1; }
}  // namespace

MatchFinder::MatchFinder(std::span<const std::uint8_t> input, SearchTables& tables, std::uint64_t hash_seed,
                         Searches searches, std::size_t extra_bytes)
    : input_(input),
      origin_(tables.prepare(CHAINS3 + 1, hash_bits_for(input.size()), each(searches) ? RUN_TABLES : 0,
                             run_hash_bits_for(input.size()), links_for(searches), RING_SIZE + static_cast<int>(input.size()),
                             extra_bytes)),
      input_start_(origin_ + RING_SIZE),
      end_(input_start_ + static_cast<int>(input.size())),
      front_start_(input_start_ - FRONT_HISTORY),
      view_(front_),
      view_start_(front_start_),
      switch_at_(input_start_ + RING_SIZE + 1),
      chains8_(tables, CHAINS8, hash_bits_for(input.size()), hash_multiplier(hash_seed, 8)),
      chains4_(tables, CHAINS4, hash_bits_for(input.size()), hash_multiplier(hash_seed, 4)),
      chains3_(tables, CHAINS3, hash_bits_for(input.size()), hash_multiplier(hash_seed, 3)),
      after_runs8_(each(searches) ? tables.links(AFTER_RUNS8) : nullptr),
      inserted_(input_start_ - MAX_MATCH - 1),
      run_starts_(tables, each(searches) ? RUN_STARTS : CHAINS8, run_hash_bits_for(input.size()), hash_multiplier(hash_seed, 1)),
      run_rests_(tables, each(searches) ? RUN_RESTS : CHAINS8, run_hash_bits_for(input.size()), hash_multiplier(hash_seed, 2)),
      runs_chained_(input_start_ - MAX_RUN) {
    std::memset(front_, 0, FRONT_HISTORY);
    if (!input.empty()) std::memcpy(front_ + FRONT_HISTORY, input.data(), std::min<std::size_t>(input.size(), FRONT_INPUT));
}

// The zero history's positions and the input's first two (the bytes before
// them reach into the history) from the front, the rest from the input.
void MatchFinder::insert_up_to(int target) {
    const int from_front = input_start_ + 2;
    const bool runs = runs_on_;
    if (inserted_ < from_front) {
        const int front_target = std::min(target, from_front);
        runs ? insert_range<true>(front_, front_start_, front_target) : insert_range<false>(front_, front_start_, front_target);
    }
    if (inserted_ < target) {
        runs ? insert_range<true>(input_.data(), input_start_, target) : insert_range<false>(input_.data(), input_start_, target);
    }
}

// All three prefixes come from one 8-byte load. The last few positions lack
// the longer prefixes, which no search can then use.
// The position lives in a local: as a member, every store into a chain might
// alias it, and reloading it each time cost about 8% of the insertion time.
// The three chains' slots are computed here with one shift, which they
// share: as three members, they took registers the loop needs. `bytes`
// holds position bytes_start on, and the two bytes before each position.
template <bool AFTER_RUNS>
void MatchFinder::insert_range(const std::uint8_t* bytes, int bytes_start, int target) {
    const int end = end_;
    int position = inserted_;
    const auto shift = chains3_.shift;
    const auto multiplier3 = chains3_.multiplier, multiplier4 = chains4_.multiplier, multiplier8 = chains8_.multiplier;
    for (const int whole = std::min(target, end - 8); position < whole; ++position) {
        const std::uint8_t* at = bytes + (position - bytes_start);
        std::uint64_t prefix;
        std::memcpy(&prefix, at, sizeof prefix);
        if constexpr (std::endian::native == std::endian::big) prefix = HashChains<8>::prefix_of(at);
        chains3_.insert_at(static_cast<std::uint32_t>(((prefix & 0xFFFFFF) * multiplier3) >> shift), position);
        chains4_.insert_at(static_cast<std::uint32_t>(((prefix & 0xFFFFFFFF) * multiplier4) >> shift), position);
        const auto slot8 = static_cast<std::uint32_t>((prefix * multiplier8) >> shift);
        if (AFTER_RUNS && at[-1] == at[-2]) link_past_run(chains8_.head[slot8], position, at[-1]);
        chains8_.insert_at(slot8, position);
    }
    for (; position < target; ++position) {
        const std::uint8_t* at = bytes + (position - bytes_start);
        chains3_.insert(HashChains<3>::prefix_of(at), position);
        if (position + 4 <= end) chains4_.insert(HashChains<4>::prefix_of(at), position);
        if (position + 8 <= end) {
            const std::uint64_t prefix = HashChains<8>::prefix_of(at);
            if (AFTER_RUNS && at[-1] == at[-2]) link_past_run(chains8_.newest(prefix), position, at[-1]);
            chains8_.insert(prefix, position);
        }
    }
    inserted_ = position;
}

// A position after a run of `value`, whose 8-byte chain goes on at
// `older`, links past every position after a run of `value` that follows it
// on the chain: to `older` itself unless that is one too, else where
// `older` links. It stops at a position outside the window, or not chained
// in this search, which ends the chain for every search that reaches it.
void MatchFinder::link_past_run(std::int32_t older, int position, std::uint8_t value) {
    std::int32_t past = older;
    if (older >= std::max(position - RING_SIZE, links_past_runs_from_) && after_run_of(older, value)) {
        past = after_runs8_[older & (SearchTables::LINK_SPAN - 1)];
    }
    after_runs8_[position & (SearchTables::LINK_SPAN - 1)] = past;
}

// Whether the two bytes before `position` are `value`.
bool MatchFinder::after_run_of(int position, std::uint8_t value) const {
    const auto byte = [&](int at) { return at < input_start_ ? 0 : input_[static_cast<std::size_t>(at - input_start_)]; };
    return byte(position - 1) == value && byte(position - 2) == value;
}

// Eight bytes at a time while they fit below the limit, then byte by byte.
int MatchFinder::common_length(const std::uint8_t* a, const std::uint8_t* b, int limit) {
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
// Entries are read as the candidate's index in the view, entry - bias,
// the shift and the view's start in one subtraction. `here` is the view at
// `current`, `window_start` the index in the view of the window's start.
template <int PREFIX, bool KNOWN, bool COUNTED>
int MatchFinder::walk(const HashChains<PREFIX>& chains, std::int32_t newest, int current, const std::uint8_t* here,
                      int window_start, int limit, int longest_possible, int known, int& best_candidate) {
    const std::uint8_t* const view = view_;
    const int view_start = view_start_;
    const int start_length = KNOWN ? std::max(PREFIX - 1, known) : PREFIX - 1;
    int best_length = start_length;
    int bias = view_start;            // the chain walked holds each candidate bias - view_start bytes on
    int oldest = window_start + bias;  // the oldest entry in the window
    int stalled = 0;                   // candidates since the best last grew
    int compared = 0;
    for (int entry = newest; entry >= oldest; compared += COUNTED) {
        const int candidate = entry - bias;
        // Only a candidate that also matches the byte after the best so far can beat it.
        if (view[candidate + best_length] == here[best_length]) {
            const int length = common_length(view + candidate, here, limit);
            if (length > best_length) {
                best_length = length;
                best_candidate = candidate + view_start;
                stalled = 0;
                if (length >= longest_possible) break;
            }
        }
        entry = chains.link(entry);
        // The new chain starts at the link of position current + new_shift,
        // which is chained: it is within MAX_MATCH of `current`, and its
        // PREFIX bytes end at the byte after the best, inside the limit.
        const int new_shift = best_length - (PREFIX - 1);
        if (++stalled >= STALL && new_shift + view_start != bias) {
            bias = new_shift + view_start;
            oldest = window_start + bias;
            entry = chains.link(current + new_shift);
            while (entry - bias >= candidate) entry = chains.link(entry);
            stalled = 0;
        }
    }
    if constexpr (COUNTED) compared_ += compared;
    return best_length > start_length ? best_length : 0;
}

// Once a search's window lies inside the input, it reads the input itself.
void MatchFinder::view_from(int current) {
    if (current < switch_at_) return;
    view_ = input_.data();
    view_start_ = input_start_;
    switch_at_ = INT_MAX;
}

template <bool KNOWN, bool COUNTED>
Match MatchFinder::search(int current, int ring_position, int known, bool past_runs) {
    const int limit = std::min(MAX_MATCH, end_ - current);
    if (limit < MIN_MATCH || (KNOWN && known >= limit)) return {};
    view_from(current);
    // Taken before the chaining, which the compiler cannot see leaves them be.
    const std::uint8_t* const here = view_ + (current - view_start_);
    const int window_start = current - RING_SIZE - view_start_;
    chain_ahead_of(current);
    // Positions come in increasing order: the links of the window behind
    // `current` have not been written over by chaining further ahead.
    RING_EXPECT(current >= input_start_ && inserted_ - current <= SearchTables::LINK_SPAN - RING_SIZE);

    // Longest prefixes first: a match found there cannot be beaten below.
    // A chain's candidates for this position start at the position's link.
    std::int32_t newest8 = limit >= LONG_PREFIX ? chains8_.link(current) : SearchTables::NONE;
    if (KNOWN && past_runs) newest8 = past_runs_of(newest8, current);
    const std::int32_t newest4 = limit >= 4 ? chains4_.link(current) : SearchTables::NONE;
    const std::int32_t newest3 = chains3_.link(current);

    int candidate = 0;
    int length = walk<8, KNOWN, COUNTED>(chains8_, newest8, current, here, window_start, limit, limit, known, candidate);
    if (length == 0 && (!KNOWN || known < LONG_PREFIX - 1)) {
        length = walk<4, KNOWN, COUNTED>(chains4_, newest4, current, here, window_start, limit,
                                         std::min(limit, LONG_PREFIX - 1), known, candidate);
    }
    if (length == 0 && (!KNOWN || known < MIN_MATCH)) {
        length = walk<3, KNOWN, COUNTED>(chains3_, newest3, current, here, window_start, MIN_MATCH, MIN_MATCH, known, candidate);
    }
    if (length == 0) return {};
    return {length, (ring_position - (current - candidate)) & RING_MASK};
}

Match MatchFinder::find(int current, int ring_position) {
    return search<false>(origin_ + current, ring_position, 0);
}

Match MatchFinder::find_longer(int current, int ring_position, int known) {
    return search<true>(origin_ + current, ring_position, known);
}

// A match longer than `known` from a position inside a run of one byte
// value holds the rest of the run, the byte that ends it and, where `known`
// reaches that far, the bytes after: it starts where a run as long, of the
// same value, ends with the same bytes. The run chains hold just those
// positions, where the plain chains would walk every position of every
// such run in the window.
//
// Where position current - 1 was searched whole (its longest match not cut
// at MAX_MATCH), a match here one byte on from a match there (same
// distance, same byte before) is at most `known` long: so a longer match
// starts after a byte unlike the one before `current`. Inside a run, that
// is where a run starts: the chain of run starts holds fewer positions.
Match MatchFinder::find_longer_after(int current, int ring_position, int known, int previous_length) {
    const int at = origin_ + current;
    const int limit = std::min(MAX_MATCH, end_ - at);
    if (known >= limit) return {};
    const int most_run = known + 1 - RUN_KEY_BYTES;  // a longer run puts the key's bytes past the match to beat
    const std::uint8_t* const here = input_.data() + (at - input_start_);
    const bool whole = at > input_start_ && previous_length < MAX_MATCH;
    bool served_by_runs = false;
    if (most_run >= MIN_RUN && here[1] == here[0]) {
        const int run = run_length(at, most_run + 1);
        served_by_runs = run <= most_run;
        if (served_by_runs && runs_on_) {
            const bool inside = at > input_start_ && here[-1] == here[0];
            return search_runs(inside && whole ? run_starts_ : run_rests_, at, ring_position, known, run, limit);
        }
    }
    // One such search in SAMPLE is counted, the rest go the plain way.
    if (served_by_runs && ++served_since_counted_ >= SAMPLE) {
        served_since_counted_ = 0;
        return search_counted(at, ring_position, known);
    }
    return search<true>(at, ring_position, known, runs_on_ && whole && here[-1] == here[-2]);
}

// A search where the run chains would serve, counting its candidates for
// count_crowd; apart from the other searches, whose walks count nothing.
Match MatchFinder::search_counted(int current, int ring_position, int known) {
    const int compared_before = compared_;
    const Match longer = search<true, true>(current, ring_position, known);
    count_crowd(compared_ - compared_before);
    return longer;
}

// The run chains and the links past runs cost time to keep, which only
// inputs with crowds of like runs repay (text is 15 to 25% slower with
// them, zero runs ended by few bytes 2.5 times faster). So they are kept
// from the first position where the searches that they would serve have
// compared, on a recent average, more than CROWD candidates each.
void MatchFinder::count_crowd(int compared) {
    constexpr int DECAY = 4;  // a counted search weighs less by 1/2^DECAY with each one after it
    constexpr int CROWD = 32;
    crowd_ += std::min(compared, 4 * CROWD) - (crowd_ >> DECAY);
    if (crowd_ > CROWD << DECAY) {
        runs_on_ = true;
        links_past_runs_from_ = inserted_;
    }
}

// Where `current` follows a run of a value and only a match after another
// byte can win (see find_longer_after), the 8-byte chain's first positions
// that follow such a run too are passed at once: a run ended by the same
// bytes again and again puts a crowd of them there.
std::int32_t MatchFinder::past_runs_of(std::int32_t entry, int current) const {
    const int oldest = std::max(current - RING_SIZE, links_past_runs_from_);
    const std::uint8_t value = input_[static_cast<std::size_t>(current - 1 - input_start_)];
    while (entry >= oldest && after_run_of(entry, value)) entry = after_runs8_[entry & (SearchTables::LINK_SPAN - 1)];
    return entry;
}

namespace {
// How many bytes from `bytes` on are `value`, `most` at the most: eight at
// a time, the first unlike one found as the lowest nonzero byte.
int bytes_equal_to(const std::uint8_t* bytes, std::uint8_t value, int most) {
    int length = 0;
    if constexpr (std::endian::native == std::endian::little) {
        const std::uint64_t spread = value * 0x0101010101010101u;
        for (; length + 8 <= most; length += 8) {
            std::uint64_t eight;
            std::memcpy(&eight, bytes + length, sizeof eight);
            if (eight != spread) return length + std::countr_zero(eight ^ spread) / 8;
        }
    }
    while (length < most && bytes[length] == value) ++length;
    return length;
}
}  // namespace

// Bytes equal to the one at `position`, from there, `most` at the most.
int MatchFinder::run_length(int position, int most) const {
    const std::uint8_t* bytes = input_.data() + (position - input_start_);
    return bytes_equal_to(bytes, bytes[0], most);
}

// A run's byte, its length and the RUN_KEY_BYTES bytes after it, which
// start at input index `after`, folded into the 64 bits a chain hashes.
std::uint64_t MatchFinder::run_key(std::uint8_t value, int run, int after) const {
    std::uint64_t bytes;
    static_assert(sizeof bytes == RUN_KEY_BYTES);
    std::memcpy(&bytes, input_.data() + after, sizeof bytes);
    return bytes ^ (std::uint64_t{value} << 8 | static_cast<unsigned>(run)) * 0x9E3779B97F4A7C15u;
}

// The first input index from `index` on, below `last`, whose byte the next
// one repeats; `last` where there is none. Eight at a time: the XOR of the
// bytes and their successors has a zero byte there, the first of which
// the carry-free test finds.
int MatchFinder::next_pair(int index, int last) const {
    const std::uint8_t* const bytes = input_.data();
    const int size = end_ - input_start_;
    if constexpr (std::endian::native == std::endian::little) {
        constexpr std::uint64_t LOW = 0x0101010101010101u, HIGH = 0x8080808080808080u;
        for (; index < last && index + 9 <= size; index += 8) {
            std::uint64_t these, next;
            std::memcpy(&these, bytes + index, sizeof these);
            std::memcpy(&next, bytes + index + 1, sizeof next);
            const std::uint64_t differ = these ^ next;
            const std::uint64_t equal = (differ - LOW) & ~differ & HIGH;
            if (equal != 0) return std::min(last, index + std::countr_zero(equal) / 8);
        }
    }
    for (; index < last && index + 1 < size; ++index) {
        if (bytes[index] == bytes[index + 1]) return index;
    }
    return last;
}

// Chains the positions before `current` from which a run of MIN_RUN to
// MAX_RUN bytes goes on, with room for their keys after it, run by run;
// positions before the window need not be. Indices count from the input's
// first byte; the zeros of the history before it are a run too, which may
// go on into the input.
void MatchFinder::chain_runs_before(int current) {
    const std::uint8_t* const bytes = input_.data();
    const int size = end_ - input_start_;
    int index = std::max(runs_chained_, current - RING_SIZE) - input_start_;
    const int last = current - input_start_;
    runs_chained_ = std::max(runs_chained_, current);
    // Past last + MAX_RUN, no position before `last` has a run short enough.
    const int most = std::min(size, last + MAX_RUN);
    if (index < 0) {
        const int end = bytes_equal_to(bytes, 0, most);
        chain_run(index, end, last);
        index = end;
    }
    while ((index = next_pair(index, last)) < last) {
        const int end = index + bytes_equal_to(bytes + index, bytes[index], most - index);
        chain_run(index, end, last);
        index = end;
    }
}

// The run from input index `start` to `end` (there, or further if `end` is
// where the scan stopped), its positions before `last`.
void MatchFinder::chain_run(int start, int end, int last) {
    const int size = end_ - input_start_;
    if (end - start < MIN_RUN || end + RUN_KEY_BYTES > size || end >= std::min(size, last + MAX_RUN)) return;
    const std::uint8_t value = start < 0 ? 0 : input_[static_cast<std::size_t>(start)];
    const int first = std::max(start, end - MAX_RUN);
    for (int position = first; position < std::min(last, end - MIN_RUN + 1); ++position) {
        run_rests_.insert(run_key(value, end - position, end), input_start_ + position);
    }
    const bool starts = start >= 0 && (start == 0 ? 0 : input_[static_cast<std::size_t>(start - 1)]) != value;
    if (starts && first == start) run_starts_.insert(run_key(value, end - start, end), input_start_ + start);
}

// The longest match longer than `known` on the run chain of the run of
// `run` bytes at `current`, nearest first.
Match MatchFinder::search_runs(const HashChains<8>& chains, int current, int ring_position, int known, int run,
                               int limit) {
    view_from(current);
    chain_runs_before(current);
    const std::uint8_t* const here = view_ + (current - view_start_);
    const int window_start = current - RING_SIZE;
    int best_length = known;
    int best_candidate = 0;
    for (int candidate = chains.newest(run_key(here[0], run, current - input_start_ + run)); candidate >= window_start; candidate = chains.link(candidate)) {
        const std::uint8_t* const there = view_ + (candidate - view_start_);
        if (there[best_length] != here[best_length]) continue;
        const int length = common_length(there, here, limit);
        if (length > best_length) {
            best_length = length;
            best_candidate = candidate;
            if (length == limit) break;
        }
    }
    if (best_length == known) return {};
    return {best_length, (ring_position - (current - best_candidate)) & RING_MASK};
}

}  // namespace ring
