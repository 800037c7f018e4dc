// The encoders' working memory beyond the input and the stream: the
// search's tables and the smallest encoder's arrays per input position,
// obtained as they are needed and kept while the owner lives, so that a
// packer that packs many inputs obtains them once. Two blocks at most,
// each sized to what the inputs need: where every call makes its own
// (rp_pack), the C library's allocator keeps them for the next call
// instead of giving them back to the system and faulting them in again.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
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

    // At least `bytes` bytes, aligned for any number type, their values
    // left as they were.
    std::uint8_t* parse(std::size_t bytes);

    // `input` itself, or a copy of it in this memory where it overlaps
    // `stream`, which an encoder writes before it has read all of its input.
    std::span<const std::uint8_t> apart_from(std::span<const std::uint8_t> input, std::span<const std::uint8_t> stream);

    // Frees what the largest inputs needed, beyond what a packer keeps.
    void trim();

private:
    std::unique_ptr<std::uint8_t[]> parse_;
    std::size_t parse_size_ = 0;
    std::vector<std::uint8_t> copy_;
};

}  // namespace ring
