#include "command_line.hpp"

#include <algorithm>
#include <array>
#include <charconv>
#include <limits>
#include <string_view>
#include <utility>
#include <vector>

#include "game_map.hpp"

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
constexpr Commands REBUILD = bit(Command::rebuild);
constexpr Commands APPLY = bit(Command::apply);
constexpr Commands DIFF = bit(Command::diff);

struct CommandRow {
    Command command;
    std::string_view name;
    std::string_view operands;
    std::string_view summary;
    std::string_view files_note;  // what '-' means to it, and where results go
};

constexpr std::string_view RESULT_NOTE =
    "FILE '-' (or none) is standard input; its result goes to standard output unless -o.";

constexpr std::array<CommandRow, 8> COMMANDS{{
    {Command::pack, "pack", "FILE...", "FILE to FILE.rpk: the classic greedy encoder's exact bytes", RESULT_NOTE},
    {Command::unpack, "unpack", "FILE...", "FILE.rpk to FILE (any other name to FILE.out)", RESULT_NOTE},
    {Command::info, "info", "FILE...", "describe streams: sizes, items, ratio, in-place margin",
     "FILE '-' (or none) is standard input; the description goes to standard output."},
    {Command::scan, "scan", "IMAGE...", "find the streams in images, take them out",
     "IMAGE '-' (or none) is standard input; the list goes to standard output."},
    {Command::insert, "insert", "--at OFFSET IMAGE FILE", "pack FILE into the room of a stream in IMAGE",
     "Without -o, IMAGE is replaced whole: a regular file only (through a symbolic link, the file it "
     "names). IMAGE '-' is standard input, and the new image goes to standard output unless -o; FILE "
     "'-' is standard input."},
    {Command::rebuild, "rebuild", "MANIFEST", "build the edited image, and a patch, from the manifest of a scan",
     "MANIFEST is the manifest.json that scan --extract writes: the image it names is read, never written; each "
     "data file that no longer holds its stream's data is packed into its room (greedy where it fits, else the "
     "smallest) or moved into the manifest's free space; the others keep their very bytes. Nothing is written "
     "unless every stream fits. -o, --patch or "
     "both. An IPS patch has no checksum and applies to any file; a BPS patch checks the file it is applied to."},
    {Command::apply, "apply", "PATCH IMAGE", "apply a BPS or IPS patch to IMAGE, or describe PATCH",
     "The format is told from PATCH's first bytes; a BPS patch for another image, or a broken one, writes nothing. "
     "Without -o, IMAGE is replaced whole: a regular file only (through a symbolic link, the file it names). IMAGE "
     "'-' is standard input, and the patched image goes to standard output unless -o; PATCH '-' is standard input. "
     "A headered .smc or .sfc image keeps its copier header where the BPS patch leaves it out."},
    {Command::diff, "diff", "OLD NEW -o PATCH", "make a BPS or IPS patch from OLD to NEW",
     "PATCH ends in .bps or .ips, or --format says which. OLD or NEW '-' is standard input. A BPS patch leaves out "
     "the copier header of a headered .smc or .sfc OLD, as patches are shared. An IPS patch has no checksum and "
     "applies to any file; a BPS patch checks the file it is applied to."},
}};

// Sets what an option says; when its value cannot be taken, says why.
using Apply = const char* (*)(Options&, const std::string& value);
constexpr const char* TAKEN = nullptr;

// A number's digits as options write it: decimal, or hexadecimal after 0x.
struct Digits {
    std::string_view text;
    int base;
};

Digits digits_of(const std::string& text) {
    const bool hexadecimal = text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X');
    return hexadecimal ? Digits{std::string_view(text).substr(2), 16} : Digits{text, 10};
}

