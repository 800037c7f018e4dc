// An encoder of the stream format written apart from the library, from
// docs/format.md alone, the way another tool's authors might have written
// theirs: its choices are parameters (how ties are broken, lazy matching,
// the shortest and longest match, the window, whether the zeros the ring
// starts with are used, how deep the search looks, what the unused flag
// bits of the last block hold). The scan must find what it makes. It uses
// nothing of lib/, so that it shares none of the library's habits.
#pragma once

#include <algorithm>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace ring::testing {

struct ForeignEncoder {
    enum class Ties { nearest, farthest, first_in_ring };
    std::string name = "plain";
    Ties ties = Ties::nearest;   // which of several equally long matches
    int lazy_steps = 0;          // a literal where a longer match starts within this many bytes
    int shortest = 3;            // shorter matches are written as literals
    int longest = 34;            // matches are cut to this length
    int window = 2048;           // the farthest distance searched
    bool zero_ring = true;       // references into the zeros the ring starts with
    int chain_steps = 0;         // candidates looked at per search (0: all of them)
    bool unused_flags_set = false;  // the last block's unused flag bits are 1

    std::vector<std::uint8_t> pack(const std::vector<std::uint8_t>& data) const;
};

namespace foreign_detail {

constexpr int RING = 2048;
constexpr int FIRST_POSITION = 2014;

struct Found {
    int length = 0;
    int distance = 0;
};

// The input behind the ring's zeros, with every earlier position of the
// same three bytes chained (through a small hash table, collisions kept,
// as a quick encoder would).
class Searcher {
public:
    Searcher(const ForeignEncoder& settings, const std::vector<std::uint8_t>& data)
        : settings_(settings), flat_(RING, 0), previous_(RING + data.size(), -1), head_(1 << HASH_BITS, -1) {
        flat_.insert(flat_.end(), data.begin(), data.end());
        // The ring's zeros are candidates too; a search never reaches past them.
        for (int at = 0; at < RING; ++at) chain(at);
    }

    // The match this encoder would take at `position` of the data.
    Found at(int position) {
        while (chained_ < RING + position) chain(chained_);
        const int current = RING + position;
        const int room = std::min<int>(settings_.longest, static_cast<int>(flat_.size()) - current);
        Found best;
        if (room < 3) return best;
        int best_offset = RING;
        int steps = 0;
        for (int candidate = head_[slot(current)]; candidate >= 0; candidate = previous_[candidate]) {
            const int distance = current - candidate;
            if (distance <= 0) continue;  // chained ahead, for a lazy look
            if (distance > settings_.window || distance > RING) break;
            if (settings_.chain_steps > 0 && steps++ == settings_.chain_steps) break;
            if (!settings_.zero_ring && candidate < RING) break;
            int length = 0;
            while (length < room && flat_[candidate + length] == flat_[current + length]) ++length;
            const int offset = (FIRST_POSITION + position - distance) & (RING - 1);
            const bool better = length > best.length ||
                                (length == best.length && length > 0 &&
                                 (settings_.ties == ForeignEncoder::Ties::farthest ||
                                  (settings_.ties == ForeignEncoder::Ties::first_in_ring && offset < best_offset)));
            if (better) {
                best = {length, distance};
                best_offset = offset;
                if (length == room && settings_.ties == ForeignEncoder::Ties::nearest) break;  // nothing can beat it
            }
        }
        if (best.length < settings_.shortest) return {};
        return best;
    }

private:
    static constexpr int HASH_BITS = 12;

    int slot(int at) const {
        const std::uint32_t key = flat_[at] | flat_[at + 1] << 8 | flat_[at + 2] << 16;
        return static_cast<int>((key * 2654435761u) >> (32 - HASH_BITS));
    }
    void chain(int at) {
        if (at + 3 <= static_cast<int>(flat_.size())) {
            previous_[at] = head_[slot(at)];
            head_[slot(at)] = at;
        }
        chained_ = at + 1;
    }

    const ForeignEncoder& settings_;
    std::vector<std::uint8_t> flat_;
    std::vector<int> previous_;
    std::vector<int> head_;
    int chained_ = 0;
};

}  // namespace foreign_detail

