#include "command_line.hpp"

#include <array>
#include <charconv>
#include <functional>
#include <string_view>

namespace ring::tool {
namespace {

constexpr int USAGE_ERROR = 2;

// What each option is and which commands take it.
struct KnownOption {
    char short_name;  // 0 when there is none
    std::string_view long_name;
    bool takes_value;
    bool pack, unpack, info;
};

constexpr std::array<KnownOption, 12> OPTIONS{{
    {'o', "output", true, true, true, false},
    {'c', "stdout", false, true, true, false},
    {'f', "force", false, true, true, false},
    {'q', "quiet", false, true, true, false},
    {'v', "verbose", false, true, true, false},
    {0, "smallest", false, true, false, false},
    {0, "max-size", true, true, false, false},
    {0, "at", true, false, true, true},
    {0, "size", true, false, true, true},
    {0, "trace", false, false, true, false},
    {0, "no-header-check", false, false, true, false},
    {'h', "help", false, true, true, true},
}};

const KnownOption* find_short(char name) {
    for (const KnownOption& option : OPTIONS) {
        if (option.short_name == name) return &option;
    }
    return nullptr;
}

const KnownOption* find_long(std::string_view name) {
    for (const KnownOption& option : OPTIONS) {
        if (option.long_name == name) return &option;
    }
    return nullptr;
}

bool taken_by(const KnownOption& option, Command command) {
    return (command == Command::pack && option.pack) || (command == Command::unpack && option.unpack) ||
           (command == Command::info && option.info);
}

const char* command_name(Command command) {
    switch (command) {
        case Command::pack: return "pack";
        case Command::unpack: return "unpack";
        case Command::info: return "info";
        default: return "ringtool";
    }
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
        if (failed_.empty() && options_.command != Command::help) check_combinations();
        if (!failed_.empty()) return {std::nullopt, failed_, status_};
        return {options_, "", 0};
    }

private:
    void take_long(const std::string& text) {
        const std::size_t equals = text.find('=');
        const std::string name = text.substr(0, equals);
        const KnownOption* option = find_long(name);
        if (option == nullptr) return fail("unknown option '--" + name + "'");
        if (!option->takes_value && equals != std::string::npos) return fail("'--" + name + "' takes no value");
        if (!option->takes_value) return apply(*option, "");
        if (equals != std::string::npos) return apply(*option, text.substr(equals + 1));
        if (next_ >= arguments_.size()) return fail("'--" + name + "' needs a value");
        apply(*option, arguments_[next_++]);
    }

    // -cf, -o OUT, -oOUT, -cfo OUT
    void take_short_cluster(const std::string& cluster) {
        for (std::size_t i = 0; i < cluster.size() && failed_.empty(); ++i) {
            const KnownOption* option = find_short(cluster[i]);
            if (option == nullptr) return fail(std::string("unknown option '-") + cluster[i] + "'");
            if (!option->takes_value) {
                apply(*option, "");
                continue;
            }
            if (i + 1 < cluster.size()) return apply(*option, cluster.substr(i + 1));
            if (next_ >= arguments_.size()) return fail(std::string("'-") + cluster[i] + "' needs a value");
            return apply(*option, arguments_[next_++]);
        }
    }

    void apply(const KnownOption& option, const std::string& value) {
        if (option.long_name == "help") {
            options_.command = Command::help;
            return;
        }
        if (!taken_by(option, options_.command)) {
            return fail("'--" + std::string(option.long_name) + "' is not an option of " + command_name(options_.command));
        }
        const std::string_view name = option.long_name;
        if (name == "output") options_.output = value;
        if (name == "stdout") options_.to_stdout = true;
        if (name == "force") options_.force = true;
        if (name == "quiet") options_.verbosity = Verbosity::quiet;
        if (name == "verbose") options_.verbosity = Verbosity::verbose;
        if (name == "smallest") options_.smallest = true;
        if (name == "trace") options_.trace = true;
        if (name == "no-header-check") options_.no_header_check = true;
        if (name == "max-size") set_number(options_.max_size, name, value);
        if (name == "at") set_number(options_.at.emplace(), name, value);
        if (name == "size") set_number(options_.size.emplace(), name, value);
    }

