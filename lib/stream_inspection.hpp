// What a stream holds, read item by item as the decoder reads it: sizes,
// item counts, whether its header agrees, and the in-place margin. Pure.
#pragma once

#include <cstdint>
#include <span>

#include "decoder.hpp"

namespace ring {

struct StreamInspection {
    // For a sized stream, why it is not one; the rest then describes the items
    // read whole before it failed.
    Unpacked::Status status = Unpacked::Status::complete;
    std::uint64_t stream_size = 0;  // bytes of the stream, header included
    std::uint64_t stated_size = 0;  // the size the header states
    std::uint64_t decoded_size = 0;
    std::uint64_t literals = 0;
    std::uint64_t references = 0;
    std::uint64_t blocks = 0;  // flag bytes with at least one item
    // Bytes past the decoded size that a buffer needs when the stream sits
    // at its end and is decoded into it from its start, byte by byte, so
    // that no write lands on a stream byte not yet read.
    std::uint64_t in_place_margin = 0;
    bool header_agrees = false;        // decoded size modulo 65,536 equals the header's
    bool ends_inside_an_item = false;  // a lone flag byte or first reference byte at the end
};

// All of `stream`, as unpack_stream reads it.
StreamInspection inspect_stream(std::span<const std::uint8_t> stream);

// The stream at the start of `stream` that decodes to `size` bytes, as
// unpack_sized_stream reads it.
StreamInspection inspect_sized_stream(std::span<const std::uint8_t> stream, std::uint64_t size);

}  // namespace ring
