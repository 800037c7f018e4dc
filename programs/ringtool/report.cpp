#include "report.hpp"

#include <cinttypes>
#include <cstdio>

namespace ring::tool {

void Reporter::error(const std::string& name, const std::string& what, std::error_code reason) {
    ++failures_;
    std::string line = "ringtool: " + name + ": " + what;
    if (reason) line += ": " + reason.message();
    std::fprintf(stderr, "%s\n", line.c_str());
}

void Reporter::note(const std::string& line) const {
    if (verbosity_ != Verbosity::quiet) std::fprintf(stderr, "%s\n", line.c_str());
}

void Reporter::detail(const std::string& line) const {
    if (verbosity_ == Verbosity::verbose) std::fprintf(stderr, "%s\n", line.c_str());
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

}  // namespace ring::tool
