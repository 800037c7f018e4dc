/*
 * Fits packed data into a bounded place inside an image and checks it by decoding it again.
 * pack_for_room yields a stream no longer than the room, place_in_room copies it in, and
 * room_holds decodes from the same place and compares. The image functions use the room's offset
 * and size as they come, so the room must already lie inside the image.
 */
#include "room.hpp"

#include <algorithm>

#include "report.hpp"

namespace ring::tool {

RoomPacking pack_for_room(rp_packer* packer, const Bytes& data, std::uint64_t room) {
    RoomPacking packed;
    // At least one byte, so that data() points at storage even for a room of zero; the library is
    // still told the true size.
    packed.stream.resize(std::max<std::size_t>(static_cast<std::size_t>(room), 1));
    std::size_t size = 0;
    packed.status = rp_packer_pack_to_fit(packer, data.data(), data.size(), packed.stream.data(),
                                          static_cast<std::size_t>(room), &size, &packed.mode);
    // size has two meanings: the bytes written on RP_OK, the bytes needed on this status.
    if (packed.status == RP_ERROR_DST_TOO_SMALL) packed.needed = size;
    packed.stream.resize(packed.status == RP_OK ? size : 0);
    return packed;
}

const char* mode_name(rp_mode mode) {
    return rp_evidence_name(mode == RP_GREEDY ? RP_EVIDENCE_GREEDY : RP_EVIDENCE_SMALLEST);
}

void place_in_room(Bytes& image, const Room& room, const Bytes& stream, std::optional<std::uint8_t> fill) {
    const auto start = image.begin() + static_cast<std::ptrdiff_t>(room.at);
    // The image is never resized, so the stream must not be longer than the room. With a 16-byte
    // room and a 10-byte stream, the fill covers the last 6 bytes.
    std::copy(stream.begin(), stream.end(), start);
    if (fill) {
        std::fill(start + static_cast<std::ptrdiff_t>(stream.size()), start + static_cast<std::ptrdiff_t>(room.size), *fill);
    }
}

// The decoder is given the whole room and the expected decoded size, not the stream's length, so
// it has to find the end itself.
bool room_holds(const Bytes& image, const Room& room, const Bytes& data) {
    Bytes back(data.size());
    std::size_t size = 0, stream_size = 0;
    return rp_unpack_sized(image.data() + room.at, static_cast<std::size_t>(room.size), data.size(), back.data(),
                           back.size(), &size, &stream_size) == RP_OK &&
           back == data;
}

std::string room_text(const Room& room) {
    return "the room of " + std::to_string(room.size) + " bytes at " + offset_text(room.at);
}

std::string misfit_text(const std::string& file, std::uint64_t needed, const Room& room) {
    return printable(file) + " needs " + std::to_string(needed) + " bytes (its smallest stream), more than " +
           room_text(room);
}

std::string placed_text(const std::string& image, const std::string& file, rp_mode mode, const Room& room,
                        std::uint64_t used, bool filled) {
    // Unsigned, so used must not exceed room.size or the difference wraps.
    const std::uint64_t left = room.size - used;
    return printable(image) + ": " + printable(file) + " as the " + mode_name(mode) + " stream at " +
           offset_text(room.at) + ": " + std::to_string(used) + " bytes of the " + std::to_string(room.size) +
           "-byte room, " + std::to_string(left) + " left" + (filled && left > 0 ? " (filled)" : "");
}

}  // namespace ring::tool
