// The greedy encoder: whole input in, whole stream out, by the longest match
// at each position, the nearest of equals: the classic encoder's exact bytes.
// Pure: no files, no printing.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "format.hpp"
#include "pack_memory.hpp"
#include "progress.hpp"

namespace ring {

// Whether an input of `input_size` bytes can fit `capacity` bytes at all,
// and is not too large for the encoders, whose positions are 32-bit.
constexpr bool encodable(std::uint64_t input_size, std::size_t capacity) {
    return capacity >= HEADER_LENGTH && input_size <= max_input_size(capacity) && input_size <= RP_MAX_SRC_SIZE;
}

// The stream for `input` (at most RP_MAX_SRC_SIZE bytes), written into
// `stream` where it fits, in `memory`. Where it does not, `measure` parses
// on to the end to learn its size. `hash_seed` picks the search's hash
// functions and changes only its speed, never the stream; a seed the input
// cannot know keeps crafted inputs from piling their positions onto one
// hash chain. `input` must not overlap `stream` (see PackMemory::apart_from).
Packed pack_greedy_into(std::span<const std::uint8_t> input, std::span<std::uint8_t> stream, PackMemory& memory,
                        std::uint64_t hash_seed, Progress& progress, bool measure);

// The same as a new vector: nothing when the stream would exceed `capacity`
// bytes or the input is larger than RP_MAX_SRC_SIZE; with `needed`, that
// stream's size is then set there (0 for an input refused unread).
std::optional<std::vector<std::uint8_t>> pack_greedy(std::span<const std::uint8_t> input,
                                                        std::uint64_t hash_seed = 0,
                                                        std::size_t capacity = RP_CLASSIC_CAPACITY,
                                                        Progress progress = {}, std::uint64_t* needed = nullptr);

// A seed for pack_greedy that no input can know, drawn once per process
// from the system's random source; a fixed one if there is none, which
// costs speed on crafted inputs only.
std::uint64_t fresh_hash_seed();

}  // namespace ring
