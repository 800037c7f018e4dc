#include "greedy_encoder.hpp"

#include <exception>
#include <random>

#include "greedy_parse.hpp"
#include "match_finder.hpp"

namespace ring {

std::optional<std::vector<std::uint8_t>> pack_greedy(std::span<const std::uint8_t> input,
                                                        std::uint64_t hash_seed, std::size_t capacity,
                                                        Progress progress, std::uint64_t* needed) {
    return greedy_parse<MatchFinder>(input, capacity, progress, needed, hash_seed);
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
