// The encoders' working memory beyond the input and the stream: the
// search's tables and the smallest encoder's arrays per input position, in
// one block sized to what the inputs need (see SearchTables::extra),
// obtained as it is needed and kept while the owner lives, so that a
// packer that packs many inputs obtains it once.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "match_finder.hpp"

namespace ring {

// What an encoder made: `written` when the stream fit the caller's buffer
// and is there; `size` is the stream's size, written or not (0 where it was
// not learnt).
struct Packed {
    bool written = false;
    std::uint64_t size = 0;
};

class PackMemory {
public:
    SearchTables search;

    // `input` itself, or a copy of it in this memory where it overlaps
    // `stream`, which an encoder writes before it has read all of its input.
    std::span<const std::uint8_t> apart_from(std::span<const std::uint8_t> input, std::span<const std::uint8_t> stream);

    // Frees what the largest inputs needed, beyond what a packer keeps.
    void trim();

private:
    std::vector<std::uint8_t> copy_;
};

}  // namespace ring
