#include "smallest_encoder.hpp"

#include <algorithm>
#include <array>
#include <bit>
#include <utility>

#include "checks.hpp"
#include "cost_lanes.hpp"
#include "match_finder.hpp"
#include "stream_writer.hpp"

namespace ring {
namespace {

// Costs are kept per "lane": the number of items written so far, modulo 8.
// The next item opens a block, and pays its flag byte, in lane 0. The
// eight lanes of a position sit in one vector of 16-bit costs, relative to
// a base (see WindowMinima), so that each step is a few vector operations.
using cost_lanes::Lanes;
static_assert(cost_lanes::COUNT == ITEMS_PER_BLOCK);

constexpr int next_lane(int lane) { return (lane + 1) % ITEMS_PER_BLOCK; }

// The costs by the lane before the item, from those by the lane after it:
// lane j goes on in lane j + 1, and lane 0 pays a flag byte.
Lanes before_item(Lanes after) { return cost_lanes::plus(cost_lanes::rotate_down(after), cost_lanes::in_first(1)); }

// What the encoder keeps per input position, beside the search's tables
// (SearchTables::extra): at every position the longest match (0 for none of
// MIN_MATCH bytes) and a distance that reaches it, and the least costs of
// the rest of the stream from there (see RestCosts). Any shorter length
// down to MIN_MATCH is a match at the same distance, so this is all the
// parse needs.
struct Parse {
    static constexpr std::size_t BYTES_PER_POSITION =
        sizeof(std::int32_t) + sizeof(std::uint16_t) + sizeof(std::uint8_t) + sizeof(std::uint8_t);

    static constexpr std::size_t bytes_for(std::size_t positions) { return BYTES_PER_POSITION * (positions + 1); }

    // The widest first, so that each array is aligned for its values.
    Parse(std::uint8_t* memory, std::size_t positions) {
        std::uint8_t* next = memory;
        least = reinterpret_cast<std::int32_t*>(next);
        next += sizeof(std::int32_t) * (positions + 1);
        distance = reinterpret_cast<std::uint16_t*>(next);
        next += sizeof(std::uint16_t) * positions;
        length = next;
        next += positions;
        above = next;
    }

    std::int32_t* least;     // per position and one past the end
    std::uint16_t* distance;
    std::uint8_t* length;
    std::uint8_t* above;     // per position and one past the end
};

// The searches below are made as from ring position 0, where a match's
// offset is minus its distance, modulo the ring.
int distance_searched_from_zero(const Match& match) { return ((-match.offset - 1) & RING_MASK) + 1; }

// A match of M bytes at distance d is a match of at least M - 1 bytes at
// distance d one position on, so each search starts from that and looks
// only for longer matches, which few candidates can give. The distance of a
// longer match is the nearest one, and the carried one is the input's own:
// neither depends on the hash seed.
// The search is about three quarters of the work, the costs the rest.
constexpr std::uint64_t searched(std::uint64_t positions) { return positions / 4 * 3; }

// How far the match of `known` bytes at input index `i` from `distance`
// back goes on, to `limit` at the most; the zeros of the history stand
// before the input.
int extended(const std::uint8_t* input, int i, int distance, int known, int limit) {
    const int from = i - distance;
    if (from >= 0) {
        while (known < limit && input[i + known] == input[from + known]) ++known;
    } else {
        while (known < limit && input[i + known] == (from + known < 0 ? 0 : input[from + known])) ++known;
    }
    return known;
}

void longest_matches(std::span<const std::uint8_t> input, MatchFinder& finder, const Parse& parse, Progress& progress) {
    const int size = static_cast<int>(input.size());
    int length = 0;
    int distance = 0;
    for (int i = 0; i < size; ++i) {
        const int current = RING_SIZE + i;
        const int limit = std::min(MAX_MATCH, size - i);
        int known = 0;
        if (length >= MIN_MATCH) known = extended(input.data(), i, distance, std::min(length - 1, limit), limit);
        if (known < limit) {
            const Match longer = finder.find_longer_after(current, 0, known, length);
            if (longer.length > known) {
                known = longer.length;
                distance = distance_searched_from_zero(longer);
            }
        }
        length = known >= MIN_MATCH ? known : 0;
        parse.length[i] = static_cast<std::uint8_t>(length);
        parse.distance[i] = static_cast<std::uint16_t>(distance);
        progress.at(searched(static_cast<std::uint64_t>(i)));
    }
}

// The least cost of the rest of the stream from each position, per lane.
// The lanes of one position differ by at most one (the same items cost at
// most one flag byte more in another lane), so each is kept as the least
// value and a bit per lane that pays one more.
class RestCosts {
public:
    explicit RestCosts(const Parse& parse) : least_(parse.least), above_(parse.above) {}
    std::int32_t at(std::size_t position, int lane) const {
        return least_[position] + ((above_[position] >> lane) & 1);
    }
    void set(std::size_t position, Lanes costs, std::int32_t base) {
        const Lanes least = cost_lanes::least_everywhere(costs);
        least_[position] = base + cost_lanes::first(least);
        above_[position] = cost_lanes::greater(costs, least);
    }

private:
    std::int32_t* least_;
    std::uint8_t* above_;
};

// Priced above any real cost (those of the kept positions differ by less).
constexpr std::int16_t NO_REFERENCE = 0x4000;

// Minima of the lanes over windows of 1, 2, 4, 8 and 16 positions, for the
// positions a reference can reach from the one being costed: any window of
// up to 32 positions is the minimum of two of them. Costs are kept relative
// to a base, which moves up as they grow: the positions kept span at most
// 64, and their costs at most twice that.
class WindowMinima {
public:
    // Positions are added from the last down. Those after the input's end
    // lie in no window; their slots hold zeros until they are reused.
    void add(std::size_t position, Lanes costs) {
        add_levels(position, costs, std::make_index_sequence<LEVELS - 1>());
        if (cost_lanes::first(costs) > REBASE_ABOVE) rebase();
    }
    Lanes at(std::size_t position) const { return minima_[0][slot(position)]; }
    // The lane minima over positions first..last, at most 32 of them.
    Lanes over(std::size_t first, std::size_t last) const {
        RING_EXPECT(first <= last && last - first < std::size_t{2} << (LEVELS - 1));
        const int level = std::min(static_cast<int>(std::bit_width(last - first + 1)) - 1, LEVELS - 1);
        return cost_lanes::minimum(minima_[level][slot(first)], minima_[level][slot(last + 1 - (std::size_t{1} << level))]);
    }
    std::int32_t base() const { return base_; }

private:
    static constexpr int LEVELS = 5;
    static constexpr std::size_t KEPT = 64;  // a window reaches MAX_MATCH ahead, its minima 15 more
    static constexpr std::int16_t REBASE_ABOVE = 0x3000;
    static constexpr std::int16_t REBASE_BY = 0x2000;
    static_assert(MAX_MATCH - MIN_MATCH + 1 <= 2 << (LEVELS - 1));
    static constexpr std::size_t slot(std::size_t position) { return position % KEPT; }