// Whether `text` is written as a number, however large.
bool written_as_number(const std::string& text) {
    const Digits digits = digits_of(text);
    const auto is_digit = [&](char c) {
        return (c >= '0' && c <= '9') || (digits.base == 16 && ((c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F')));
    };
    return !digits.text.empty() && std::all_of(digits.text.begin(), digits.text.end(), is_digit);
}

template <typename Number>
const char* number_into(Number& target, const std::string& value) {
    constexpr std::uint64_t most = std::numeric_limits<Number>::max();
    const auto number = parse_number(value);
    if (number && *number <= most) {
        target = static_cast<Number>(*number);
        return TAKEN;
    }
    if (most == 255) return "is not a byte (0 to 255, or 0x00 to 0xFF)";
    if (!written_as_number(value)) return "is not a number (decimal, or hexadecimal after 0x)";
    static const std::string out_of_range = "is out of range (0 to " + std::to_string(most) + ")";
    return out_of_range.c_str();
}

template <typename Number>
const char* number_into(std::optional<Number>& target, const std::string& value) {
    return number_into(target.emplace(), value);
}

// Every evidence level the library names, strongest first.
std::vector<int> evidence_levels() {
    std::vector<int> levels;
    for (int rank = 0; rp_evidence_by_rank(rank) != 0; ++rank) levels.push_back(rp_evidence_by_rank(rank));
    return levels;
}

// "greedy, smallest (default) or plausible"
std::string evidence_choices(std::string_view last_separator, bool mark_default) {
    const std::vector<int> levels = evidence_levels();
    std::string text;
    for (std::size_t i = 0; i < levels.size(); ++i) {
        if (i > 0) text += i + 1 == levels.size() ? last_separator : ", ";
        text += rp_evidence_name(levels[i]);
        if (mark_default && levels[i] == Options{}.least_evidence) text += " (default)";
    }
    return text;
}

const char* evidence_into(int& target, const std::string& value) {
    const int level = rp_evidence_by_name(value.c_str());
    if (level != 0) {
        target = level;
        return TAKEN;
    }
    static const std::string refusal = "is not one of " + evidence_choices(", ", false);
    return refusal.c_str();
}

// "bps or ips", as the library names the patch formats.
std::string format_choices() {
    std::string text;
    for (int format = 0; const char* name = rp_patch_format_name(format); ++format) {
        if (format > 0) text += rp_patch_format_name(format + 1) != nullptr ? ", " : " or ";
        text += name;
    }
    return text;
}

const char* format_into(std::optional<rp_patch_format>& target, const std::string& value) {
    const int format = rp_patch_format_by_name(value.c_str());
    if (format >= 0) {
        target = static_cast<rp_patch_format>(format);
        return TAKEN;
    }
    static const std::string refusal = "is not one of " + format_choices();
    return refusal.c_str();
}

struct OptionRow {
    char short_name;  // 0 when there is none
    std::string_view long_name;
    std::string_view value_name;  // empty for a flag
    Commands commands;
    std::string_view help;
    Apply apply;
};

const char* take_output(Options& o, const std::string& v) { return o.output = v, TAKEN; }
const char* take_force(Options& o, const std::string&) { return o.force = true, TAKEN; }
const char* take_quiet(Options& o, const std::string&) { return o.verbosity = Verbosity::quiet, TAKEN; }
const char* take_verbose(Options& o, const std::string&) { return o.verbosity = Verbosity::verbose, TAKEN; }
// Read once --map, which may come after it, is known.
const char* take_at(Options& o, const std::string& v) { return o.at_given = v, TAKEN; }
const char* take_map(Options& o, const std::string& v) {
    static const std::string refusal = std::string("is not a map: ") + MAP_CHOICES;
    if (!is_map_text(v)) return refusal.c_str();
    return o.map = v, TAKEN;
}
const char* take_header(Options& o, const std::string& v) { return number_into(o.header, v); }
const char* take_json(Options& o, const std::string&) { return o.json = true, TAKEN; }
const char* take_fill(Options& o, const std::string& v) { return number_into(o.fill, v); }

// Every option: its names, the commands that take it, its help line and
// what it sets. An option that means something else to another command
// has a row of its own for it, in that command's words.
constexpr std::array<OptionRow, 53> OPTIONS{{
    {'o', "output", "OUT", PACK | UNPACK, "write to OUT (one input only; - is standard output)", take_output},
    {'o', "output", "OUT", INSERT, "write the new image to OUT (- is standard output)", take_output},
    {'o', "output", "OUT", REBUILD, "write the edited image to OUT (- is standard output)", take_output},
    {'o', "output", "OUT", APPLY, "write the patched image to OUT (- is standard output)", take_output},
    {'o', "output", "PATCH", DIFF, "write the patch to PATCH (- is standard output)", take_output},
    {0, "patch", "PATCH", REBUILD, "also a patch from the image: PATCH.bps or PATCH.ips",
     [](Options& o, const std::string& v) { return o.patch = v, TAKEN; }},
    {0, "image", "NAME", REBUILD, "the image to rebuild, where the manifest holds several",
     [](Options& o, const std::string& v) { return o.image_name = v, TAKEN; }},
    {0, "data-anywhere", "", REBUILD, "read data files outside the manifest's folder too",
     [](Options& o, const std::string&) { return o.data_anywhere = true, TAKEN; }},
    {'c', "stdout", "", PACK | UNPACK, "write to standard output",
     [](Options& o, const std::string&) { return o.to_stdout = true, TAKEN; }},
    {'f', "force", "", PACK, "replace outputs; allow packed data on a terminal", take_force},
    {'f', "force", "", UNPACK, "replace outputs; read packed data from a terminal", take_force},
    {'f', "force", "", SCAN, "replace existing files in the --extract folder", take_force},
    {'f', "force", "", INSERT, "replace OUT; edit a hard-linked or read-only IMAGE", take_force},
    {'f', "force", "", REBUILD, "replace OUT and PATCH", take_force},
    {'f', "force", "", APPLY, "replace OUT; patch a hard-linked or read-only IMAGE", take_force},
    {'f', "force", "", DIFF, "replace PATCH; allow a patch on a terminal", take_force},
    {'q', "quiet", "", PACK | UNPACK | INSERT | REBUILD | APPLY | DIFF, "report errors only", take_quiet},
    {'q', "quiet", "", SCAN, "report errors only: no table (--json still prints)", take_quiet},
    {'v', "verbose", "", PACK | UNPACK, "a line per file: name, sizes, ratio", take_verbose},
    {'v', "verbose", "", SCAN, "a line per image: its size and the streams found", take_verbose},
    {'v', "verbose", "", INSERT, "say which stream was written and the room left", take_verbose},
    {'v', "verbose", "", REBUILD, "a line for the image too: streams changed, files written", take_verbose},
    {'v', "verbose", "", APPLY, "say what the patch made: its format and the sizes", take_verbose},
    {'v', "verbose", "", DIFF, "say what the patch holds: its format and size", take_verbose},
    {'T', "threads", "N", PACK | UNPACK, "N files at a time (default 0: one per core)",
     [](Options& o, const std::string& v) { return number_into(o.threads, v); }},
    {0, "smallest", "", PACK, "the smallest stream instead of the greedy one",
     [](Options& o, const std::string&) { return o.smallest = true, TAKEN; }},
    {0, "max-size", "N", PACK, "refuse streams over N bytes (default {capacity})",
     [](Options& o, const std::string& v) { return number_into(o.max_size, v); }},
    {0, "at", "OFFSET", UNPACK | INFO, "the stream at OFFSET of FILE (an address with --map)", take_at},
    {0, "at", "OFFSET", INSERT, "where the room starts in IMAGE (an address with --map)", take_at},
    {0, "map", "MAP", UNPACK | INFO | INSERT, "--at is an address under MAP (lorom, hirom, gba, ...)", take_map},
    {0, "header", "N", UNPACK | INFO | INSERT, "with --map: the N bytes before the mapped data", take_header},
    {0, "size", "N", UNPACK | INFO, "with --at: its decoded size, which its header cannot say",
     [](Options& o, const std::string& v) { return number_into(o.size, v); }},
    {0, "trace", "", UNPACK, "a line per back-reference on standard error",
     [](Options& o, const std::string&) { return o.trace = true, TAKEN; }},
    {0, "no-header-check", "", UNPACK, "take a stream whose header disagrees as it is",
     [](Options& o, const std::string&) { return o.no_header_check = true, TAKEN; }},
    {0, "json", "", SCAN, "one JSON array on standard output instead of a table", take_json},
    {0, "json", "", INFO, "one JSON array on standard output instead of the blocks", take_json},
    {0, "json", "", INSERT, "a JSON line on standard output: the stream, its room", take_json},
    {0, "json", "", REBUILD, "a JSON object on standard output: every stream", take_json},
    {0, "extract", "DIR", SCAN, "write each stream's data and a manifest to DIR",
     [](Options& o, const std::string& v) { return o.extract_to = v, TAKEN; }},
    {0, "evidence", "LEVEL", SCAN, "from {levels}",
     [](Options& o, const std::string& v) { return evidence_into(o.least_evidence, v); }},
    {0, "min-size", "N", SCAN, "list streams decoding to N bytes or more (default {least_size})",
     [](Options& o, const std::string& v) { return number_into(o.least_decoded_size, v); }},
    {0, "nested", "", SCAN, "also look inside the streams found",
     [](Options& o, const std::string&) { return o.nested = true, TAKEN; }},
    {0, "map", "MAP", SCAN, "each stream's address under MAP: lorom, hirom, gba, ...", take_map},
    {0, "header", "N", SCAN, "with --map: the N bytes before the mapped data", take_header},
    {0, "pointers", "", SCAN, "with --map: the candidate pointers to each stream",
     [](Options& o, const std::string&) { return o.pointers = true, TAKEN; }},
    {0, "room", "N", INSERT, "the room at OFFSET; covering streams found needs -f",
     [](Options& o, const std::string& v) { return number_into(o.room, v); }},
    {0, "fill", "BYTE", INSERT, "set the room left after the stream to BYTE", take_fill},
    {0, "fill", "BYTE", REBUILD, "set the room left after each changed stream to BYTE", take_fill},
    {0, "use-slack", "", REBUILD, "grow a room too small into the padding after it",
     [](Options& o, const std::string&) { return o.use_slack = true, TAKEN; }},
    {0, "info", "", APPLY, "describe PATCH: sizes, CRC-32s, metadata; apply nothing",
     [](Options& o, const std::string&) { return o.describe_patch = true, TAKEN; }},
    {0, "format", "FORMAT", DIFF, "{formats} (default: by PATCH's extension)",
     [](Options& o, const std::string& v) { return format_into(o.format, v); }},
    {0, "exact", "", APPLY | DIFF | REBUILD, "patch a .smc/.sfc copier header as any other bytes",
     [](Options& o, const std::string&) { return o.exact = true, TAKEN; }},
    {'h', "help", "", PACK | UNPACK | INFO | SCAN | INSERT | REBUILD | APPLY | DIFF, "this help",
     [](Options& o, const std::string&) { return o.help_for = o.command, TAKEN; }},
}};

// The row of an option for `command`; else any row of that name, which
// the parser then refuses as another command's option.
template <typename Matches>
const OptionRow* find_option(Command command, Matches matches) {
    const OptionRow* found = nullptr;
    for (const OptionRow& option : OPTIONS) {
        if (!matches(option)) continue;
        if (option.commands & bit(command)) return &option;
        found = &option;
    }
    return found;
}

// The edits (a character put in, taken out or changed, or two neighbours
// swapped) that turn one name into the other.
std::size_t edit_distance(std::string_view a, std::string_view b) {
    std::vector<std::vector<std::size_t>> d(a.size() + 1, std::vector<std::size_t>(b.size() + 1));
    for (std::size_t i = 0; i <= a.size(); ++i) d[i][0] = i;
    for (std::size_t j = 0; j <= b.size(); ++j) d[0][j] = j;
    for (std::size_t i = 1; i <= a.size(); ++i) {
        for (std::size_t j = 1; j <= b.size(); ++j) {
            d[i][j] = std::min({d[i - 1][j] + 1, d[i][j - 1] + 1, d[i - 1][j - 1] + (a[i - 1] != b[j - 1])});
            const bool swapped = i > 1 && j > 1 && a[i - 1] == b[j - 2] && a[i - 2] == b[j - 1];
            if (swapped) d[i][j] = std::min(d[i][j], d[i - 2][j - 2] + 1);
        }
    }
    return d[a.size()][b.size()];
}

// "; did you mean '--smallest'?": the options of `command` nearest a name
// it does not know, as git suggests a command; nothing where none is near.
// A name the start of an option's is as near as one edit.
std::string suggestion_for(Command command, std::string_view name) {
    const std::size_t near = std::max<std::size_t>(1, name.size() / 3);
    std::size_t best = near + 1;
    std::vector<std::string_view> nearest;
    for (const OptionRow& option : OPTIONS) {
        if (!(option.commands & bit(command))) continue;
        const bool start = name.size() >= 2 && option.long_name.starts_with(name);
        const std::size_t distance = start ? 1 : edit_distance(name, option.long_name);
        if (distance < best) {
            best = distance;
            nearest.clear();
        }
        if (distance == best && std::find(nearest.begin(), nearest.end(), option.long_name) == nearest.end()) {
            nearest.push_back(option.long_name);
        }
    }
    if (nearest.empty()) return "";
    std::string text = "; did you mean ";
    for (std::size_t i = 0; i < nearest.size(); ++i) {
        if (i > 0) text += i + 1 == nearest.size() ? " or " : ", ";
        text += "'--" + std::string(nearest[i]) + "'";
    }
    return text + "?";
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
        if (!failed_.empty()) return {std::nullopt, failed_, options_.command};
        return {options_, "", options_.command};
    }

private:
    void take_long(const std::string& text) {
        const std::size_t equals = text.find('=');
        const std::string name = text.substr(0, equals);
        const OptionRow* option = find_option(options_.command, [&](const OptionRow& row) { return row.long_name == name; });
        if (option == nullptr) return fail("unknown option '--" + name + "'" + suggestion_for(options_.command, name));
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
            const char letter = cluster[i];
            const OptionRow* option = find_option(options_.command, [&](const OptionRow& row) { return row.short_name == letter; });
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

    // --at is an address with --map, else an offset.
    void read_at() {
        Options& o = options_;
        if (!o.at_given) return;
        const std::string& given = *o.at_given;
        if (!o.map) {
            if (const char* why = number_into(o.at, given)) fail("--at: '" + given + "' " + why);
            return;
        }
        std::uint64_t address = 0;
        if (rp_parse_address(given.c_str(), &address) != RP_OK) {
            return fail("--at: '" + given + "' is not an address ($C4:1C00, C41C00h, 0x08041C00, or decimal)");
        }
        o.at_address = address;
    }

    void check_combinations() {
        Options& o = options_;
        read_at();
        if (!failed_.empty()) return;
        if (o.header && !o.map) return fail("--header goes with --map: the bytes before the data the map addresses");
        if (o.pointers && !o.map) return fail("--pointers needs --map: a pointer holds the game's address of a stream");
        if (o.command == Command::insert) return check_insert();
        if (o.command == Command::rebuild) return check_rebuild();
        if (o.command == Command::apply) return check_apply();
        if (o.command == Command::diff) return check_diff();
        if (o.output && o.output->empty()) return fail("-o needs a file name");
        if (o.output && o.to_stdout) return fail("-o and -c exclude each other");
        if (o.output && o.files.size() > 1) return fail("-o names one output: give one input");
        if (o.size && !o.has_at()) return fail("--size goes with --at");
        const bool at_command = o.command == Command::unpack || o.command == Command::info;
        if (at_command && o.map && !o.has_at()) return fail("--map goes with --at: it makes --at an address");
        if (o.files.empty()) o.files.push_back("-");
        if (o.command == Command::unpack && o.has_at() && !o.output && !o.to_stdout && o.files != std::vector<std::string>{"-"}) {
            return fail("--at needs -o or -c: the stream's part of the file has no name of its own");
        }
    }

    void check_insert() {
        if (options_.output && options_.output->empty()) return fail("-o needs a file name");
        if (!options_.has_at()) return fail("insert needs --at OFFSET: where the stream goes in the image");
        if (options_.room == 0) return fail("--room 0 holds no stream: give the size of the room in bytes");
        if (options_.files.size() != 2) return fail("insert takes two files: the IMAGE, then the FILE to pack into it");
        if (options_.files[0] == "-" && options_.files[1] == "-") {
            return fail("insert reads IMAGE or FILE from standard input, not both");
        }
        const bool image_to_stdout = options_.output ? *options_.output == "-" : options_.files[0] == "-";
        if (options_.json && image_to_stdout) {
            return fail("--json prints on standard output, where the new image would go; give -o OUT");
        }
    }

    void check_rebuild() {
        const Options& o = options_;
        if (o.files.size() != 1) return fail("rebuild takes one MANIFEST (the manifest.json of scan --extract)");
        if (o.files[0] == "-") return fail("rebuild reads MANIFEST from a file: the paths in it start at its folder");
        if (!o.output && !o.patch) {
            return fail("rebuild needs -o OUT, --patch PATCH or both: the image itself is never replaced");
        }
        if (o.output && o.output->empty()) return fail("-o needs a file name");
        if (o.patch && !patch_format(*o.patch)) return fail("--patch: '" + *o.patch + "' " + NAMES_NO_FORMAT);
        if (o.output && o.patch && *o.output == *o.patch) return fail("-o and --patch name one file");
        if (o.json && o.output && *o.output == "-") {
            return fail("--json prints on standard output, where -o - would write the image");
        }
    }

    void check_apply() {
        const Options& o = options_;
        if (o.output && o.output->empty()) return fail("-o needs a file name");
        if (o.describe_patch) {
            if (o.files.size() != 1) return fail("apply --info takes one PATCH, and no image");
            if (o.output) return fail("apply --info describes PATCH and writes nothing: leave out -o");
            return;
        }
        if (o.files.size() != 2) return fail("apply takes two files: the PATCH, then the IMAGE to apply it to");
        if (o.files[0] == "-" && o.files[1] == "-") {
            return fail("apply reads PATCH or IMAGE from standard input, not both");
        }
    }

    void check_diff() {
        Options& o = options_;
        if (o.files.size() != 2) return fail("diff takes two files: the OLD image, then the NEW one");
        if (o.files[0] == "-" && o.files[1] == "-") return fail("diff reads OLD or NEW from standard input, not both");
        if (!o.output) return fail("diff needs -o PATCH: where the patch goes");
        if (o.output->empty()) return fail("-o needs a file name");
        const auto named = *o.output == "-" ? std::nullopt : patch_format(*o.output);
        if (!o.format && *o.output == "-") return fail("-o - names no format: give --format " + format_choices());
        if (!o.format && !named) return fail("-o: '" + *o.output + "' " + NAMES_NO_FORMAT + ", or give --format");
        if (o.format && named && *o.format != *named) {
            return fail(std::string("--format ") + rp_patch_format_name(*o.format) + " and -o '" + *o.output +
                        "' name two formats");
        }
        if (!o.format) o.format = named;
    }

    static constexpr const char* NAMES_NO_FORMAT = "names no format: end it in .bps (BPS) or .ips (IPS)";

    void fail(std::string message) { failed_ = std::move(message); }

    const std::vector<std::string>& arguments_;
    std::size_t next_ = 1;
    Options options_;
    std::string failed_;
};

// An option's help, its defaults and choices taken from the library's own
// facts, never typed here.
std::string help_of(const OptionRow& option) {
    const std::pair<std::string_view, std::string> facts[] = {
        {"{capacity}", std::to_string(RP_CLASSIC_CAPACITY)},
        {"{least_size}", std::to_string(RP_SCAN_LEAST_DECODED_SIZE)},
        {"{levels}", evidence_choices(" or ", true)},
        {"{formats}", format_choices()}};
    std::string help(option.help);
    for (const auto& [placeholder, value] : facts) {
        if (const std::size_t at = help.find(placeholder); at != std::string::npos) help.replace(at, placeholder.size(), value);
    }
    return help;
}

// "  -o, --output OUT   write to OUT"
std::string option_line(const OptionRow& option) {
    std::string names = option.short_name ? std::string("  -") + option.short_name + ", " : std::string(6, ' ');
    names += "--" + std::string(option.long_name);
    if (!option.value_name.empty()) names += " " + std::string(option.value_name);
    constexpr std::size_t HELP_COLUMN = 24;
    names.resize(std::max(names.size() + 1, HELP_COLUMN), ' ');
    return names + help_of(option) + "\n";
}

constexpr std::string_view NUMBERS_AND_STATUS =
    "Numbers are decimal, or hexadecimal after 0x. Exit status: 0 when every file succeeded, 1 when any "
    "failed, 2 for a usage error.";

// `text` in lines of 79 characters at the most, broken between words.
std::string wrapped(std::string_view text) {
    constexpr std::size_t WIDTH = 79;
    std::string lines;
    std::size_t line_length = 0;
    for (std::size_t start = 0; start < text.size();) {
        const std::size_t end = std::min(text.find(' ', start), text.size());
        const std::string_view word = text.substr(start, end - start);
        if (line_length > 0 && line_length + 1 + word.size() > WIDTH) {
            lines += '\n';
            line_length = 0;
        } else if (line_length > 0) {
            lines += ' ';
            ++line_length;
        }
        lines += word;
        line_length += word.size();
        start = end + 1;
    }
    return lines + "\n";
}

std::string notes(std::string_view files_note) {
    return wrapped(std::string(files_note) + " " + std::string(NUMBERS_AND_STATUS));
}

}  // namespace

ParsedCommandLine parse_command_line(const std::vector<std::string>& arguments) {
    if (arguments.empty()) return {std::nullopt, "no command given", std::nullopt};
    const std::string& first = arguments[0];
    const auto only = [](Command command) {
        Options options;
        options.command = command;
        return ParsedCommandLine{options, "", command};
    };
    if (first == "--help" || first == "-h" || first == "help") return only(Command::help);
    if (first == "--version" || first == "-V") return only(Command::version);
    for (const CommandRow& row : COMMANDS) {
        if (first == row.name) return Parser(row.command, arguments).run();
    }
    return {std::nullopt, "unknown command '" + first + "'", std::nullopt};
}

std::optional<rp_patch_format> patch_format(const std::string& name) {
    const auto ends_with = [&](std::string_view extension) {
        if (name.size() <= extension.size()) return false;
        return std::equal(extension.begin(), extension.end(), name.end() - static_cast<std::ptrdiff_t>(extension.size()),
                          [](char wanted, char c) { return wanted == (c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c); });
    };
    if (ends_with(".bps")) return RP_PATCH_BPS;
    if (ends_with(".ips")) return RP_PATCH_IPS;
    return std::nullopt;
}

std::optional<std::uint64_t> parse_number(const std::string& text) {
    const Digits digits = digits_of(text);
    const char* first = digits.text.data();
    const char* last = first + digits.text.size();
    std::uint64_t value = 0;
    const auto [end, error] = std::from_chars(first, last, value, digits.base);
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
        return text + notes(RESULT_NOTE);
    }
    std::string_view files_note;
    for (const CommandRow& row : COMMANDS) {
        if (row.command != *command) continue;
        text += "Usage: ringtool " + std::string(row.name) + " [OPTIONS] " + std::string(row.operands) + "\n";
        text += std::string(row.summary) + "\n";
        files_note = row.files_note;
    }
    text += "Options:\n";
    for (const OptionRow& option : OPTIONS) {
        if (option.commands & bit(*command)) text += option_line(option);
    }
    return text + "\n" + notes(files_note);
}

std::string usage_hint(std::optional<Command> command) {
    const std::string help = command ? "ringtool " + std::string(command_name(*command)) + " --help" : "ringtool --help";
    return "Try '" + help + "'.";
}

}  // namespace ring::tool
