// The image edit engine: the untouched image and a list of edits in, the
// new image and what became of each edit out. It works in stages, each
// adding to the judgements of the one before:
//   1. the rooms: inside the image, apart, known (given, or the stream
//      there), sizes a header can state, the slack after each;
//   2. each edit judged: kept by content, else packed to fit its room
//      (grown into its slack where allowed);
//   3. (moves into free space, to come);
//   4. the new image written;
//   5. every stream of it read back in its place.
// Pure, but for packing, done by a packer of the C API.
#pragma once

#include <ringpack.h>

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "slack.hpp"
#include "stream_inspection.hpp"

namespace ring::edit {

// One edit, as the C API's rp_edit gives it.
struct Request {
    std::uint64_t offset = 0;
    std::uint64_t room = RP_ROOM_OF_STREAM;
    std::uint64_t decoded_size = RP_SIZE_OF_HEADER;
    std::span<const std::uint8_t> data;
    bool keep = false;

    bool room_given() const { return room != RP_ROOM_OF_STREAM; }
};

struct Settings {
    std::optional<std::uint8_t> fill;  // the rest of a room after its new stream; nothing: it stays
    bool use_slack = false;
    bool check_rooms = false;
    rp_packer* packer = nullptr;  // the memory every edit packs with
};

// What became of one edit, as far as the stages went.
struct Judgement {
    rp_edit_outcome outcome = RP_EDIT_UNJUDGED;
    std::optional<StreamInspection> there;  // the stream at its offset now, read as the edit reads it
    bool room_known = false;
    std::uint64_t room = 0;  // as given, of the stream there, or grown
    std::uint64_t grown = 0;
    std::uint64_t stream_size = 0;
    std::uint64_t needed = 0;
    Slack slack;  // after the room as given or found
    std::size_t other = 0;
    std::uint64_t found = 0;
    std::uint64_t found_size = 0;
    std::vector<std::uint8_t> stream;  // RP_EDIT_GREEDY, RP_EDIT_SMALLEST: the stream to write
};

// True for the outcomes that refuse an edit as given (the caller's fault,
// not the data's size).
bool is_refusal(rp_edit_outcome outcome);

// The whole edit: the judgements (one per request), and the new image in
// `dst` (at least the image's size; empty to judge only). RP_OK,
// RP_ERROR_DST_TOO_SMALL (misfits), RP_ERROR_ARGUMENT (refusals),
// RP_ERROR_MALFORMED (a stream not read back) or RP_ERROR_NO_MEMORY.
// dst is written only where every edit fits, and holds the untouched image
// again where a stream does not read back. Throws std::bad_alloc.
rp_status edit_image(std::span<const std::uint8_t> image, std::span<const Request> requests, const Settings& settings,
                     std::span<std::uint8_t> dst, std::vector<Judgement>& judgements);

}  // namespace ring::edit
