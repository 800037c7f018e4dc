#include "scan_listing.hpp"

#include <cinttypes>
#include <cstdio>

#include "json.hpp"
#include "report.hpp"

namespace ring::tool {

const char* evidence_name(int evidence) {
    const char* name = rp_evidence_name(evidence);
    return name != nullptr ? name : "unknown";
}

// The same lines as json::array_lines gives, each printed whole: a line
// left open would meet the progress line on a terminal.
ScanListing::~ScanListing() {
    if (form_ != Form::json) return;
    if (last_object_) {
        print_object_line(*last_object_, "");
        print_line("]");
    } else {
        print_line("[]");
    }
}

// "  {...}," inside the array, opening it first.
void ScanListing::print_object_line(const std::string& object, const char* after) {
    print_line((array_open_ ? "  " : "[\n  ") + object + after);
    array_open_ = true;
}

void ScanListing::print_line(const std::string& line) const {
    clear_the_terminal_line();
    std::fputs((line + "\n").c_str(), stdout);
    std::fflush(stdout);
}

void ScanListing::image(const std::string& name, const std::vector<FoundStream>& streams) {
    if (form_ != Form::table) return;
    clear_the_terminal_line();
    table(name, streams);
    std::fflush(stdout);
}

// Standard output and error may be one terminal: the table must not start
// where the progress line ends.
void ScanListing::clear_the_terminal_line() const {
    if (progress_ != nullptr) progress_->erase();
}

namespace {

// "512 of 0xFF", or "0" where the stream has no slack.
std::string slack_text(const FoundStream& found) {
    if (found.slack == 0) return "0";
    char value[8];
    std::snprintf(value, sizeof value, "0x%02X", static_cast<unsigned>(found.slack_value));
    return std::to_string(found.slack) + " of " + value;
}

}  // namespace

// "rom.bin: 2 streams", then a row each; offsets in hexadecimal and decimal.
void ScanListing::table(const std::string& name, const std::vector<FoundStream>& streams) const {
    std::printf("%s: %zu %s\n", printable(name).c_str(), streams.size(), streams.size() == 1 ? "stream" : "streams");
    if (streams.empty()) return;
    std::printf("  %-24s %12s %12s %7s %13s  %s\n", "offset", "stream size", "decoded size", "ratio", "slack", "evidence");
    for (const FoundStream& found : streams) {
        const rp_candidate& stream = found.stream;
        std::printf("  %-24s %12" PRIu64 " %12" PRIu64 " %7s %13s  %s\n", offset_text(stream.offset).c_str(),
                    stream.stream_size, stream.decoded_size, ratio_text(stream.stream_size, stream.decoded_size).c_str(),
                    slack_text(found).c_str(), evidence_name(stream.evidence));
    }
}

void ScanListing::stream(const std::string& name, const FoundStream& found) {
    const rp_candidate& stream = found.stream;
    json::Object object;
    if (several_images_) object.name("file", name);
    object.number("offset", stream.offset)
        .number("stream_size", stream.stream_size)
        .number("decoded_size", stream.decoded_size)
        .ratio("ratio", stream.decoded_size ? static_cast<double>(stream.stream_size) /
                                                  static_cast<double>(stream.decoded_size)
                                            : 0.0)
        .text("evidence", evidence_name(stream.evidence))
        .number("slack", found.slack);
    if (found.slack > 0) object.number("slack_value", static_cast<std::uint64_t>(found.slack_value));
    if (last_object_) print_object_line(*last_object_, ",");
    last_object_ = object.str();
}

}  // namespace ring::tool
