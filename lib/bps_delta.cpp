#include "bps_delta.hpp"

#include <algorithm>
#include <array>
#include <bit>
#include <cstring>
#include <limits>
#include <optional>

#include "checks.hpp"

namespace ring {
namespace {

using Bytes = std::span<const std::uint8_t>;

constexpr std::size_t KEY_SIZE = 4;         // bytes a position is looked up by
constexpr int WALK = 16;                    // chain entries tried per lookup
constexpr std::uint64_t LONG_ENOUGH = 256;  // a copy this long ends its chain's walk, and is taken without looking a byte later
constexpr std::size_t RECENT = 4;           // displacements remembered per cursor
constexpr std::size_t INDEX_STEP = 2;       // every INDEX_STEP-th position is looked up by its key
constexpr std::uint64_t MISSES_PER_SKIP = 32;  // positions found nowhere before looking up fewer
constexpr std::uint64_t MOST_SKIP = 32;        // positions passed at a time where nothing is found

std::uint32_t key_at(const std::uint8_t* at) {
    std::uint32_t key;
    static_assert(sizeof key == KEY_SIZE);
    std::memcpy(&key, at, KEY_SIZE);
    return key;
}

// How many bytes from a and b on agree, up to `most`.
std::uint64_t common_length(const std::uint8_t* a, const std::uint8_t* b, std::uint64_t most) {
    std::uint64_t n = 0;
    if constexpr (std::endian::native == std::endian::little) {
        for (; n + 8 <= most; n += 8) {
            std::uint64_t x, y;
            std::memcpy(&x, a + n, 8);
            std::memcpy(&y, b + n, 8);
            if (x != y) return n + static_cast<std::uint64_t>(std::countr_zero(x ^ y)) / 8;
        }
    }
    while (n < most && a[n] == b[n]) ++n;
    return n;
}

// Positions of some bytes by the KEY_SIZE bytes that start there: one chain
// per slot of keys, newest first. Only WALK entries of a chain are ever
// visited, so a crowded chain (a run of one byte) costs no more than any.
// Only every INDEX_STEP-th position is kept, for half the memory and time:
// a copy found a byte after its start takes that byte back from the target
// read before it.
class PositionChains {
public:
    explicit PositionChains(std::size_t size)
        : slot_bits_(slot_bits_for(size / INDEX_STEP)), heads_(std::size_t{1} << slot_bits_, NONE), links_(size / INDEX_STEP + 1, NONE) {}

    void add(std::uint32_t key, std::uint32_t position) {
        RING_EXPECT(position % INDEX_STEP == 0);
        std::uint32_t& head = heads_[slot(key)];
        links_[position / INDEX_STEP] = head;
        head = position;
    }

    // visit(position) for the newest WALK positions of key's slot, until it returns false.
    template <typename Visit>
    void walk(std::uint32_t key, Visit&& visit) const {
        std::uint32_t position = heads_[slot(key)];
        for (int n = 0; n < WALK && position != NONE; ++n, position = links_[position / INDEX_STEP]) {
            if (!visit(position)) return;
        }
    }

private:
    static constexpr std::uint32_t NONE = std::numeric_limits<std::uint32_t>::max();
    static constexpr int FEWEST_SLOT_BITS = 10;
    static constexpr int MOST_SLOT_BITS = 22;

    // About one slot per four positions kept.
    static int slot_bits_for(std::size_t size) {
        int bits = FEWEST_SLOT_BITS;
        while (bits < MOST_SLOT_BITS && (std::size_t{4} << bits) < size) ++bits;
        return bits;
    }
    std::size_t slot(std::uint32_t key) const { return (key * 0x9E3779B1u) >> (32 - slot_bits_); }

