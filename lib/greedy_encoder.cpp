#include "greedy_encoder.hpp"

#include <exception>
#include <random>

#include "match_finder.hpp"
#include "stream_writer.hpp"

namespace ring {
namespace {

// The exhaustive scan behind the same interface as MatchFinder.
class ExhaustiveSearch {
public:
    explicit ExhaustiveSearch(std::span<const std::uint8_t> array) : array_(array) {}
    Match find(int current, int ring_position) const {
        return find_longest_match(array_, current, static_cast<int>(array_.size()), ring_position);
    }

private:
    std::span<const std::uint8_t> array_;
};

template <typename Search, typename... SearchSettings>
std::optional<std::vector<std::uint8_t>> encode(std::span<const std::uint8_t> input, std::size_t capacity,
                                                Progress& progress, SearchSettings... settings) {
    if (!encodable(input.size(), capacity)) return std::nullopt;
    const std::vector<std::uint8_t> array = history_and_input(input);
    const int end = static_cast<int>(array.size());
    Search search(array, settings...);

    std::vector<std::uint8_t> stream = stream_with_header(input.size(), capacity);
    BlockWriter blocks(stream, capacity);
    int ring_position = RING_START;
    for (int current = RING_SIZE; current < end && !blocks.overflowed();) {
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
    if (!blocks.finish()) return std::nullopt;
    progress.finished();
    return stream;
}

}  // namespace

std::optional<std::vector<std::uint8_t>> pack_greedy(std::span<const std::uint8_t> input,
                                                        std::uint64_t hash_seed, std::size_t capacity,
                                                        Progress progress) {
    return encode<MatchFinder>(input, capacity, progress, hash_seed);
}

namespace {
std::uint64_t draw_seed() {
    try {
        std::random_device source;
        return (std::uint64_t{source()} << 32) | source();
    } catch (const std::exception&) {
        return 0;
    }
}
}  // namespace

// Drawn once per process: opening the system's random source costs more
// than packing a few KiB (about 25 us here, where the processor's
// identification traps to the hypervisor), and a seed the input cannot know
// need not change between calls.
std::uint64_t fresh_hash_seed() {
    static const std::uint64_t seed = draw_seed();
    return seed;
}

std::optional<std::vector<std::uint8_t>> pack_greedy_exhaustively(
    std::span<const std::uint8_t> input) {
    Progress none;
    return encode<ExhaustiveSearch>(input, RP_CLASSIC_CAPACITY, none);
}

}  // namespace ring
