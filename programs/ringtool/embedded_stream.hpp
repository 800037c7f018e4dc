// A stream inside a larger file (--at): its bytes from the offset on, as far
// as the size it must decode to can reach, and that size (--size, or its
// header's).
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "command_line.hpp"
#include "inputs.hpp"
#include "report.hpp"

namespace ring::tool {

struct EmbeddedStream {
    std::uint64_t offset = 0;
    std::optional<std::uint64_t> address;  // under --map: the game's address of it
    std::string place;       // its offset as messages give it (with its address under --map)
    std::uint64_t size = 0;  // the bytes it must decode to
    Bytes bytes;             // from its header on; the stream may end before them
};

// --at's offset (of an address under --map) in the file, read from there.
// Nothing, reported, when no byte has --at's address, the offset lies past the end, the header is cut
// off, --size disagrees with the header, or, without --size, a header of 0
// hides a longer stream than the empty one it states.
std::optional<EmbeddedStream> read_embedded_stream(Input& input, const Options& options, Reporter& report);

// The size a stream's header states, from its first RP_HEADER_LENGTH bytes.
std::uint64_t stated_size(const Bytes& header);

// Where the library says RP_ERROR_MALFORMED, the stream is not the one its
// size asks for: which of the two ways (its bytes run out first, or its
// last item runs past), and how far it decoded, for the user.
std::string sized_stream_failure(const EmbeddedStream& stream);

// "the stream at 0x10 (16) ends at 0x35 (53): 37 bytes, decoding to 120 bytes"
std::string where_it_ends(const EmbeddedStream& stream, std::uint64_t stream_size);

}  // namespace ring::tool
