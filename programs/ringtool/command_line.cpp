#include "command_line.hpp"

#include <array>
#include <charconv>
#include <limits>
#include <string_view>

namespace ring::tool {
namespace {

// The commands a row of a table applies to, as bits.
using Commands = unsigned;
constexpr Commands bit(Command command) { return 1u << static_cast<unsigned>(command); }
constexpr Commands PACK = bit(Command::pack);
constexpr Commands UNPACK = bit(Command::unpack);
constexpr Commands INFO = bit(Command::info);
constexpr Commands SCAN = bit(Command::scan);
constexpr Commands INSERT = bit(Command::insert);

struct CommandRow {
    Command command;
    std::string_view name;
    std::string_view operands;
    std::string_view summary;
};

constexpr std::array<CommandRow, 5> COMMANDS{{
    {Command::pack, "pack", "FILE...", "FILE to FILE.rpk: the classic greedy encoder's exact bytes"},
    {Command::unpack, "unpack", "FILE...", "FILE.rpk to FILE (any other name to FILE.out)"},
    {Command::info, "info", "FILE...", "describe streams: sizes, items, ratio, in-place margin"},
    {Command::scan, "scan", "IMAGE...", "find the streams in images, take them out"},
    {Command::insert, "insert", "--at OFFSET IMAGE FILE", "pack FILE into the room of a stream in IMAGE"},
}};

// Sets what an option says; when its value cannot be taken, says why.
using Apply = const char* (*)(Options&, const std::string& value);
constexpr const char* TAKEN = nullptr;

template <typename Number>
const char* number_into(Number& target, const std::string& value) {
    const auto number = parse_number(value);
    if (!number || *number > std::numeric_limits<Number>::max()) {
        return std::numeric_limits<Number>::max() == 255 ? "is not a byte (0 to 255, or 0x00 to 0xFF)"
                                                         : "is not a number (decimal, or hexadecimal after 0x)";
    }
    target = static_cast<Number>(*number);
    return TAKEN;
}

template <typename Number>
const char* number_into(std::optional<Number>& target, const std::string& value) {
    return number_into(target.emplace(), value);
}

const char* evidence_into(int& target, const std::string& value) {
    constexpr std::array<std::pair<std::string_view, int>, 4> LEVELS{{{"greedy", RP_EVIDENCE_GREEDY},
                                                                      {"smallest", RP_EVIDENCE_SMALLEST},
                                                                      {"encoder", RP_EVIDENCE_ENCODER},
                                                                      {"plausible", RP_EVIDENCE_PLAUSIBLE}}};
    for (const auto& [name, level] : LEVELS) {
        if (value == name) {
            target = level;
            return TAKEN;
        }
    }
    return "is not one of greedy, smallest, encoder, plausible";
}

struct OptionRow {
    char short_name;  // 0 when there is none
    std::string_view long_name;
    std::string_view value_name;  // empty for a flag
    Commands commands;
    std::string_view help;
    Apply apply;
};

// Every option, once: its names, the commands that take it, its help line
// and what it sets.
constexpr std::array<OptionRow, 20> OPTIONS{{
    {'o', "output", "OUT", PACK | UNPACK | INSERT, "write to OUT (one input only; - is standard output)",
     [](Options& o, const std::string& v) { return o.output = v, TAKEN; }},
    {'c', "stdout", "", PACK | UNPACK, "write to standard output",
     [](Options& o, const std::string&) { return o.to_stdout = true, TAKEN; }},
    {'f', "force", "", PACK | UNPACK | SCAN | INSERT, "replace outputs; allow packed data on a terminal",
     [](Options& o, const std::string&) { return o.force = true, TAKEN; }},
    {'q', "quiet", "", PACK | UNPACK | SCAN | INSERT, "report errors only",
     [](Options& o, const std::string&) { return o.verbosity = Verbosity::quiet, TAKEN; }},
    {'v', "verbose", "", PACK | UNPACK | SCAN | INSERT, "a line per file: name, sizes, ratio",
     [](Options& o, const std::string&) { return o.verbosity = Verbosity::verbose, TAKEN; }},
    {'T', "threads", "N", PACK | UNPACK, "N files at a time (default 0: one per core)",
     [](Options& o, const std::string& v) { return number_into(o.threads, v); }},
    {0, "smallest", "", PACK, "the smallest stream instead of the greedy one",
     [](Options& o, const std::string&) { return o.smallest = true, TAKEN; }},
    {0, "max-size", "N", PACK, "refuse streams over N bytes (default 65536)",
     [](Options& o, const std::string& v) { return number_into(o.max_size, v); }},
    {0, "at", "OFFSET", UNPACK | INFO | INSERT, "the stream that starts at OFFSET of FILE",
     [](Options& o, const std::string& v) { return number_into(o.at, v); }},
    {0, "size", "N", UNPACK | INFO, "with --at: its decoded size, which its header cannot say",
     [](Options& o, const std::string& v) { return number_into(o.size, v); }},
    {0, "trace", "", UNPACK, "a line per back-reference on standard error",
     [](Options& o, const std::string&) { return o.trace = true, TAKEN; }},
    {0, "no-header-check", "", UNPACK, "take a stream whose header disagrees as it is",
     [](Options& o, const std::string&) { return o.no_header_check = true, TAKEN; }},
    {0, "json", "", SCAN, "one JSON array on standard output instead of a table",
     [](Options& o, const std::string&) { return o.json = true, TAKEN; }},
    {0, "extract", "DIR", SCAN, "write each stream's data to DIR, named by its offset",
     [](Options& o, const std::string& v) { return o.extract_to = v, TAKEN; }},
    {0, "evidence", "LEVEL", SCAN, "list from greedy, smallest, encoder (default), plausible",
     [](Options& o, const std::string& v) { return evidence_into(o.least_evidence, v); }},
    {0, "min-size", "N", SCAN, "list streams decoding to N bytes or more (default 256)",
     [](Options& o, const std::string& v) { return number_into(o.least_decoded_size, v); }},
    {0, "nested", "", SCAN, "also look inside the streams found",
     [](Options& o, const std::string&) { return o.nested = true, TAKEN; }},
    {0, "room", "N", INSERT, "the room at OFFSET, where no stream states it",
     [](Options& o, const std::string& v) { return number_into(o.room, v); }},
    {0, "fill", "BYTE", INSERT, "set the room left after the stream to BYTE",
     [](Options& o, const std::string& v) { return number_into(o.fill, v); }},
    {'h', "help", "", PACK | UNPACK | INFO | SCAN | INSERT, "this help",
     [](Options& o, const std::string&) { return o.help_for = o.command, TAKEN; }},
}};

const OptionRow* find_short(char name) {
    for (const OptionRow& option : OPTIONS) {
        if (option.short_name == name) return &option;
    }
    return nullptr;
}

const OptionRow* find_long(std::string_view name) {
    for (const OptionRow& option : OPTIONS) {
        if (option.long_name == name) return &option;
    }
    return nullptr;
}

std::string_view command_name(Command command) {
    for (const CommandRow& row : COMMANDS) {
        if (row.command == command) return row.name;
    }
    return "ringtool";
}

class Parser {
public:
    Parser(Command command, const std::vector<std::string>& arguments) : arguments_(arguments) {
        options_.command = command;
    }

