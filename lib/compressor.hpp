// The encoder: whole input in, whole stream out, by greedy longest matching.
// Pure: no files, no printing.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "format.hpp"

namespace ring {

// The largest stream ringpack writes, header included.
inline constexpr std::size_t OUTPUT_CAPACITY = 65536;

// A block of 17 bytes stands for at most 8 * 34 = 272 input bytes, so no
// payload byte stands for more than 16: a longer input cannot fit
// `capacity` bytes whatever its content.
constexpr std::uint64_t max_input_size(std::size_t capacity) {
    constexpr std::uint64_t MOST_PER_PAYLOAD_BYTE = 16;
    if (capacity < HEADER_SIZE) return 0;
    const std::uint64_t payload = capacity - HEADER_SIZE;
    return payload > UINT64_MAX / MOST_PER_PAYLOAD_BYTE ? UINT64_MAX : MOST_PER_PAYLOAD_BYTE * payload;
}
inline constexpr std::int64_t MAX_INPUT_SIZE = static_cast<std::int64_t>(max_input_size(OUTPUT_CAPACITY));

// The most input the encoders take, whatever the capacity: positions in
// the input are held in 32-bit integers.
inline constexpr std::size_t MAX_ENCODABLE_INPUT = std::size_t{1} << 30;

// Whether an input of `input_size` bytes can fit `capacity` bytes at all,
// and is not too large for the encoders.
constexpr bool encodable(std::uint64_t input_size, std::size_t capacity) {
    return capacity >= HEADER_SIZE && input_size <= max_input_size(capacity) && input_size <= MAX_ENCODABLE_INPUT;
}

// The stream for `input`, or nothing when it would exceed `capacity` bytes
// or the input is larger than MAX_ENCODABLE_INPUT. `hash_seed` picks the
// search's hash functions and changes only its speed, never the stream; a
// seed the input cannot know keeps crafted inputs from piling their
// positions onto one hash chain.
std::optional<std::vector<std::uint8_t>> compress_bytes(std::span<const std::uint8_t> input,
                                                        std::uint64_t hash_seed = 0,
                                                        std::size_t capacity = OUTPUT_CAPACITY);

// A seed for compress_bytes that no input can know, from the system's random
// source; a fixed one if there is none, which costs speed on crafted inputs
// only.
std::uint64_t fresh_hash_seed();

// The same stream, chosen by the exhaustive scan: the reference for tests and
// benchmarks, far too slow for real use.
std::optional<std::vector<std::uint8_t>> compress_bytes_exhaustively(
    std::span<const std::uint8_t> input);

}  // namespace ring
