// The image edit engine: the untouched image and a list of edits in, the
// new image and what became of each edit out. It works in stages, each
// adding to the judgements of the one before:
//   1. the rooms: inside the image, apart, known (given, or the stream
//      there), sizes a header can state, the slack after each; then the
//      pointers and the free space (edit_moves): each pointer reads its
//      stream's address and lies apart, the free space apart;
//   2. each edit judged: kept by content, else packed to fit its room
//      (grown into its slack where allowed);
//   3. the misfits moved into free space (edit_moves);
//   4. the new image written, grown where a stream moved past its end,
//      the pointers of the moved streams rewritten;
//   5. every stream of it and every pointer read back in its place.
// Pure, but for packing, done by a packer of the C API.
#pragma once

#include <ringpack.h>

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "address_map.hpp"
#include "byte_range.hpp"
#include "move_checks.hpp"
#include "pointers.hpp"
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
    std::vector<Pointer> pointers;

    bool room_given() const { return room != RP_ROOM_OF_STREAM; }
};

struct Settings {
    std::optional<std::uint8_t> fill;  // the rest of a room after its new stream; nothing: it stays
    bool use_slack = false;
    bool check_rooms = false;
    bool require_decoded_size = false;  // data no header states needs its decoded size given too
    rp_packer* packer = nullptr;  // the memory every edit packs with
    AddressMap map;               // how the game addresses the image (by default linear, base 0)
    std::vector<ByteRange> free;  // where streams may move

    // What fills the rooms that streams leave, and the bytes an image grows by.
    std::uint8_t freed_fill() const { return fill.value_or(RP_FILL_OF_FREED_SPACE); }
};

// What became of one edit, as far as the stages went.
struct Judgement {
    rp_edit_outcome outcome = RP_EDIT_UNJUDGED;
    std::optional<StreamInspection> there;  // the stream at its offset now, read as the edit reads it
    std::uint64_t offset = 0;  // where its stream is: its room's offset, or where it moved
    bool room_known = false;
    std::uint64_t room = 0;  // as given, of the stream there, or grown (a moved stream's: the room it left)
    std::uint64_t grown = 0;
    bool moved = false;
    bool grown_into_free = false;
    std::uint64_t free_run = 0;  // moved: the free bytes at its place
    std::uint64_t largest_free = 0;
    std::uint64_t stream_size = 0;
    std::uint64_t needed = 0;
    Slack slack;  // after the room as given or found
    std::size_t other = 0;
    std::size_t pointer = 0;
    std::size_t other_pointer = 0;
    std::uint64_t found = 0;
    std::uint64_t found_size = 0;
    std::vector<std::uint8_t> stream;  // RP_EDIT_GREEDY, RP_EDIT_SMALLEST: the stream to write

    // The bytes its stream takes or may take in the new image.
    ByteRange extent() const { return {offset, moved ? stream_size : room}; }
};

// The whole edit's account.
struct Edited {
    std::vector<Judgement> judgements;  // one per request
    std::optional<OverlappingFree> overlapping_free;
    std::uint64_t image_size = 0;  // the new image's
};

// True for the outcomes that refuse an edit as given (the caller's fault,
// not the data's size).
bool is_refusal(rp_edit_outcome outcome);

bool any_refused(const std::vector<Judgement>& judgements);

// True for the outcomes whose stream is written anew.
bool is_written(const Judgement& judged);

// The whole edit: its account, and the new image in `dst` (at least the
// largest the image may grow to, the end of the farthest free range; empty
// to judge only). RP_OK, RP_ERROR_DST_TOO_SMALL (misfits),
// RP_ERROR_ARGUMENT (refusals), RP_ERROR_MALFORMED (a stream not read
// back) or RP_ERROR_NO_MEMORY. dst is written only where every edit fits,
// and holds the untouched image again where a stream does not read back.
// The settings' map is sensible, and its free ranges end within 64 bits.
// Throws std::bad_alloc.
rp_status edit_image(std::span<const std::uint8_t> image, std::span<const Request> requests, const Settings& settings,
                     std::span<std::uint8_t> dst, Edited& edited);

}  // namespace ring::edit
