/*
 * Carries a user's map and address options to the library's address map and back. for_image builds
 * the map, the members translate and word addresses through it, and offset_at joins them to turn
 * --at into a file offset, going through map_for_image only under --map. Failed translations come
 * back as nothing; the two free functions that take a Reporter also report them.
 */
#include "game_map.hpp"

namespace ring::tool {

// An image size of 0 leaves only the text to judge; a text accepted here may still be refused by
// for_image for a large image.
bool is_map_text(const std::string& text) {
    rp_address_map map = RP_ADDRESS_MAP_INIT;
    return rp_map_from_text(text.c_str(), 0, &map) == RP_OK;
}

std::optional<GameMap> GameMap::for_image(const std::string& text, std::optional<std::uint64_t> header,
                                          std::uint64_t image_size) {
    GameMap made;
    if (rp_map_from_text(text.c_str(), image_size, &made.map_) != RP_OK) return std::nullopt;
    // Set after the library has filled the map, so that the user's header replaces the one derived
    // from the image's size.
    if (header) made.map_.header = *header;
    return made;
}

std::optional<std::uint64_t> GameMap::address_of(std::uint64_t offset) const {
    std::uint64_t address = 0;
    if (rp_address_of(&map_, offset, &address) != RP_OK) return std::nullopt;
    return address;
}

std::optional<std::uint64_t> GameMap::offset_of(std::uint64_t address) const {
    std::uint64_t offset = 0;
    if (rp_offset_of(&map_, address, &offset) != RP_OK) return std::nullopt;
    return offset;
}

std::string GameMap::address_text(std::uint64_t address) const {
    return library_text([&](char* dst, std::size_t capacity) { return rp_address_text(&map_, address, dst, capacity); });
}

std::string GameMap::place_text(std::uint64_t offset) const {
    const auto address = address_of(offset);
    return offset_text(offset) + " " + (address ? address_text(*address) : std::string("no address"));
}

std::string GameMap::text() const {
    return library_text([&](char* dst, std::size_t capacity) { return rp_map_text(&map_, dst, capacity); });
}

// Relies on the library's wording: "lorom" has no colon, while banked and linear maps put their
// numbers after one.
bool GameMap::is_named() const { return text().find(':') == std::string::npos; }

std::optional<GameMap> map_for_image(const Options& options, std::optional<std::uint64_t> image_size,
                                     const std::string& name, Reporter& report) {
    // The size serves to work out the header, so a stated header makes up for an unknown size, and
    // 0 is passed below.
    if (!image_size && !options.header) {
        report.error(name, "--map " + *options.map + " needs the image's size, which standard input does not tell: "
                           "name the image's file, or give --header N");
        return std::nullopt;
    }
    auto made = GameMap::for_image(*options.map, options.header, image_size.value_or(0));
    // Blames the image's size for the refusal, which holds only for a text is_map_text has already
    // accepted.
    if (!made) report.error(name, "is too large for --map " + *options.map + ": its addresses would pass 32 bits");
    return made;
}

std::optional<std::uint64_t> offset_at(const Options& options, std::optional<std::uint64_t> image_size,
                                       const std::string& name, std::string& place, Reporter& report) {
    // Needs --at to have been given: `at` is read without a map, `at_address` with one, and
    // neither is checked here. A plain offset is not compared with the image's size either; the
    // caller learns that on reading.
    if (!options.map) {
        place = offset_text(*options.at);
        return *options.at;
    }
    const auto map = map_for_image(options, image_size, name, report);
    if (!map) return std::nullopt;
    const auto offset = map->offset_of(*options.at_address);
    if (!offset) {
        report.error(name, "no byte has the address " + map->address_text(*options.at_address) + " under " + map->text());
        return std::nullopt;
    }
    place = map->place_text(*offset);
    return offset;
}

}  // namespace ring::tool
