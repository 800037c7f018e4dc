// ringtool unpack: a whole file decoded as ringunpack decodes it, piece by
// piece, or the stream at --at decoded to the size it states.
#include <ringpack.h>

#include "commands.hpp"
#include "destinations.hpp"
#include "embedded_stream.hpp"
#include "expander.hpp"
#include "trace_lines.hpp"

namespace ring::tool {
namespace {

constexpr std::size_t PIECE_SIZE = 64 * 1024;

struct Sizes {
    std::uint64_t stream = 0;
    std::uint64_t decoded = 0;
};

void report_write_failure(const Output& output, Reporter& report) {
    const std::string what = output.failure_text().empty() ? "cannot write" : output.failure_text();
    report.error(output.display_name(), what, output.error());
}

// The stream ends where the input ends; memory stays the same however long it is.
std::optional<Sizes> unpack_whole(Input& input, Output& output, const Options& options, Reporter& report) {
    Expander expander;
    std::vector<TraceEntry> trace;
    Bytes piece(PIECE_SIZE);
    Sizes sizes;
    std::error_code error;
    for (std::size_t got; (got = input.read_some(piece, error)) > 0;) {
        sizes.stream += got;
        trace.clear();
        const auto bytes = expander.feed(std::span(piece).first(got), trace);
        sizes.decoded += bytes.size();
        if (options.trace) print_trace(stderr, trace);
        if (!output.write(bytes)) {
            report_write_failure(output, report);
            return std::nullopt;
        }
    }
    if (error) {
        report.error(input.display_name(), "cannot read", error);
        return std::nullopt;
    }
    return sizes;
}

std::optional<Sizes> unpack_embedded(Input& input, Output& output, const Options& options, Reporter& report) {
    const auto stream = read_embedded_stream(input, options, report);
    if (!stream) return std::nullopt;
    Bytes decoded(stream->size);
    const Decoded result = decode_sized_stream(stream->bytes, stream->size, decoded);
    if (result.status != Decoded::Status::complete) {
        report.error(input.display_name(), sized_stream_failure(*stream, result.status, result.produced));
        return std::nullopt;
    }
    if (options.trace) {
        const auto own_bytes = std::span(stream->bytes).first(result.stream_used);
        print_trace(stderr, expand_bytes(own_bytes).trace);
    }
    if (!output.write(decoded)) {
        report_write_failure(output, report);
        return std::nullopt;
    }
    report.note(input.display_name() + ": " + where_it_ends(*stream, result.stream_used));
    return Sizes{result.stream_used, stream->size};
}

}  // namespace

void unpack_file(const std::string& name, const Options& options, Reporter& report) {
    auto input = open_input(name, report);
    if (!input) return;
    const std::string shown = input->display_name();
    if (input->is_standard_input() && platform::is_terminal(stdin) && !options.force) {
        return report.error(shown, "packed data is not read from a terminal; redirect it, or give -f");
    }
    auto output = open_destination(*input, options, unpacked_name(name), report);
    if (!output) return;

    const auto sizes = options.at ? unpack_embedded(*input, *output, options, report)
                                  : unpack_whole(*input, *output, options, report);
    if (!sizes) return;
    if (!output->commit()) return report_write_failure(*output, report);
    report.detail(shown + ": " + std::to_string(sizes->stream) + " bytes -> " + output->display_name() + ": " +
                  std::to_string(sizes->decoded) + " bytes (" + ratio_text(sizes->stream, sizes->decoded) + ")");
}

}  // namespace ring::tool
