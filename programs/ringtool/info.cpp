// ringtool info: what a stream holds, one block per file on standard output.
#include <ringpack.h>

#include <algorithm>
#include <cstdio>
#include <optional>

#include "commands.hpp"
#include "embedded_stream.hpp"
#include "json.hpp"

namespace ring::tool {
namespace {

// The padding after a stream in its file (--at): rp_slack's run of one
// byte value, up to the first other byte or the file's end, since info
// knows no next stream.
struct Slack {
    std::uint64_t size = 0;
    int value = -1;
};

constexpr std::size_t SLACK_PIECE = std::size_t{64} << 10;
constexpr std::uint64_t FARTHEST_SLACK = RP_MAX_SRC_SIZE;  // as far as any file is read

// The bytes read with the stream past its end, then the file's, read on
// while they are all one value; nothing, reported, where a read fails.
std::optional<Slack> slack_after(Input& input, const EmbeddedStream& stream, std::uint64_t stream_size,
                                 Reporter& report) {
    Bytes after(stream.bytes.begin() + static_cast<std::ptrdiff_t>(stream_size), stream.bytes.end());
    std::size_t alike = 0;  // of them, the first ones known to hold the first one's value
    for (;;) {
        if (!after.empty()) {
            const auto other = std::find_if(after.begin() + static_cast<std::ptrdiff_t>(alike), after.end(),
                                            [value = after[0]](std::uint8_t byte) { return byte != value; });
            if (other != after.end()) break;
            alike = after.size();
        }
        if (after.size() >= FARTHEST_SLACK) break;
        std::error_code error;
        const auto more = input.read_up_to(SLACK_PIECE, error);
        if (!more) {
            report.error(input.display_name(), "cannot read", error);
            return std::nullopt;
        }
        if (more->empty()) break;
        after.insert(after.end(), more->begin(), more->end());
    }
    Slack slack;
    rp_slack(after.data(), after.size(), 0, after.size(), &slack.size, &slack.value);
    return slack;
}

// "263 bytes of 0xFF after it", or "0 bytes".
std::string slack_text(const Slack& slack) {
    if (slack.size == 0) return "0 bytes";
    char value[8];
    std::snprintf(value, sizeof value, "0x%02X", static_cast<unsigned>(slack.value));
    return std::to_string(slack.size) + " bytes of " + value + " after it";
}

void print_line(const char* label, const std::string& value) { std::fputs(fact_line(label, value).c_str(), stdout); }

// The header holds the size modulo 65,536; from 65,536 bytes on it can
// agree with the decoded size only in that sense.
std::string agreement_text(const rp_stream_info& info) {
    // Disagreement is ruled out first, so the last case is a size that matches just by its
    // remainder: 70,000 decoded bytes under a header stating 4,464, since 70,000 - 65,536 = 4,464.
    if (!info.header_agrees) return ", which the header does not state";
    if (info.decoded_size == info.stated_size) return ", as the header states";
    return ", as the header states it (modulo " + std::to_string(RP_HEADER_MODULUS) + ")";
}

void print_block(const std::string& title, const rp_stream_info& info, const EmbeddedStream* embedded,
                 const std::optional<Slack>& slack) {
    std::printf("%s\n", printable(title).c_str());
    if (embedded != nullptr) {
        print_line("stream at", embedded->place + " to " + offset_text(embedded->offset + info.stream_size));
    }
    print_line("stream size", bytes_text(info.stream_size));
    // Bytes too few for a header state nothing, which nothing can agree with.
    const bool headed = info.stream_size >= RP_HEADER_LENGTH;
    print_line("header states", headed ? bytes_text(info.stated_size)
                                       : "nothing: shorter than the " + std::to_string(RP_HEADER_LENGTH) + "-byte header");
    print_line("decoded size", bytes_text(info.decoded_size) + (headed ? agreement_text(info) : ""));
    print_line("literals", std::to_string(info.literals));
    print_line("references", std::to_string(info.references));
    print_line("blocks", std::to_string(info.blocks));
    print_line("ratio", ratio_text(info.stream_size, info.decoded_size) + " (stream size / decoded size)");
    print_line("in-place margin", bytes_text(info.in_place_margin));
    if (slack) print_line("slack", slack_text(*slack));
    if (headed && info.ends_inside_an_item) print_line("note", "ends inside an item, whose bytes are ignored");
}

// The same facts for scripts, under the keys scan --json and the manifest
// use where they mean the same.
std::string json_object(const std::string& title, const rp_stream_info& info, const EmbeddedStream* embedded,
                        const std::optional<Slack>& slack, const InfoListing& listing) {
    json::Object object;
    if (listing.several_files()) object.name("file", title);
    if (embedded != nullptr) object.number("offset", embedded->offset);
    if (embedded != nullptr && embedded->address) object.number("address", *embedded->address);
    object.number("stream_size", info.stream_size);
    const bool headed = info.stream_size >= RP_HEADER_LENGTH;
    if (headed) object.number("stated_size", info.stated_size);
    object.number("decoded_size", info.decoded_size);
    if (headed) object.boolean("header_agrees", info.header_agrees != 0);
    object.number("literals", info.literals).number("references", info.references).number("blocks", info.blocks);
    object.ratio("ratio", info.decoded_size ? static_cast<double>(info.stream_size) / static_cast<double>(info.decoded_size)
                                            : 0.0);
    object.number("in_place_margin", info.in_place_margin);
    if (headed) object.boolean("ends_inside_an_item", info.ends_inside_an_item != 0);
    if (slack) object.number("slack", slack->size);
    if (slack && slack->size > 0) object.number("slack_value", static_cast<std::uint64_t>(slack->value));
    return object.str();
}

void describe(const std::string& name, const rp_stream_info& info, const EmbeddedStream* embedded,
              const std::optional<Slack>& slack, InfoListing& listing) {
    if (listing.json()) return listing.add(json_object(name, info, embedded, slack, listing));
    print_block(embedded != nullptr ? name + " at " + embedded->place : name, info, embedded, slack);
}

}  // namespace

void InfoListing::print() const {
    // Without --json the blocks are already printed. With it, this must run after the last
    // describe_file, or later objects are lost.
    if (!json_) return;
    std::fputs((json::array_lines(objects_, "") + "\n").c_str(), stdout);
}

void describe_file(const std::string& name, const Options& options, InfoListing& listing, Reporter& report) {
    auto input = open_input(name, report);
    if (!input) return;
    const std::string shown = input->display_name();
    if (input->is_standard_input() && platform::is_terminal(stdin)) {
        return report.error(shown, "packed data is not read from a terminal; redirect it");
    }
    if (options.has_at()) {
        const auto stream = read_embedded_stream(*input, options, report);
        if (!stream) return;
        rp_stream_info info{};
        const int status = rp_inspect_sized(stream->bytes.data(), stream->bytes.size(), stream->size, &info);
        if (status == RP_ERROR_MALFORMED) return report.error(shown, sized_stream_failure(*stream));
        if (status != RP_OK) return report.error(shown, std::string("cannot describe: ") + rp_status_text(status));
        const auto slack = slack_after(*input, *stream, info.stream_size, report);
        if (!slack) return;
        return describe(shown, info, &*stream, slack, listing);
    }
    bool too_large = false;
    std::error_code error;
    const auto data = input->read_rest(RP_MAX_SRC_SIZE, too_large, error);
    if (too_large) return report.error(shown, "too large to describe: " + size_text(RP_MAX_SRC_SIZE) + " at the most");
    if (!data) return report.error(shown, "cannot read", error);
    rp_stream_info info{};
    const int status = rp_inspect(data->data(), data->size(), &info);
    if (status != RP_OK) return report.error(shown, std::string("cannot describe: ") + rp_status_text(status));
    describe(shown, info, nullptr, std::nullopt, listing);
}

}  // namespace ring::tool
