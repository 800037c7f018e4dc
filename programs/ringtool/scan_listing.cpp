#include "scan_listing.hpp"

#include <algorithm>
#include <cinttypes>
#include <cstdio>

#include "json.hpp"
#include "manifest.hpp"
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

void ScanListing::image(const std::string& name, const std::vector<ListedStream>& streams, const GameMap* map,
                        bool pointers) {
    if (form_ == Form::json && whole_images_) {
        for (const ListedStream& listed : streams) stream(name, listed, pointers);
    }
    if (form_ != Form::table) return;
    clear_the_terminal_line();
    table(name, streams, map, pointers);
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

// "0x1234 le16, 0x2000 le24", or "none".
std::string candidates_text(const std::vector<rp_pointer>& candidates) {
    std::string text;
    for (const rp_pointer& pointer : candidates) {
        text += (text.empty() ? "" : ", ") + hexadecimal_text(pointer.offset) + " " + rp_pointer_format_name(pointer.format);
    }
    return text.empty() ? "none" : text;
}

// The address column under --map: "0x08041C00" and a space; nothing without.
std::string address_cell(const GameMap* map, const std::string& address) {
    constexpr std::size_t WIDTH = 11;
    if (map == nullptr) return "";
    std::string cell = address;
    cell.resize(std::max(cell.size() + 1, WIDTH), ' ');
    return cell;
}

}  // namespace

// "rom.bin: 2 streams", then a row each; offsets in hexadecimal and decimal;
// with --map the address beside, with --pointers a line of candidates below.
void ScanListing::table(const std::string& name, const std::vector<ListedStream>& streams, const GameMap* map,
                        bool pointers) const {
    std::printf("%s: %zu %s\n", printable(name).c_str(), streams.size(), streams.size() == 1 ? "stream" : "streams");
    if (streams.empty()) return;
    std::printf("  %-24s %s%12s %12s %7s %13s  %s\n", "offset", address_cell(map, "address").c_str(), "stream size",
                "decoded size", "ratio", "slack", "evidence");
    for (const ListedStream& listed : streams) {
        const FoundStream& found = listed.found;
        const rp_candidate& stream = found.stream;
        const std::string address = map && listed.address ? map->address_text(*listed.address) : "-";
        std::printf("  %-24s %s%12" PRIu64 " %12" PRIu64 " %7s %13s  %s\n", offset_text(stream.offset).c_str(),
                    address_cell(map, address).c_str(), stream.stream_size, stream.decoded_size,
                    ratio_text(stream.stream_size, stream.decoded_size).c_str(), slack_text(found).c_str(),
                    evidence_name(stream.evidence));
        if (pointers) std::printf("    candidates: %s\n", candidates_text(listed.candidates).c_str());
    }
}

void ScanListing::stream(const std::string& name, const ListedStream& listed, bool pointers) {
    const FoundStream& found = listed.found;
    const rp_candidate& stream = found.stream;
    json::Object object;
    if (several_images_) object.name("file", name);
    object.number("offset", stream.offset);
    if (listed.address) object.number("address", *listed.address);
    object.number("stream_size", stream.stream_size)
        .number("decoded_size", stream.decoded_size)
        .ratio("ratio", stream.decoded_size ? static_cast<double>(stream.stream_size) /
                                                  static_cast<double>(stream.decoded_size)
                                            : 0.0)
        .text("evidence", evidence_name(stream.evidence))
        .number("slack", found.slack);
    if (found.slack > 0) object.number("slack_value", static_cast<std::uint64_t>(found.slack_value));
    if (pointers) object.raw("candidates", pointer_array(listed.candidates));
    if (last_object_) print_object_line(*last_object_, ",");
    last_object_ = object.str();
}

}  // namespace ring::tool