    int slot_bits_;
    std::vector<std::uint32_t> heads_;
    std::vector<std::uint32_t> links_;
};

// The displacements (target offset less the offset copied from) of the
// last RECENT distinct copies, newest first: after an edit that inserts,
// removes or replaces bytes, the data goes on where it went before.
class RecentDisplacements {
public:
    void note(std::int64_t displacement) {
        const auto end = values_.begin() + static_cast<std::ptrdiff_t>(count_);
        auto found = std::find(values_.begin(), end, displacement);
        if (found == end) {
            if (count_ < RECENT) ++count_;
            found = values_.begin() + static_cast<std::ptrdiff_t>(count_ - 1);
        }
        std::rotate(values_.begin(), found, found + 1);
        values_[0] = displacement;
    }
    std::span<const std::int64_t> values() const { return {values_.data(), count_}; }

private:
    std::array<std::int64_t, RECENT> values_{};
    std::size_t count_ = 0;
};

// A way to make target bytes from `start` on, and what it costs.
struct Choice {
    BpsKind kind = BpsKind::target_read;
    std::uint64_t start = 0;
    std::uint64_t from = 0;
    std::uint64_t length = 0;  // 0: no choice
    std::uint64_t cost = 0;    // patch bytes
    // The patch bytes saved against writing the same bytes into the patch.
    std::int64_t saving() const { return static_cast<std::int64_t>(length) - static_cast<std::int64_t>(cost); }
};

int action_cost(BpsKind kind, std::uint64_t length) { return bps_number_size(bps_action_number(kind, length)); }

int move_cost(std::uint64_t from, std::uint64_t cursor) {
    return bps_number_size(bps_move_number(static_cast<std::int64_t>(from) - static_cast<std::int64_t>(cursor)));
}

// A parse of the target from start to end: at each position the choice
// that saves the most patch bytes (looking one byte ahead), else a byte for
// a target read. Copies may reach back into the bytes left for a target
// read just before them.
class DeltaParse {
public:
    DeltaParse(Bytes source, Bytes target)
        : source_(source), target_(target), source_chains_(source.size()), target_chains_(target.size()) {
        for (std::size_t p = 0; p + KEY_SIZE <= source.size(); p += INDEX_STEP) {
            source_chains_.add(key_at(&source[p]), static_cast<std::uint32_t>(p));
        }
    }

    std::vector<BpsStep> steps() && {
        std::optional<Choice> ahead;  // the best choice a byte on, while no choice was taken
        std::uint64_t misses = 0;     // positions passed since the last choice taken
        while (at_ < target_.size()) {
            Choice best = ahead ? *ahead : best_at(at_);
            ahead.reset();
            std::optional<Choice> next;
            if (best.length != 0 && !long_enough(best) && at_ + 1 < target_.size()) {
                next = best_at(at_ + 1);
                if (next->start <= at_ && next->saving() > best.saving()) {
                    best = *next;  // it reaches back over this byte
                } else if (next->saving() > best.saving() + 1) {
                    ahead = next;  // worth this byte in a target read
                    ++at_;
                    continue;
                }
            }
            if (worth_taking(best)) {
                take(best);
                misses = 0;
                continue;
            }
            // Bytes found nowhere are looked up more and more sparsely: a
            // copy found late takes the bytes it skipped back.
            const std::uint64_t skip = std::min({1 + misses / MISSES_PER_SKIP, MOST_SKIP, target_.size() - at_});
            if (skip == 1) ahead = next;
            at_ += skip;
            ++misses;
        }
        literals_until(target_.size());
        return std::move(steps_);
    }

private:
    Choice best_at(std::uint64_t at) {
        index_target_before(at);
        Choice best;
        const std::uint64_t literals = at - literals_from_;
        if (at < source_.size()) {
            const std::uint64_t back = agreeing_before(source_, at, at);
            const std::uint64_t same = back + common_length(&source_[at], &target_[at], std::min(source_.size(), target_.size()) - at);
            if (same != 0) {
                consider(best, {BpsKind::source_read, at - back, at - back, same,
                                static_cast<std::uint64_t>(action_cost(BpsKind::source_read, same))});
            }
        }
        try_source(best, at, source_cursor_);
        if (literals != 0) try_source(best, at, source_cursor_ + literals);  // the bytes in between replaced
        for (const std::int64_t displacement : recent_source_.values()) {
            const std::int64_t from = static_cast<std::int64_t>(at) - displacement;
            if (from >= 0) try_source(best, at, static_cast<std::uint64_t>(from));
        }
        try_target(best, at, target_cursor_);
        if (literals != 0) try_target(best, at, target_cursor_ + literals);
        for (const std::int64_t displacement : recent_target_.values()) {
            if (displacement <= static_cast<std::int64_t>(at)) try_target(best, at, at - static_cast<std::uint64_t>(displacement));
        }
        if (target_.size() - at >= KEY_SIZE) {
            const std::uint32_t key = key_at(&target_[at]);
            source_chains_.walk(key, [&](std::uint32_t from) { return !try_source(best, at, from); });
            target_chains_.walk(key, [&](std::uint32_t from) { return !try_target(best, at, from); });
        }
        return best;
    }

    static void consider(Choice& best, const Choice& candidate) {
        if (candidate.saving() > best.saving() || (candidate.saving() == best.saving() && candidate.cost < best.cost)) {
            best = candidate;
        }
    }

