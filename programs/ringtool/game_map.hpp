// How the game addresses an image, as ringtool's user names it (--map and
// --header, or a manifest's "map" and "header"): the library's map for the
// image, its addresses as messages write them, and the offset an --at
// names. Every rule of a map is the library's (rp_map_from_text and the
// calls after it); this only carries them.
#pragma once

#include <ringpack.h>

#include <cstdint>
#include <optional>
#include <string>

#include "command_line.hpp"
#include "report.hpp"

namespace ring::tool {

// "lorom, hirom, gba, banked:SIZE:WINDOW:FIRST or linear:BASE": the maps
// a user may name, for help and messages.
inline constexpr const char* MAP_CHOICES = "lorom, hirom, gba, banked:SIZE:WINDOW:FIRST or linear:BASE";

// Whether the library takes `text` as a map at all (of some image).
bool is_map_text(const std::string& text);

class GameMap {
public:
    // The map `text` names for an image of `image_size` bytes, its header
    // `header` where the user states one, else the library's rule for the
    // image; nothing where the library refuses it for that image (its
    // addresses would pass 32 bits).
    static std::optional<GameMap> for_image(const std::string& text, std::optional<std::uint64_t> header,
                                            std::uint64_t image_size);

    const rp_address_map& map() const { return map_; }
    // The address of an offset, and back; nothing where there is none.
    std::optional<std::uint64_t> address_of(std::uint64_t offset) const;
    std::optional<std::uint64_t> offset_of(std::uint64_t address) const;
    // "$C4:1C00", "0x08041C00": as rp_address_text writes it.
    std::string address_text(std::uint64_t address) const;
    // "0x41C00 (269312) $C4:1C00": an offset and its address, as the
    // library's words of a move give both; "... no address" in the header.
    std::string place_text(std::uint64_t offset) const;
    // "lorom", "banked:0x8000:0x8000:0x80": as rp_map_text writes it.
    std::string text() const;
    // Whether the map is a named one: its text names it, with no parts.
    bool is_named() const;

private:
    rp_address_map map_ = RP_ADDRESS_MAP_INIT;
};

// The map --map and --header name for an image of `image_size` bytes
// (nothing: its size is not known, as of a pipe); nothing, reported for
// `name`, where it cannot be made.
std::optional<GameMap> map_for_image(const Options& options, std::optional<std::uint64_t> image_size,
                                     const std::string& name, Reporter& report);

// Where --at points in an image of `image_size` bytes: the offset given,
// or with --map the offset of the address given. Nothing, reported for
// `name`, where the address is no byte's under the map. `place` is set to
// the offset as messages give it, with its address under --map.
std::optional<std::uint64_t> offset_at(const Options& options, std::optional<std::uint64_t> image_size,
                                       const std::string& name, std::string& place, Reporter& report);

}  // namespace ring::tool