    // Level by level, unrolled (a loop here cost a third of the step): the
    // window of 2^(L+1) positions is the one of 2^L and the next of 2^L.
    template <std::size_t... LEVEL>
    void add_levels(std::size_t position, Lanes costs, std::index_sequence<LEVEL...>) {
        Lanes minimum = costs;
        minima_[0][slot(position)] = costs;
        ((minimum = cost_lanes::minimum(minimum, minima_[LEVEL][slot(position + (std::size_t{1} << LEVEL))]),
          minima_[LEVEL + 1][slot(position)] = minimum),
         ...);
    }

    void rebase() {
        for (auto& level : minima_) {
            for (Lanes& costs : level) costs = cost_lanes::plus(costs, static_cast<std::int16_t>(-REBASE_BY));
        }
        base_ += REBASE_BY;
    }

    std::array<std::array<Lanes, KEPT>, LEVELS> minima_{};
    std::int32_t base_ = 0;
};

// From the end back: from each position, a literal or a reference of any
// length it can reach, to the cheapest rest.
RestCosts least_costs(const Parse& parse, std::size_t size, Progress& progress) {
    RestCosts rest(parse);
    WindowMinima window;
    const Lanes at_end{};
    rest.set(size, at_end, window.base());
    window.add(size, at_end);
    for (std::size_t i = size; i-- > 0;) {
        // The window is looked up even where there is no reference, to keep
        // the loop free of a branch as hard to predict as the input: such a
        // lookup stays inside the positions kept and is priced out.
        const std::size_t length = parse.length[i];
        const std::size_t last = std::min(size, i + std::max<std::size_t>(length, MIN_MATCH));
        const std::size_t first = std::min(i + MIN_MATCH, last);
        const std::int16_t reference_cost = length >= MIN_MATCH ? REFERENCE_SIZE : NO_REFERENCE;
        const Lanes costs = before_item(cost_lanes::minimum(cost_lanes::plus(window.at(i + 1), std::int16_t{1}),
                                                            cost_lanes::plus(window.over(first, last), reference_cost)));
        rest.set(i, costs, window.base());
        window.add(i, costs);
        progress.at(searched(size) + (size - i) / 4);
    }
    return rest;
}

// Follows the least costs from the start: at each position the longest
// reference that keeps to them, else a literal.
void write_items(std::span<const std::uint8_t> input, const Parse& parse, const RestCosts& rest, BlockWriter& blocks) {
    int lane = 0;
    for (std::size_t i = 0; i < input.size();) {
        const std::int32_t target = rest.at(i, lane) - (lane == 0 ? 1 : 0);
        const int after = next_lane(lane);
        int length = parse.length[i];
        while (length >= MIN_MATCH && rest.at(i + static_cast<std::size_t>(length), after) + REFERENCE_SIZE != target) {
            --length;
        }
        if (length >= MIN_MATCH) {
            // A distance carried from a longer match may reach further into
            // the zeros before the data than this length needs; the nearest
            // such source, just before the data, gives the same zeros. So
            // no reference of either encoder reads further back than that,
            // which a scan of an image relies on (see scan.cpp).
            const int distance = std::min<int>(parse.distance[i], static_cast<int>(i) + length);
            const int offset = (RING_START + static_cast<int>(i) - distance) & RING_MASK;
            blocks.add_reference(offset, length);
            i += static_cast<std::size_t>(length);
        } else {
            blocks.add_literal(input[i]);
            ++i;
        }
        lane = after;
    }
}

// --- the smallest size of many prefixes at once ---

// The lane minima of a window of positions that moves forward: a queue
// whose least costs are at hand in constant time on average, as two
// stacks, the older keeping the minima of its suffixes.
class MovingWindow {
public:
    bool empty() const { return older_size_ == 0 && newer_size_ == 0; }
    void push(Lanes costs) {
        newer_least_ = newer_size_ == 0 ? costs : cost_lanes::minimum(newer_least_, costs);
        newer_[newer_size_++] = costs;
    }
    void pop() {
        if (older_size_ == 0) {
            for (std::size_t i = newer_size_; i-- > 0; ++older_size_) {
                older_[older_size_] = older_size_ == 0 ? newer_[i] : cost_lanes::minimum(newer_[i], older_[older_size_ - 1]);
            }
            newer_size_ = 0;
        }
        --older_size_;
    }
    Lanes least() const {
        if (older_size_ == 0) return newer_least_;
        return newer_size_ == 0 ? older_[older_size_ - 1] : cost_lanes::minimum(older_[older_size_ - 1], newer_least_);
    }
    template <typename Move>
    void move_all(Move move) {
        for (std::size_t i = 0; i < older_size_; ++i) older_[i] = move(older_[i]);
        for (std::size_t i = 0; i < newer_size_; ++i) newer_[i] = move(newer_[i]);
        newer_least_ = move(newer_least_);
    }

private:
    static constexpr std::size_t MOST = MAX_MATCH;  // a reference reaches this far back
    std::array<Lanes, MOST> older_;
    std::array<Lanes, MOST> newer_;
    Lanes newer_least_{};
    std::size_t older_size_ = 0;
    std::size_t newer_size_ = 0;
};

// The costs from the start forward, by position, per lane after the last
// item, relative to a base that moves up as they grow (the positions kept
// span at most KEPT, their real costs far less than REBASE_BY). A lane no
// item sequence reaches holds UNREACHED, and stays there.
class ForwardCosts {
public:
    static constexpr std::size_t KEPT = 64;  // a reference reaches MAX_MATCH positions back

