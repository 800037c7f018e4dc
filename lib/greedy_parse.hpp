// The greedy parse, whatever search finds its matches: at each position the
// longest match (the search's choice), else a literal. The encoder runs it
// with MatchFinder; the tests hold that to the same parse with the
// exhaustive scan.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "greedy_encoder.hpp"
#include "match_finder.hpp"
#include "stream_writer.hpp"

namespace ring {

// `Search` is built from the history-and-input array and `settings`, and
// answers find(current, ring_position) with a Match. Nothing when the stream
// would exceed `capacity`; with `needed`, the parse then goes on to its end
// to set *needed to the stream's size (0 for an input refused unread).
template <typename Search, typename... SearchSettings>
std::optional<std::vector<std::uint8_t>> greedy_parse(std::span<const std::uint8_t> input, std::size_t capacity,
                                                      Progress& progress, std::uint64_t* needed,
                                                      SearchSettings... settings) {
    if (!encodable(input.size(), capacity)) {
        if (needed != nullptr) *needed = 0;
        return std::nullopt;
    }
    const std::vector<std::uint8_t> array = history_and_input(input);
    const int end = static_cast<int>(array.size());
    Search search(array, settings...);

    std::vector<std::uint8_t> stream = stream_with_header(input.size(), capacity);
    BlockWriter blocks(stream, capacity);
    int ring_position = RING_START;
    for (int current = RING_SIZE; current < end && (needed != nullptr || !blocks.overflowed());) {
        const Match match = search.find(current, ring_position);
        int advance = 1;
        if (match.length < MIN_MATCH) {
            blocks.add_literal(array[current]);
        } else {
            blocks.add_reference(match.offset, match.length);
            advance = match.length;
        }
        current += advance;
        ring_position = (ring_position + advance) & RING_MASK;
        progress.at(static_cast<std::uint64_t>(current - RING_SIZE));
    }
    if (!blocks.finish()) {
        if (needed != nullptr) *needed = blocks.size();
        return std::nullopt;
    }
    progress.finished();
    return stream;
}

}  // namespace ring