    void set_number(std::uint64_t& target, std::string_view name, const std::string& value) {
        const auto number = parse_number(value);
        if (!number) {
            return fail("--" + std::string(name) + ": '" + value + "' is not a number (decimal, or hexadecimal after 0x)");
        }
        target = *number;
    }

    void check_combinations() {
        Options& o = options_;
        if (o.output && o.output->empty()) return fail("-o needs a file name");
        if (o.output && o.to_stdout) return fail("-o and -c exclude each other");
        if (o.output && o.files.size() > 1) return fail("-o names one output: give one input");
        if (o.size && !o.at) return fail("--size goes with --at");
        if (o.files.empty()) o.files.push_back("-");
        if (o.command == Command::unpack && o.at && !o.output && !o.to_stdout && o.files != std::vector<std::string>{"-"}) {
            return fail("--at needs -o or -c: the stream's part of the file has no name of its own");
        }
    }

    void fail(std::string message) {
        failed_ = std::move(message);
        status_ = USAGE_ERROR;
    }

    const std::vector<std::string>& arguments_;
    std::size_t next_ = 1;
    Options options_;
    std::string failed_;
    int status_ = 0;
};

}  // namespace

ParsedCommandLine parse_command_line(const std::vector<std::string>& arguments) {
    if (arguments.empty()) return {std::nullopt, "no command given", USAGE_ERROR};
    const std::string& first = arguments[0];
    const auto only = [](Command command) {
        Options options;
        options.command = command;
        return ParsedCommandLine{options, "", 0};
    };
    if (first == "--help" || first == "-h" || first == "help") return only(Command::help);
    if (first == "--version" || first == "-V") return only(Command::version);
    Command command;
    if (first == "pack") {
        command = Command::pack;
    } else if (first == "unpack") {
        command = Command::unpack;
    } else if (first == "info") {
        command = Command::info;
    } else {
        return {std::nullopt, "unknown command '" + first + "'", USAGE_ERROR};
    }
    return Parser(command, arguments).run();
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

const char* help_text() {
    return "Usage: ringtool COMMAND [OPTIONS] FILE...\n"
           "Pack, unpack and inspect ringpack streams (LZSS with a 2048-byte history ring).\n"
           "Commands:\n"
           "  pack     FILE to FILE.rpk: the classic greedy encoder's exact bytes\n"
           "  unpack   FILE.rpk to FILE (any other name to FILE.out)\n"
           "  info     describe streams: sizes, items, ratio, in-place margin\n"
           "Options:\n"
           "  -o, --output OUT   write to OUT (one input only)\n"
           "  -c, --stdout       write to standard output\n"
           "  -f, --force        replace existing outputs; allow packed data on a terminal\n"
           "  -q, --quiet        report errors only\n"
           "  -v, --verbose      a line per file: name, sizes, ratio\n"
           "      --smallest     pack: the smallest stream instead of the greedy one\n"
           "      --max-size N   pack: refuse streams over N bytes (default 65536)\n"
           "      --at OFFSET    unpack, info: the stream that starts at OFFSET of FILE\n"
           "      --size N       with --at: its decoded size, where the header cannot say it\n"
           "      --trace        unpack: a line per back-reference on standard error\n"
           "      --no-header-check  unpack: take a stream whose header disagrees as it is\n"
           "  -h, --help         this help      -V, --version   the version\n"
           "\n"
           "FILE '-' (or none) is standard input; its result goes to standard output\n"
           "unless -o. Numbers are decimal, or hexadecimal after 0x. Exit status: 0 when\n"
           "every file succeeded, 1 when any failed, 2 for a usage error.\n";
}

const char* usage_hint() { return "Try 'ringtool --help'."; }

}  // namespace ring::tool
