// The decoding core that both decoders share: whole blocks decoded straight
// into a flat output buffer, which stands in for the history ring. The byte
// a reference copies from lies `distance` bytes back in the buffer, where
// distance = write position - offset in ring arithmetic (1..2048); bytes
// before the buffer's start stand for the ring's never-written zeros.
//
// A block is decoded unchecked when a whole one (17 bytes) is at hand and
// the buffer has room for its largest output plus the overrun of wide
// copies; otherwise the callers go item by item with every bound checked.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

#include "checks.hpp"
#include "format.hpp"

namespace ring::detail {

// Wide copies may write up to this many bytes past a reference's end.
inline constexpr std::size_t COPY_OVERRUN = 16;
// Room an unchecked block needs: eight longest references and the overrun.
inline constexpr std::size_t BLOCK_OUTPUT_ROOM = ITEMS_PER_BLOCK * MAX_MATCH + COPY_OVERRUN;

// `write_ring` counts output bytes from RING_START; only its low 11 bits
// matter, so it may run on past 2047 (and wrap at 2^32, a multiple of 2048).
inline std::size_t distance_to(unsigned write_ring, unsigned offset) {
    return ((write_ring - offset - 1) & RING_MASK) + 1;
}

// Byte by byte, as the ring does it, so a copy may read what it has just
// written; where the source lies before `start`, it reads zeros.
inline void copy_exactly(std::uint8_t* out, std::size_t distance, std::size_t length, const std::uint8_t* start) {
    const std::ptrdiff_t behind = out - start;
    for (std::size_t i = 0; i < length; ++i) {
        const std::ptrdiff_t source = behind + static_cast<std::ptrdiff_t>(i) - static_cast<std::ptrdiff_t>(distance);
        out[i] = source >= 0 ? start[source] : 0;
    }
}

// A reference whose source lies wholly in the buffer, with room for the
// overrun after it. A chunk never reads bytes that it writes itself, and
// every byte it reads is final: chunks are no longer than the distance and
// run in order.
inline void copy_wide(std::uint8_t* out, std::size_t distance, std::size_t length) {
    RING_EXPECT(distance >= 1 && distance <= RING_SIZE && length <= MAX_MATCH);
    const std::uint8_t* from = out - distance;
    if (distance >= 16) {
        for (std::size_t i = 0; i < length; i += 16) std::memcpy(out + i, from + i, 16);
    } else if (distance >= 8) {
        for (std::size_t i = 0; i < length; i += 8) std::memcpy(out + i, from + i, 8);
    } else if (distance == 1) {
        std::memset(out, *from, length);
    } else {
        for (std::size_t i = 0; i < length; ++i) out[i] = from[i];
    }
}

// Decodes the whole block at `in`, writing at `out`, and returns the input
// after it. Needs MAX_BLOCK_SIZE bytes at `in` (before `in_end`) and
// BLOCK_OUTPUT_ROOM at `out` (before `out_end`). `on_reference(reference,
// end)` sees each reference and the input just after it, before its copy.
template <typename OnReference>
inline const std::uint8_t* decode_block_unchecked(const std::uint8_t* in, const std::uint8_t* in_end,
                                                  std::uint8_t*& out, const std::uint8_t* out_end,
                                                  unsigned& write_ring, const std::uint8_t* start,
                                                  OnReference&& on_reference) {
    RING_EXPECT(in_end - in >= MAX_BLOCK_SIZE);
    RING_EXPECT(out_end - out >= static_cast<std::ptrdiff_t>(BLOCK_OUTPUT_ROOM));
    static_cast<void>(in_end), static_cast<void>(out_end);
    unsigned flags = *in++;
    if (flags == 0xFF) {  // eight literals, common in text
        std::memcpy(out, in, ITEMS_PER_BLOCK);
        out += ITEMS_PER_BLOCK;
        write_ring += ITEMS_PER_BLOCK;
        return in + ITEMS_PER_BLOCK;
    }
    for (int item = 0; item < ITEMS_PER_BLOCK; ++item, flags >>= 1) {
        if (flags & 1) {
            *out++ = *in++;
            ++write_ring;
            continue;
        }
        const Reference reference = read_reference(in);
        in += REFERENCE_SIZE;
        on_reference(reference, in);
        const std::size_t distance = distance_to(write_ring, reference.offset);
        if (distance <= static_cast<std::size_t>(out - start)) {
            copy_wide(out, distance, reference.length);
        } else {
            copy_exactly(out, distance, reference.length, start);
        }
        out += reference.length;
        write_ring += reference.length;
    }
    return in;
}

// Input an unguarded block may read past its own end (see below).
inline constexpr std::size_t INPUT_OVERREAD = 16;
// Output bytes an unguarded block needs before it: references never reach
// past the buffer's start, so there is no check for it.
inline constexpr std::size_t HISTORY_FOR_UNGUARDED = RING_SIZE;

// The same as decode_block_unchecked, without a branch on the flag bits,
// which are as hard to predict as the data: each item copies 16 bytes from
// where its first byte comes from, the input for a literal, the history for
// a reference, and only longer or closer references take another step.
// Bytes written past an item's end are rewritten by the items after it
// before anything reads them. Needs MAX_BLOCK_SIZE + INPUT_OVERREAD bytes
// at `in`, BLOCK_OUTPUT_ROOM at `out`, and HISTORY_FOR_UNGUARDED before it
// (from `start`).
inline const std::uint8_t* decode_block_unguarded(const std::uint8_t* in, const std::uint8_t* in_end,
                                                  std::uint8_t*& out_ref, const std::uint8_t* out_end,
                                                  unsigned& write_ring, const std::uint8_t* start) {
    RING_EXPECT(in_end - in >= static_cast<std::ptrdiff_t>(MAX_BLOCK_SIZE + INPUT_OVERREAD));
    RING_EXPECT(out_end - out_ref >= static_cast<std::ptrdiff_t>(BLOCK_OUTPUT_ROOM));
    RING_EXPECT(out_ref - start >= static_cast<std::ptrdiff_t>(HISTORY_FOR_UNGUARDED));
    static_cast<void>(in_end), static_cast<void>(out_end), static_cast<void>(start);
    std::uint8_t* out = out_ref;
    unsigned flags = *in++;
    if (flags == 0xFF) {  // eight literals
        std::memcpy(out, in, ITEMS_PER_BLOCK);
        out_ref = out + ITEMS_PER_BLOCK;
        write_ring += ITEMS_PER_BLOCK;
        return in + ITEMS_PER_BLOCK;
    }
    for (int item = 0; item < ITEMS_PER_BLOCK; ++item, flags >>= 1) {
        // Masks rather than conditions, which the compiler would turn back into branches.
        const std::size_t literal = flags & 1;
        const std::size_t reference_mask = literal - 1;  // all ones for a reference
        const Reference reference = read_reference(in);
        const std::size_t length = 1 + ((reference.length - 1) & reference_mask);
        const std::size_t distance = distance_to(write_ring, reference.offset) & reference_mask;  // 0 for a literal
        const auto in_address = reinterpret_cast<std::uintptr_t>(in);
        const auto history_address = reinterpret_cast<std::uintptr_t>(out - (distance | literal));
        const auto* from = reinterpret_cast<const std::uint8_t*>(in_address ^ ((in_address ^ history_address) & reference_mask));
        if (distance - 1 < 15) {  // a reference closer than one wide copy
            copy_wide(out, distance, length);
        } else {
            std::memcpy(out, from, 16);
            if (length > 16) {
                std::memcpy(out + 16, from + 16, 16);
                if (length > 32) std::memcpy(out + 32, from + 32, 16);
            }
        }
        in += REFERENCE_SIZE - literal;
        out += length;
        write_ring += static_cast<unsigned>(length);
    }
    out_ref = out;
    return in;
}

// The careful path: the items from the flag byte at `in` up to `end`, one
// at a time, with the decoder's end rules: the stream ends where the input
// does, and a lone flag byte or first reference byte at its end is ignored.
// The visitor gets `block()` for each flag byte that has items after it,
// then `literal(byte, after)` or `reference(reference, after)` for each
// item, `after` being the input just past it; any of them returns false to
// stop the walk. Returns where the walk stopped.
template <typename Visitor>
inline const std::uint8_t* walk_items(const std::uint8_t* in, const std::uint8_t* end, Visitor& visitor) {
    while (end - in > 1) {
        const unsigned flags = *in++;
        if (!visitor.block()) return in;
        for (int item = 0; item < ITEMS_PER_BLOCK && in < end; ++item) {
            if ((flags >> item) & 1) {
                const std::uint8_t literal = *in++;
                if (!visitor.literal(literal, in)) return in;
            } else {
                if (end - in < REFERENCE_SIZE) return end;
                const Reference reference = read_reference(in);
                in += REFERENCE_SIZE;
                if (!visitor.reference(reference, in)) return in;
            }
        }
    }
    return end;
}

}  // namespace ring::detail
