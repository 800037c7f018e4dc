#include "embedded_stream.hpp"

#include <ringpack.h>

#include "compressor.hpp"
#include "format.hpp"
#include "stream_inspection.hpp"

namespace ring::tool {

std::optional<EmbeddedStream> read_embedded_stream(Input& input, const Options& options, Reporter& report) {
    const std::string name = input.display_name();
    EmbeddedStream stream;
    stream.offset = *options.at;
    std::error_code error;
    const std::uint64_t skipped = input.skip(stream.offset, error);
    if (error) {
        report.error(name, "cannot read", error);
        return std::nullopt;
    }
    if (skipped < stream.offset) {
        report.error(name, "offset " + offset_text(stream.offset) + " lies past the end of the file (" +
                               std::to_string(skipped) + " bytes)");
        return std::nullopt;
    }
    auto header = input.read_up_to(HEADER_SIZE, error);
    if (!header) {
        report.error(name, "cannot read", error);
        return std::nullopt;
    }
    if (header->size() < HEADER_SIZE) {
        report.error(name, "the stream at " + offset_text(stream.offset) + " runs out of the file within its header");
        return std::nullopt;
    }
    const std::uint64_t stated = stated_size(*header);
    stream.size = options.size.value_or(stated);
    if (stream.size % HEADER_MODULUS != stated) {
        report.error(name, "--size " + std::to_string(stream.size) + " disagrees with the stream's header, which holds " +
                               std::to_string(stated) + " (the size modulo 65536)");
        return std::nullopt;
    }
    if (stream.size > RP_MAX_SRC_SIZE) {
        report.error(name, "--size " + std::to_string(stream.size) + " is too large: " + size_text(RP_MAX_SRC_SIZE) +
                               " at the most");
        return std::nullopt;
    }
    auto rest = input.read_up_to(stream_bound(stream.size) - HEADER_SIZE, error);
    if (!rest) {
        report.error(name, "cannot read", error);
        return std::nullopt;
    }
    stream.bytes = std::move(*header);
    stream.bytes.insert(stream.bytes.end(), rest->begin(), rest->end());
    return stream;
}

std::string sized_stream_failure(const EmbeddedStream& stream, Decoded::Status status, std::uint64_t produced) {
    const std::string at = "the stream at " + offset_text(stream.offset);
    if (status == Decoded::Status::item_runs_past_size) {
        return at + " does not end at " + std::to_string(stream.size) + " bytes: its last item runs past them";
    }
    return at + " runs out of the file after " + std::to_string(stream.bytes.size()) + " bytes, with " +
           std::to_string(produced) + " of its " + std::to_string(stream.size) + " bytes decoded";
}

std::string where_it_ends(const EmbeddedStream& stream, std::uint64_t stream_size) {
    return "the stream at " + offset_text(stream.offset) + " ends at " + offset_text(stream.offset + stream_size) +
           ": " + std::to_string(stream_size) + " bytes, decoding to " + std::to_string(stream.size) + " bytes";
}

}  // namespace ring::tool