    ForwardCosts() {
        costs_[0] = cost_lanes::plus(cost_lanes::everywhere(UNREACHED), cost_lanes::in_first(-UNREACHED));
    }

    // The costs at `position`, from a literal at the one before and from a
    // reference at any of those in `window`, whose costs move down with the
    // base.
    void reach(std::size_t position, MovingWindow& window) {
        Lanes cost = after_item(at(position - 1), 1);
        if (!window.empty()) cost = cost_lanes::minimum(cost, after_item(window.least(), REFERENCE_SIZE));
        costs_[position % KEPT] = cost;
        if (cost_lanes::greater(cost, cost_lanes::everywhere(REBASE_ABOVE)) == 0xFF) {
            rebase();
            window.move_all(moved_down);
        }
    }
    const Lanes& at(std::size_t position) const { return costs_[position % KEPT]; }
    std::int64_t least_at(std::size_t position) const {
        return base_ + cost_lanes::first(cost_lanes::least_everywhere(at(position)));
    }

private:
    static constexpr std::int16_t UNREACHED = 0x4000;
    static constexpr std::int16_t REBASE_ABOVE = 0x3000;
    static constexpr std::int16_t REBASE_BY = 0x2000;

    // The item in lane 0 pays the flag byte.
    static Lanes after_item(Lanes before, std::int16_t bytes) {
        const Lanes flag_byte = cost_lanes::rotate_up(cost_lanes::in_first(1));
        const Lanes moved = cost_lanes::plus(cost_lanes::plus(cost_lanes::rotate_up(before), bytes), flag_byte);
        return cost_lanes::minimum(moved, cost_lanes::everywhere(UNREACHED));
    }
    static Lanes moved_down(Lanes costs) {
        const Lanes lower = cost_lanes::plus(costs, static_cast<std::int16_t>(-REBASE_BY));
        return cost_lanes::where_greater(lower, cost_lanes::everywhere(REBASE_BY - 1), cost_lanes::everywhere(UNREACHED),
                                         lower);
    }
    void rebase() {
        for (Lanes& costs : costs_) costs = moved_down(costs);
        base_ += REBASE_BY;
    }

