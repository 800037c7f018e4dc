// ringtool scan and insert as a user runs them: finding the streams of an
// image, taking them out, and putting an edited one back into its room
// (and apply, where it edits an image in place as insert does).
#include <gtest/gtest.h>
#include <ringpack.h>

#include <cinttypes>
#include <map>
#include <set>

#include "cli_harness.hpp"
#include "format.hpp"
#include "generated_inputs.hpp"
#include "greedy_encoder.hpp"
#include "patch_calls.hpp"
#include "smallest_encoder.hpp"

namespace ring {
namespace {

namespace fs = std::filesystem;
using testing::Bytes;
using testing::read_file;
using testing::RunResult;
using testing::hexadecimal;
using testing::offset_text;
using testing::ScratchDirectory;
using testing::write_file;
using Arguments = std::vector<std::string>;

using testing::text;

const Bytes TOWN = testing::town_text();
const Bytes TILES = [] {
    std::mt19937 rng(500);
    return testing::random_bytes(rng, 5000, 3);
}();

// Code, the greedy stream of TOWN at an odd offset, a table, the smallest
// stream of TILES straight after another stream, and random bytes.
struct SampleImage {
    Bytes bytes;
    std::uint64_t town_at, town_size, tiles_at, tiles_size, other_at;
};

SampleImage sample_image() {
    std::mt19937 rng(501);
    SampleImage image;
    const auto add = [&](const Bytes& part) { image.bytes.insert(image.bytes.end(), part.begin(), part.end()); };
    const Bytes code = testing::read_file(RINGTOOL_PATH);
    add(Bytes(code.begin() + 4096, code.begin() + 5097));
    image.town_at = image.bytes.size();
    const Bytes town = *pack_greedy(TOWN);
    image.town_size = town.size();
    add(town);
    add(testing::periodic({0x10, 0x20, 0x30, 0x00}, 299));
    image.other_at = image.bytes.size();
    add(*pack_greedy(testing::periodic(text("another asset "), 700)));
    image.tiles_at = image.bytes.size();
    const Bytes tiles = *pack_smallest(TILES);
    image.tiles_size = tiles.size();
    add(tiles);
    add(testing::random_bytes(rng, 777));
    return image;
}

// A row of scan --json's list; the slack's value is given where there is slack.
std::string scan_row(std::uint64_t at, std::uint64_t size, std::size_t decoded, const char* evidence,
                     std::uint64_t slack = 0, int slack_value = -1) {
    char line[240];
    std::snprintf(line, sizeof line,
                  "{\"offset\": %" PRIu64 ", \"stream_size\": %" PRIu64 ", \"decoded_size\": %zu, \"ratio\": %.4f, "
                  "\"evidence\": \"%s\", \"slack\": %" PRIu64 "%s}",
                  at, size, decoded, static_cast<double>(size) / static_cast<double>(decoded), evidence, slack,
                  slack > 0 ? (", \"slack_value\": " + std::to_string(slack_value)).c_str() : "");
    return line;
}

class RingtoolImages : public ::testing::Test {
protected:
    RingtoolImages() { write_file(dir / "rom.bin", image.bytes); }
    RunResult run(const Arguments& arguments, const testing::RunOptions& options = {}) {
        return testing::run_program(RINGTOOL_PATH, arguments, dir.path(), options);
    }
    // The image with `data` inserted at TOWN's offset, as insert writes it.
    Bytes edited_with(const Bytes& data) const {
        Bytes edited = image.bytes;
        const Bytes stream = *pack_greedy(data);
        std::copy(stream.begin(), stream.end(), edited.begin() + static_cast<std::ptrdiff_t>(image.town_at));
        return edited;
    }
    ScratchDirectory dir;
    const SampleImage image = sample_image();
};

TEST_F(RingtoolImages, ScanListsEveryStreamInJson) {
    const RunResult result = run({"scan", "--json", "rom.bin"});
    EXPECT_EQ(result.status, 0) << result.errors;
    const Bytes other = testing::periodic(text("another asset "), 700);
    EXPECT_EQ(result.output, testing::native_lines("[\n  " + scan_row(image.town_at, image.town_size, TOWN.size(), "greedy") +
                                                   ",\n  " +
                                                   scan_row(image.other_at, pack_greedy(other)->size(), other.size(), "greedy") +
                                                   ",\n  " + scan_row(image.tiles_at, image.tiles_size, TILES.size(), "smallest") +
                                                   "\n]\n"));
}

TEST_F(RingtoolImages, ScanOfSeveralImagesNamesThem) {
    write_file(dir / "empty.bin", Bytes(5000, 0xFF));
    RunResult result = run({"scan", "--json", "--evidence", "greedy", "--min-size", "3000", "rom.bin", "empty.bin"});
    EXPECT_EQ(result.status, 0) << result.errors;
    EXPECT_TRUE(result.output.starts_with(testing::native_lines("[\n  {\"file\": \"rom.bin\", \"offset\": "))) << result.output;
    EXPECT_EQ(std::count(result.output.begin(), result.output.end(), '{'), 1) << result.output;
    result = run({"scan", "rom.bin", "empty.bin"});
    EXPECT_NE(result.output.find("rom.bin: 3 streams"), std::string::npos) << result.output;
    EXPECT_NE(result.output.find("empty.bin: 0 streams"), std::string::npos) << result.output;
    EXPECT_NE(result.output.find(offset_text(image.tiles_at)), std::string::npos);
    EXPECT_EQ(run({"scan", "--evidence", "sure", "rom.bin"}).status, 2);
}

// -q prints no table, only errors; output asked for by name (--json) still comes.
TEST_F(RingtoolImages, QuietScanPrintsNoTable) {
    RunResult result = run({"scan", "-q", "rom.bin", "missing.bin"});
    EXPECT_EQ(result.status, 1);
    EXPECT_EQ(result.output, "");
    EXPECT_EQ(result.errors, "ringtool: missing.bin: cannot open: No such file or directory\n");
    result = run({"scan", "-q", "--json", "rom.bin"});
    EXPECT_EQ(result.status, 0) << result.errors;
    EXPECT_TRUE(result.output.starts_with(testing::native_lines("[\n  {\"offset\": " + std::to_string(image.town_at))))
        << result.output;
}

#ifndef _WIN32
// JSON holds names whatever their bytes: quotes, backslashes and control
// characters (up to U+001F, and U+007F) escaped; each byte outside valid
// UTF-8 (a stray byte, a surrogate, an overlong form) as U+FFFD, and then
// the name's bytes as numbers too; a UTF-8 name as it is.
TEST_F(RingtoolImages, ScanJsonIsValidForAnyName) {
    const std::string stray = "n\xFF.bin", surrogate = "\xED\xA0\x80", overlong = "\xC0\xAF", accented = "caf\xC3\xA9",
                      quoted = "say \"rom\\1\".bin", controls = "unit\x1F\x7F\x01";
    for (const std::string& name : {stray, surrogate, overlong, accented, quoted, controls}) {
        write_file(dir / name, image.bytes);
    }
    const RunResult result = run({"scan", "--json", "--evidence", "greedy", "--min-size", "3000", stray, surrogate,
                                  overlong, accented, quoted, controls});
    EXPECT_EQ(result.status, 0) << result.errors;
    const std::string rest = ", \"offset\": " + std::to_string(image.town_at) + ", ";
    for (const std::string& fields :
         {std::string("\"file\": \"n\\uFFFD.bin\", \"file_bytes\": [110, 255, 46, 98, 105, 110]"),
          std::string("\"file\": \"\\uFFFD\\uFFFD\\uFFFD\", \"file_bytes\": [237, 160, 128]"),
          std::string("\"file\": \"\\uFFFD\\uFFFD\", \"file_bytes\": [192, 175]"), "\"file\": \"" + accented + "\"",
          std::string("\"file\": \"say \\\"rom\\\\1\\\".bin\""), std::string("\"file\": \"unit\\u001F\\u007F\\u0001\"")}) {
        EXPECT_NE(result.output.find("{" + fields + rest), std::string::npos) << fields << "\n" << result.output;
    }
    // Nothing else of the names' bytes comes through: all else is printable ASCII, in lines.
    std::string others = result.output;
    for (std::size_t at; (at = others.find(accented)) != std::string::npos;) others.erase(at, accented.size());
    EXPECT_TRUE(std::all_of(others.begin(), others.end(), [](char c) { return (c >= 0x20 && c < 0x7F) || c == '\n'; }));
}
#endif

// An image whose streams are followed by each kind of slack: 40 bytes of
// 0xFF, then other bytes; none; 30 zeros up to the next stream, whose
// header starts with a zero too; 20 of 0xFF broken by one zero; 16 zeros
// to the image's end.
struct SlackCase {
    const char* kind;
    std::size_t decoded;  // of periodic text
    Bytes after;          // the bytes up to the next stream
    std::uint64_t slack;
    int value;
};

struct SlackImage {
    Bytes bytes;
    std::vector<SlackCase> cases;
    std::vector<Bytes> streams;
    std::vector<std::uint64_t> offsets;
};

SlackImage slack_image() {
    std::mt19937 rng(503);
    // Other bytes that start with none of the padding's values.
    const auto others = [&](std::size_t size) {
        Bytes bytes = testing::random_bytes(rng, size);
        bytes[0] = 0x5A;
        return bytes;
    };
    SlackImage image;
    image.cases = {
        {"after_a_stream", 1000, testing::concatenate({Bytes(40, 0xFF), others(50)}), 40, 0xFF},
        {"none", 1100, others(50), 0, -1},
        {"up_to_the_next_stream", 1200, Bytes(30, 0x00), 30, 0x00},
        {"broken_by_one_other_byte", 3072, testing::concatenate({Bytes(20, 0xFF), Bytes(1, 0x00), Bytes(20, 0xFF), others(50)}),
         20, 0xFF},
        {"to_the_images_end", 1300, Bytes(16, 0x00), 16, 0x00},
    };
    image.bytes = others(100);
    for (const SlackCase& c : image.cases) {
        image.offsets.push_back(image.bytes.size());
        image.streams.push_back(*pack_greedy(testing::periodic(text(std::string(c.kind) + ", "), c.decoded)));
        image.bytes = testing::concatenate({image.bytes, image.streams.back(), c.after});
    }
    return image;
}

// The slack after each stream, in scan's table, its JSON rows and the
// manifest: up to the next stream found (3072 bytes states 00 0C, which
// would run on from the zeros before it), or the image's end.
TEST_F(RingtoolImages, ScanShowsTheSlackAfterEachStream) {
    const SlackImage slack = slack_image();
    ASSERT_EQ(slack.streams[3][0], 0x00) << "the next stream starts with the padding's value";
    write_file(dir / "slack.bin", slack.bytes);
    RunResult table = run({"scan", "slack.bin"});
    ASSERT_EQ(table.status, 0) << table.errors;
    EXPECT_NE(table.output.find(testing::native_lines("ratio         slack  evidence\n")), std::string::npos)
        << table.output;
    std::string rows;
    for (std::size_t i = 0; i < slack.cases.size(); ++i) {
        const SlackCase& c = slack.cases[i];
        char value[8];
        std::snprintf(value, sizeof value, "0x%02X", static_cast<unsigned>(c.value));
        const std::string cell = c.slack == 0 ? "0" : std::to_string(c.slack) + " of " + value;
        const std::size_t row = table.output.find("  " + offset_text(slack.offsets[i]) + " ");
        ASSERT_NE(row, std::string::npos) << c.kind;
        const std::string line = table.output.substr(row, table.output.find('\n', row) - row);
        EXPECT_TRUE(line.ends_with(" " + cell + "  greedy") || line.ends_with(" " + cell + "  greedy\r")) << line;
        rows += (i == 0 ? "[\n  " : ",\n  ") +
                scan_row(slack.offsets[i], slack.streams[i].size(), c.decoded, "greedy", c.slack, c.value);
    }
    const RunResult json = run({"scan", "--json", "slack.bin"});
    EXPECT_EQ(json.status, 0) << json.errors;
    EXPECT_EQ(json.output, testing::native_lines(rows + "\n]\n"));

    ASSERT_EQ(run({"scan", "-q", "--extract", "parts", "slack.bin"}).status, 0);
    const Bytes written = read_file(dir / "parts" / "manifest.json");
    const std::string manifest(written.begin(), written.end());
    EXPECT_NE(manifest.find("\"version\": 2,"), std::string::npos) << manifest;
    for (std::size_t i = 0; i < slack.cases.size(); ++i) {
        EXPECT_NE(manifest.find("{\"offset\": " + std::to_string(slack.offsets[i]) + ", \"room\": " +
                                std::to_string(slack.streams[i].size()) + ", \"slack\": " +
                                std::to_string(slack.cases[i].slack) + ", \"decoded_size\": "),
                  std::string::npos)
            << slack.cases[i].kind << "\n" << manifest;
    }
}

// info --at knows no next stream: its slack runs to the first other byte
// (into the next stream's header of 00 0C here) or the file's end, read on
// past what the stream needed, from a file or a pipe alike.
TEST_F(RingtoolImages, InfoAtSaysTheSlack) {
    const SlackImage slack = slack_image();
    write_file(dir / "slack.bin", slack.bytes);
    for (const auto& [index, said] : {std::pair<std::size_t, std::string>{0, "40 bytes of 0xFF after it"},
                                      std::pair<std::size_t, std::string>{1, "0 bytes"},
                                      std::pair<std::size_t, std::string>{2, "31 bytes of 0x00 after it"}}) {
        const RunResult result = run({"info", "--at", std::to_string(slack.offsets[index]), "slack.bin"});
        EXPECT_EQ(result.status, 0) << result.errors;
        EXPECT_NE(result.output.find(testing::native_lines("  slack            " + said + "\n")), std::string::npos)
            << result.output;
    }
    constexpr std::size_t FAR = 300'000;  // past several pieces of reading
    const Bytes padded = testing::concatenate({Bytes(7, 0x11), slack.streams[0], Bytes(FAR, 0xFF)});
    write_file(dir / "padded.bin", padded);
    for (const bool piped : {false, true}) {
        const RunResult result = piped ? run({"info", "--json", "--at", "7", "-"}, {.input = padded})
                                       : run({"info", "--json", "--at", "7", "padded.bin"});
        EXPECT_EQ(result.status, 0) << result.errors;
        EXPECT_NE(result.output.find(", \"slack\": " + std::to_string(FAR) + ", \"slack_value\": 255}"), std::string::npos)
            << result.output;
    }
}

// Each stream's data, named by its offset; an existing file stays unless -f.
TEST_F(RingtoolImages, ExtractWritesEachStreamsData) {
    RunResult result = run({"scan", "-q", "--extract", "parts", "rom.bin"});
    EXPECT_EQ(result.status, 0) << result.errors;
    EXPECT_EQ(read_file(dir / "parts" / hexadecimal(image.town_at)), TOWN);
    EXPECT_EQ(read_file(dir / "parts" / hexadecimal(image.tiles_at)), TILES);
    EXPECT_EQ(testing::files_below(dir / "parts").size(), 4u);  // and the manifest
    EXPECT_TRUE(fs::exists(dir / "parts" / "manifest.json"));

    write_file(dir / "parts" / hexadecimal(image.town_at), text("edited"));
    result = run({"scan", "-q", "--extract", "parts", "rom.bin"});
    EXPECT_EQ(result.status, 1);
    EXPECT_NE(result.errors.find("parts/" + hexadecimal(image.town_at) + ": already exists; -f replaces it"), std::string::npos)
        << result.errors;
    EXPECT_EQ(read_file(dir / "parts" / hexadecimal(image.town_at)), text("edited"));
    EXPECT_EQ(run({"scan", "-q", "-f", "--extract", "parts", "rom.bin"}).status, 0);
    EXPECT_EQ(read_file(dir / "parts" / hexadecimal(image.town_at)), TOWN);
}

// An image of the run is never replaced by an extracted file, -f or not;
// the other streams are extracted.
TEST_F(RingtoolImages, ExtractNeverReplacesAnImageOfTheRun) {
    const std::string town = "parts/" + hexadecimal(image.town_at);
    fs::create_directory(dir / "parts");
    write_file(dir / town, image.bytes);
    const RunResult result = run({"scan", "-q", "-f", "--extract", "parts", town});
    EXPECT_EQ(result.status, 1);
    EXPECT_EQ(result.errors, "ringtool: " + town + ": is an image of this run, which is never replaced\n"
                             "ringtool: parts/manifest.json: not written: not every stream found was taken out\n");
    EXPECT_EQ(read_file(dir / town), image.bytes);
    EXPECT_EQ(read_file(dir / "parts" / hexadecimal(image.tiles_at)), TILES);
}

// Images of one file name are told apart by a number before the extension,
// in the order named (case aside, as some systems take names); a run never
// meets a name it made, and runs again the same with -f.
TEST_F(RingtoolImages, ExtractedNamesNeverMeet) {
    const Bytes other = testing::periodic(text("another image "), 300);
    Bytes second(700, 0xFF);
    const Bytes other_stream = *pack_greedy(other);
    second.insert(second.end(), other_stream.begin(), other_stream.end());
    fs::create_directories(dir / "a");
    fs::create_directories(dir / "b");
    fs::rename(dir / "rom.bin", dir / "a" / "rom.bin");
    write_file(dir / "b" / "ROM.bin", second);
    write_file(dir / "rom-2.bin", second);
    const std::map<std::string, Bytes> expected{{"rom.bin." + hexadecimal(image.town_at), TOWN},
                                                {"rom.bin." + hexadecimal(image.tiles_at), TILES},
                                                {"ROM-2.bin.0x2BC", other},
                                                {"rom-2-2.bin.0x2BC", other}};
    for (const char* force : {"-q", "-f"}) {
        const RunResult result = run({"scan", "-q", force, "--extract", "parts", "a/rom.bin", "b/ROM.bin", "rom-2.bin"});
        EXPECT_EQ(result.status, 0) << result.errors;
        EXPECT_EQ(testing::files_below(dir / "parts").size(), 6u);  // and the manifest
        for (const auto& [name, data] : expected) EXPECT_EQ(read_file(dir / "parts" / name), data) << name;
    }
}

struct InsertCase {
    const char* name;
    Bytes (*make_file)();
    Arguments options;  // besides --at TOWN's offset
    int status;
    const char* kind;   // the stream written: "greedy", "smallest", or nullptr for none fits
    std::optional<std::uint8_t> fill;
};

void PrintTo(const InsertCase& c, std::ostream* out) { *out << c.name; }

class Insert : public RingtoolImages, public ::testing::WithParamInterface<InsertCase> {};

// The stream goes where the old one was; nothing outside its room changes;
// the room after it keeps its bytes or takes --fill's; the image is
// untouched when the stream does not fit.
TEST_P(Insert, WritesIntoTheRoomOnly) {
    const InsertCase& c = GetParam();
    const Bytes file = c.make_file();
    write_file(dir / "new", file);
    Arguments arguments{"insert", "-v", "--at", hexadecimal(image.town_at)};
    arguments.insert(arguments.end(), c.options.begin(), c.options.end());
    arguments.insert(arguments.end(), {"rom.bin", "new"});
    const RunResult result = run(arguments);
    EXPECT_EQ(result.status, c.status) << result.errors;
    const Bytes after = read_file(dir / "rom.bin");
    if (c.kind == nullptr) {
        // The room is the stream's there: after an earlier insert, it may be less than the room was.
        EXPECT_EQ(result.errors, "ringtool: rom.bin: new needs " + std::to_string(pack_smallest(file, 0, 1 << 20)->size()) +
                                     " bytes (its smallest stream), more than the room of " +
                                     std::to_string(image.town_size) + " bytes at " + offset_text(image.town_at) +
                                     "; that room is the size of the stream there now, and after an earlier edit it "
                                     "may be less than the room was: a room given keeps the room; --room N gives one, "
                                     "and rebuild's manifest keeps every room; nothing written\n");
        EXPECT_EQ(after, image.bytes);
        return;
    }
    const Bytes stream = std::string(c.kind) == "greedy" ? *pack_greedy(file) : *pack_smallest(file);
    ASSERT_EQ(after.size(), image.bytes.size());
    const auto at = static_cast<std::ptrdiff_t>(image.town_at);
    EXPECT_TRUE(std::equal(after.begin(), after.begin() + at, image.bytes.begin()));
    EXPECT_TRUE(std::equal(stream.begin(), stream.end(), after.begin() + at));
    for (std::size_t i = stream.size(); i < image.town_size; ++i) {
        EXPECT_EQ(after[at + i], c.fill ? *c.fill : image.bytes[at + i]) << i;
    }
    const auto room_end = at + static_cast<std::ptrdiff_t>(image.town_size);
    EXPECT_TRUE(std::equal(after.begin() + room_end, after.end(), image.bytes.begin() + room_end));
    EXPECT_EQ(result.errors, "rom.bin: new as the " + std::string(c.kind) + " stream at " + offset_text(image.town_at) + ": " +
                                 std::to_string(stream.size()) +
                                 " bytes of the " + std::to_string(image.town_size) + "-byte room, " +
                                 std::to_string(image.town_size - stream.size()) + " left" + (c.fill ? " (filled)" : "") +
                                 "\n");
    // And the stream there decodes to the file.
    Bytes back(file.size());
    std::size_t size = 0, stream_size = 0;
    EXPECT_EQ(rp_unpack_sized(after.data() + at, after.size() - static_cast<std::size_t>(at), RP_SIZE_FROM_HEADER,
                              back.data(), back.size(), &size, &stream_size),
              RP_OK);
    EXPECT_EQ(back, file);
}

Bytes new_town() { return testing::periodic(text("a new town hall, "), 2000); }
Bytes too_large() { return testing::periodic(text("0123456789abcdefghijklmnopqrstuvwxyz"), 30000); }

// Data whose greedy stream overflows the town's room, while its smallest
// one fits: three symbols, of the length where the two part.
Bytes needs_the_smallest() {
    const std::size_t room = pack_greedy(TOWN)->size();
    for (std::uint32_t seed = 0;; ++seed) {
        for (std::size_t size = 64; size < 4096; ++size) {
            std::mt19937 rng(seed);
            const Bytes data = testing::random_bytes(rng, size, 3);
            const std::size_t smallest = pack_smallest(data, 0, 1 << 20)->size();
            if (smallest > room) break;
            if (pack_greedy(data, 0, 1 << 20)->size() > room) return data;
        }
    }
}

INSTANTIATE_TEST_SUITE_P(
    Outcomes, Insert,
    ::testing::Values(
        InsertCase{"fits_greedy", new_town, {}, 0, "greedy", std::nullopt},
        InsertCase{"filled", new_town, {"--fill", "0xEA"}, 0, "greedy", 0xEA},
        InsertCase{"needs_the_smallest", needs_the_smallest, {}, 0, "smallest", std::nullopt},
        InsertCase{"does_not_fit", too_large, {}, 1, nullptr, std::nullopt}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(RingtoolImages, InsertRefusals) {
    write_file(dir / "new", text("a new town hall, a new town hall, "));
    const auto refused = [&](const Arguments& options, const std::string& message) {
        Arguments arguments{"insert"};
        arguments.insert(arguments.end(), options.begin(), options.end());
        arguments.insert(arguments.end(), {"rom.bin", "new"});
        const RunResult result = run(arguments);
        EXPECT_EQ(result.status, 1) << message;
        EXPECT_EQ(result.errors, "ringtool: rom.bin: " + message + "\n");
        EXPECT_EQ(read_file(dir / "rom.bin"), image.bytes);
    };
    refused({"--at", hexadecimal(image.town_at + 1)}, "no stream at " + offset_text(image.town_at + 1) +
                                                       " decodes to the size its header states, so the room is not known; give --room N");
    refused({"--at", "0x1000000"}, "offset 0x1000000 (16777216) lies past the end of the image (" +
                                       std::to_string(image.bytes.size()) + " bytes)");
    refused({"--at", "10", "--room", "1000000"}, "the room of 1000000 bytes at 0xA (10) runs past the end of the image (" +
                                                     std::to_string(image.bytes.size()) + " bytes)");
    EXPECT_EQ(run({"insert", "rom.bin", "new"}).status, 2);  // no --at
}

// The edit's policy, the library's, as insert says it: data of 65,536
// bytes or more needs its room given (no header states its size) and is
// read back at its size; --at at or past the end, a room past the end by
// one byte, a fill or a room that cannot be, refused.
struct PolicyCase {
    const char* name;
    std::size_t data_size;  // zeros, which any room here holds
    Arguments options;      // {size}: the image's size, {end} as an offset; {room}: from the stream to the end
    int status;
    std::string message;    // after "ringtool: ", the first line; empty where it is written
};

void PrintTo(const PolicyCase& c, std::ostream* out) { *out << c.name; }

class InsertPolicy : public ::testing::TestWithParam<PolicyCase> {};

constexpr std::uint64_t POLICY_AT = 0x100;

TEST_P(InsertPolicy, IsTheLibrarys) {
    const PolicyCase& c = GetParam();
    ScratchDirectory dir;
    std::mt19937 rng(504);
    const Bytes image = testing::concatenate(
        {testing::random_bytes(rng, POLICY_AT), *pack_greedy(testing::random_bytes(rng, 8000)), testing::random_bytes(rng, 2000)});
    write_file(dir / "image.bin", image);
    const Bytes data(c.data_size, 0);
    write_file(dir / "data", data);
    const auto filled = [&](std::string text) {
        const std::pair<std::string, std::uint64_t> values[] = {
            {"{size}", image.size()}, {"{size+1}", image.size() + 1}, {"{room}", image.size() - POLICY_AT},
            {"{room+1}", image.size() - POLICY_AT + 1}};
        for (const auto& [name, value] : values) {
            for (std::size_t at; (at = text.find(name)) != std::string::npos;) text.replace(at, name.size(), std::to_string(value));
        }
        const std::pair<std::string, std::string> offsets[] = {{"{end}", offset_text(image.size())},
                                                               {"{end+1}", offset_text(image.size() + 1)}};
        for (const auto& [name, offset] : offsets) {
            for (std::size_t at; (at = text.find(name)) != std::string::npos;) text.replace(at, name.size(), offset);
        }
        return text;
    };
    Arguments arguments{"insert", "-o", "out.bin"};
    for (const std::string& option : c.options) arguments.push_back(filled(option));
    arguments.insert(arguments.end(), {"image.bin", "data"});
    const RunResult result = testing::run_program(RINGTOOL_PATH, arguments, dir.path());
    EXPECT_EQ(result.status, c.status) << result.errors;
    if (c.status != 0) {
        EXPECT_EQ(result.errors.substr(0, result.errors.find('\n')), "ringtool: " + filled(c.message));
        EXPECT_FALSE(fs::exists(dir / "out.bin"));
        return;
    }
    EXPECT_EQ(result.errors, "");
    // Read back at its size: the header's below 65,536 bytes, else the size given.
    Arguments unpack{"unpack", "-c", "--at", std::to_string(POLICY_AT), "out.bin"};
    if (c.data_size >= RP_HEADER_MODULUS) unpack.insert(unpack.end() - 1, {"--size", std::to_string(c.data_size)});
    const RunResult back = testing::run_program(RINGTOOL_PATH, unpack, dir.path());
    EXPECT_EQ(back.status, 0) << back.errors;
    EXPECT_EQ(text(back.output), data);
}

const std::string LARGE_REFUSAL = " bytes: a stream of 65536 bytes or more needs its room given, since no header states "
                                  "its size; give --room N (rebuild knows it from the manifest)";

INSTANTIATE_TEST_SUITE_P(
    Cases, InsertPolicy,
    ::testing::Values(
        PolicyCase{"65535_bytes_in_the_room_of_the_stream", 65535, {"--at", "0x100"}, 0, ""},
        PolicyCase{"65536_bytes_in_the_room_of_the_stream", 65536, {"--at", "0x100"}, 1, "data: 65536" + LARGE_REFUSAL},
        PolicyCase{"65536_bytes_in_a_room_given", 65536, {"--at", "0x100", "--room", "6000"}, 0, ""},
        PolicyCase{"70000_bytes_in_the_room_of_the_stream", 70000, {"--at", "0x100"}, 1, "data: 70000" + LARGE_REFUSAL},
        PolicyCase{"70000_bytes_in_a_room_given", 70000, {"--at", "0x100", "--room", "6000"}, 0, ""},
        PolicyCase{"at_the_end", 100, {"--at", "{size}"}, 1,
                   "image.bin: offset {end} lies past the end of the image ({size} bytes)"},
        PolicyCase{"past_the_end", 100, {"--at", "{size+1}", "--room", "10"}, 1,
                   "image.bin: offset {end+1} lies past the end of the image ({size} bytes)"},
        PolicyCase{"room_to_the_end", 100, {"--at", "0x100", "--room", "{room}"}, 0, ""},
        PolicyCase{"room_one_byte_past_the_end", 100, {"--at", "0x100", "--room", "{room+1}"}, 1,
                   "image.bin: the room of {room+1} bytes at 0x100 (256) runs past the end of the image ({size} bytes)"},
        PolicyCase{"room_of_0", 100, {"--at", "0x100", "--room", "0"}, 2,
                   "--room 0 holds no stream: give the size of the room in bytes"},
        PolicyCase{"fill_past_a_byte", 100, {"--at", "0x100", "--fill", "256"}, 2,
                   "--fill: '256' is not a byte (0 to 255, or 0x00 to 0xFF)"},
        PolicyCase{"fill_below_a_byte", 100, {"--at", "0x100", "--fill=-1"}, 2,
                   "--fill: '-1' is not a byte (0 to 255, or 0x00 to 0xFF)"}),
    [](const auto& info) { return std::string(info.param.name); });

// In place twice: the second, larger file is held to the first's stream,
// and the message says where that room came from and what keeps a room;
// the room given back takes it, and the image is what it was.
TEST_F(RingtoolImages, InsertTwiceInPlaceSaysWhereTheRoomCameFrom) {
    const Bytes small = testing::periodic(text("a small town, "), 600);
    write_file(dir / "small", small);
    write_file(dir / "town", TOWN);
    const std::string at = hexadecimal(image.town_at);
    ASSERT_EQ(run({"insert", "--at", at, "rom.bin", "small"}).status, 0);
    RunResult result = run({"insert", "--at", at, "rom.bin", "town"});
    EXPECT_EQ(result.status, 1);
    EXPECT_EQ(result.errors, "ringtool: rom.bin: town needs " + std::to_string(pack_smallest(TOWN)->size()) +
                                 " bytes (its smallest stream), more than the room of " +
                                 std::to_string(pack_greedy(small)->size()) + " bytes at " + offset_text(image.town_at) +
                                 "; that room is the size of the stream there now, and after an earlier edit it may "
                                 "be less than the room was: a room given keeps the room; --room N gives one, and "
                                 "rebuild's manifest keeps every room; nothing written\n");
    result = run({"insert", "--at", at, "--room", std::to_string(image.town_size), "rom.bin", "town"});
    EXPECT_EQ(result.status, 0) << result.errors;
    EXPECT_EQ(read_file(dir / "rom.bin"), image.bytes);
}

// A misfit names the padding after its room and the --room that takes
// it; that --room then does, and the rest of the padding stays.
TEST_F(RingtoolImages, InsertMisfitNamesTheRoomItsSlackMakes) {
    std::mt19937 rng(505);
    const Bytes stream = *pack_greedy(testing::periodic(text("a short row "), 500));
    const Bytes padded = testing::concatenate({testing::random_bytes(rng, 64), stream, Bytes(100, 0xFF),
                                               testing::random_bytes(rng, 64)});
    write_file(dir / "padded.bin", padded);
    const Bytes noise = testing::random_bytes(rng, stream.size() + 10);
    write_file(dir / "noise", noise);
    const std::uint64_t needed = pack_smallest(noise)->size();
    ASSERT_GT(needed, stream.size());
    ASSERT_LE(needed, stream.size() + 100);
    const std::string misfit = "ringtool: padded.bin: noise needs " + std::to_string(needed) +
                               " bytes (its smallest stream), more than the room of " + std::to_string(stream.size()) +
                               " bytes at 0x40 (64); the 100 bytes after it are 0xFF: a room of " + std::to_string(needed) +
                               " fits";
    RunResult result = run({"insert", "--at", "64", "-o", "out.bin", "padded.bin", "noise"});
    EXPECT_EQ(result.status, 1);
    EXPECT_TRUE(result.errors.starts_with(misfit + "; that room is the size of the stream there now")) << result.errors;
    EXPECT_TRUE(result.errors.ends_with("; --room " + std::to_string(needed) + " gives one, and rebuild's manifest keeps "
                                        "every room; nothing written\n"))
        << result.errors;
    result = run({"insert", "--at", "64", "--room", std::to_string(stream.size()), "-o", "out.bin", "padded.bin", "noise"});
    EXPECT_EQ(result.errors, misfit + "; --room " + std::to_string(needed) + " takes it; nothing written\n");
    EXPECT_FALSE(fs::exists(dir / "out.bin"));

    result = run({"insert", "-v", "--at", "64", "--room", std::to_string(needed), "-o", "out.bin", "padded.bin", "noise"});
    EXPECT_EQ(result.status, 0) << result.errors;
    const Bytes out = read_file(dir / "out.bin");
    EXPECT_EQ(out.size(), padded.size());
    EXPECT_TRUE(std::equal(out.begin(), out.begin() + 64, padded.begin()));
    EXPECT_TRUE(std::equal(out.begin() + 64 + static_cast<std::ptrdiff_t>(needed), out.end(),
                           padded.begin() + 64 + static_cast<std::ptrdiff_t>(needed)))
        << "the padding past the new stream stays";
    const RunResult back = run({"unpack", "-c", "--at", "64", "out.bin"});
    EXPECT_EQ(text(back.output), noise);
}

// With --room where no stream is; with -o, a new image and the old untouched.
TEST_F(RingtoolImages, InsertIntoAGivenRoomAndElsewhere) {
    write_file(dir / "new", text("a new town hall, a new town hall, "));
    const Bytes stream = *pack_greedy(text("a new town hall, a new town hall, "));
    RunResult result = run({"insert", "--at", "100", "--room", "40", "-o", "edited.bin", "rom.bin", "new"});
    EXPECT_EQ(result.status, 0) << result.errors;
    EXPECT_EQ(read_file(dir / "rom.bin"), image.bytes);
    Bytes expected = image.bytes;
    std::copy(stream.begin(), stream.end(), expected.begin() + 100);
    EXPECT_EQ(read_file(dir / "edited.bin"), expected);
    result = run({"insert", "--at", "100", "--room", "40", "-o", "edited.bin", "rom.bin", "new"});
    EXPECT_EQ(result.status, 1);
    EXPECT_EQ(result.errors, "ringtool: edited.bin: already exists; -f replaces it\n");
}

// A file of 65,536 bytes or more goes in with --room (no header can state
// either stream's size), and the stream written is its data at --size.
TEST_F(RingtoolImages, InsertOfALargeFileTakesTheRoomGiven) {
    std::mt19937 rng(77);
    write_file(dir / "big.bin", testing::random_bytes(rng, 12'000));
    const Bytes large = testing::periodic(text("a long level map, row after row; "), 70'000);
    write_file(dir / "large", large);
    RunResult result = run({"insert", "--at", "1000", "-o", "edited.bin", "big.bin", "large"});
    EXPECT_EQ(result.status, 1);
    EXPECT_EQ(result.errors, "ringtool: large: 70000 bytes: a stream of 65536 bytes or more needs its room given, since "
                             "no header states its size; give --room N (rebuild knows it from the manifest)\n");
    result = run({"insert", "--at", "1000", "--room", "6000", "-o", "edited.bin", "big.bin", "large"});
    ASSERT_EQ(result.status, 0) << result.errors;
    result = run({"unpack", "--at", "1000", "--size", "70000", "-c", "edited.bin"});
    EXPECT_EQ(result.status, 0) << result.errors;
    EXPECT_EQ(text(result.output), large);
}

// IMAGE '-' is standard input, and the new image goes to standard output;
// no file is written. Both from standard input cannot be.
TEST_F(RingtoolImages, InsertFromStandardInputWritesStandardOutput) {
    write_file(dir / "new", new_town());
    RunResult result = run({"insert", "--at", hexadecimal(image.town_at), "-", "new"}, {.input = image.bytes});
    EXPECT_EQ(result.status, 0) << result.errors;
    EXPECT_EQ(text(result.output), edited_with(new_town()));
    EXPECT_EQ(testing::files_below(dir.path()), (std::set<std::string>{"new", "rom.bin"}));
    result = run({"insert", "--at", hexadecimal(image.town_at), "-", "-"}, {.input = image.bytes});
    EXPECT_EQ(result.status, 2);
    EXPECT_TRUE(result.errors.starts_with("ringtool: insert reads IMAGE or FILE from standard input, not both\n"));
#ifndef _WIN32
    result = run({"insert", "--at", hexadecimal(image.town_at), "-", "new"}, {.terminal_output = true, .input = image.bytes});
    EXPECT_EQ(result.status, 1);
    EXPECT_EQ(result.errors, "ringtool: (standard input): an image is not written to a terminal; redirect it, or give -f\n");
    EXPECT_EQ(result.output, "");
#endif
}

// info and insert speak JSON for scripts, under the keys scan --json and
// the manifest use where they mean the same.
TEST_F(RingtoolImages, InfoAndInsertInJson) {
    RunResult result = run({"info", "--json", "--at", hexadecimal(image.town_at), "rom.bin"});
    EXPECT_EQ(result.status, 0) << result.errors;
    const std::string sizes = "{\"offset\": " + std::to_string(image.town_at) + ", \"stream_size\": " +
                              std::to_string(image.town_size) + ", \"stated_size\": 3000, \"decoded_size\": 3000, " +
                              "\"header_agrees\": true, ";
    EXPECT_TRUE(result.output.starts_with(testing::native_lines("[\n  " + sizes))) << result.output;
    EXPECT_NE(run({"scan", "--json", "rom.bin"}).output.find("{\"offset\": " + std::to_string(image.town_at) +
                                                            ", \"stream_size\": " + std::to_string(image.town_size) +
                                                            ", \"decoded_size\": 3000, "),
              std::string::npos);

    write_file(dir / "new", new_town());
    result = run({"insert", "--json", "--at", hexadecimal(image.town_at), "-o", "edited.bin", "rom.bin", "new"});
    EXPECT_EQ(result.status, 0) << result.errors;
    const std::size_t stream_size = pack_greedy(new_town())->size();
    EXPECT_EQ(result.output, testing::native_lines("{\"image\": \"rom.bin\", \"offset\": " + std::to_string(image.town_at) +
                                                   ", \"room\": " + std::to_string(image.town_size) +
                                                   ", \"decoded_size\": 2000, \"file\": \"new\", \"written\": \"greedy\", "
                                                   "\"stream_size\": " + std::to_string(stream_size) + ", \"left\": " +
                                                   std::to_string(image.town_size - stream_size) + "}\n"));
    // Not where the new image goes.
    result = run({"insert", "--json", "--at", hexadecimal(image.town_at), "-", "new"}, {.input = image.bytes});
    EXPECT_EQ(result.status, 2);
    EXPECT_TRUE(result.errors.starts_with("ringtool: --json prints on standard output, where the new image would go; "
                                          "give -o OUT\n"))
        << result.errors;
}

// -o naming the image itself says how to edit it; naming FILE, that it is an input.
TEST_F(RingtoolImages, InsertOutputOntoAnInputSaysWhatToDo) {
    write_file(dir / "new", new_town());
    RunResult result = run({"insert", "-f", "--at", hexadecimal(image.town_at), "-o", "rom.bin", "rom.bin", "new"});
    EXPECT_EQ(result.status, 1);
    EXPECT_EQ(result.errors, "ringtool: rom.bin: -o names the image itself; leave out -o to edit it in place\n");
    result = run({"insert", "-f", "--at", hexadecimal(image.town_at), "-o", "new", "rom.bin", "new"});
    EXPECT_EQ(result.status, 1);
    EXPECT_EQ(result.errors, "ringtool: new: is an input of this run, which is never replaced\n");
    EXPECT_EQ(read_file(dir / "rom.bin"), image.bytes);
}

// A room given by hand that reaches another stream scan finds is refused,
// naming it; up to its first byte, or with -f, it is taken.
TEST_F(RingtoolImages, InsertRoomThatCoversAnotherStreamNeedsForce) {
    write_file(dir / "new", new_town());
    const std::uint64_t up_to_other = image.other_at - image.town_at;
    const Arguments at{"insert", "--at", hexadecimal(image.town_at)};
    const auto with = [&](std::uint64_t room, const char* force, const char* output) {
        Arguments arguments = at;
        arguments.insert(arguments.end(), {"--room", std::to_string(room), force, "-o", output, "rom.bin", "new"});
        return run(arguments);
    };
    RunResult result = with(up_to_other + 1, "-q", "over.bin");
    EXPECT_EQ(result.status, 1);
    EXPECT_EQ(result.errors, "ringtool: rom.bin: the room of " + std::to_string(up_to_other + 1) + " bytes at " +
                                 offset_text(image.town_at) + " covers the " +
                                 std::to_string(pack_greedy(testing::periodic(text("another asset "), 700))->size()) +
                                 "-byte stream that a scan finds at " + offset_text(image.other_at) +
                                 "; give a smaller --room, or -f to write over it\n");
    EXPECT_FALSE(fs::exists(dir / "over.bin"));
    EXPECT_EQ(with(up_to_other, "-q", "up_to.bin").status, 0);
    EXPECT_EQ(read_file(dir / "up_to.bin"), edited_with(new_town()));
    result = with(up_to_other + 1, "-f", "forced.bin");
    EXPECT_EQ(result.status, 0) << result.errors;
    EXPECT_EQ(read_file(dir / "forced.bin"), edited_with(new_town()));
}

#ifndef _WIN32
// Through a symbolic link (a chain of them, here), the file the link names
// is edited, beside itself, and the links stay links.
TEST_F(RingtoolImages, InsertThroughALinkEditsTheFileItNames) {
    write_file(dir / "new", new_town());
    fs::create_directory(dir / "real");
    fs::rename(dir / "rom.bin", dir / "real" / "rom.bin");
    fs::create_symlink("real/rom.bin", dir / "rom.bin");
    fs::create_symlink(dir / "rom.bin", dir / "chain");
    const RunResult result = run({"insert", "--at", hexadecimal(image.town_at), "chain", "new"});
    EXPECT_EQ(result.status, 0) << result.errors;
    EXPECT_EQ(read_file(dir / "real" / "rom.bin"), edited_with(new_town()));
    EXPECT_EQ(fs::read_symlink(dir / "rom.bin"), "real/rom.bin");
    EXPECT_EQ(fs::read_symlink(dir / "chain"), dir / "rom.bin");
    EXPECT_EQ(dir.names(), (std::vector<std::string>{"chain", "new", "real", "rom.bin"}));
    EXPECT_EQ(testing::files_below(dir / "real"), (std::set<std::string>{"rom.bin"}));
}

struct Shared {
    const char* name;
    void (*share)(const fs::path& image);
    std::string refusal;  // after "ringtool: rom.bin: "
};

void PrintTo(const Shared& c, std::ostream* out) { *out << c.name; }

class EditInPlace : public RingtoolImages, public ::testing::WithParamInterface<Shared> {};

// An image with other names, or one that is read-only, is refused unless
// -f, which replaces this name's file (the other names keep the old image)
// and keeps its permissions: by insert, and by apply with a patch that
// makes the same edit.
TEST_P(EditInPlace, RefusesASharedOrReadOnlyImageUnlessForced) {
    write_file(dir / "new", new_town());
    write_file(dir / "edit.ips", testing::make_patch(RP_PATCH_IPS, image.bytes, edited_with(new_town())));
    for (Arguments arguments : {Arguments{"insert", "--at", hexadecimal(image.town_at), "rom.bin", "new"},
                                Arguments{"apply", "edit.ips", "rom.bin"}}) {
        fs::remove(dir / "rom.bin");
        fs::remove(dir / "other");
        write_file(dir / "rom.bin", image.bytes);
        GetParam().share(dir / "rom.bin");
        const auto mode = fs::status(dir / "rom.bin").permissions();
        RunResult result = run(arguments);
        EXPECT_EQ(result.status, 1) << arguments[0];
        EXPECT_EQ(result.errors, "ringtool: rom.bin: " + GetParam().refusal + "\n");
        EXPECT_EQ(read_file(dir / "rom.bin"), image.bytes);
        arguments.insert(arguments.begin() + 1, "-f");
        result = run(arguments);
        EXPECT_EQ(result.status, 0) << result.errors;
        EXPECT_EQ(read_file(dir / "rom.bin"), edited_with(new_town())) << arguments[0];
        EXPECT_EQ(fs::status(dir / "rom.bin").permissions(), mode);
        if (fs::exists(dir / "other")) {
            EXPECT_EQ(read_file(dir / "other"), image.bytes);
        }
    }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, EditInPlace,
    ::testing::Values(
        Shared{"hard_link", [](const fs::path& image) { fs::create_hard_link(image, image.parent_path() / "other"); },
               "has 1 other name (hard links), which would keep the old image; -f replaces this name's file only, "
               "-o OUT writes the new image elsewhere"},
        Shared{"read_only", [](const fs::path& image) { testing::set_mode(image, 0444); },
               "is read-only; -f replaces it all the same, -o OUT writes the new image elsewhere"}),
    [](const auto& info) { return std::string(info.param.name); });
#endif


// A stream inside another: blocks of eight literals, the last two of one
// block stating the size of the stream whose blocks follow. Listed only
// with --nested, which looks inside the streams found.
TEST_F(RingtoolImages, ScanNestedLooksInsideTheStreamsFound) {
    std::mt19937 rng(502);
    constexpr std::size_t INNER_FROM = 10 * ITEMS_PER_BLOCK;  // the inner stream's data: the outer's from here
    Bytes data = testing::random_bytes(rng, 60 * ITEMS_PER_BLOCK);
    const std::size_t inner_size = data.size() - INNER_FROM;
    data[INNER_FROM - 2] = static_cast<std::uint8_t>(inner_size);
    data[INNER_FROM - 1] = static_cast<std::uint8_t>(inner_size >> 8);
    const Bytes outer = *pack_greedy(data);
    ASSERT_EQ(outer.size(), HEADER_LENGTH + data.size() / ITEMS_PER_BLOCK * (ITEMS_PER_BLOCK + 1)) << "all literals";
    const Bytes inner = *pack_greedy(Bytes(data.begin() + INNER_FROM, data.end()));
    const std::size_t inner_at = 2 + INNER_FROM / ITEMS_PER_BLOCK * (ITEMS_PER_BLOCK + 1) - HEADER_LENGTH;
    ASSERT_TRUE(std::equal(inner.begin(), inner.end(), outer.begin() + static_cast<std::ptrdiff_t>(inner_at)));
    Bytes image = testing::random_bytes(rng, 101);
    image.insert(image.end(), outer.begin(), outer.end());
    image.insert(image.end(), 50, 0xFF);
    write_file(dir / "nested.bin", image);

    // Both end where the image's 50 bytes of 0xFF start: the outer's slack
    // runs on past the inner one, which starts inside it.
    const std::string outer_row = scan_row(101, outer.size(), data.size(), "greedy", 50, 0xFF);
    const std::string inner_row = scan_row(101 + inner_at, inner.size(), inner_size, "greedy", 50, 0xFF);
    RunResult result = run({"scan", "--json", "nested.bin"});
    EXPECT_EQ(result.status, 0) << result.errors;
    EXPECT_EQ(result.output, testing::native_lines("[\n  " + outer_row + "\n]\n"));
    result = run({"scan", "--json", "--nested", "nested.bin"});
    EXPECT_EQ(result.status, 0) << result.errors;
    EXPECT_EQ(result.output, testing::native_lines("[\n  " + outer_row + ",\n  " + inner_row + "\n]\n"));
}

// Nothing where there is nothing: the programs' own machine code, 4 MiB of
// it, holds at most one candidate per MiB, at any evidence.
TEST(ScanOfCode, FindsNothing) {
    Bytes code;
    while (code.size() < (4u << 20)) {
        for (const char* program : {RINGTOOL_PATH, RINGUNPACK_PATH, RINGPACK_PATH}) {
            const Bytes bytes = testing::read_file(program);
            code.insert(code.end(), bytes.begin(), bytes.end());
        }
    }
    code.resize(4u << 20);
    for (const int evidence : {RP_EVIDENCE_GREEDY, RP_EVIDENCE_SMALLEST, RP_EVIDENCE_ENCODER, RP_EVIDENCE_PLAUSIBLE}) {
        rp_scan_options options{};
        options.least_evidence = evidence;
        int found = 0;
        const auto count = [](void* context, const rp_candidate*) { return ++*static_cast<int*>(context), 0; };
        ASSERT_EQ(rp_scan(code.data(), code.size(), &options, count, &found), RP_OK);
        EXPECT_LE(found, 4) << "evidence " << evidence;
    }
}

#ifndef _WIN32
// Edited in place, the image keeps its permissions.
TEST_F(RingtoolImages, InsertKeepsTheImagesPermissions) {
    write_file(dir / "new", text("a new town hall, a new town hall, "));
    testing::set_mode(dir / "rom.bin", 0640);
    EXPECT_EQ(run({"insert", "--at", hexadecimal(image.town_at), "rom.bin", "new"}).status, 0);
    EXPECT_EQ(fs::status(dir / "rom.bin").permissions(), static_cast<fs::perms>(0640));
}
#endif

}  // namespace
}  // namespace ring