    ParsedCommandLine run() {
        bool only_files = false;
        for (next_ = 1; next_ < arguments_.size() && failed_.empty();) {
            const std::string& argument = arguments_[next_++];
            if (only_files || argument == "-" || argument.empty() || argument[0] != '-') {
                options_.files.push_back(argument);
            } else if (argument == "--") {
                only_files = true;
            } else if (argument.starts_with("--")) {
                take_long(argument.substr(2));
            } else {
                take_short_cluster(argument.substr(1));
            }
        }
        if (failed_.empty() && !options_.help_for) check_combinations();
        if (!failed_.empty()) return {std::nullopt, failed_};
        return {options_, ""};
    }

private:
    void take_long(const std::string& text) {
        const std::size_t equals = text.find('=');
        const std::string name = text.substr(0, equals);
        const OptionRow* option = find_long(name);
        if (option == nullptr) return fail("unknown option '--" + name + "'");
        const bool takes_value = !option->value_name.empty();
        if (!takes_value && equals != std::string::npos) return fail("'--" + name + "' takes no value");
        if (!takes_value) return apply(*option, "");
        if (equals != std::string::npos) return apply(*option, text.substr(equals + 1));
        if (next_ >= arguments_.size()) return fail("'--" + name + "' needs a value");
        apply(*option, arguments_[next_++]);
    }

    // -cf, -o OUT, -oOUT, -cfo OUT
    void take_short_cluster(const std::string& cluster) {
        for (std::size_t i = 0; i < cluster.size() && failed_.empty(); ++i) {
            const OptionRow* option = find_short(cluster[i]);
            if (option == nullptr) return fail(std::string("unknown option '-") + cluster[i] + "'");
            if (option->value_name.empty()) {
                apply(*option, "");
                continue;
            }
            if (i + 1 < cluster.size()) return apply(*option, cluster.substr(i + 1));
            if (next_ >= arguments_.size()) return fail(std::string("'-") + cluster[i] + "' needs a value");
            return apply(*option, arguments_[next_++]);
        }
    }

