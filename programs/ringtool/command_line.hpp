// ringtool's command line: a command, its options and files, as the user
// gave them, checked for everything that can be checked before a file is
// touched. One table of commands and one of options (command_line.cpp)
// drive both the parsing and the help.
#pragma once

#include <ringpack.h>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace ring::tool {

enum class Command { pack, unpack, info, scan, insert, rebuild, apply, diff, help, version };

enum class Verbosity { quiet, normal, verbose };

struct Options {
    Command command = Command::help;
    std::optional<Command> help_for;    // --help after a command: that command's help
    std::optional<std::string> output;  // -o
    bool to_stdout = false;             // -c
    bool force = false;                 // -f
    Verbosity verbosity = Verbosity::normal;
    bool smallest = false;
    std::uint64_t max_size = RP_CLASSIC_CAPACITY;  // the largest stream pack writes unless told otherwise
    std::optional<std::uint64_t> at;    // --at without --map: where the stream starts in its file
    std::optional<std::uint64_t> at_address;  // --at with --map: the game's address of it
    std::optional<std::string> at_given;      // --at as given, read as one or the other once --map is known
    std::optional<std::string> map;           // --map: how the game addresses the image, as the library names it
    std::optional<std::uint64_t> header;      // --header: the bytes before the mapped data, where stated
    std::optional<std::uint64_t> size;  // --size: what it decodes to, where its header cannot say
    bool trace = false;
    bool no_header_check = false;       // unpack: a stream whose header disagrees is taken as it is
    unsigned threads = 0;               // -T: files at a time; 0, one per core
    // scan
    bool json = false;                      // scan, info, insert, rebuild
    std::optional<std::string> extract_to;  // --extract DIR
    int least_evidence = RP_EVIDENCE_ENCODER;
    std::uint64_t least_decoded_size = RP_SCAN_LEAST_DECODED_SIZE;
    bool nested = false;
    bool pointers = false;                  // the candidate pointers to each stream (with --map)
    // insert, rebuild
    std::optional<std::uint64_t> room;
    std::optional<std::uint8_t> fill;
    bool use_slack = false;                 // rebuild: a misfit's room grows into the padding after it
    std::optional<std::string> patch;       // rebuild --patch: NAME.bps or NAME.ips
    std::optional<std::string> image_name;  // rebuild --image: which of the manifest's images
    bool data_anywhere = false;             // rebuild: data files outside the manifest's folder too
    // apply, diff (and rebuild --patch)
    bool exact = false;                         // a copier header patched as any other bytes
    bool describe_patch = false;                // apply --info: the patch described, nothing applied
    std::optional<rp_patch_format> format;      // diff: --format, else -o's extension
    std::vector<std::string> files;  // "-" is standard input

    bool has_at() const { return at || at_address; }
};

struct ParsedCommandLine {
    std::optional<Options> options;  // nothing when the command line is wrong
    std::string error;               // why, for the user
    std::optional<Command> command;  // the command it names, where it names one
};

ParsedCommandLine parse_command_line(const std::vector<std::string>& arguments);

// The patch format a file name asks for by its extension (.bps, .ips, any
// case); nothing for another.
std::optional<rp_patch_format> patch_format(const std::string& name);

// Numbers as options take them: decimal, or hexadecimal after 0x.
std::optional<std::uint64_t> parse_number(const std::string& text);

// The help for one command, or for ringtool as a whole.
std::string help_text(std::optional<Command> command);
// One line pointing to the help: the command's, where the line names one.
std::string usage_hint(std::optional<Command> command);

}  // namespace ring::tool
