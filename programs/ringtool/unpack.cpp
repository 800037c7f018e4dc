// ringtool unpack: a whole file decoded as ringunpack decodes it, piece by
// piece, or the stream at --at decoded to the size it states.
#include <ringpack.h>

#include "commands.hpp"
#include "destinations.hpp"
#include "embedded_stream.hpp"
#include "trace_lines.hpp"
#include "unpacker.hpp"

namespace ring::tool {
namespace {

constexpr std::size_t PIECE_SIZE = 64 * 1024;

// How many packed bytes a run consumed and how many it produced, for the summary line of
// unpack_file.
struct Sizes {
    std::uint64_t stream = 0;
    std::uint64_t decoded = 0;
};

void report_write_failure(const Output& output, Reporter& report) {
    report.error(output.display_name(), output.failure_text(), output.error());
}

// The format has no checksum: a stream cut short or damaged decodes to
// something all the same. Only the size its header states tells, modulo
// 65,536. Nothing when it agrees.
std::optional<std::string> header_disagreement(const Bytes& header, std::uint64_t decoded) {
    // The caller collects header bytes until it has enough, so a short header means the whole
    // input was that short; an empty input is reported as holding 0 bytes.
    if (header.size() < RP_HEADER_LENGTH) {
        return "holds " + std::to_string(header.size()) + (header.size() == 1 ? " byte" : " bytes") +
               ", less than the " + std::to_string(RP_HEADER_LENGTH) + "-byte header of a stream";
    }
    const std::uint64_t stated = stated_size(header);
    // With a modulus of 65,536, 70,000 decoded bytes leave 4,464 and so agree with a header that
    // states 4,464.
    if (decoded % RP_HEADER_MODULUS == stated) return std::nullopt;
    std::string text = "decodes to " + std::to_string(decoded) + " bytes";
    // Below the modulus the remainder is the count itself, so it is shown only from there on.
    if (decoded >= RP_HEADER_MODULUS) {
        text += " (" + std::to_string(decoded % RP_HEADER_MODULUS) + " modulo " + std::to_string(RP_HEADER_MODULUS) + ")";
    }
    return text + ", but its header states " + std::to_string(stated) + ": the stream is cut short or damaged";
}

// The stream ends where the input ends; memory stays the same however long it is.
std::optional<Sizes> unpack_whole(Input& input, Output& output, const Options& options, Reporter& report) {
    // One unpacker is fed all the pieces in order, since a piece may end anywhere in the stream.
    Unpacker unpacker;
    Bytes piece(PIECE_SIZE);
    Bytes header;
    Sizes sizes;
    std::error_code error;
    // A read of 0 bytes ends the loop both at the end of the input and on a failure; error tells
    // them apart afterwards.
    for (std::size_t got; (got = input.read_some(piece, error)) > 0;) {
        const auto bytes_read = std::span(piece).first(got);
        // The header is gathered across pieces, because one read may return fewer bytes than it
        // has.
        for (std::size_t i = 0; i < got && header.size() < RP_HEADER_LENGTH; ++i) header.push_back(bytes_read[i]);
        sizes.stream += got;
        if (ProgressLine* line = report.progress()) line->add_worked(got);  // read already counted
        const auto decoded = unpacker.feed(bytes_read);
        sizes.decoded += decoded.bytes.size();
        if (options.trace) print_trace(stderr, decoded.references);
        if (!output.write(decoded.bytes)) {
            report_write_failure(output, report);
            return std::nullopt;
        }
    }
    // This comes before the header check, so that a failed read is reported as such and not as a
    // damaged stream.
    if (error) {
        report.error(input.display_name(), "cannot read", error);
        return std::nullopt;
    }
    if (!options.no_header_check) {
        if (const auto why = header_disagreement(header, sizes.decoded)) {
            // The decoded bytes have been written by now, so the output is given up here, and the
            // empty result keeps unpack_file from committing it.
            output.abandon();
            report.error(input.display_name(), *why + " (--no-header-check takes it as it is)");
            return std::nullopt;
        }
    }
    return sizes;
}

// Unlike unpack_whole, this decodes in memory with one call, into a buffer of the size
// read_embedded_stream found, and writes only once that has succeeded.
std::optional<Sizes> unpack_embedded(Input& input, Output& output, const Options& options, Reporter& report) {
    const auto stream = read_embedded_stream(input, options, report);
    if (!stream) return std::nullopt;
    Bytes decoded(static_cast<std::size_t>(stream->size));
    std::size_t size = 0, stream_size = 0;
    const int status = rp_unpack_sized(stream->bytes.data(), stream->bytes.size(), decoded.size(), decoded.data(),
                                       decoded.size(), &size, &stream_size);
    // Malformed data gets a message built from the stream itself; other failures get the library's
    // own text.
    if (status == RP_ERROR_MALFORMED) {
        report.error(input.display_name(), sized_stream_failure(*stream));
        return std::nullopt;
    }
    if (status != RP_OK) {
        report.error(input.display_name(), std::string("cannot unpack: ") + rp_status_text(status));
        return std::nullopt;
    }
    // The call above yields no references, so a trace decodes the stream a second time, cut to
    // stream_size so that what follows the stream is not traced.
    if (options.trace) print_trace(stderr, Unpacker().feed(std::span(stream->bytes).first(stream_size)).references);
    if (!output.write(decoded)) {
        report_write_failure(output, report);
        return std::nullopt;
    }
    report.note(printable(input.display_name()) + ": " + where_it_ends(*stream, stream_size));
    return Sizes{stream_size, stream->size};
}

}  // namespace

// Opens both ends, lets one of the two decoders write, and commits last: a return before that
// leaves the output uncommitted.
void unpack_file(const std::string& name, const Options& options, const RunInputs& inputs, Reporter& report) {
    auto input = open_input(name, report);
    if (!input) return;
    const std::string shown = input->display_name();
    // Checked before the destination is opened, so a refused run never gets as far as an output.
    if (input->is_standard_input() && platform::is_terminal(stdin) && !options.force) {
        return report.error(shown, "packed data is not read from a terminal; redirect it, or give -f");
    }
    auto output = open_destination(*input, options, unpacked_name(name), inputs, report);
    if (!output) return;

    const auto sizes = options.has_at() ? unpack_embedded(*input, *output, options, report)
                                  : unpack_whole(*input, *output, options, report);
    if (!sizes) return;
    // Committing can fail even after every write succeeded, and is reported the same way; the
    // summary below therefore appears only for a committed result.
    if (!output->commit()) return report_write_failure(*output, report);
    report.detail(printable(shown) + ": " + std::to_string(sizes->stream) + " bytes -> " +
                  printable(output->display_name()) + ": " + std::to_string(sizes->decoded) + " bytes (" +
                  ratio_text(sizes->stream, sizes->decoded) + ")");
}

}  // namespace ring::tool
