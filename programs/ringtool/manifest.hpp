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
// Version 1, before the slack, is read as well.
// Paths that are not absolute start at the manifest's folder. A name that
// is not valid UTF-8 is written as JSON output writes names (U+FFFD for each
// stray byte) with its bytes in "image_bytes" or "file_bytes", which the
// reader then takes. Users add entries of their own: offset, room and file
// are needed; decoded_size where the stream's header cannot state the size.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace ring::tool {

inline constexpr const char* MANIFEST_NAME = "manifest.json";
inline constexpr std::uint64_t MANIFEST_VERSION = 2;      // the one written
inline constexpr std::uint64_t OLDEST_MANIFEST_VERSION = 1;  // the first still read

struct ManifestStream {
    std::uint64_t offset = 0;
    std::uint64_t room = 0;
    std::optional<std::uint64_t> slack;  // as scan found it, for the user: rebuild measures it again
    std::optional<std::uint64_t> decoded_size;
    std::string evidence;  // may be empty in entries users add
    std::string file;
    int line = 0;  // where the entry starts, for messages; 0 for one made here
};

struct ManifestImage {
    std::string image;
    std::uint64_t size = 0;
    std::string sha256;  // 64 lower-case hexadecimal digits
    std::vector<ManifestStream> streams;
    int line = 0;
};

struct Manifest {
    std::vector<ManifestImage> images;
};

// The manifest as JSON text, one stream to a line.
std::string manifest_text(const Manifest& manifest);

struct ManifestReading {
    std::optional<Manifest> manifest;
    std::string error;  // "line 7: ..." where there is no manifest
};
ManifestReading read_manifest(std::string_view text);

}  // namespace ring::tool
