/*
 * Reads one stream out of a larger input and words what is wrong with it or where it ends.
 * read_embedded_stream goes strictly forward: it finds the offset, skips to it, reads the header,
 * settles the decoded size, then reads as many bytes as a stream of that size could take. Each
 * step relies on the checks before it, and a failure is reported once and ends the read. The bytes
 * gathered may run on past the stream's end, so the real length comes from the library later.
 */
#include "embedded_stream.hpp"

#include <ringpack.h>

#include "game_map.hpp"

namespace ring::tool {
namespace {

// Why a header of 0 is not read as the empty stream at `offset`: the
// library found one of `unstated` bytes there; and how to read either.
std::string unstated_size_text(const std::string& place, std::uint64_t unstated) {
    const std::string size = std::to_string(unstated);
    return "the stream at " + place + " has a header of 0, which stands for 0 bytes or a multiple of " +
           std::to_string(RP_HEADER_MODULUS) + ", and its bytes hold a stream of " + size + " bytes: --size " + size +
           " reads it, --size 0 the empty one";
}

// Whether the library finds a longer stream behind a header of 0 than the
// empty one it states (reported), or cannot judge (reported too).
bool hides_a_longer_stream(const EmbeddedStream& stream, const std::string& name, Reporter& report) {
    // Stays 0 when no longer stream is found, which is the one result, with RP_OK, that lets the
    // empty stream stand.
    std::size_t unstated = 0;
    const int status = rp_unstated_size(stream.bytes.data(), stream.bytes.size(), &unstated);
    if (status != RP_OK) report.error(name, std::string("cannot judge the stream: ") + rp_status_text(status));
    else if (unstated != 0) report.error(name, unstated_size_text(stream.place, unstated));
    return status != RP_OK || unstated != 0;
}

}  // namespace

std::uint64_t stated_size(const Bytes& header) {
    rp_stream_info info{};
    // A failed inspection also gives 0, the same as a header of 0, so the caller checks the
    // header's length before asking.
    return rp_inspect(header.data(), header.size(), &info) == RP_OK ? info.stated_size : 0;
}

std::optional<EmbeddedStream> read_embedded_stream(Input& input, const Options& options, Reporter& report) {
    const std::string name = input.display_name();
    EmbeddedStream stream;
    const auto& facts = input.facts();
    const auto offset = offset_at(options, facts ? facts->regular_size : std::nullopt, name, stream.place, report);
    if (!offset) return std::nullopt;
    stream.offset = *offset;
    stream.address = options.at_address;
    std::error_code error;
    const std::uint64_t skipped = input.skip(stream.offset, error);
    if (error) {
        report.error(name, "cannot read", error);
        return std::nullopt;
    }
    // An offset exactly at the end passes here, since every byte before it was skipped; the header
    // read below then comes back short and reports it.
    if (skipped < stream.offset) {
        report.error(name, "offset " + stream.place + " lies past the end of the file (" +
                               std::to_string(skipped) + " bytes)");
        return std::nullopt;
    }
    auto header = input.read_up_to(RP_HEADER_LENGTH, error);
    if (!header) {
        report.error(name, "cannot read", error);
        return std::nullopt;
    }
    if (header->size() < RP_HEADER_LENGTH) {
        report.error(name, "the stream at " + stream.place + " runs out of the file within its header");
        return std::nullopt;
    }
    const std::uint64_t stated = stated_size(*header);
    stream.size = options.size.value_or(stated);
    // The header holds only the remainder: --size 70000 agrees with a header of 4464, as 70000 -
    // 65536 = 4464. Without --size the two are equal and this passes.
    if (stream.size % RP_HEADER_MODULUS != stated) {
        report.error(name, "--size " + std::to_string(stream.size) + " disagrees with the stream's header, which holds " +
                               std::to_string(stated) + " (the size modulo " + std::to_string(RP_HEADER_MODULUS) + ")");
        return std::nullopt;
    }
    // Only --size can be this large, as a header states less than the modulus. Checked before the
    // size is narrowed to size_t and given to rp_pack_bound below.
    if (stream.size > RP_MAX_SRC_SIZE) {
        report.error(name, "--size " + std::to_string(stream.size) + " is too large: " + size_text(RP_MAX_SRC_SIZE) +
                               " at the most");
        return std::nullopt;
    }
    // A header of 0 stands for 0 bytes or any multiple of 65,536: read as
    // far as the longest stream could reach, for the library to judge.
    const bool header_of_zero = !options.size && stated == 0;
    // The bound counts the whole stream with its header, which is already read, so the next read
    // asks for that much less.
    const std::size_t reach = rp_pack_bound(header_of_zero ? RP_MAX_SRC_SIZE : static_cast<std::size_t>(stream.size));
    auto rest = input.read_up_to(reach - RP_HEADER_LENGTH, error);
    if (!rest) {
        report.error(name, "cannot read", error);
        return std::nullopt;
    }
    stream.bytes = std::move(*header);
    stream.bytes.insert(stream.bytes.end(), rest->begin(), rest->end());
    // An explicit --size 0 skips this, as the user has already chosen the empty stream. Where it
    // passes, stream.size stays 0.
    if (header_of_zero && hides_a_longer_stream(stream, name, report)) return std::nullopt;
    return stream;
}

std::string sized_stream_failure(const EmbeddedStream& stream) {
    const std::string at = "the stream at " + stream.place;
    const auto size = static_cast<std::size_t>(stream.size);
    // Expects a stream the library has already refused for its size; any answer but
    // RP_ERROR_MALFORMED is worded as bytes that ran out.
    if (rp_sized_stream_failure(stream.bytes.data(), stream.bytes.size(), size) == RP_ERROR_MALFORMED) {
        return at + " does not end at " + std::to_string(stream.size) + " bytes: its last item runs past them";
    }
    rp_stream_info read{};  // how far it decoded
    // The status is ignored, since the stream is known to fail; only the decoded count is wanted.
    rp_inspect_sized(stream.bytes.data(), stream.bytes.size(), size, &read);
    return at + " runs out of the file after " + std::to_string(stream.bytes.size()) + " bytes, with " +
           std::to_string(read.decoded_size) + " of its " + std::to_string(stream.size) + " bytes decoded";
}

// The end is exclusive: a 37-byte stream at 16 ends at 53, the first byte after it.
std::string where_it_ends(const EmbeddedStream& stream, std::uint64_t stream_size) {
    return "the stream at " + stream.place + " ends at " + offset_text(stream.offset + stream_size) +
           ": " + std::to_string(stream_size) + " bytes, decoding to " + std::to_string(stream.size) + " bytes";
}

}  // namespace ring::tool
