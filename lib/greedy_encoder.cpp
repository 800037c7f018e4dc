#include "greedy_encoder.hpp"

#include <algorithm>
#include <exception>
#include <random>

#include "checks.hpp"
#include "greedy_parse.hpp"
#include "match_finder.hpp"

namespace ring {

Packed pack_greedy_into(std::span<const std::uint8_t> input, std::span<std::uint8_t> stream, PackMemory& memory,
                        std::uint64_t hash_seed, Progress& progress, bool measure) {
    RING_EXPECT(input.size() <= RP_MAX_SRC_SIZE);
    MatchFinder finder(input, memory.search, hash_seed);
    return greedy_parse(input, finder, stream, progress, measure);
}

std::optional<std::vector<std::uint8_t>> pack_greedy(std::span<const std::uint8_t> input,
                                                        std::uint64_t hash_seed, std::size_t capacity,
                                                        Progress progress, std::uint64_t* needed) {
    if (!encodable(input.size(), capacity)) {
        if (needed != nullptr) *needed = 0;
        return std::nullopt;
    }
    PackMemory memory;
    std::vector<std::uint8_t> stream(static_cast<std::size_t>(std::min<std::uint64_t>(capacity, stream_bound(input.size()))));
    const Packed packed = pack_greedy_into(input, stream, memory, hash_seed, progress, needed != nullptr);
    if (!packed.written) {
        if (needed != nullptr) *needed = packed.size;
        return std::nullopt;
    }
    stream.resize(static_cast<std::size_t>(packed.size));
    return stream;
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

}  // namespace ring
