// A stream's room in an image, as insert and rebuild fill it: the file
// packed to fit (the greedy stream where it fits, else the smallest),
// written over the room's start, the rest of the room kept or filled, and
// the result checked to decode, inside the room, to the file. With the
// words both commands say it in.
#pragma once

#include <ringpack.h>

#include <cstdint>
#include <optional>
#include <string>

#include "inputs.hpp"

namespace ring::tool {

// Where a stream may go: its first byte and its size.
struct Room {
    std::uint64_t at = 0;
    std::uint64_t size = 0;
};

// What packing a file for a room gave: RP_OK with the stream and its mode;
// RP_ERROR_DST_TOO_SMALL with what the smallest stream needs; else the
// library's status.
struct RoomPacking {
    int status = RP_OK;
    Bytes stream;
    rp_mode mode = RP_GREEDY;
    std::uint64_t needed = 0;
};
RoomPacking pack_for_room(rp_packer* packer, const Bytes& data, std::uint64_t room);

// "greedy" or "smallest", as the evidence of the stream written is named.
const char* mode_name(rp_mode mode);

// `stream` written at the room's start; the rest of the room keeps its
// bytes, or takes `fill`.
void place_in_room(Bytes& image, const Room& room, const Bytes& stream, std::optional<std::uint8_t> fill);

// The stream at the room's start decodes, within the room, to `data`.
bool room_holds(const Bytes& image, const Room& room, const Bytes& data);

// "the room of 2470 bytes at 0x1f00"
std::string room_text(const Room& room);
// "FILE needs N bytes (its smallest stream), more than the room of ..."
std::string misfit_text(const std::string& file, std::uint64_t needed, const Room& room);
// "IMAGE: FILE as the greedy stream at 0x1f00: 2462 bytes of the 2470-byte room, 8 left"
std::string placed_text(const std::string& image, const std::string& file, rp_mode mode, const Room& room,
                        std::uint64_t used, bool filled);

// Said where an image would go to a terminal without -f.
inline constexpr const char* IMAGE_NOT_TO_A_TERMINAL = "an image is not written to a terminal; redirect it, or give -f";

}  // namespace ring::tool
