#include "image_edit.hpp"

#include <algorithm>

#include "decoder.hpp"
#include "edit_moves.hpp"
#include "format.hpp"
#include "greedy_encoder.hpp"
#include "scan.hpp"
#include "stream_inspection.hpp"

namespace ring::edit {
namespace {

using Bytes = std::vector<std::uint8_t>;
using Image = std::span<const std::uint8_t>;

// ---------------------------------------------------------------- reading what is there

// The stream at `offset` now, read as an edit reads it: of its decoded
// size where the edit gives one, else of its header's.
std::optional<StreamInspection> stream_there(Image image, const Request& request) {
    if (request.offset >= image.size()) return std::nullopt;
    const Image rest = image.subspan(static_cast<std::size_t>(request.offset));
    if (request.decoded_size == RP_SIZE_OF_HEADER && rest.size() < HEADER_LENGTH) return std::nullopt;
    const std::uint64_t size = request.decoded_size != RP_SIZE_OF_HEADER ? request.decoded_size : stated_size(rest);
    StreamInspection found = inspect_sized_stream(rest, size);
    if (found.status != Unpacked::Status::complete) return std::nullopt;
    return found;
}

// Whether the stream there decodes to exactly the edit's data.
bool holds_the_data(Image image, const Request& request, const StreamInspection& there) {
    if (there.decoded_size != request.data.size()) return false;
    Bytes decoded(request.data.size());
    const Unpacked back =
        unpack_sized_stream(image.subspan(static_cast<std::size_t>(request.offset)), there.decoded_size, decoded);
    return back.status == Unpacked::Status::complete &&
           std::equal(decoded.begin(), decoded.end(), request.data.begin(), request.data.end());
}

// ---------------------------------------------------------------- 1. the rooms

// No header states the size of data of RP_HEADER_MODULUS bytes or more:
// the stream there now cannot tell the room, and a decoded size the edit
// gives is the one the game knows the stream by (and must be given, where
// the settings require it, as a manifest states it).
bool size_unstated(const Request& request, const Settings& settings) {
    if (request.keep || request.data.size() < HEADER_MODULUS) return false;
    if (!request.room_given()) return true;
    if (request.decoded_size == RP_SIZE_OF_HEADER) return settings.require_decoded_size;
    return request.decoded_size != request.data.size();
}

void find_room(Image image, const Request& request, const Settings& settings, Judgement& judged) {
    judged.offset = request.offset;
    if (request.offset >= image.size()) {
        judged.outcome = RP_EDIT_PAST_END;
        judged.found = image.size();
        return;
    }
    judged.there = stream_there(image, request);
    const std::optional<StreamInspection>& there = judged.there;
    if (request.room_given() && request.room <= image.size() - request.offset) {
        judged.room_known = true;
        judged.room = request.room;
    } else if (!request.room_given() && there) {
        judged.room_known = true;
        judged.room = there->stream_size;
    }
    if (request.room_given() && !judged.room_known) {
        judged.outcome = RP_EDIT_PAST_END;
        judged.found = image.size();
    } else if (size_unstated(request, settings)) {
        judged.outcome = RP_EDIT_SIZE_UNSTATED;
    } else if (!there && (request.keep || !request.room_given())) {
        judged.outcome = RP_EDIT_NO_STREAM;
    }
}

void refuse(Judgement& judged, rp_edit_outcome outcome, std::size_t other) {
    if (judged.outcome != RP_EDIT_UNJUDGED) return;  // the first fault found stands
    judged.outcome = outcome;
    judged.other = other;
}

// The known rooms by offset (then by index, so that the order is the same
// on every system).
std::vector<std::size_t> rooms_by_offset(std::span<const Request> requests, const std::vector<Judgement>& judgements) {
    std::vector<std::size_t> order;
    for (std::size_t i = 0; i < requests.size(); ++i) {
        if (judgements[i].room_known) order.push_back(i);
    }
    std::stable_sort(order.begin(), order.end(),
                     [&](std::size_t a, std::size_t b) { return requests[a].offset < requests[b].offset; });
    return order;
}

// Each room that overlaps another names one it overlaps: the next room, if
// that starts inside it, else the earlier room reaching farthest, if it
// starts inside that one. Linear after the sort, however many overlap.
void refuse_overlaps(std::span<const Request> requests, std::vector<Judgement>& judgements) {
    const std::vector<std::size_t> order = rooms_by_offset(requests, judgements);
    const auto end_of = [&](std::size_t i) { return requests[i].offset + judgements[i].room; };
    std::optional<std::size_t> farthest;
    for (std::size_t k = 0; k < order.size(); ++k) {
        const std::size_t i = order[k];
        if (k + 1 < order.size() && requests[order[k + 1]].offset < end_of(i)) {
            refuse(judgements[i], RP_EDIT_OVERLAPS, order[k + 1]);
        }
        if (farthest && requests[i].offset < end_of(*farthest)) refuse(judgements[i], RP_EDIT_OVERLAPS, *farthest);
        if (!farthest || end_of(i) > end_of(*farthest)) farthest = i;
    }
}

// The streams the scan finds (at its default evidence) that start before
// `end`, in the order of their offsets.
std::vector<FoundStream> streams_found_before(Image image, std::uint64_t end) {
    std::vector<FoundStream> found;
    scan_image(image, ScanSettings{}, fresh_hash_seed(), Progress{}, [&](const FoundStream& stream) {
        if (stream.offset >= end) return false;
        found.push_back(stream);
        return true;
    });
    return found;
}

// A room the caller gives may reach past the stream there into another.
void refuse_rooms_over_streams(Image image, std::span<const Request> requests, std::vector<Judgement>& judgements) {
    std::uint64_t end = 0;
    for (std::size_t i = 0; i < requests.size(); ++i) {
        if (requests[i].room_given() && judgements[i].room_known) {
            end = std::max(end, requests[i].offset + judgements[i].room);
        }
    }
    if (end == 0) return;
    const std::vector<FoundStream> found = streams_found_before(image, end);
    for (std::size_t i = 0; i < requests.size(); ++i) {
        if (!requests[i].room_given() || !judgements[i].room_known) continue;
        const std::uint64_t start = requests[i].offset, room_end = start + judgements[i].room;
        for (const FoundStream& stream : found) {
            if (stream.offset >= room_end) break;
            if (stream.offset == start || stream.offset + stream.stream_size <= start) continue;
            if (judgements[i].outcome == RP_EDIT_UNJUDGED) {
                judgements[i].outcome = RP_EDIT_COVERS_STREAM;
                judgements[i].found = stream.offset;
                judgements[i].found_size = stream.stream_size;
            }
            break;
        }
    }
}

// The slack after each known room, up to the next edit's offset (any
// edit's: its stream is there), free range or pointer (which a room grown
// into it would take from the moves), or the image's end.
void measure_slack(Image image, std::span<const Request> requests, const Settings& settings,
                   std::vector<Judgement>& judgements) {
    std::vector<std::uint64_t> offsets;
    for (const Request& request : requests) {
        offsets.push_back(request.offset);
        for (const Pointer& pointer : request.pointers) offsets.push_back(pointer.offset);
    }
    for (const ByteRange& range : settings.free) {
        if (range.size != 0) offsets.push_back(range.offset);
    }
    std::sort(offsets.begin(), offsets.end());
    for (std::size_t i = 0; i < requests.size(); ++i) {
        if (!judgements[i].room_known) continue;
        const auto next = std::upper_bound(offsets.begin(), offsets.end(), requests[i].offset);
        const std::uint64_t limit = next == offsets.end() ? image.size() : *next;
        judgements[i].slack = slack_after(image, requests[i].offset + judgements[i].room, limit);
    }
}

// False where any edit is refused: the others stay unjudged.
bool find_rooms(Image image, std::span<const Request> requests, const Settings& settings,
                 std::vector<Judgement>& judgements) {
    for (std::size_t i = 0; i < requests.size(); ++i) find_room(image, requests[i], settings, judgements[i]);
    refuse_overlaps(requests, judgements);
    if (settings.check_rooms) refuse_rooms_over_streams(image, requests, judgements);
    measure_slack(image, requests, settings, judgements);
    return !any_refused(judgements);
}

// ---------------------------------------------------------------- 2. each edit judged

// What packing data for a room gave: RP_OK with the stream and its mode;
// RP_ERROR_DST_TOO_SMALL with what the smallest stream needs; else the
// packer's status.
struct Fitted {
    rp_status status = RP_OK;
    Bytes stream;
    rp_mode mode = RP_GREEDY;
    std::uint64_t needed = 0;
};

Fitted pack_for_room(rp_packer* packer, std::span<const std::uint8_t> data, std::uint64_t room) {
    // No stream is larger than the bound, which any larger room holds alike.
    const std::uint64_t capacity = std::min(room, stream_bound(data.size()));
    Fitted fitted;
    fitted.stream.resize(static_cast<std::size_t>(std::max<std::uint64_t>(capacity, 1)));
    std::size_t size = 0;
    fitted.status = rp_pack_to_fit_with(packer, data.data(), data.size(), fitted.stream.data(),
                                        static_cast<std::size_t>(capacity), &size, &fitted.mode);
    if (fitted.status == RP_ERROR_DST_TOO_SMALL) fitted.needed = size;
    fitted.stream.resize(fitted.status == RP_OK ? size : 0);
    return fitted;
}

void keep_there(const StreamInspection& there, Judgement& judged) {
    judged.stream_size = there.stream_size;
    judged.outcome = there.stream_size > judged.room ? RP_EDIT_KEPT_PAST_ROOM : RP_EDIT_KEPT;
}

rp_status pack_into_room(const Request& request, const Settings& settings, Judgement& judged) {
    Fitted fitted = pack_for_room(settings.packer, request.data, judged.room);
    if (fitted.status == RP_ERROR_DST_TOO_SMALL && settings.use_slack && fitted.needed <= judged.room + judged.slack.size) {
        const std::uint64_t room = judged.room;
        fitted = pack_for_room(settings.packer, request.data, room + judged.slack.size);
        if (fitted.status == RP_OK) {
            judged.room = fitted.stream.size();  // grown as far as the stream needs
            judged.grown = judged.room - room;
        }
    }
    if (fitted.status == RP_ERROR_DST_TOO_SMALL) {
        judged.outcome = RP_EDIT_DOES_NOT_FIT;
        judged.needed = fitted.needed;
        return RP_OK;
    }
    if (fitted.status != RP_OK) return fitted.status;
    judged.outcome = fitted.mode == RP_GREEDY ? RP_EDIT_GREEDY : RP_EDIT_SMALLEST;
    judged.stream_size = fitted.stream.size();
    judged.stream = std::move(fitted.stream);
    return RP_OK;
}

// Kept by content, not by a flag: data that is what the stream there
// decodes to keeps that stream's very bytes, whatever encoder made them.
rp_status judge(Image image, const Request& request, const Settings& settings, Judgement& judged) {
    if (judged.there && (request.keep || holds_the_data(image, request, *judged.there))) {
        keep_there(*judged.there, judged);
        return RP_OK;
    }
    return pack_into_room(request, settings, judged);
}

rp_status judge_each(Image image, std::span<const Request> requests, const Settings& settings,
                     std::vector<Judgement>& judgements) {
    for (std::size_t i = 0; i < requests.size(); ++i) {
        if (const rp_status status = judge(image, requests[i], settings, judgements[i]); status != RP_OK) return status;
    }
    if (any_refused(judgements)) return RP_ERROR_ARGUMENT;
    const bool misfit = std::any_of(judgements.begin(), judgements.end(),
                                    [](const Judgement& j) { return j.outcome == RP_EDIT_DOES_NOT_FIT; });
    return misfit ? RP_ERROR_DST_TOO_SMALL : RP_OK;
}

// ---------------------------------------------------------------- 4. the new image

// The untouched image, grown where a stream moved past its end; the rooms
// that streams left filled; each new stream at its place, the rest of its
// room (not a moved stream's free space) as it was or the fill byte; the
// moved streams' pointers rewritten.
void write_image(Image image, std::span<const Request> requests, const Settings& settings, const Edited& edited,
                 std::span<std::uint8_t> dst) {
    const auto new_image = dst.first(static_cast<std::size_t>(edited.image_size));
    std::copy(image.begin(), image.end(), new_image.begin());
    std::fill(new_image.begin() + static_cast<std::ptrdiff_t>(image.size()), new_image.end(), settings.freed_fill());
    fill_rooms_left(requests, settings, edited, new_image);
    for (const Judgement& judged : edited.judgements) {
        if (!is_written(judged)) continue;
        const ByteRange extent = judged.extent();
        const auto place = new_image.subspan(static_cast<std::size_t>(extent.offset), static_cast<std::size_t>(extent.size));
        std::copy(judged.stream.begin(), judged.stream.end(), place.begin());
        const auto rest = place.begin() + static_cast<std::ptrdiff_t>(judged.stream.size());
        if (settings.fill) std::fill(rest, place.end(), *settings.fill);
    }
    rewrite_pointers(requests, settings, edited, new_image);
}

// ---------------------------------------------------------------- 5. read back

// The stream written decodes, inside its room (a moved one: inside its
// stream's bytes) and with the data's size, to the data, and ends where it
// was written to end; a kept one is its bytes.
bool reads_back(Image image, std::span<const std::uint8_t> new_image, const Request& request, const Judgement& judged) {
    const auto at = static_cast<std::size_t>(judged.offset);
    if (judged.outcome == RP_EDIT_KEPT) {
        const auto size = static_cast<std::size_t>(judged.stream_size);
        const auto kept = new_image.subspan(at, size);
        return std::equal(kept.begin(), kept.end(), image.begin() + static_cast<std::ptrdiff_t>(at));
    }
    Bytes decoded(request.data.size());
    const Unpacked back = unpack_sized_stream(new_image.subspan(at, static_cast<std::size_t>(judged.extent().size)),
                                              request.data.size(), decoded);
    return back.status == Unpacked::Status::complete && back.stream_used == judged.stream_size &&
           std::equal(decoded.begin(), decoded.end(), request.data.begin(), request.data.end());
}

// Every stream, and every pointer to it.
bool read_back(Image image, std::span<const std::uint8_t> dst, std::span<const Request> requests,
               const Settings& settings, Edited& edited) {
    const auto new_image = dst.first(static_cast<std::size_t>(edited.image_size));
    bool whole = pointers_read_back(new_image, requests, settings, edited);
    for (std::size_t i = 0; i < requests.size(); ++i) {
        if (!reads_back(image, new_image, requests[i], edited.judgements[i])) {
            edited.judgements[i].outcome = RP_EDIT_NOT_READ_BACK;
            whole = false;
        }
    }
    return whole;
}

}  // namespace

bool any_refused(const std::vector<Judgement>& judgements) {
    return std::any_of(judgements.begin(), judgements.end(), [](const Judgement& j) { return is_refusal(j.outcome); });
}

bool is_written(const Judgement& judged) {
    return judged.outcome == RP_EDIT_GREEDY || judged.outcome == RP_EDIT_SMALLEST;
}

bool is_refusal(rp_edit_outcome outcome) {
    switch (outcome) {
        case RP_EDIT_KEPT:
        case RP_EDIT_GREEDY:
        case RP_EDIT_SMALLEST:
        case RP_EDIT_DOES_NOT_FIT:
        case RP_EDIT_UNJUDGED:
        case RP_EDIT_NOT_READ_BACK: return false;
        default: return true;
    }
}

rp_status edit_image(Image image, std::span<const Request> requests, const Settings& settings,
                     std::span<std::uint8_t> dst, Edited& edited) {
    edited = Edited{std::vector<Judgement>(requests.size()), std::nullopt, image.size()};
    std::vector<Judgement>& judgements = edited.judgements;
    if (!find_rooms(image, requests, settings, judgements)) return RP_ERROR_ARGUMENT;
    if (!check_pointers_and_free_space(image, requests, settings, edited)) return RP_ERROR_ARGUMENT;
    rp_status status = judge_each(image, requests, settings, judgements);
    if (status == RP_ERROR_DST_TOO_SMALL) status = move_misfits(requests, settings, edited);
    if (status != RP_OK || dst.empty()) return status;
    write_image(image, requests, settings, edited, dst);
    if (read_back(image, dst, requests, settings, edited)) return RP_OK;
    std::copy(image.begin(), image.end(), dst.begin());  // no edit left where a caller might take it for the new image
    return RP_ERROR_MALFORMED;
}

}  // namespace ring::edit
