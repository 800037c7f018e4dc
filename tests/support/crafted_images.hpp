// Images built to make a scan slow: many places where a candidate could
// end, or a candidate at every few offsets. A scan's work must still grow
// in proportion to the image.
#pragma once

#include <cstdint>
#include <random>
#include <vector>

#include "format.hpp"

namespace ring::testing {

// One stream of copies at distance 1 under a header of 0, its lengths
// chosen so that an item ends on every multiple of 65,536 decoded bytes:
// an end every 64 KiB of data, where each prefix is a stream too.
inline std::vector<std::uint8_t> stream_ending_every_64_kib(std::size_t size) {
    std::vector<std::uint8_t> stream{0, 0};
    std::uint64_t position = 0;
    for (int item = 0; stream.size() < size; item = (item + 1) % ITEMS_PER_BLOCK) {
        if (item == 0) stream.push_back(0);  // a flag byte: all references
        const std::uint64_t to_boundary = HEADER_MODULUS - position % HEADER_MODULUS;
        // The longest that leaves no gap shorter than a reference before the boundary.
        const std::uint64_t length = to_boundary > MAX_MATCH + 2 ? MAX_MATCH
                                     : to_boundary > MAX_MATCH  ? to_boundary - MIN_MATCH
                                                                : to_boundary;
        const int offset = static_cast<int>((RING_START + position - 1) & RING_MASK);
        stream.push_back(reference_first_byte(offset));
        stream.push_back(reference_second_byte(offset, static_cast<int>(length)));
        position += length;
    }
    return stream;
}

// Blocks of eight literals (a flag byte of 0xFF, then eight random bytes,
// of the first `values` byte values) one after another: from every ninth
// offset on, they read as a stream of literals that runs to the image's
// end. Of few values, the literals repeat their first bytes often, which
// made a search for the rule's long matches slow.
inline std::vector<std::uint8_t> literal_blocks(std::size_t size, std::uint32_t seed, unsigned values = 256) {
    std::mt19937 rng(seed);
    std::vector<std::uint8_t> image(size);
    for (std::size_t i = 0; i < size; ++i) {
        image[i] = i % (ITEMS_PER_BLOCK + 1) == 0 ? 0xFF : static_cast<std::uint8_t>(rng() % values);
    }
    return image;
}

// `pattern` repeated: every walk reads what the one a period before it read
// (FF E2 makes walks that live for dozens of items at every offset).
inline std::vector<std::uint8_t> repeated(const std::vector<std::uint8_t>& pattern, std::size_t size) {
    std::vector<std::uint8_t> image(size);
    for (std::size_t i = 0; i < size; ++i) image[i] = pattern[i % pattern.size()];
    return image;
}

// `image` with about one byte in `one_in`, at random places, made random:
// repeated bytes whose walks differ, so that none repeats an earlier one.
inline std::vector<std::uint8_t> sprinkled(std::vector<std::uint8_t> image, std::size_t one_in, std::uint32_t seed) {
    std::mt19937 rng(seed);
    for (std::size_t i = 0; i < image.size() / one_in; ++i) image[rng() % image.size()] = static_cast<std::uint8_t>(rng());
    return image;
}

}  // namespace ring::testing
