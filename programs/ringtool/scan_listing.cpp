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

void ScanListing::image(const std::string& name, const std::vector<rp_candidate>& streams) {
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

// "rom.bin: 2 streams", then a row each; offsets in hexadecimal and decimal.
void ScanListing::table(const std::string& name, const std::vector<rp_candidate>& streams) const {
    std::printf("%s: %zu %s\n", printable(name).c_str(), streams.size(), streams.size() == 1 ? "stream" : "streams");
    if (streams.empty()) return;
    std::printf("  %-24s %12s %12s %7s  %s\n", "offset", "stream size", "decoded size", "ratio", "evidence");
    for (const rp_candidate& stream : streams) {
        std::printf("  %-24s %12" PRIu64 " %12" PRIu64 " %7s  %s\n", offset_text(stream.offset).c_str(), stream.stream_size,
                    stream.decoded_size, ratio_text(stream.stream_size, stream.decoded_size).c_str(),
                    evidence_name(stream.evidence));
    }
}

void ScanListing::stream(const std::string& name, const rp_candidate& stream) {
    json::Object object;
    if (several_images_) object.name("file", name);
    object.number("offset", stream.offset)
        .number("stream_size", stream.stream_size)
        .number("decoded_size", stream.decoded_size)
        .ratio("ratio", stream.decoded_size ? static_cast<double>(stream.stream_size) /
                                                  static_cast<double>(stream.decoded_size)
                                            : 0.0)
        .text("evidence", evidence_name(stream.evidence));
    if (last_object_) print_object_line(*last_object_, ",");
    last_object_ = object.str();
}

}  // namespace ring::tool
