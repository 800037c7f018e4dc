// The smallest stream for an input: an exact optimal parse. Pure: no files,
// no printing.
//
// A literal costs one byte and a back-reference two, whatever its distance
// and length; each block of up to eight items adds a flag byte, paid by the
// item that opens it. So a stream's size is fixed by its item sequence, and
// this encoder finds the sequence of least size, ties broken the same way on
// every run and machine whatever the hash seed.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "greedy_encoder.hpp"
#include "pack_memory.hpp"
#include "progress.hpp"

namespace ring {

// The smallest stream for `input` (at most RP_MAX_SRC_SIZE bytes), written
// into `stream` where it fits, in `memory`; its size is learnt either way.
// `hash_seed` changes the speed of the match search only. `input` must not
// overlap `stream` (see PackMemory::apart_from).
Packed pack_smallest_into(std::span<const std::uint8_t> input, std::span<std::uint8_t> stream, PackMemory& memory,
                          std::uint64_t hash_seed, Progress& progress);

// The same as a new vector, or nothing when even that would exceed
// `capacity` bytes or the input is larger than RP_MAX_SRC_SIZE; with
// `needed`, the smallest stream's size is then set there (0 for an input
// refused unread), which costs nothing more.
std::optional<std::vector<std::uint8_t>> pack_smallest(std::span<const std::uint8_t> input,
                                                           std::uint64_t hash_seed = 0,
                                                           std::size_t capacity = RP_CLASSIC_CAPACITY,
                                                           Progress progress = {},
                                                           std::uint64_t* needed = nullptr);

// The size of the smallest stream (header included) of each prefix of
// `input` whose length `prefix_sizes` names, in ascending order, all in one
// pass: what pack_smallest(first bytes).size() would give for each, without
// packing each prefix anew. Nothing when the input is larger than
// RP_MAX_SRC_SIZE. `memory` serves the search, as for pack_smallest_into.
std::optional<std::vector<std::uint64_t>> smallest_prefix_sizes(std::span<const std::uint8_t> input,
                                                                std::span<const std::uint64_t> prefix_sizes,
                                                                PackMemory& memory, std::uint64_t hash_seed = 0);

}  // namespace ring
