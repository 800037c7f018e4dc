// The encoder: whole input in, whole stream out, by greedy longest matching.
// Pure: no files, no printing.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "format.hpp"

namespace ring {

// The largest stream the encoder produces, header included.
inline constexpr int OUTPUT_CAPACITY = 65536;

// A block of 17 bytes stands for at most 8 * 34 = 272 input bytes, so no
// payload byte stands for more than 16; longer inputs cannot fit.
inline constexpr std::int64_t MAX_INPUT_SIZE =
    std::int64_t{16} * (OUTPUT_CAPACITY - HEADER_SIZE);

// The stream for `input`, or nothing when it would exceed OUTPUT_CAPACITY.
// `hash_seed` picks the search's hash functions and changes only its speed,
// never the stream; a seed the input cannot know keeps crafted inputs from
// piling their positions onto one hash chain.
std::optional<std::vector<std::uint8_t>> compress_bytes(std::span<const std::uint8_t> input,
                                                        std::uint64_t hash_seed = 0);

// A seed for compress_bytes that no input can know, from the system's random
// source; a fixed one if there is none, which costs speed on crafted inputs
// only.
std::uint64_t fresh_hash_seed();

// The same stream, chosen by the exhaustive scan: the reference for tests and
// benchmarks, far too slow for real use.
std::optional<std::vector<std::uint8_t>> compress_bytes_exhaustively(
    std::span<const std::uint8_t> input);

}  // namespace ring
