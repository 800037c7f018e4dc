/*
 * Errors, notes and details are turned into whole lines that all leave through say(), which keeps
 * them, hands them to the progress line or writes them to standard error. A keeping reporter holds
 * its lines and failures until print_kept() passes them to another reporter. The free functions
 * below format names, sizes and offsets for such lines and for listings.
 */
#include "report.hpp"

#include <algorithm>
#include <cinttypes>
#include <cstdio>
#include <iterator>

namespace ring::tool {

// Verbosity is copied because lines are filtered before they are kept; print_kept() does not
// filter again.
Reporter Reporter::for_one_file() const {
    Reporter file(verbosity_, progress_);
    file.keeping_ = true;
    return file;
}

void Reporter::print_kept(const Reporter& file) {
    if (!file.kept_.empty()) say(file.kept_);
    failures_ += file.failures_;
    failed_names_.insert(file.failed_names_.begin(), file.failed_names_.end());
}

void Reporter::say(const std::string& lines) {
    // Tested first, since a keeping reporter also holds the progress pointer.
    if (keeping_) {
        kept_ += lines;
    } else if (progress_ != nullptr) {
        progress_->print_message(lines);
    } else {
        std::fputs(lines.c_str(), stderr);
    }
}

void Reporter::error(const std::string& name, const std::string& what, std::error_code reason) {
    // Counts every error, while the set holds a name once: two errors on one file give 2 failures
    // and one name.
    ++failures_;
    failed_names_.insert(name);
    std::string line = "ringtool: " + printable(name) + ": " + what;
    if (reason) line += ": " + reason.message();
    say(line + "\n");
}

void Reporter::note(const std::string& line) {
    if (verbosity_ != Verbosity::quiet) say(line + "\n");
}

void Reporter::detail(const std::string& line) {
    if (verbosity_ == Verbosity::verbose) say(line + "\n");
}

std::string ratio_text(std::uint64_t part, std::uint64_t whole) {
    if (whole == 0) return "-";
    char text[32];
    std::snprintf(text, sizeof text, "%.1f%%", 100.0 * static_cast<double>(part) / static_cast<double>(whole));
    return text;
}

std::string offset_text(std::uint64_t offset) {
    char text[48];
    std::snprintf(text, sizeof text, "0x%" PRIX64 " (%" PRIu64 ")", offset, offset);
    return text;
}

std::string hexadecimal_text(std::uint64_t offset) {
    char text[32];
    std::snprintf(text, sizeof text, "0x%" PRIX64, offset);
    return text;
}

std::string printable(const std::string& name) {
    std::string shown;
    for (const char c : name) {
        // Unsigned, so bytes from 0x80 up, as in UTF-8 names, pass unchanged instead of comparing
        // as negative.
        const auto byte = static_cast<unsigned char>(c);
        if (byte >= 0x20 && byte != 0x7F) {
            shown += c;
        } else if (c == '\n') {
            shown += "\\n";
        } else if (c == '\t') {
            shown += "\\t";
        } else if (c == '\r') {
            shown += "\\r";
        } else {
            char escaped[8];
            std::snprintf(escaped, sizeof escaped, "\\x%02X", byte);
            shown += escaped;
        }
    }
    return shown;
}

std::string bytes_text(std::uint64_t count) { return std::to_string(count) + (count == 1 ? " byte" : " bytes"); }

std::string fact_line(const std::string& label, const std::string& value) {
    constexpr std::size_t VALUE_COLUMN = 19;
    std::string line = "  " + label + " ";
    // The max keeps a long label from being cut: "stream size" makes 14 characters and is padded
    // to 19, while a label over 16 pushes its value right.
    line.resize(std::max(line.size(), VALUE_COLUMN), ' ');
    return line + value + "\n";
}

std::string size_text(std::uint64_t bytes) {
    static constexpr const char* UNITS[] = {"bytes", "KiB", "MiB", "GiB", "TiB"};
    std::size_t unit = 0;
    // Divides only while nothing is lost: 65536 gives "64 KiB", 1536 stays "1536 bytes". The 1024
    // test also stops 0, which divides evenly, from climbing to TiB.
    while (unit + 1 < std::size(UNITS) && bytes >= 1024 && bytes % 1024 == 0) {
        bytes /= 1024;
        ++unit;
    }
    return std::to_string(bytes) + " " + UNITS[unit];
}

}  // namespace ring::tool
