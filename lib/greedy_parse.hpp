// The greedy parse, whatever search finds its matches: at each position the
// longest match (the search's choice), else a literal. The encoder runs it
// with MatchFinder; the tests hold that to the same parse with the
// exhaustive scan.
#pragma once

#include <cstdint>
#include <span>

#include "format.hpp"
#include "match_finder.hpp"
#include "pack_memory.hpp"
#include "progress.hpp"
#include "stream_writer.hpp"

namespace ring {

// `search` answers find(current, ring_position) with a Match, for array
// positions (the input's first byte at RING_SIZE). Writes the stream into
// `stream` where it fits; `measure` parses on past its end to learn the
// size it needs.
template <typename Search>
Packed greedy_parse(std::span<const std::uint8_t> input, Search& search, std::span<std::uint8_t> stream,
                    Progress& progress, bool measure) {
    BlockWriter blocks(stream, input.size());
    const std::uint8_t* const bytes = input.data();
    const int end = RING_SIZE + static_cast<int>(input.size());
    int ring_position = RING_START;
    for (int current = RING_SIZE; current < end && (measure || !blocks.overflowed());) {
        const Match match = search.find(current, ring_position);
        int advance = 1;
        if (match.length < MIN_MATCH) {
            blocks.add_literal(bytes[current - RING_SIZE]);
        } else {
            blocks.add_reference(match.offset, match.length);
            advance = match.length;
        }
        current += advance;
        ring_position = (ring_position + advance) & RING_MASK;
        progress.at(static_cast<std::uint64_t>(current - RING_SIZE));
    }
    if (!blocks.finish()) return {false, measure ? blocks.size() : 0};
    progress.finished();
    return {true, blocks.size()};
}

}  // namespace ring
