// Whole-buffer decoding: a stream in memory decoded into a caller's buffer
// at memory speed. The same results as the streaming StreamingDecoder, without the
// trace. Pure: no files, no printing.
#pragma once

#include <cstdint>
#include <span>

namespace ring {

struct Unpacked {
    enum class Status {
        complete,
        dst_too_small,         // the output does not fit the buffer given
        stream_ends_early,     // a sized stream: its input ends before the size is reached
        item_runs_past_size,   // a sized stream: an item would pass the size
        overlap_unsafe,        // dst overlaps the stream so that a write would overtake an unread byte
    };
    Status status = Status::complete;
    std::size_t produced = 0;     // bytes written, also when decoding stopped early
    std::size_t stream_used = 0;  // bytes of the stream read, header included
};

// Decodes all of `stream` as ringunpack does: the header is read past, the
// stream ends where `stream` ends, and a lone flag byte or first reference
// byte at its end is ignored.
//
// `dst` may overlap `stream` (decoding in place): the result is then exactly
// that of a separate copy of the stream, or, where some write would land on
// a stream byte not yet read, nothing is written and the status says so.
Unpacked unpack_stream(std::span<const std::uint8_t> stream, std::span<std::uint8_t> dst);

// Decodes the stream at the start of `stream` that produces exactly `size`
// bytes; it ends with the item that completes them, and any bytes after
// that are not its own. `dst` must hold `size` bytes.
Unpacked unpack_sized_stream(std::span<const std::uint8_t> stream, std::uint64_t size, std::span<std::uint8_t> dst);

// What unpack_stream would produce, without writing it.
std::uint64_t unpacked_size(std::span<const std::uint8_t> stream);

}  // namespace ring