    void apply(const OptionRow& option, const std::string& value) {
        if (!(option.commands & bit(options_.command))) {
            return fail("'--" + std::string(option.long_name) + "' is not an option of " +
                        std::string(command_name(options_.command)));
        }
        if (const char* why = option.apply(options_, value)) fail("--" + std::string(option.long_name) + ": '" + value + "' " + why);
    }

    void check_combinations() {
        Options& o = options_;
        if (o.command == Command::insert) return check_insert();
        if (o.output && o.output->empty()) return fail("-o needs a file name");
        if (o.output && o.to_stdout) return fail("-o and -c exclude each other");
        if (o.output && o.files.size() > 1) return fail("-o names one output: give one input");
        if (o.size && !o.at) return fail("--size goes with --at");
        if (o.files.empty()) o.files.push_back("-");
        if (o.command == Command::unpack && o.at && !o.output && !o.to_stdout && o.files != std::vector<std::string>{"-"}) {
            return fail("--at needs -o or -c: the stream's part of the file has no name of its own");
        }
    }

    void check_insert() {
        if (options_.output && options_.output->empty()) return fail("-o needs a file name");
        if (!options_.at) return fail("insert needs --at OFFSET: where the stream goes in the image");
        if (options_.files.size() != 2) return fail("insert takes two files: the IMAGE, then the FILE to pack into it");
    }

    void fail(std::string message) { failed_ = std::move(message); }

    const std::vector<std::string>& arguments_;
    std::size_t next_ = 1;
    Options options_;
    std::string failed_;
};

// "  -o, --output OUT   write to OUT"
std::string option_line(const OptionRow& option) {
    std::string names = option.short_name ? std::string("  -") + option.short_name + ", " : std::string(6, ' ');
    names += "--" + std::string(option.long_name);
    if (!option.value_name.empty()) names += " " + std::string(option.value_name);
    constexpr std::size_t HELP_COLUMN = 24;
    names.resize(std::max(names.size() + 1, HELP_COLUMN), ' ');
    return names + std::string(option.help) + "\n";
}

constexpr std::string_view FILES_NOTE =
    "FILE '-' (or none) is standard input; its result goes to standard output\n"
    "unless -o. Numbers are decimal, or hexadecimal after 0x. Exit status: 0 when\n"
    "every file succeeded, 1 when any failed, 2 for a usage error.\n";

}  // namespace

ParsedCommandLine parse_command_line(const std::vector<std::string>& arguments) {
    if (arguments.empty()) return {std::nullopt, "no command given"};
    const std::string& first = arguments[0];
    const auto only = [](Command command) {
        Options options;
        options.command = command;
        return ParsedCommandLine{options, ""};
    };
    if (first == "--help" || first == "-h" || first == "help") return only(Command::help);
    if (first == "--version" || first == "-V") return only(Command::version);
    for (const CommandRow& row : COMMANDS) {
        if (first == row.name) return Parser(row.command, arguments).run();
    }
    return {std::nullopt, "unknown command '" + first + "'"};
}

std::optional<std::uint64_t> parse_number(const std::string& text) {
    const bool hexadecimal = text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X');
    const char* first = text.data() + (hexadecimal ? 2 : 0);
    const char* last = text.data() + text.size();
    std::uint64_t value = 0;
    const auto [end, error] = std::from_chars(first, last, value, hexadecimal ? 16 : 10);
    if (first == last || error != std::errc() || end != last) return std::nullopt;
    return value;
}

std::string help_text(std::optional<Command> command) {
    std::string text;
    if (!command) {
        text += "Usage: ringtool COMMAND [OPTIONS] FILE...\n"
                "Pack, unpack and inspect ringpack streams (LZSS with a 2048-byte history ring).\n"
                "Commands:\n";
        for (const CommandRow& row : COMMANDS) {
            std::string name = "  " + std::string(row.name);
            name.resize(11, ' ');
            text += name + std::string(row.summary) + "\n";
        }
        text += "Options of every command: ringtool COMMAND --help.\n"
                "  -h, --help            this help      -V, --version   the version\n\n";
        return text + std::string(FILES_NOTE);
    }
    for (const CommandRow& row : COMMANDS) {
        if (row.command != *command) continue;
        text += "Usage: ringtool " + std::string(row.name) + " [OPTIONS] " + std::string(row.operands) + "\n";
        text += std::string(row.summary) + "\n";
    }
    text += "Options:\n";
    for (const OptionRow& option : OPTIONS) {
        if (option.commands & bit(*command)) text += option_line(option);
    }
    return text + "\n" + std::string(FILES_NOTE);
}

const char* usage_hint() { return "Try 'ringtool --help'."; }

}  // namespace ring::tool