inline std::vector<std::uint8_t> ForeignEncoder::pack(const std::vector<std::uint8_t>& data) const {
    using namespace foreign_detail;
    std::vector<std::uint8_t> stream{static_cast<std::uint8_t>(data.size() & 0xFF),
                                     static_cast<std::uint8_t>((data.size() >> 8) & 0xFF)};
    std::size_t flag_at = 0;
    int items_in_block = 8;
    const auto next_item = [&](bool literal) {
        if (items_in_block == 8) {
            flag_at = stream.size();
            stream.push_back(0);
            items_in_block = 0;
        }
        if (literal) stream[flag_at] |= static_cast<std::uint8_t>(1 << items_in_block);
        ++items_in_block;
    };
    Searcher searcher(*this, data);
    const int size = static_cast<int>(data.size());
    for (int position = 0; position < size;) {
        Found match = searcher.at(position);
        for (int step = 1; match.length > 0 && step <= lazy_steps && position + step < size; ++step) {
            if (searcher.at(position + step).length > match.length) match = {};
        }
        if (match.length == 0) {
            next_item(true);
            stream.push_back(data[static_cast<std::size_t>(position)]);
            ++position;
        } else {
            next_item(false);
            const int offset = (FIRST_POSITION + position - match.distance) & (RING - 1);
            stream.push_back(static_cast<std::uint8_t>(offset & 0xFF));
            stream.push_back(static_cast<std::uint8_t>((offset >> 8) << 5 | (match.length - 3)));
            position += match.length;
        }
    }
    if (unused_flags_set && items_in_block < 8) stream[flag_at] |= static_cast<std::uint8_t>(0xFF << items_in_block);
    return stream;
}

// The families a scan must find: each choice another encoder may make,
// alone and in combinations.
inline std::vector<ForeignEncoder> foreign_families() {
    using Ties = ForeignEncoder::Ties;
    const auto encoder = [](std::string name, const std::function<void(ForeignEncoder&)>& choose) {
        ForeignEncoder chosen;
        chosen.name = std::move(name);
        choose(chosen);
        return chosen;
    };
    return {
        encoder("farthest of equals", [](ForeignEncoder& e) { e.ties = Ties::farthest; }),
        encoder("first in the ring", [](ForeignEncoder& e) { e.ties = Ties::first_in_ring; }),
        encoder("lazy, one step", [](ForeignEncoder& e) { e.lazy_steps = 1; }),
        encoder("lazy, two steps", [](ForeignEncoder& e) { e.lazy_steps = 2; }),
        encoder("shortest match 4", [](ForeignEncoder& e) { e.shortest = 4; }),
        encoder("shortest match 5", [](ForeignEncoder& e) { e.shortest = 5; }),
        encoder("window 1024", [](ForeignEncoder& e) { e.window = 1024; }),
        encoder("window 512", [](ForeignEncoder& e) { e.window = 512; }),
        encoder("window 256, farthest", [](ForeignEncoder& e) { e.window = 256, e.ties = Ties::farthest; }),
        encoder("longest match 18", [](ForeignEncoder& e) { e.longest = 18; }),
        encoder("longest match 16", [](ForeignEncoder& e) { e.longest = 16; }),
        encoder("no ring zeros", [](ForeignEncoder& e) { e.zero_ring = false; }),
        encoder("chain of 4", [](ForeignEncoder& e) { e.chain_steps = 4; }),
        encoder("chain of 2", [](ForeignEncoder& e) { e.chain_steps = 2; }),
        encoder("unused flags set", [](ForeignEncoder& e) { e.unused_flags_set = true; }),
        encoder("lazy 1, min 4, window 1024, farthest", [](ForeignEncoder& e) {
            e.lazy_steps = 1, e.shortest = 4, e.window = 1024, e.ties = Ties::farthest;
        }),
        encoder("chain 4, longest 18, flags set, no zeros", [](ForeignEncoder& e) {
            e.chain_steps = 4, e.longest = 18, e.unused_flags_set = true, e.zero_ring = false;
        }),
        encoder("lazy 2, first in ring, min 4, longest 16", [](ForeignEncoder& e) {
            e.lazy_steps = 2, e.ties = Ties::first_in_ring, e.shortest = 4, e.longest = 16;
        }),
        encoder("chain 8, lazy 1, window 512, min 5, longest 18", [](ForeignEncoder& e) {
            e.chain_steps = 8, e.lazy_steps = 1, e.window = 512, e.shortest = 5, e.longest = 18;
        }),
    };
}

}  // namespace ring::testing
