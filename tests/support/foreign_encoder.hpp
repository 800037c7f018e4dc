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

}  // namespace ring::testing