    // Bytes before `at` and before `from` that also agree, up to the
    // target read left before at.
    template <typename Copied>
    std::uint64_t agreeing_before(const Copied& copied, std::uint64_t from, std::uint64_t at) const {
        const std::uint64_t most = std::min(at - literals_from_, from);
        std::uint64_t back = 0;
        while (back < most && copied[from - 1 - back] == target_[at - 1 - back]) ++back;
        return back;
    }

    // A copy of LONG_ENOUGH bytes or more is one to take: true when the
    // copy tried is, and not cut short by the end of the source, where an
    // earlier place of the same bytes may go on.
    bool long_enough(const Choice& choice) const {
        const bool at_source_end = choice.kind != BpsKind::target_copy && choice.from + choice.length == source_.size();
        return choice.length >= LONG_ENOUGH && !at_source_end;
    }

    // True when the copy tried is long enough to take.
    bool try_source(Choice& best, std::uint64_t at, std::uint64_t from) {
        if (from >= source_.size()) return false;
        const std::uint64_t ahead = common_length(&source_[from], &target_[at], std::min(source_.size() - from, target_.size() - at));
        const std::uint64_t back = agreeing_before(source_, from, at);
        const Choice copy{BpsKind::source_copy, at - back, from - back, ahead + back,
                          static_cast<std::uint64_t>(action_cost(BpsKind::source_copy, ahead + back) + move_cost(from - back, source_cursor_))};
        if (copy.length != 0) consider(best, copy);
        return long_enough(copy);
    }

    // Copied byte by byte, a target copy may overlap the bytes it makes.
    bool try_target(Choice& best, std::uint64_t at, std::uint64_t from) {
        if (from >= at) return false;
        const std::uint64_t ahead = common_length(&target_[from], &target_[at], target_.size() - at);
        const std::uint64_t back = agreeing_before(target_, from, at);
        const Choice copy{BpsKind::target_copy, at - back, from - back, ahead + back,
                          static_cast<std::uint64_t>(action_cost(BpsKind::target_copy, ahead + back) + move_cost(from - back, target_cursor_))};
        if (copy.length != 0) consider(best, copy);
        return long_enough(copy);
    }

    // A choice that splits a target read costs that read a second action.
    bool worth_taking(const Choice& choice) const {
        return choice.length != 0 && choice.saving() > (choice.start > literals_from_ ? 1 : 0);
    }

    void take(const Choice& choice) {
        literals_until(choice.start);
        steps_.push_back({choice.kind, choice.length, choice.from});
        const auto displacement = static_cast<std::int64_t>(choice.start) - static_cast<std::int64_t>(choice.from);
        if (choice.kind == BpsKind::source_copy) {
            source_cursor_ = choice.from + choice.length;
            recent_source_.note(displacement);
        } else if (choice.kind == BpsKind::target_copy) {
            target_cursor_ = choice.from + choice.length;
            recent_target_.note(displacement);
        }
        at_ = literals_from_ = choice.start + choice.length;
    }

    void literals_until(std::uint64_t end) {
        if (end > literals_from_) steps_.push_back({BpsKind::target_read, end - literals_from_, literals_from_});
        literals_from_ = end;
    }

    void index_target_before(std::uint64_t at) {
        for (; indexed_ < at && indexed_ + KEY_SIZE <= target_.size(); indexed_ += INDEX_STEP) {
            target_chains_.add(key_at(&target_[indexed_]), static_cast<std::uint32_t>(indexed_));
        }
    }

    Bytes source_;
    Bytes target_;
    PositionChains source_chains_;
    PositionChains target_chains_;
    std::uint64_t at_ = 0;             // the next target byte to make
    std::uint64_t literals_from_ = 0;  // where the bytes left for a target read start
    std::uint64_t source_cursor_ = 0;
    std::uint64_t target_cursor_ = 0;
    std::uint64_t indexed_ = 0;  // the next target position for target_chains_
    RecentDisplacements recent_source_;
    RecentDisplacements recent_target_;
    std::vector<BpsStep> steps_;
};

}  // namespace

std::vector<BpsStep> delta_steps(std::span<const std::uint8_t> source, std::span<const std::uint8_t> target) {
    RING_EXPECT(source.size() <= BPS_LARGEST_IMAGE && target.size() <= BPS_LARGEST_IMAGE);
    return DeltaParse(source, target).steps();
}

}  // namespace ring
