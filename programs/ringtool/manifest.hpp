// The manifest that scan --extract writes beside the data it takes out, and
// that rebuild reads: the project file of an image's edit. For each image,
// its path, size and SHA-256, and for each stream taken out, its offset, its
// room (the bytes the stream had as found, which the user may raise), its
// slack (the padding after the room, how far it may be raised), what it
// decoded to, the evidence, and the data file:
//
//   {
//     "version": 2,
//     "images": [
//       {
//         "image": "../rom.bin",
//         "size": 4807,
//         "sha256": "...",
//         "streams": [
//           {"offset": 1024, "room": 819, "slack": 0, "decoded_size": 3171, "evidence": "greedy", "file": "0x400"}
//         ]
//       }
//     ]
//   }
//
// An image may also say how the game addresses it, "map" (a name, as
// "lorom", or its parts: {"kind": "banked", "bank_size": 32768, "window":
// 32768, "first_bank": 128}, {"kind": "linear", "base": 134217728}) and
// "header" (the bytes before the mapped data, where stated), and list
// "free" space, [{"offset": N, "size": S}], that the user declares unused;
// a stream, its "pointers", [{"offset": N, "format": "le16"}], where the
// game keeps its address, which rebuild rewrites when it moves it, and the
// "candidates" scan --pointers found, in the same form, which rebuild does
// not use: the user moves those they confirm to "pointers". Offsets are
// file offsets.
//
// Version 1, before the slack, is read as well.
// Paths that are not absolute start at the manifest's folder. A name that
// is not valid UTF-8 is written as JSON output writes names (U+FFFD for each
// stray byte) with its bytes in "image_bytes" or "file_bytes", which the
// reader then takes. Users add entries of their own: offset, room and file
// are needed; decoded_size where the stream's header cannot state the size.
#pragma once

#include <ringpack.h>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "game_map.hpp"

namespace ring::tool {

inline constexpr const char* MANIFEST_NAME = "manifest.json";
inline constexpr std::uint64_t MANIFEST_VERSION = 2;      // the one written
inline constexpr std::uint64_t OLDEST_MANIFEST_VERSION = 1;  // the first still read

// A pointer to a stream, or a candidate one, and its entry's line.
struct ManifestPointer {
    rp_pointer pointer{};
    int line = 0;
};

struct ManifestStream {
    std::uint64_t offset = 0;
    std::uint64_t room = 0;
    std::optional<std::uint64_t> slack;  // as scan found it, for the user: rebuild measures it again
    std::optional<std::uint64_t> decoded_size;
    std::string evidence;  // may be empty in entries users add
    std::string file;
    std::vector<ManifestPointer> pointers;    // where the game keeps its address
    std::vector<ManifestPointer> candidates;  // found by scan, for the user to confirm
    int line = 0;  // where the entry starts, for messages; 0 for one made here
};

// How the game addresses the image: a named map, or its kind and parts.
struct ManifestMap {
    std::string kind;  // a map's name ("lorom"), "banked" or "linear"
    std::uint64_t bank_size = 0, window = 0, first_bank = 0;  // banked
    std::uint64_t base = 0;                                   // linear
    int line = 0;
    // As rp_map_from_text takes it: "lorom", "banked:32768:32768:128".
    std::string text() const;
};

// A map as the manifest writes it: by its name where it has one.
ManifestMap manifest_map(const GameMap& map);

struct ManifestFree {
    rp_free_range range{};
    int line = 0;
};

struct ManifestImage {
    std::string image;
    std::uint64_t size = 0;
    std::string sha256;  // 64 lower-case hexadecimal digits
    std::optional<ManifestMap> map;
    std::optional<std::uint64_t> header;
    int header_line = 0;
    std::vector<ManifestFree> free;
    std::vector<ManifestStream> streams;
    int line = 0;
};

struct Manifest {
    std::vector<ManifestImage> images;
};

// The manifest as JSON text, one stream to a line.
std::string manifest_text(const Manifest& manifest);

// Pointers as the manifest writes them, [{"offset": 4660, "format": "le16"}],
// as scan --json lists candidates too.
std::string pointer_array(const std::vector<rp_pointer>& pointers);

struct ManifestReading {
    std::optional<Manifest> manifest;
    std::string error;  // "line 7: ..." where there is no manifest
};
ManifestReading read_manifest(std::string_view text);

}  // namespace ring::tool
