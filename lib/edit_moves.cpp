/*
 * Refuses edits whose free ranges, rooms or pointers clash, then finds new places for streams that
 * outgrew their rooms and brings the image's bytes in line. Requests and judgements run in
 * parallel: index i in one belongs to index i in the other, and the checks report their findings
 * by that index. Moving a stream changes its judgement's outcome, offset and flags, and the later
 * fill, pointer rewrite and read-back work from those fields alone. So the checks come first, then
 * the placement, then the writes into the destination, and the read-back last.
 */
#include "edit_moves.hpp"

#include <algorithm>

#include "format.hpp"
#include "relocation.hpp"

namespace ring::edit {
namespace {

using Bytes = std::vector<std::uint8_t>;

// on_pointer leaves the switch for the final return, so a value is returned on every path without
// a default label.
rp_edit_outcome outcome_of(PointerFault fault) {
    switch (fault) {
        case PointerFault::past_end: return RP_EDIT_POINTER_PAST_END;
        case PointerFault::in_room: return RP_EDIT_POINTER_IN_ROOM;
        case PointerFault::in_free_space: return RP_EDIT_POINTER_IN_FREE;
        case PointerFault::on_pointer: break;
    }
    return RP_EDIT_POINTER_SHARED;
}

// Room i belongs to request i, which lets the checks use a room's index directly as a judgement's
// index.
std::vector<ByteRange> rooms_of(std::span<const Request> requests, const std::vector<Judgement>& judgements) {
    std::vector<ByteRange> rooms;
    for (std::size_t i = 0; i < requests.size(); ++i) rooms.push_back({requests[i].offset, judgements[i].room});
    return rooms;
}

bool refuse_free_over_rooms(const std::vector<ByteRange>& rooms, const Settings& settings,
                            std::vector<Judgement>& judgements) {
    for (const FreeOverRoom& over : free_over_rooms(rooms, settings.free)) {
        judgements[over.room].outcome = RP_EDIT_FREE_OVERLAPS;
        judgements[over.room].other = over.free;
    }
    return !any_refused(judgements);
}

// A stream is added for each request, even one without pointers, so that misplaced.stream is also
// the judgement's index.
bool refuse_misplaced_pointers(std::span<const std::uint8_t> image, std::span<const Request> requests,
                               const std::vector<ByteRange>& rooms, const Settings& settings,
                               std::vector<Judgement>& judgements) {
    std::vector<StreamPointers> streams;
    for (std::size_t i = 0; i < requests.size(); ++i) streams.push_back({rooms[i], requests[i].pointers});
    for (const MisplacedPointer& misplaced : misplaced_pointers(image.size(), streams, settings.free)) {
        Judgement& judged = judgements[misplaced.stream];
        judged.outcome = outcome_of(misplaced.fault);
        judged.pointer = misplaced.pointer;
        judged.other = misplaced.other;
        judged.other_pointer = misplaced.other_pointer;
        // Only this fault stores the image size in found; the text for the outcome prints it as
        // the end of the image.
        if (misplaced.fault == PointerFault::past_end) judged.found = image.size();
    }
    return !any_refused(judgements);
}

bool refuse_misreads(std::span<const std::uint8_t> image, std::span<const Request> requests, const Settings& settings,
                     std::vector<Judgement>& judgements) {
    for (std::size_t i = 0; i < requests.size(); ++i) {
        const auto misread = first_misread(image, settings.map, requests[i].offset, requests[i].pointers);
        if (!misread) continue;
        judgements[i].outcome = RP_EDIT_POINTER_MISREAD;
        judgements[i].pointer = misread->pointer;
        // The value goes through pointer_value so that the text can print it beside the expected
        // one in the same form.
        judgements[i].found = pointer_value(requests[i].pointers[misread->pointer].format, misread->found);
    }
    return !any_refused(judgements);
}

// The streams one misfit may be written as.
struct Streams {
    Bytes greedy, smallest;
};

rp_status pack_whole(rp_packer* packer, std::span<const std::uint8_t> data, rp_mode mode, Bytes& stream) {
    // The buffer starts at the bound for this input and is cut to the size written. After a
    // failure it is empty, so no half-written bytes remain.
    stream.resize(static_cast<std::size_t>(stream_bound(data.size())));
    std::size_t size = 0;
    const rp_status status = rp_pack_with(packer, data.data(), data.size(), stream.data(), stream.size(), &size, mode);
    stream.resize(status == RP_OK ? size : 0);
    return status;
}

rp_status pack_both(rp_packer* packer, std::span<const std::uint8_t> data, Streams& streams) {
    const rp_status status = pack_whole(packer, data, RP_GREEDY, streams.greedy);
    return status != RP_OK ? status : pack_whole(packer, data, RP_SMALLEST, streams.smallest);
}

// A place at its own offset is its room grown into the free space after
// it: its address, and so its pointers, stay.
void take_place(const Request& request, const Placement& placement, Streams& streams, Judgement& judged) {
    judged.outcome = placement.greedy ? RP_EDIT_GREEDY : RP_EDIT_SMALLEST;
    // Both operands are lvalues, so the move takes the buffer of the chosen stream and leaves the
    // other alone. The size is read from judged.stream afterwards.
    judged.stream = std::move(placement.greedy ? streams.greedy : streams.smallest);
    judged.stream_size = judged.stream.size();
    judged.needed = 0;
    judged.offset = placement.offset;
    if (placement.offset == request.offset) {
        judged.grown_into_free = true;
        // The growth must be taken before room is overwritten: a room of 100 with a stream of 120
        // gives grown 20 and then room 120. In the other order grown would be 0.
        judged.grown = judged.stream_size - judged.room;
        judged.room = judged.stream_size;
    } else {
        // room keeps the size of the old room here, because fill_rooms_left needs it to clear what
        // the stream left behind.
        judged.moved = true;
        judged.free_run = placement.free_run;
    }
}

// A free range that reaches past the image's end is taken whole where a
// stream is placed in it: the image grows to its end.
std::uint64_t grown_size(std::uint64_t image_size, std::span<const ByteRange> free, const std::vector<Judgement>& judgements) {
    // With an image of 1000 bytes and a free range from 900 to 1100, a stream placed at 950 makes
    // the size 1100. A range past the end that no stream entered adds nothing.
    std::uint64_t size = image_size;
    for (const Judgement& judged : judgements) {
        if (!judged.moved && !judged.grown_into_free) continue;
        for (const ByteRange& range : free) {
            if (range.end() > size && range.overlaps(judged.extent())) size = range.end();
        }
    }
    return size;
}

bool any_misfit(const std::vector<Judgement>& judgements) {
    return std::any_of(judgements.begin(), judgements.end(),
                       [](const Judgement& j) { return j.outcome == RP_EDIT_DOES_NOT_FIT; });
}

}  // namespace

bool check_pointers_and_free_space(std::span<const std::uint8_t> image, std::span<const Request> requests,
                                   const Settings& settings, Edited& edited) {
    edited.overlapping_free = overlapping_free(settings.free);
    if (edited.overlapping_free) return false;
    std::vector<Judgement>& judgements = edited.judgements;
    const std::vector<ByteRange> rooms = rooms_of(requests, judgements);
    // Each check runs only if the one before refused nothing, so a later outcome cannot overwrite
    // an earlier refusal.
    return refuse_free_over_rooms(rooms, settings, judgements) &&
           refuse_misplaced_pointers(image, requests, rooms, settings, judgements) &&
           refuse_misreads(image, requests, settings, judgements);
}

rp_status move_misfits(std::span<const Request> requests, const Settings& settings, Edited& edited) {
    std::vector<Judgement>& judgements = edited.judgements;
    // Without free space nothing can be placed, so the packer is not run at all.
    if (settings.free.empty()) return any_misfit(judgements) ? RP_ERROR_DST_TOO_SMALL : RP_OK;
    // These three vectors share the index k, while moving[k] leads back to the request and its
    // judgement.
    std::vector<std::size_t> moving;
    std::vector<StreamToMove> streams;
    std::vector<Streams> packed;
    for (std::size_t i = 0; i < requests.size(); ++i) {
        const auto address = address_of(settings.map, requests[i].offset);
        if (judgements[i].outcome != RP_EDIT_DOES_NOT_FIT || !address) continue;  // no address: it cannot be found elsewhere
        Streams both;
        if (const rp_status status = pack_both(settings.packer, requests[i].data, both); status != RP_OK) return status;
        // Placement sees only sizes, which must be read here, before both is moved into packed.
        streams.push_back({requests[i].offset, judgements[i].room, both.greedy.size(), both.smallest.size(), *address,
                           bits_held(requests[i].pointers)});
        moving.push_back(i);
        packed.push_back(std::move(both));
    }
    const std::vector<Placement> placements = place_streams(settings.map, settings.free, streams);
    for (std::size_t k = 0; k < moving.size(); ++k) {
        Judgement& judged = judgements[moving[k]];
        if (placements[k].placed) {
            take_place(requests[moving[k]], placements[k], packed[k], judged);
        } else {
            judged.largest_free = placements[k].largest_free;
        }
    }
    // This has to follow the loop, since it looks at the moved and grown_into_free flags that
    // take_place sets.
    edited.image_size = grown_size(edited.image_size, settings.free, judgements);
    return any_misfit(judgements) ? RP_ERROR_DST_TOO_SMALL : RP_OK;
}

void fill_rooms_left(std::span<const Request> requests, const Settings& settings, const Edited& edited,
                     std::span<std::uint8_t> dst) {
    for (std::size_t i = 0; i < requests.size(); ++i) {
        const Judgement& judged = edited.judgements[i];
        if (!judged.moved) continue;
        // The old place is the request's offset, not judged.offset: a room of 32 at 0x100 whose
        // stream went to 0x800 is filled from 0x100 to 0x11F.
        const auto room = dst.subspan(static_cast<std::size_t>(requests[i].offset), static_cast<std::size_t>(judged.room));
        std::fill(room.begin(), room.end(), settings.freed_fill());
    }
}

void rewrite_pointers(std::span<const Request> requests, const Settings& settings, const Edited& edited,
                      std::span<std::uint8_t> dst) {
    for (std::size_t i = 0; i < requests.size(); ++i) {
        const Judgement& judged = edited.judgements[i];
        if (!judged.moved) continue;
        // The dereference relies on placement having chosen an offset that has an address under
        // the map.
        const std::uint64_t address = *address_of(settings.map, judged.offset);
        for (const Pointer& pointer : requests[i].pointers) write_pointer(dst, pointer, address);
    }
}

// Streams that stayed are checked too. A missing address fails only an edit that has pointers.
bool pointers_read_back(std::span<const std::uint8_t> dst, std::span<const Request> requests, const Settings& settings,
                        const Edited& edited) {
    for (std::size_t i = 0; i < requests.size(); ++i) {
        const auto address = address_of(settings.map, edited.judgements[i].offset);
        for (const Pointer& pointer : requests[i].pointers) {
            // The bounds test must come before the read. The address is masked to the bits the
            // format holds: with a mask of 0xFFFF, 0x80885F has to read back as 0x885F.
            if (!address || !within(dst.size(), pointer) ||
                read_pointer(dst, pointer) != (*address & bits_of(pointer.format))) {
                return false;
            }
        }
    }
    return true;
}

}  // namespace ring::edit
