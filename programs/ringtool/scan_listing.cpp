#include "scan_listing.hpp"

#include <cinttypes>
#include <cstdio>

#include "report.hpp"

namespace ring::tool {
namespace {

// A JSON string: quotes, backslashes and control characters escaped; other
// bytes as they are (UTF-8 names stay readable).
std::string json_string(const std::string& text) {
    std::string quoted = "\"";
    for (const char c : text) {
        const auto byte = static_cast<unsigned char>(c);
        if (c == '"' || c == '\\') {
            quoted += '\\';
            quoted += c;
        } else if (byte < 0x20 || byte == 0x7F) {
            char escaped[8];
            std::snprintf(escaped, sizeof escaped, "\\u%04X", byte);
            quoted += escaped;
        } else {
            quoted += c;
        }
    }
    return quoted + "\"";
}

}  // namespace

const char* evidence_name(int evidence) {
    switch (evidence) {
        case RP_EVIDENCE_GREEDY: return "greedy";
        case RP_EVIDENCE_SMALLEST: return "smallest";
        case RP_EVIDENCE_ENCODER: return "encoder";
        default: return "plausible";
    }
}

ScanListing::~ScanListing() {
    if (json_) std::fputs(array_open_ ? "\n]\n" : "[]\n", stdout);
}

void ScanListing::image(const std::string& name, const std::vector<rp_candidate>& streams) {
    if (json_) return json_objects(name, streams);
    table(name, streams);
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

void ScanListing::json_objects(const std::string& name, const std::vector<rp_candidate>& streams) {
    for (const rp_candidate& stream : streams) {
        std::fputs(array_open_ ? ",\n  " : "[\n  ", stdout);
        array_open_ = true;
        if (several_images_) std::printf("{\"file\": %s, ", json_string(name).c_str());
        else std::fputs("{", stdout);
        std::printf("\"offset\": %" PRIu64 ", \"stream_size\": %" PRIu64 ", \"decoded_size\": %" PRIu64
                    ", \"ratio\": %.4f, \"evidence\": \"%s\"}",
                    stream.offset, stream.stream_size, stream.decoded_size,
                    stream.decoded_size ? static_cast<double>(stream.stream_size) / static_cast<double>(stream.decoded_size) : 0.0,
                    evidence_name(stream.evidence));
    }
}

}  // namespace ring::tool
