// ringtool's command line: a command, its options and files, as the user
// gave them, checked for everything that can be checked before a file is
// touched.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace ring::tool {

enum class Command { pack, unpack, info, help, version };

enum class Verbosity { quiet, normal, verbose };

// The largest stream pack writes unless told otherwise: the classic capacity.
inline constexpr std::uint64_t DEFAULT_MAX_SIZE = 65536;

struct Options {
    Command command = Command::help;
    std::optional<std::string> output;  // -o
    bool to_stdout = false;             // -c
    bool force = false;                 // -f
    Verbosity verbosity = Verbosity::normal;
    bool smallest = false;
    std::uint64_t max_size = DEFAULT_MAX_SIZE;
    std::optional<std::uint64_t> at;    // --at: where the stream starts in its file
    std::optional<std::uint64_t> size;  // --size: what it decodes to, where its header cannot say
    bool trace = false;
    bool no_header_check = false;       // unpack: a stream whose header disagrees is taken as it is
    std::vector<std::string> files;     // "-" is standard input
};

struct ParsedCommandLine {
    std::optional<Options> options;  // nothing when the command line is wrong
    std::string error;               // why, for the user
    int status = 0;                  // 2, a usage error
};

ParsedCommandLine parse_command_line(const std::vector<std::string>& arguments);

// Numbers as options take them: decimal, or hexadecimal after 0x.
std::optional<std::uint64_t> parse_number(const std::string& text);

const char* help_text();
const char* usage_hint();  // one line pointing to --help

}  // namespace ring::tool