    std::array<Lanes, KEPT> costs_{};
    std::int64_t base_ = 0;
};

}  // namespace

Packed pack_smallest_into(std::span<const std::uint8_t> input, std::span<std::uint8_t> stream, PackMemory& memory,
                          std::uint64_t hash_seed, Progress& progress) {
    RING_EXPECT(input.size() <= RP_MAX_SRC_SIZE);
    MatchFinder finder(input, memory.search, hash_seed, MatchFinder::Searches::each, Parse::bytes_for(input.size()));
    const Parse parse(memory.search.extra(), input.size());
    longest_matches(input, finder, parse, progress);
    const RestCosts rest = least_costs(parse, input.size(), progress);
    const std::uint64_t size = HEADER_LENGTH + static_cast<std::uint64_t>(rest.at(0, 0));
    if (size > stream.size()) return {false, size};
    BlockWriter blocks(stream, input.size());
    write_items(input, parse, rest, blocks);
    const bool written = blocks.finish();
    RING_EXPECT(written && blocks.size() == size);
    progress.finished();
    return {written, size};
}

std::optional<std::vector<std::uint8_t>> pack_smallest(std::span<const std::uint8_t> input, std::uint64_t hash_seed,
                                                           std::size_t capacity, Progress progress,
                                                           std::uint64_t* needed) {
    if (!encodable(input.size(), capacity)) {
        if (needed != nullptr) *needed = 0;
        return std::nullopt;
    }
    PackMemory memory;
    std::vector<std::uint8_t> stream(static_cast<std::size_t>(std::min<std::uint64_t>(capacity, stream_bound(input.size()))));
    const Packed packed = pack_smallest_into(input, stream, memory, hash_seed, progress);
    if (!packed.written) {
        if (needed != nullptr) *needed = packed.size;
        return std::nullopt;
    }
    stream.resize(static_cast<std::size_t>(packed.size));
    return stream;
}

// From the start: the least cost of reaching each position, by a literal
// from the one before or a reference from any that reaches it. A match of M
// at i gives at least M - 1 at i + 1, so the positions whose references
// reach a position form one run just before it, whose first moves only
// forward.
std::optional<std::vector<std::uint64_t>> smallest_prefix_sizes(std::span<const std::uint8_t> input,
                                                                std::span<const std::uint64_t> prefix_sizes,
                                                                PackMemory& memory, std::uint64_t hash_seed) {
    if (input.size() > RP_MAX_SRC_SIZE) return std::nullopt;
    RING_EXPECT(std::is_sorted(prefix_sizes.begin(), prefix_sizes.end()) &&
                (prefix_sizes.empty() || prefix_sizes.back() <= input.size()));
    MatchFinder finder(input, memory.search, hash_seed, MatchFinder::Searches::each, Parse::bytes_for(input.size()));
    const Parse parse(memory.search.extra(), input.size());
    Progress none;
    longest_matches(input, finder, parse, none);
    ForwardCosts costs;
    MovingWindow window;  // the positions whose references may reach the current one, from `first`
    std::vector<std::uint64_t> sizes;
    std::size_t next = 0;
    const auto note = [&](std::size_t position) {
        for (; next < prefix_sizes.size() && prefix_sizes[next] == position; ++next) {
            sizes.push_back(HEADER_LENGTH + static_cast<std::uint64_t>(costs.least_at(position)));
        }
    };
    note(0);
    std::size_t first = 0;
    for (std::size_t position = 1; position <= input.size() && next < prefix_sizes.size(); ++position) {
        if (position >= MIN_MATCH) {
            window.push(costs.at(position - MIN_MATCH));
            for (; !window.empty() && first + parse.length[first] < position; ++first) window.pop();
        }
        costs.reach(position, window);
        note(position);
    }
    return sizes;
}

}  // namespace ring
