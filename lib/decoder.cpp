#include "decoder.hpp"

#include <algorithm>
#include <cstdint>

#include "block_decoding.hpp"
#include "format.hpp"

namespace ring {
namespace {

// The careful path's output: every item checked against the end of the
// buffer, which a sized stream must reach exactly.
struct CheckedWriter {
    std::uint8_t* out;
    std::uint8_t* const end;
    const std::uint8_t* const start;
    unsigned write_ring;
    const bool stop_at_end;  // a sized stream: its end is where the buffer is full
    bool overflowed = false;

    bool block() { return true; }
    bool literal(std::uint8_t byte, const std::uint8_t*) {
        if (out == end) return overflow();
        *out++ = byte;
        ++write_ring;
        return !(stop_at_end && out == end);
    }
    bool reference(Reference reference, const std::uint8_t*) {
        if (static_cast<std::size_t>(end - out) < reference.length) return overflow();
        detail::copy_exactly(out, detail::distance_to(write_ring, reference.offset), reference.length, start);
        out += reference.length;
        write_ring += reference.length;
        return !(stop_at_end && out == end);
    }
    bool overflow() {
        overflowed = true;
        return false;
    }
};

using Address = std::uintptr_t;

Address address_of(const void* pointer) { return reinterpret_cast<Address>(pointer); }

// Where the output overlaps the stream, a write may only land on stream
// bytes already read. Follows the careful path's writes exactly (the same
// items, stopping where it stops) without making them, so that an unsafe
// placement is refused before anything is written.
struct OverlapCheck {
    Address out;
    const Address end;
    const Address stream_end;
    const bool stop_at_end;
    bool safe = true;

    bool block() { return true; }
    bool literal(std::uint8_t, const std::uint8_t* after) { return item(1, after); }
    bool reference(Reference reference, const std::uint8_t* after) { return item(reference.length, after); }
    bool item(std::size_t length, const std::uint8_t* after) {
        if (end - out < length) return false;  // the decoder stops here without writing
        if (out < stream_end && out + length > address_of(after)) {
            safe = false;
            return false;
        }
        out += length;
        return !(stop_at_end && out == end);
    }
};

bool overlaps(std::span<const std::uint8_t> stream, const std::uint8_t* dst, const std::uint8_t* end) {
    return !stream.empty() && dst != end && address_of(dst) < address_of(stream.data() + stream.size()) &&
           address_of(stream.data()) < address_of(end);
}

// Whole blocks unchecked while they are sure to fit, then item by item.
// `end` is the buffer's end, or for a sized stream the size's. A buffer that
// overlaps the stream takes an unchecked block only where all it may write,
// overrun included, lies before the unread stream, and never the unguarded
// block, which reads ahead.
Unpacked decode(std::span<const std::uint8_t> stream, std::uint8_t* dst, std::uint8_t* end, bool sized) {
    Unpacked result;
    if (stream.size() < HEADER_LENGTH) {  // decodes to nothing, but cannot hold a sized stream
        result.stream_used = stream.size();
        if (sized) result.status = Unpacked::Status::stream_ends_early;
        return result;
    }
    if (sized && dst == end) {  // the header alone
        result.stream_used = HEADER_LENGTH;
        return result;
    }
    const std::uint8_t* in = stream.data() + HEADER_LENGTH;
    const std::uint8_t* const in_end = stream.data() + stream.size();
    const bool in_place = overlaps(stream, dst, end);
    if (in_place) {
        OverlapCheck check{address_of(dst), address_of(end), address_of(in_end), sized};
        detail::walk_items(in, in_end, check);
        if (!check.safe) return {Unpacked::Status::overlap_unsafe, 0, 0};
    }
    std::uint8_t* out = dst;
    unsigned write_ring = RING_START;
    const auto no_reference_hook = [](Reference, const std::uint8_t*) {};
    const auto room_for_a_block = [&] { return static_cast<std::size_t>(end - out) >= detail::BLOCK_OUTPUT_ROOM; };
    if (in_place) {
        const auto clear_of_the_stream = [&] {
            return address_of(out) + detail::BLOCK_OUTPUT_ROOM <= address_of(in) || address_of(out) >= address_of(in_end);
        };
        while (in_end - in >= MAX_BLOCK_SIZE && room_for_a_block() && clear_of_the_stream()) {
            in = detail::decode_block_unchecked(in, in_end, out, end, write_ring, dst, no_reference_hook);
        }
    } else {
        while (in_end - in >= MAX_BLOCK_SIZE && room_for_a_block() &&
               static_cast<std::size_t>(out - dst) < detail::HISTORY_FOR_UNGUARDED) {
            in = detail::decode_block_unchecked(in, in_end, out, end, write_ring, dst, no_reference_hook);
        }
        if (static_cast<std::size_t>(out - dst) >= detail::HISTORY_FOR_UNGUARDED) {
            while (static_cast<std::size_t>(in_end - in) >= MAX_BLOCK_SIZE + detail::INPUT_OVERREAD &&
                   room_for_a_block()) {
                in = detail::decode_block_unguarded(in, in_end, out, end, write_ring, dst);
            }
        }
    }
    CheckedWriter writer{out, end, dst, write_ring, sized};
    in = detail::walk_items(in, in_end, writer);

    result.produced = static_cast<std::size_t>(writer.out - dst);
    result.stream_used = static_cast<std::size_t>(in - stream.data());
    if (writer.overflowed) {
        result.status = sized ? Unpacked::Status::item_runs_past_size : Unpacked::Status::dst_too_small;
    } else if (sized && writer.out != end) {
        result.status = Unpacked::Status::stream_ends_early;
    }
    return result;
}

struct SizeCounter {
    std::uint64_t size = 0;
    bool block() { return true; }
    bool literal(std::uint8_t, const std::uint8_t*) {
        ++size;
        return true;
    }
    bool reference(Reference reference, const std::uint8_t*) {
        size += reference.length;
        return true;
    }
};

}  // namespace

Unpacked unpack_stream(std::span<const std::uint8_t> stream, std::span<std::uint8_t> dst) {
    return decode(stream, dst.data(), dst.data() + dst.size(), false);
}

Unpacked unpack_sized_stream(std::span<const std::uint8_t> stream, std::uint64_t size, std::span<std::uint8_t> dst) {
    if (size > dst.size()) return {Unpacked::Status::dst_too_small, 0, 0};
    return decode(stream, dst.data(), dst.data() + size, true);
}

std::uint64_t unpacked_size(std::span<const std::uint8_t> stream) {
    if (stream.size() <= HEADER_LENGTH) return 0;
    SizeCounter counter;
    detail::walk_items(stream.data() + HEADER_LENGTH, stream.data() + stream.size(), counter);
    return counter.size;
}

}  // namespace ring
