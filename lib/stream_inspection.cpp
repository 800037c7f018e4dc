/*
 * Adds up what a stream's items amount to without producing the decoded bytes. Both public
 * functions go through inspect, which hands detail::walk_items an ItemCounter; its callbacks write
 * into the StreamInspection that inspect returns. With a size given, a callback returns false once
 * that size is reached or would be passed; without one, the callbacks let the walk go on. Status,
 * stream size and margin are then worked out from where the counter stood.
 */
#include "stream_inspection.hpp"

#include <algorithm>
#include <optional>

#include "block_decoding.hpp"
#include "format.hpp"

namespace ring {
namespace {

struct ItemCounter {
    const std::uint8_t* const stream_start;
    const std::optional<std::uint64_t> size;  // where a sized stream ends
    StreamInspection& info;
    const std::uint8_t* last_item_end;
    // The most by which the output ever runs ahead of the stream read so
    // far: where the stream must start, at the least, in a shared buffer.
    std::int64_t most_ahead = 0;
    bool block_has_items = false;
    bool overran = false;

    bool block() {
        block_has_items = false;
        return true;
    }
    bool literal(std::uint8_t, const std::uint8_t* after) {
        ++info.literals;
        return item(1, after);
    }
    bool reference(Reference reference, const std::uint8_t* after) {
        ++info.references;
        return item(reference.length, after);
    }
    // The overrun test comes before decoded_size and last_item_end move, so both still describe
    // the previous item on failure. With size 10 and 8 bytes decoded, a length of 3 sets overran,
    // while a length of 2 is added and then ends the walk as complete.
    bool item(std::uint64_t length, const std::uint8_t* after) {
        if (size && info.decoded_size + length > *size) {
            overran = true;
            return false;
        }
        if (!block_has_items) ++info.blocks;
        block_has_items = true;
        info.decoded_size += length;
        last_item_end = after;
        const auto read = static_cast<std::int64_t>(after - stream_start);
        most_ahead = std::max(most_ahead, static_cast<std::int64_t>(info.decoded_size) - read);
        return !(size && info.decoded_size == *size);
    }
};

StreamInspection inspect(std::span<const std::uint8_t> stream, std::optional<std::uint64_t> size) {
    StreamInspection info;
    info.stated_size = stated_size(stream);
    if (stream.size() < HEADER_LENGTH) {
        info.stream_size = stream.size();
        info.ends_inside_an_item = !stream.empty();
        if (size) info.status = Unpacked::Status::stream_ends_early;
        return info;
    }
    const std::uint8_t* const payload = stream.data() + HEADER_LENGTH;
    const std::uint8_t* const end = stream.data() + stream.size();
    ItemCounter counter{stream.data(), size, info, payload};
    const std::uint8_t* stop = payload;
    // Size 0 must skip the walk: item() stops only after taking an item, so a first item would be
    // reported as an overrun.
    if (!size || *size > 0) stop = detail::walk_items(payload, end, counter);

    if (size) {
        info.stream_size = static_cast<std::uint64_t>(stop - stream.data());
        // Tested first, because an overrun also leaves decoded_size short of the size.
        if (counter.overran) {
            info.status = Unpacked::Status::item_runs_past_size;
        } else if (info.decoded_size != *size) {
            info.status = Unpacked::Status::stream_ends_early;
        }
        // A failed stream is described as far as its whole items go.
        if (info.status != Unpacked::Status::complete) {
            info.stream_size = static_cast<std::uint64_t>(counter.last_item_end - stream.data());
        }
    } else {
        info.stream_size = stream.size();
        // last_item_end starts at the payload, so a stream of just the header does not count as
        // cut.
        info.ends_inside_an_item = counter.last_item_end != end;
    }
    info.header_agrees = info.decoded_size % HEADER_MODULUS == info.stated_size;
    // The buffer must hold the output, hold the stream, and let the stream start most_ahead bytes
    // in. With 100 bytes decoded, a stream of 30 and most_ahead 75, it needs 105, a margin of 5.
    const std::uint64_t buffer = std::max({info.decoded_size, info.stream_size,
                                           static_cast<std::uint64_t>(counter.most_ahead) + info.stream_size});
    info.in_place_margin = buffer - info.decoded_size;
    return info;
}

}  // namespace

StreamInspection inspect_stream(std::span<const std::uint8_t> stream) { return inspect(stream, std::nullopt); }

StreamInspection inspect_sized_stream(std::span<const std::uint8_t> stream, std::uint64_t size) {
    return inspect(stream, size);
}

}  // namespace ring
