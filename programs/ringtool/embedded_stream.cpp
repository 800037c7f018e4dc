/*
 * Takes a stream out of a larger file at a given offset and words the result for the user. Its
 * decoded size is settled before the body is read, because that size bounds how many bytes the
 * stream can take; the bytes held may therefore go on past its end. The input is consumed strictly
 * forwards: skip to the offset, then the header, then the rest.
 */
#include "embedded_stream.hpp"

#include <ringpack.h>

namespace ring::tool {

std::uint64_t stated_size(const Bytes& header) {
    rp_stream_info info{};
    // A header that cannot be inspected gives 0, the same as one that states 0.
    return rp_inspect(header.data(), header.size(), &info) == RP_OK ? info.stated_size : 0;
}

std::optional<EmbeddedStream> read_embedded_stream(Input& input, const Options& options, Reporter& report) {
    const std::string name = input.display_name();
    EmbeddedStream stream;
    // The caller must have checked that --at was given; an empty optional here is undefined
    // behaviour.
    stream.offset = *options.at;
    std::error_code error;
    const std::uint64_t skipped = input.skip(stream.offset, error);
    if (error) {
        report.error(name, "cannot read", error);
        return std::nullopt;
    }
    // A short skip without an error means the file ended first. An offset equal to the file's
    // length passes here and fails at the header instead.
    if (skipped < stream.offset) {
        report.error(name, "offset " + offset_text(stream.offset) + " lies past the end of the file (" +
                               std::to_string(skipped) + " bytes)");
        return std::nullopt;
    }
    auto header = input.read_up_to(RP_HEADER_LENGTH, error);
    if (!header) {
        report.error(name, "cannot read", error);
        return std::nullopt;
    }
    if (header->size() < RP_HEADER_LENGTH) {
        report.error(name, "the stream at " + offset_text(stream.offset) + " runs out of the file within its header");
        return std::nullopt;
    }
    const std::uint64_t stated = stated_size(*header);
    stream.size = options.size.value_or(stated);
    // The header holds just the remainder: with a modulus of 65,536, --size 70000 needs a header
    // of 4464. Without --size the stated value is compared with itself.
    if (stream.size % RP_HEADER_MODULUS != stated) {
        report.error(name, "--size " + std::to_string(stream.size) + " disagrees with the stream's header, which holds " +
                               std::to_string(stated) + " (the size modulo " + std::to_string(RP_HEADER_MODULUS) + ")");
        return std::nullopt;
    }
    // This must precede the narrowing to std::size_t and the bound computed from it.
    if (stream.size > RP_MAX_SRC_SIZE) {
        report.error(name, "--size " + std::to_string(stream.size) + " is too large: " + size_text(RP_MAX_SRC_SIZE) +
                               " at the most");
        return std::nullopt;
    }
    // The bound covers a whole stream, so the header already read is taken off. Getting fewer
    // bytes is no error here; decoding shows whether they suffice.
    auto rest = input.read_up_to(rp_pack_bound(static_cast<std::size_t>(stream.size)) - RP_HEADER_LENGTH, error);
    if (!rest) {
        report.error(name, "cannot read", error);
        return std::nullopt;
    }
    stream.bytes = std::move(*header);
    stream.bytes.insert(stream.bytes.end(), rest->begin(), rest->end());
    return stream;
}

std::string sized_stream_failure(const EmbeddedStream& stream) {
    const std::string at = "the stream at " + offset_text(stream.offset);
    const auto size = static_cast<std::size_t>(stream.size);
    // Malformed here means that the last item overshoots the size; otherwise the bytes ran out
    // first.
    if (rp_sized_stream_failure(stream.bytes.data(), stream.bytes.size(), size) == RP_ERROR_MALFORMED) {
        return at + " does not end at " + std::to_string(stream.size) + " bytes: its last item runs past them";
    }
    rp_stream_info read{};  // how far it decoded
    // The status is ignored because failure is already known; the call is made for `decoded_size`.
    rp_inspect_sized(stream.bytes.data(), stream.bytes.size(), size, &read);
    return at + " runs out of the file after " + std::to_string(stream.bytes.size()) + " bytes, with " +
           std::to_string(read.decoded_size) + " of its " + std::to_string(stream.size) + " bytes decoded";
}

std::string where_it_ends(const EmbeddedStream& stream, std::uint64_t stream_size) {
    return "the stream at " + offset_text(stream.offset) + " ends at " + offset_text(stream.offset + stream_size) +
           ": " + std::to_string(stream_size) + " bytes, decoding to " + std::to_string(stream.size) + " bytes";
}

}  // namespace ring::tool
