#include "scan_listing.hpp"

#include <cinttypes>
#include <cstdio>

#include "report.hpp"

namespace ring::tool {
namespace {

constexpr const char* REPLACEMENT_CHARACTER = "\\uFFFD";

// The length of the UTF-8 sequence that starts at `at`, or 0 where none
// does: a lead byte, as many continuation bytes as it asks for, and none of
// the forms UTF-8 forbids (overlong, surrogates, past U+10FFFF).
std::size_t utf8_sequence_length(const std::string& text, std::size_t at) {
    const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(text[i]); };
    const unsigned char lead = byte(at);
    if (lead < 0x80) return 1;
    std::size_t length = 0;
    unsigned char least = 0x80, most = 0xBF;  // what the second byte may be
    if (lead >= 0xC2 && lead <= 0xDF) {
        length = 2;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3;
        if (lead == 0xE0) least = 0xA0;
        if (lead == 0xED) most = 0x9F;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4;
        if (lead == 0xF0) least = 0x90;
        if (lead == 0xF4) most = 0x8F;
    } else {
        return 0;
    }
    if (at + length > text.size() || byte(at + 1) < least || byte(at + 1) > most) return 0;
    for (std::size_t i = 2; i < length; ++i) {
        if ((byte(at + i) & 0xC0) != 0x80) return 0;
    }
    return length;
}

// A JSON string: quotes, backslashes and control characters escaped, each
// byte outside valid UTF-8 as U+FFFD; other characters as they are (UTF-8
// names stay readable). `replaced` tells whether any byte was.
std::string json_string(const std::string& text, bool& replaced) {
    std::string quoted = "\"";
    replaced = false;
    for (std::size_t at = 0; at < text.size();) {
        const std::size_t length = utf8_sequence_length(text, at);
        const char c = text[at];
        const auto byte = static_cast<unsigned char>(c);
        if (length == 0) {
            quoted += REPLACEMENT_CHARACTER;
            replaced = true;
            ++at;
            continue;
        }
        if (c == '"' || c == '\\') {
            quoted += '\\';
            quoted += c;
        } else if (byte < 0x20 || byte == 0x7F) {
            char escaped[8];
            std::snprintf(escaped, sizeof escaped, "\\u%04X", byte);
            quoted += escaped;
        } else {
            quoted.append(text, at, length);
        }
        at += length;
    }
    return quoted + "\"";
}

// A name as JSON fields, valid whatever its bytes: "file", where each byte
// that is not part of valid UTF-8 becomes U+FFFD; and, for such a name
// only, "file_bytes", its bytes as numbers, from which it can be rebuilt.
std::string json_name_fields(const std::string& name) {
    bool replaced = false;
    std::string fields = "\"file\": " + json_string(name, replaced);
    if (!replaced) return fields;
    fields += ", \"file_bytes\": [";
    for (std::size_t i = 0; i < name.size(); ++i) {
        fields += (i > 0 ? ", " : "") + std::to_string(static_cast<unsigned char>(name[i]));
    }
    return fields + "]";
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

// The array is printed whole at the end: a line of it left open would meet
// the progress line on a terminal.
ScanListing::~ScanListing() {
    if (form_ != Form::json) return;
    clear_the_terminal_line();
    std::fputs(json_.empty() ? "[]\n" : (json_ + "\n]\n").c_str(), stdout);
}

void ScanListing::image(const std::string& name, const std::vector<rp_candidate>& streams) {
    if (form_ == Form::json) return json_objects(name, streams);
    if (form_ == Form::nothing) return;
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

void ScanListing::json_objects(const std::string& name, const std::vector<rp_candidate>& streams) {
    for (const rp_candidate& stream : streams) {
        json_ += json_.empty() ? "[\n  {" : ",\n  {";
        if (several_images_) json_ += json_name_fields(name) + ", ";
        char fields[200];
        std::snprintf(fields, sizeof fields,
                      "\"offset\": %" PRIu64 ", \"stream_size\": %" PRIu64 ", \"decoded_size\": %" PRIu64
                      ", \"ratio\": %.4f, \"evidence\": \"%s\"}",
                      stream.offset, stream.stream_size, stream.decoded_size,
                      stream.decoded_size ? static_cast<double>(stream.stream_size) / static_cast<double>(stream.decoded_size)
                                          : 0.0,
                      evidence_name(stream.evidence));
        json_ += fields;
    }
}

}  // namespace ring::tool
