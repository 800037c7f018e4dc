// ringtool as a user runs it: the real binary in a scratch directory.
#include <gtest/gtest.h>
#include <ringpack.h>

#include <list>
#include <set>

#include "cli_harness.hpp"
#include "greedy_encoder.hpp"
#include "streaming_decoder.hpp"
#include "generated_inputs.hpp"
#include "smallest_encoder.hpp"

namespace ring {
namespace {

namespace fs = std::filesystem;
using testing::Bytes;
using testing::read_file;
using testing::RunResult;
using testing::ScratchDirectory;
using testing::write_file;
using Arguments = std::vector<std::string>;
using Files = std::set<std::string>;

using testing::text;
// RunResult holds what a program printed as a string, while files and expected data are Bytes;
// this bridges the two so that a mismatch is compared byte for byte.
Bytes as_bytes(const std::string& s) { return text(s); }

// A file of the sample's kind: text that compresses.
const Bytes TOWN = testing::town_text();
// Initialised after TOWN because it stands below it in the same source file; moved above, it would
// pack a vector not yet constructed. The dereference needs pack_greedy to yield a stream for TOWN.
const Bytes TOWN_STREAM = *pack_greedy(TOWN);

// Shared base of the tests here. A test writes its inputs into dir, starts the tool there through
// run(), then compares status, both output streams and the list from files(). GoogleTest builds a
// new fixture object for each test, so none sees another's files. The parameterised suites derive
// from it and add a case table.
class Ringtool : public ::testing::Test {
protected:
    // Starts the tool with the scratch directory as its working directory, so the plain names in
    // the arguments and in the expected messages are relative to dir. The options carry what a
    // test varies beyond that, such as standard input, a terminal or a file-size limit.
    RunResult run(const Arguments& arguments, testing::RunOptions options = {}) {
        return testing::run_program(RINGTOOL_PATH, arguments, dir.path(), options);
    }
    // Names are relative to dir and include those in subdirectories, as in "maps/area";
    // directories themselves are not listed. Comparing the whole set, rather than looking for one
    // name, also catches a temporary file left behind.
    Files files() const { return testing::files_below(dir.path()); }
    ScratchDirectory dir;
};

// --- names and destinations -------------------------------------------------

struct NamingCase {
    // Becomes the last part of the test's name through the lambda in the instantiation, so it must
    // be unique in its table and hold just letters, digits and underscores.
    const char* name;
    Arguments arguments;
    std::string input;  // written before the run, with `content`
    Bytes content;
    std::string output;  // where the result must be
    Bytes result;
};

// GoogleTest finds this by argument-dependent lookup when it prints a parameter. Without it, a
// failure would dump the struct's raw bytes, since it has no stream operator.
void PrintTo(const NamingCase& c, std::ostream* out) { *out << c.name; }

// Ringtool already derives from ::testing::Test, so the parameter comes from WithParamInterface;
// TestWithParam would bring in a second Test base.
class RingtoolNames : public Ringtool, public ::testing::WithParamInterface<NamingCase> {};

// Runs one naming case from an otherwise empty directory, so the tool must derive or take the
// output name exactly: any other name shows up in the file set.
TEST_P(RingtoolNames, PutTheResultWhereTheNameSays) {
    const NamingCase& c = GetParam();
    // Cases such as "maps/area.rpk" need their directory first; for a bare name the parent is dir
    // itself, which exists, and the call does nothing. An output such as "maps/x" lands in the
    // directory made here for its input.
    fs::create_directories((dir / c.input).parent_path());
    write_file(dir / c.input, c.content);
    const RunResult result = run(c.arguments);
    EXPECT_EQ(result.status, 0) << result.errors;
    // A plain successful run is silent on both streams; the line per file appears with -v alone,
    // which another test covers.
    EXPECT_EQ(result.output, "");
    EXPECT_EQ(result.errors, "");
    // Two names and no third: the input is kept, and no partial or temporary file remains.
    EXPECT_EQ(files(), (Files{c.input, c.output}));
    EXPECT_EQ(read_file(dir / c.output), c.result);
    EXPECT_EQ(read_file(dir / c.input), c.content);
}

// Packing appends .rpk; unpacking removes it, and appends .out where there is nothing to remove.
// "maps/.rpk" counts as the latter, because dropping the ending would leave an empty file name, so
// it gives "maps/.rpk.out". The last case shows that after "--" the name "-q" is a file, packed to
// "-q.rpk".
INSTANTIATE_TEST_SUITE_P(
    Defaults, RingtoolNames,
    ::testing::Values(
        NamingCase{"pack_adds_rpk", {"pack", "town.bin"}, "town.bin", TOWN, "town.bin.rpk", TOWN_STREAM},
        NamingCase{"unpack_drops_rpk", {"unpack", "town.bin.rpk"}, "town.bin.rpk", TOWN_STREAM, "town.bin", TOWN},
        NamingCase{"unpack_of_another_name_adds_out", {"unpack", "town.dat"}, "town.dat", TOWN_STREAM, "town.dat.out", TOWN},
        NamingCase{"unpack_of_rpk_alone_adds_out", {"unpack", "maps/.rpk"}, "maps/.rpk", TOWN_STREAM, "maps/.rpk.out", TOWN},
        NamingCase{"names_keep_their_directory", {"unpack", "maps/area.rpk"}, "maps/area.rpk", TOWN_STREAM, "maps/area", TOWN},
        NamingCase{"pack_output_named", {"pack", "-o", "maps/x", "maps/town.bin"}, "maps/town.bin", TOWN, "maps/x", TOWN_STREAM},
        NamingCase{"unpack_output_named", {"unpack", "--output=back", "town.bin.rpk"}, "town.bin.rpk", TOWN_STREAM, "back", TOWN},
        NamingCase{"output_glued_to_its_option", {"pack", "-obox", "town.bin"}, "town.bin", TOWN, "box", TOWN_STREAM},
        NamingCase{"options_after_the_file", {"pack", "town.bin", "-q"}, "town.bin", TOWN, "town.bin.rpk", TOWN_STREAM},
        NamingCase{"double_dash_ends_options", {"pack", "--", "-q"}, "-q", TOWN, "-q.rpk", TOWN_STREAM}),
    [](const auto& info) { return std::string(info.param.name); });

// --- pipes ------------------------------------------------------------------

struct PipeCase {
    const char* name;
    Arguments arguments;
    // Empty for the cases that name their files, which must then not depend on standard input.
    Bytes standard_input;
    Bytes standard_output;
};

void PrintTo(const PipeCase& c, std::ostream* out) { *out << c.name; }

class RingtoolPipes : public Ringtool, public ::testing::WithParamInterface<PipeCase> {};

// Checks that data sent to standard output arrives unmixed with messages and creates no file.
TEST_P(RingtoolPipes, CarryDataThroughStandardStreams) {
    const PipeCase& c = GetParam();
    // Both files are present whichever one the case reads, so the file set expected afterwards is
    // the same throughout the table.
    write_file(dir / "town.bin", TOWN);
    write_file(dir / "town.bin.rpk", TOWN_STREAM);
    const RunResult result = run(c.arguments, {.input = c.standard_input});
    EXPECT_EQ(result.status, 0) << result.errors;
    EXPECT_EQ(as_bytes(result.output), c.standard_output);
    EXPECT_EQ(files(), (Files{"town.bin", "town.bin.rpk"}));
}

// Expected output for one file given twice: the two copies directly follow each other. The
// inserted range comes from the parameter, not from the vector that grows, so a reallocation
// cannot invalidate it.
Bytes twice(const Bytes& bytes) {
    Bytes doubled = bytes;
    doubled.insert(doubled.end(), bytes.begin(), bytes.end());
    return doubled;
}

// No file argument means the same as "-". Several inputs with -c are joined without a separator.
// Empty input is still a valid stream: its header says size 0, which is the two bytes 0, 0 and
// nothing more.
INSTANTIATE_TEST_SUITE_P(
    Streams, RingtoolPipes,
    ::testing::Values(PipeCase{"pack_dash", {"pack", "-"}, TOWN, TOWN_STREAM},
                      PipeCase{"pack_without_files", {"pack"}, TOWN, TOWN_STREAM},
                      PipeCase{"unpack_dash", {"unpack", "-"}, TOWN_STREAM, TOWN},
                      PipeCase{"pack_to_stdout", {"pack", "-c", "town.bin"}, {}, TOWN_STREAM},
                      PipeCase{"unpack_to_stdout", {"unpack", "--stdout", "town.bin.rpk"}, {}, TOWN},
                      PipeCase{"two_files_to_stdout", {"pack", "-c", "town.bin", "town.bin"}, {}, twice(TOWN_STREAM)},
                      PipeCase{"empty_input", {"pack"}, {}, Bytes{0, 0}}),
    [](const auto& info) { return std::string(info.param.name); });

// With "-" as input there is no name to derive an output from, so -o supplies it; standard output
// must then stay empty.
TEST_F(Ringtool, StandardInputToANamedOutput) {
    const RunResult result = run({"pack", "-o", "out.rpk", "-"}, {.input = TOWN});
    EXPECT_EQ(result.status, 0) << result.errors;
    EXPECT_EQ(result.output, "");
    EXPECT_EQ(read_file(dir / "out.rpk"), TOWN_STREAM);
}

// --- existing outputs -------------------------------------------------------

#ifndef _WIN32
// Typed on a terminal, the input ends at the first Ctrl-D, as it does for
// cat; a second read after the end would wait for another.
TEST_F(Ringtool, InputTypedOnATerminalEndsAtOneEndOfFile) {
    // Started in the background rather than through run(), because the test has to type while the
    // program is reading.
    testing::RunningProgram program(RINGTOOL_PATH, {"pack", "-q", "-o", "typed.rpk", "-"}, dir.path(),
                                    {.terminal_input = true});
    // The newline before Ctrl-D matters: at the start of a line the terminal reports end of file,
    // whereas in mid-line it would just hand over the characters typed so far.
    program.type("abc abc abc\n\x04");
    // A program waiting for a second Ctrl-D would never exit; the deadline turns that hang into a
    // failure. The ASSERT must come before the result is dereferenced, as it is empty on a
    // timeout.
    const auto result = program.finish_within(std::chrono::seconds(30));
    ASSERT_TRUE(result.has_value()) << "still reading after one Ctrl-D";
    EXPECT_EQ(result->status, 0) << result->errors;
    EXPECT_EQ(testing::read_file(dir / "typed.rpk"), *pack_greedy(text("abc abc abc\n")));
}
#endif

// The same command runs twice on one directory, first without -f and then with it, so the second
// run also shows that the refusal left everything usable.
TEST_F(Ringtool, ExistingOutputIsReplacedOnlyWithForce) {
    write_file(dir / "town.bin", TOWN);
    write_file(dir / "town.bin.rpk", text("keep"));
    RunResult result = run({"pack", "town.bin"});
    // Status 1 is a failure met while working on a file; a command line that is itself wrong gives
    // 2, as the usage table shows.
    EXPECT_EQ(result.status, 1);
    EXPECT_EQ(result.errors, "ringtool: town.bin.rpk: already exists; -f replaces it\n");
    EXPECT_EQ(read_file(dir / "town.bin.rpk"), text("keep"));
    EXPECT_EQ(files(), (Files{"town.bin", "town.bin.rpk"}));

    result = run({"pack", "-f", "town.bin"});
    EXPECT_EQ(result.status, 0) << result.errors;
    EXPECT_EQ(read_file(dir / "town.bin.rpk"), TOWN_STREAM);
    EXPECT_EQ(files(), (Files{"town.bin", "town.bin.rpk"}));
}

// A symbolic link in the output's place is replaced itself; its target stays.
TEST_F(Ringtool, ForceReplacesALinkNotItsTarget) {
    write_file(dir / "town.bin", TOWN);
    write_file(dir / "victim", text("keep"));
    // The overload with an error code does not throw, so a system or account that may not create
    // links skips the test instead of failing it.
    std::error_code cannot_link;
    // The target is relative and therefore resolved from the link's own directory, which puts it
    // at dir / "victim".
    fs::create_symlink("victim", dir / "town.bin.rpk", cannot_link);
    if (cannot_link) GTEST_SKIP() << "symbolic links cannot be made here: " << cannot_link.message();
    EXPECT_EQ(run({"pack", "-f", "town.bin"}).status, 0);
    // is_symlink looks at the link itself, whereas read_file follows it. Had the tool written
    // through the link, the stream would still be read back under this name, so this check and the
    // one on victim tell the two apart.
    EXPECT_FALSE(fs::is_symlink(dir / "town.bin.rpk"));
    EXPECT_EQ(read_file(dir / "town.bin.rpk"), TOWN_STREAM);
    EXPECT_EQ(read_file(dir / "victim"), text("keep"));
}

// The two paths differ as text but name one file, so a comparison of strings would miss it. -f is
// given to show that it does not lift this refusal.
TEST_F(Ringtool, InputIsNeverTheOutput) {
    write_file(dir / "town.bin.rpk", TOWN_STREAM);
    const RunResult result = run({"unpack", "-f", "-o", "./town.bin.rpk", "town.bin.rpk"});
    EXPECT_EQ(result.status, 1);
    EXPECT_EQ(result.errors, "ringtool: ./town.bin.rpk: is the input itself, which is never replaced\n");
    EXPECT_EQ(read_file(dir / "town.bin.rpk"), TOWN_STREAM);
}

// The others are still processed; the status says that one failed.
TEST_F(Ringtool, OneFailedFileDoesNotStopTheOthers) {
    // "b" is left out on purpose and sits between two good names, so c.rpk proves that work went
    // on after the failure.
    write_file(dir / "a", TOWN);
    write_file(dir / "c", TOWN);
    const RunResult result = run({"pack", "a", "b", "c"});
    EXPECT_EQ(result.status, 1);
    EXPECT_EQ(result.errors, "ringtool: b: cannot open: No such file or directory\n");
    EXPECT_EQ(files(), (Files{"a", "a.rpk", "c", "c.rpk"}));
}

// --- streams inside an image -------------------------------------------------

struct Image {
    // The file's full contents: opening bytes, then each stream followed by filler.
    Bytes bytes;
    // In ascending order of offset. Tests pick entries by index: 1 is the 500-byte one and 3 the
    // 70,000-byte one, so a change of order in image_of_streams() must be carried over to them.
    std::vector<std::pair<std::uint64_t, Bytes>> streams;  // offset, what it decodes to
};

// Streams between other bytes, one of them larger than its header can say.
Image image_of_streams() {
    // The fixed seed gives the same image at each call, so a failure can be repeated.
    std::mt19937 rng(40);
    Image image;
    image.bytes = testing::random_bytes(rng, 300);
    // 70,000 bytes exceed what a two-byte header can hold; it states 70,000 - 65,536 = 4,464.
    // Repeating a 50-byte pattern keeps the stream itself small.
    const Bytes large = testing::periodic(testing::random_bytes(rng, 50), 70'000);
    for (const Bytes& data : {TOWN, testing::random_bytes(rng, 500, 4), Bytes(10, 0), large}) {
        // Recorded before the stream is appended, so it is where the stream begins; the first one
        // is 300, the length of the opening bytes.
        image.streams.emplace_back(image.bytes.size(), data);
        const Bytes stream = *pack_greedy(data, 0, 1 << 20);
        image.bytes.insert(image.bytes.end(), stream.begin(), stream.end());
        // Bytes that belong to no stream follow each one, so a decoder has to stop at the decoded
        // size and not at the end of the file.
        const Bytes filler = testing::random_bytes(rng, 77);
        image.bytes.insert(image.bytes.end(), filler.begin(), filler.end());
    }
    return image;
}

// With -c the decoded data takes standard output, so the report of what was found is looked for on
// standard error.
TEST_F(Ringtool, UnpackAtFindsEachStreamInAnImage) {
    const Image image = image_of_streams();
    write_file(dir / "image.bin", image.bytes);
    for (const auto& [offset, data] : image.streams) {
        Arguments arguments{"unpack", "--at", testing::hexadecimal(offset, true), "-c", "image.bin"};
        // Goes in after the offset and before "-c". Without it the 70,000-byte stream would be
        // taken at its header's word, 4,464 bytes. The smaller streams are left to their headers.
        if (data.size() >= 65536) arguments.insert(arguments.begin() + 3, {"--size", std::to_string(data.size())});
        const RunResult result = run(arguments);
        ASSERT_EQ(result.status, 0) << result.errors;
        ASSERT_EQ(as_bytes(result.output), data);
        // Packed again with the same arguments as in image_of_streams(), so it is the number of
        // bytes the stream occupies in the image, without the filler.
        const std::size_t stream_size = pack_greedy(data, 0, 1 << 20)->size();
        EXPECT_NE(result.errors.find(": " + std::to_string(stream_size) + " bytes, decoding to " +
                                     std::to_string(data.size()) + " bytes"),
                  std::string::npos)
            << result.errors;
    }
    EXPECT_EQ(files(), (Files{"image.bin"}));
}

// The offset is given in decimal here, and in hexadecimal in the test before; -q removes the
// report that would otherwise go to standard error.
TEST_F(Ringtool, UnpackAtWritesANamedOutputQuietly) {
    const Image image = image_of_streams();
    write_file(dir / "image.bin", image.bytes);
    const RunResult result = run({"unpack", "-q", "--at", std::to_string(image.streams[1].first), "-o", "second", "image.bin"});
    EXPECT_EQ(result.status, 0) << result.errors;
    EXPECT_EQ(result.errors, "");
    EXPECT_EQ(read_file(dir / "second"), image.streams[1].second);
}

// A header of 0 stands for 0 bytes or a multiple of 65,536. Where a stream
// of such a size lies behind it, as scan lists it, the empty stream is not
// the answer: unpack and info refuse, from files and pipes, and say how to
// read either; --size chooses. With nothing behind it, it is the empty stream.
TEST_F(Ringtool, AtAHeaderOfZeroTheLongerStreamIsNamed) {
    std::mt19937 rng(69);
    // Exactly 65,536 bytes, the smallest size above zero whose header reads 0.
    const Bytes data = testing::random_bytes(rng, 65536, 4);
    const Bytes stream = *pack_greedy(data, 0, 1 << 20);
    Bytes image = testing::random_bytes(rng, 5001);
    image.insert(image.end(), stream.begin(), stream.end());
    // The resize below fills the 100 bytes up to here with zeros, and the two header bytes are
    // then put at this offset. The random tail gives a decoder something to try behind that
    // header, though no stream of a multiple of 65,536 is found there.
    const std::uint64_t empty_at = image.size() + 100;
    image.resize(empty_at);
    image.insert(image.end(), {0, 0});
    const Bytes tail = testing::random_bytes(rng, 300);
    image.insert(image.end(), tail.begin(), tail.end());
    write_file(dir / "image.bin", image);

    // The message is the same for files and pipes but for the name. Both spellings of the offset
    // appear whichever one was typed: 0x1389 is 5001.
    const auto refusal = [](const std::string& name) {
        return "ringtool: " + name + ": the stream at 0x1389 (5001) has a header of 0, which stands for 0 bytes or a "
               "multiple of 65536, and its bytes hold a stream of 65536 bytes: --size 65536 reads it, --size 0 the "
               "empty one\n";
    };
    // Neither command may guess, though one writes and the other just describes. The offset is
    // spelt once in decimal and once in hexadecimal.
    for (const Arguments& arguments : {Arguments{"unpack", "--at", "5001", "-o", "out", "image.bin"},
                                       Arguments{"info", "--at", "0x1389", "image.bin"}}) {
        const RunResult result = run(arguments);
        EXPECT_EQ(result.status, 1) << arguments[0];
        EXPECT_EQ(result.errors, refusal("image.bin")) << arguments[0];
        EXPECT_EQ(result.output, "") << arguments[0];
    }
    // No file is named, so the image arrives through the pipe; the tool has to look behind the
    // header there as well.
    RunResult result = run({"unpack", "--at", "5001", "-c"}, {.input = image});
    EXPECT_EQ(result.status, 1);
    EXPECT_EQ(result.errors, refusal("(standard input)"));
    EXPECT_EQ(result.output, "");
    // "out" is missing from the set, so the refused unpack created nothing. The next run relies on
    // that, since it writes to "out" without -f.
    EXPECT_EQ(files(), (Files{"image.bin"}));

    result = run({"unpack", "-q", "--at", "5001", "--size", "65536", "-o", "out", "image.bin"});
    EXPECT_EQ(result.status, 0) << result.errors;
    EXPECT_EQ(read_file(dir / "out"), data);
    // Two ways to the empty stream: asking for it with --size 0 where a longer one exists, and
    // needing no --size where nothing longer follows. Both succeed with no output.
    for (const Arguments& empty : {Arguments{"unpack", "-q", "--at", "5001", "--size", "0", "-c", "image.bin"},
                                   Arguments{"unpack", "-q", "--at", std::to_string(empty_at), "-c", "image.bin"}}) {
        result = run(empty);
        EXPECT_EQ(result.status, 0) << result.errors;
        EXPECT_EQ(result.output, "");
    }
}

struct AtFailure {
    const char* name;
    Arguments options;  // before "-c image.bin"
    std::string message;
};

void PrintTo(const AtFailure& c, std::ostream* out) { *out << c.name; }

class RingtoolAtFailures : public Ringtool, public ::testing::WithParamInterface<AtFailure> {};

// Each fails with its message and writes nothing.
TEST_P(RingtoolAtFailures, ReportAndWriteNothing) {
    // The pieces fix the offsets that the cases name: 300 bytes of padding, a 5-byte stream at
    // 300, four letters at 305 and a 5-byte stream at 309, which makes 314 bytes. Any change of
    // length here changes the offsets and sizes in the messages.
    Bytes image(300, 0xEE);
    image.insert(image.end(), {0x0A, 0x00, 0x00, 0xDD, 0xE7});  // at 300: ten zeros
    image.insert(image.end(), {'t', 'a', 'i', 'l'});
    image.insert(image.end(), {0x05, 0x00, 0x00, 0xDD, 0xE7});  // at 309: says 5, its reference gives 10
    write_file(dir / "image.bin", image);
    // The command becomes unpack, the case's options, then "-o out image.bin". The named output
    // gives the file set something to reveal if a failed run leaves a file.
    Arguments arguments = GetParam().options;
    arguments.insert(arguments.begin(), "unpack");
    arguments.insert(arguments.end(), {"-o", "out", "image.bin"});
    const RunResult result = run(arguments);
    EXPECT_EQ(result.status, 1);
    EXPECT_EQ(result.errors, "ringtool: image.bin: " + GetParam().message + "\n");
    EXPECT_EQ(files(), (Files{"image.bin"}));
}

// In the third case 65,546 agrees with the header, being 65,536 + 10. The flag byte 0 announces
// references, each giving its second byte's low five bits plus 3: E7 gives 10, "ta" 4, "il" 15, 05
// 00 gives 3 and 00 DD 32, together 64. The last byte, E7, is half a reference, so all 14 bytes
// are used up. In the fourth, the same reference gives 10 bytes where the header allows 5.
INSTANTIATE_TEST_SUITE_P(
    Cases, RingtoolAtFailures,
    ::testing::Values(
        AtFailure{"offset_past_the_end", {"--at", "400"}, "offset 0x190 (400) lies past the end of the file (314 bytes)"},
        AtFailure{"header_cut_off", {"--at", "313"}, "the stream at 0x139 (313) runs out of the file within its header"},
        // The ten zeros, then "tail" and the next stream read as items: 64 bytes in all.
        AtFailure{"runs_out_of_the_file", {"--at", "300", "--size", "65546"},
                  "the stream at 0x12C (300) runs out of the file after 14 bytes, with 64 of its 65546 bytes decoded"},
        AtFailure{"last_item_runs_past", {"--at", "309"},
                  "the stream at 0x135 (309) does not end at 5 bytes: its last item runs past them"},
        AtFailure{"size_against_the_header", {"--at", "300", "--size", "11"},
                  "--size 11 disagrees with the stream's header, which holds 10 (the size modulo 65536)"}),
    [](const auto& info) { return std::string(info.param.name); });

// --- pack limits -------------------------------------------------------------

TEST_F(Ringtool, MaxSizeRefusesLargerStreamsAndSaysWhatTheyNeed) {
    std::mt19937 rng(41);
    // A literal costs its own byte and an eighth of a flag byte, so 60,000 of them take 67,500
    // bytes and the header 2 more. That lies above the default limit of 65,536 and below the
    // 70,000 used at the end.
    const Bytes noise = testing::random_bytes(rng, 60'000);  // nearly all literals
    const Bytes stream = *pack_greedy(noise, 0, 1 << 20);
    // The refusal below has no meaning unless the stream really exceeds the default limit, so the
    // test stops here if it does not.
    ASSERT_GT(stream.size(), 65536u);
    write_file(dir / "noise", noise);
    RunResult result = run({"pack", "noise"});
    EXPECT_EQ(result.status, 1);
    EXPECT_EQ(result.errors, "ringtool: noise: the stream needs " + std::to_string(stream.size()) +
                                 " bytes, more than the 65536 that --max-size allows\n");
    EXPECT_EQ(files(), (Files{"noise"}));

    // The input does not exist, so this fails with 1. A limit that could not be parsed would give
    // 2, which shows that hexadecimal is accepted.
    result = run({"pack", "--max-size", "0x10000", "-o", "small", "town.none"});
    EXPECT_EQ(result.status, 1);
    write_file(dir / "noise.part", Bytes(noise.begin(), noise.begin() + 1000));
    // The size reported is the full one the stream needs, not the point at which the limit was
    // crossed, so a user can pass it straight back as --max-size.
    result = run({"pack", "--max-size=100", "noise.part"});
    EXPECT_EQ(result.errors, "ringtool: noise.part: the stream needs " +
                                 std::to_string(pack_greedy(Bytes(noise.begin(), noise.begin() + 1000))->size()) +
                                 " bytes, more than the 100 that --max-size allows\n");
    // More than 16 bytes per stream byte after the header, which no stream
    // of --max-size holds, from a file or a pipe; and 2 MB, more than any
    // classic stream holds: each says the --max-size that takes it.
    write_file(dir / "town", TOWN);
    const std::string town_needs = std::to_string(TOWN_STREAM.size());
    // A limit of 100 leaves 98 bytes after the header. Eight references take 17 bytes with their
    // flag byte and give at most 8 * 34 = 272 bytes, 16 for each, so 98 bytes hold no more than
    // 1,568.
    result = run({"pack", "--max-size=100", "town"});
    EXPECT_EQ(result.errors, "ringtool: town: the stream needs " + town_needs + " bytes, more than the 100 that "
                             "--max-size allows\n");
    result = run({"pack", "--max-size=100", "-c"}, {.input = TOWN});
    EXPECT_EQ(result.errors, "ringtool: (standard input): the stream needs " + town_needs + " bytes, more than the 100 "
                             "that --max-size allows\n");
    EXPECT_EQ(result.output, "");
    const Bytes two_mb = testing::periodic(testing::random_bytes(rng, 40'000, 4), 2'000'000);
    // Guards the premise that the input is beyond what a stream of the classic capacity can decode
    // to; a shorter input would test an ordinary refusal again.
    ASSERT_GT(two_mb.size(), rp_max_src_size(RP_CLASSIC_CAPACITY));
    write_file(dir / "two_mb", two_mb);
    result = run({"pack", "two_mb"});
    EXPECT_EQ(result.status, 1);
    // The larger capacity lets the expected size be computed for a stream that the default limit
    // would not hold.
    EXPECT_EQ(result.errors, "ringtool: two_mb: the stream needs " +
                                 std::to_string(pack_greedy(two_mb, 0, 1 << 22)->size()) +
                                 " bytes, more than the 65536 that --max-size allows\n");
    // The inputs alone: none of the refusals above left an output, not even under the name given
    // with -o.
    EXPECT_EQ(files(), (Files{"noise", "noise.part", "town", "two_mb"}));

    // The same input passes once the limit is high enough, and gives the very stream that was
    // measured at the start.
    result = run({"pack", "--max-size", "70000", "noise"});
    EXPECT_EQ(result.status, 0) << result.errors;
    EXPECT_EQ(read_file(dir / "noise.rpk"), stream);
}

// With --smallest, an input whose greedy stream is too large may fit.
TEST_F(Ringtool, SmallestFitsWhereGreedyDoesNot) {
    std::mt19937 rng(46);
    const Bytes input = testing::random_bytes(rng, 20'000, 3);
    const Bytes smallest = *pack_smallest(input);
    const std::size_t greedy = pack_greedy(input)->size();
    // If both encoders gave the same size, the first run below would fit and the comparison would
    // prove nothing.
    ASSERT_LT(smallest.size(), greedy);
    write_file(dir / "in", input);
    // Set to the smallest size exactly, so the second run also shows that a stream as large as the
    // limit is accepted.
    const std::string limit = std::to_string(smallest.size());
    RunResult result = run({"pack", "--max-size", limit, "in"});
    EXPECT_EQ(result.status, 1);
    EXPECT_EQ(result.errors, "ringtool: in: the stream needs " + std::to_string(greedy) + " bytes, more than the " + limit +
                                 " that --max-size allows\n");
    result = run({"pack", "--smallest", "--max-size", limit, "in"});
    EXPECT_EQ(result.status, 0) << result.errors;
    EXPECT_EQ(read_file(dir / "in.rpk"), smallest);
}

// --- info ---------------------------------------------------------------------

TEST_F(Ringtool, InfoDescribesAKnownStream) {
    // Header 0x28 is 40. Flag byte 1 makes the first item a literal, 0x41, and the next two
    // references. A reference copies its second byte's low five bits plus 3: FF gives 31 + 3 = 34
    // and 02 gives 5. So 1 + 34 + 5 = 40, and 8 stream bytes for 40 make 20.0%.
    write_file(dir / "forty.rpk", {0x28, 0x00, 0x01, 0x41, 0xDE, 0xFF, 0x00, 0x02});
    const RunResult result = run({"info", "forty.rpk"});
    EXPECT_EQ(result.status, 0);
    EXPECT_EQ(result.output, testing::native_lines(
              "forty.rpk\n"
              "  stream size      8 bytes\n"
              "  header states    40 bytes\n"
              "  decoded size     40 bytes, as the header states\n"
              "  literals         1\n"
              "  references       2\n"
              "  blocks           1\n"
              "  ratio            20.0% (stream size / decoded size)\n"
              "  in-place margin  0 bytes\n"));
}

TEST_F(Ringtool, InfoAtDescribesAnEmbeddedStream) {
    Bytes image(16, 0xEE);
    // One literal, then a reference of 6 + 3 = 9 bytes, gives the 10 that the header states. The
    // stream fills 6 bytes from 16, so the end shown, 22, is the first byte after it; 'x' and 'y'
    // lie outside and must not count.
    image.insert(image.end(), {0x0A, 0x00, 0x01, 0x61, 0xDE, 0xE6, 'x', 'y'});
    write_file(dir / "image.bin", image);
    const RunResult result = run({"info", "--at", "0x10", "image.bin"});
    EXPECT_EQ(result.status, 0) << result.errors;
    EXPECT_EQ(result.output, testing::native_lines(
              "image.bin at 0x10 (16)\n"
              "  stream at        0x10 (16) to 0x16 (22)\n"
              "  stream size      6 bytes\n"
              "  header states    10 bytes\n"
              "  decoded size     10 bytes, as the header states\n"
              "  literals         1\n"
              "  references       1\n"
              "  blocks           1\n"
              "  ratio            60.0% (stream size / decoded size)\n"
              "  in-place margin  0 bytes\n"
              "  slack            0 bytes\n"));
}

// Fewer bytes than a header state nothing, which nothing can agree with.
TEST_F(Ringtool, InfoOfLessThanAHeaderSaysItStatesNothing) {
    // Zero bytes and one byte are the two lengths below a header. Neither is an error for info,
    // which returns 0.
    write_file(dir / "empty", {});
    write_file(dir / "one", {0x41});
    const RunResult result = run({"info", "empty", "one"});
    EXPECT_EQ(result.status, 0);
    // The two reports differ in name and size alone, the size being passed as text because one
    // byte takes the singular. The ratio is a dash, as there is no decoded size to divide by.
    const auto block = [](const std::string& name, const std::string& size) {
        return name + "\n  stream size      " + size +
               "\n"
               "  header states    nothing: shorter than the 2-byte header\n"
               "  decoded size     0 bytes\n"
               "  literals         0\n"
               "  references       0\n"
               "  blocks           0\n"
               "  ratio            - (stream size / decoded size)\n"
               "  in-place margin  0 bytes\n";
    };
    EXPECT_EQ(result.output, testing::native_lines(block("empty", "0 bytes") + block("one", "1 byte")));
}

// From 65,536 bytes on, the header can state the size only modulo 65,536.
TEST_F(Ringtool, InfoSaysWhereTheHeaderStatesTheSizeModulo65536) {
    const Image image = image_of_streams();
    write_file(dir / "image.bin", image.bytes);
    // Entry 3 is the 70,000-byte stream, whose header states 4,464. The assertion below catches a
    // reordering of the image that would put a smaller one here.
    const auto& [offset, data] = image.streams[3];
    ASSERT_GE(data.size(), 65536u);
    // --size is needed to read the whole stream; without it the header's 4,464 would be taken and
    // the note about the modulus would not arise.
    const RunResult result = run({"info", "--at", std::to_string(offset), "--size", std::to_string(data.size()), "image.bin"});
    EXPECT_EQ(result.status, 0) << result.errors;
    EXPECT_NE(result.output.find("decoded size     " + std::to_string(data.size()) +
                                 " bytes, as the header states it (modulo 65536)"),
              std::string::npos)
        << result.output;
}

// --- messages, verbosity, trace ---------------------------------------------------

TEST_F(Ringtool, VerboseGivesALinePerFile) {
    write_file(dir / "town", TOWN);
    const std::string stream_size = std::to_string(TOWN_STREAM.size());
    char ratio[16];
    // Stream size over decoded size, with one decimal. The same text serves both runs, because the
    // ratio is not turned round when unpacking.
    std::snprintf(ratio, sizeof ratio, "%.1f%%", 100.0 * static_cast<double>(TOWN_STREAM.size()) / static_cast<double>(TOWN.size()));
    RunResult result = run({"pack", "-v", "town"});
    EXPECT_EQ(result.errors, "town: " + std::to_string(TOWN.size()) + " bytes -> town.rpk: " + stream_size + " bytes (" + ratio + ")\n");
    // Unpacking writes back to "town", which would be refused as already existing, since the
    // command has no -f.
    fs::remove(dir / "town");
    result = run({"unpack", "-v", "town.rpk"});
    EXPECT_EQ(result.errors, "town.rpk: " + stream_size + " bytes -> town: " + std::to_string(TOWN.size()) + " bytes (" + ratio + ")\n");
}

// Trace and data are asked for together, so this also shows that the trace stays out of the
// decoded bytes on standard output.
TEST_F(Ringtool, TraceGoesToStandardErrorAsRingunpackPrintsIt) {
    write_file(dir / "town.rpk", TOWN_STREAM);
    const RunResult result = run({"unpack", "--trace", "-c", "town.rpk"});
    EXPECT_EQ(result.status, 0);
    EXPECT_EQ(as_bytes(result.output), TOWN);
    EXPECT_EQ(result.errors, testing::trace_text(TOWN_STREAM));
}

// Each help fits a terminal; each command's names the options it takes,
// all of which the manual page describes.
TEST_F(Ringtool, HelpAndVersion) {
    // The source tree's page; a Windows build run under Wine cannot reach it by that name.
    const std::string manual = [] {
        // An empty string here means that the page cannot be reached, and the comparison with the
        // manual below is then left out while the rest of the test still runs.
        if (!fs::exists(RINGTOOL_MANUAL_PATH)) return std::string();
        const Bytes page = read_file(RINGTOOL_MANUAL_PATH);
        return std::string(page.begin(), page.end());
    }();
    for (const Arguments& arguments : {Arguments{"--help"}, Arguments{"pack", "-h"}, Arguments{"unpack", "--help"},
                                       Arguments{"info", "--help"}, Arguments{"scan", "--help"},
                                       Arguments{"insert", "--help"}, Arguments{"rebuild", "--help"},
                                       Arguments{"apply", "--help"}, Arguments{"diff", "--help"}}) {
        const RunResult result = run(arguments);
        EXPECT_EQ(result.status, 0);
        std::string help = result.output;
        // Windows ends lines with a carriage return as well; left in, it would count towards the
        // 80 columns.
        std::erase(help, '\r');
        EXPECT_LE(std::count(help.begin(), help.end(), '\n'), 24) << arguments[0];
        for (std::size_t start = 0, end; (end = help.find('\n', start)) != std::string::npos; start = end + 1) {
            EXPECT_LE(end - start, 80u) << help.substr(start, end - start);
            // The search may run on into a later line, or find nothing and return npos; requiring
            // the result to lie before end rules out both. It finds the first long option of each
            // line.
            const std::size_t option = help.find("--", start);
            if (arguments.size() == 2 && option < end && !manual.empty()) {
                // The name runs from behind the two hyphens to the next space or line end, so
                // "--max-size N" gives "max-size".
                const std::string name = help.substr(option + 2, help.find_first_of(" \n", option) - option - 2);
                std::string escaped = "\\-\\-";  // as groff writes a hyphen
                // Each hyphen within the name is escaped too: "max-size" is looked for as
                // \-\-max\-size.
                for (const char c : name) escaped += c == '-' ? std::string("\\-") : std::string(1, c);
                EXPECT_NE(manual.find(escaped), std::string::npos) << "--" << name << " is not in the manual page";
            }
        }
    }
    EXPECT_NE(run({"pack", "--help"}).output.find("--smallest"), std::string::npos);
    EXPECT_EQ(run({"info", "--help"}).output.find("--smallest"), std::string::npos);
    // Each command's options in its own words, and no other command's.
    const auto line_of = [&](const std::string& command, const std::string& option) {
        const std::string help = run({command, "--help"}).output;
        const std::size_t start = help.find(option + " ");
        return start == std::string::npos ? std::string() : help.substr(start, help.find('\n', start) - start);
    };
    // A plain substring search, so info's help must not contain "-o" anywhere, not even inside a
    // word such as "read-only".
    EXPECT_EQ(run({"info", "--help"}).output.find("-o"), std::string::npos);
    EXPECT_NE(line_of("scan", "--force").find("--extract"), std::string::npos) << line_of("scan", "--force");
    EXPECT_NE(line_of("insert", "--at").find("IMAGE"), std::string::npos) << line_of("insert", "--at");
    EXPECT_NE(line_of("insert", "--output").find("new image"), std::string::npos) << line_of("insert", "--output");
    EXPECT_NE(line_of("scan", "--quiet").find("no table"), std::string::npos) << line_of("scan", "--quiet");
    EXPECT_NE(line_of("pack", "--force").find("terminal"), std::string::npos) << line_of("pack", "--force");
    EXPECT_NE(line_of("rebuild", "--output").find("edited image"), std::string::npos) << line_of("rebuild", "--output");
    EXPECT_NE(line_of("apply", "--output").find("patched image"), std::string::npos) << line_of("apply", "--output");
    EXPECT_NE(line_of("diff", "--format").find(std::string(rp_patch_format_name(RP_PATCH_BPS)) + " or " +
                                               rp_patch_format_name(RP_PATCH_IPS)),
              std::string::npos)
        << line_of("diff", "--format");
    // Defaults and choices as the library states them; every level it names is taken.
    EXPECT_NE(line_of("pack", "--max-size").find("(default " + std::to_string(RP_CLASSIC_CAPACITY) + ")"), std::string::npos);
    EXPECT_NE(line_of("scan", "--min-size").find("(default " + std::to_string(RP_SCAN_LEAST_DECODED_SIZE) + ")"),
              std::string::npos);
    // With nothing to find, scan succeeds at each level, so a status other than 0 means that the
    // level's name was not accepted.
    write_file(dir / "empty", Bytes());
    // Walks the library's own names from 1 until it returns null, so a level added there is
    // checked here without a change to this test.
    for (int level = 1; rp_evidence_name(level) != nullptr; ++level) {
        EXPECT_NE(line_of("scan", "--evidence").find(rp_evidence_name(level)), std::string::npos) << level;
        EXPECT_EQ(run({"scan", "-q", "--evidence", rp_evidence_name(level), "empty"}).status, 0) << level;
    }
    const RunResult result = run({"--version"});
    EXPECT_EQ(result.output, testing::native_lines(std::string("ringtool ") + rp_version() + "\n"));
}

// --- usage and input errors ---------------------------------------------------------

struct UsageCase {
    const char* name;
    Arguments arguments;
    // 2 throughout the table, the status for a command line that cannot be carried out as written.
    int status;
    std::string first_line;  // of standard error
};

void PrintTo(const UsageCase& c, std::ostream* out) { *out << c.name; }

class RingtoolUsage : public Ringtool, public ::testing::WithParamInterface<UsageCase> {};

// The inputs that the cases name mostly exist and are readable, so a refusal comes from the
// arguments; the unchanged file set shows that no output was begun.
TEST_P(RingtoolUsage, IsRefusedBeforeAnyFileIsTouched) {
    write_file(dir / "a", TOWN);
    write_file(dir / "b", TOWN);
    const RunResult result = run(GetParam().arguments);
    EXPECT_EQ(result.status, GetParam().status);
    // The first line alone is compared, which leaves the tool free to add a hint below. With no
    // line break, find returns npos and substr takes the whole text.
    EXPECT_EQ(result.errors.substr(0, result.errors.find('\n')), GetParam().first_line);
    EXPECT_EQ(files(), (Files{"a", "b"}));
}

// The range cases sit just outside or far beyond the limits: 4294967296 is one more than 32 bits
// hold, and the long numbers exceed 64 bits. Suggestions come from the options of the command in
// use: "--smalest" yields "--smallest" for pack but nothing for unpack. Where two are equally
// near, both are named.
INSTANTIATE_TEST_SUITE_P(
    Cases, RingtoolUsage,
    ::testing::Values(
        UsageCase{"no_command", {}, 2, "ringtool: no command given"},
        UsageCase{"unknown_command", {"squash", "a"}, 2, "ringtool: unknown command 'squash'"},
        UsageCase{"unknown_option", {"pack", "-x", "a"}, 2, "ringtool: unknown option '-x'"},
        UsageCase{"option_of_another_command", {"info", "-o", "x", "a"}, 2, "ringtool: '--output' is not an option of info"},
        UsageCase{"missing_value", {"pack", "a", "-o"}, 2, "ringtool: '-o' needs a value"},
        UsageCase{"output_and_stdout", {"pack", "-c", "-o", "x", "a"}, 2, "ringtool: -o and -c exclude each other"},
        UsageCase{"output_for_two_inputs", {"pack", "-o", "x", "a", "b"}, 2, "ringtool: -o names one output: give one input"},
        UsageCase{"size_without_at", {"unpack", "--size", "5", "-c", "a"}, 2, "ringtool: --size goes with --at"},
        UsageCase{"at_without_output", {"unpack", "--at", "5", "a"}, 2,
                  "ringtool: --at needs -o or -c: the stream's part of the file has no name of its own"},
        UsageCase{"flag_with_a_value", {"pack", "--force=yes", "a"}, 2, "ringtool: '--force' takes no value"},
        UsageCase{"number_not_a_number", {"unpack", "--at", "12k", "-c", "a"}, 2,
                  "ringtool: --at: '12k' is not a number (decimal, or hexadecimal after 0x)"},
        UsageCase{"negative_number", {"pack", "--max-size", "-5", "a"}, 2,
                  "ringtool: --max-size: '-5' is not a number (decimal, or hexadecimal after 0x)"},
        // A number too large for its option says its range, the option's own.
        UsageCase{"number_out_of_range", {"pack", "--max-size", "99999999999999999999", "a"}, 2,
                  "ringtool: --max-size: '99999999999999999999' is out of range (0 to 18446744073709551615)"},
        UsageCase{"hexadecimal_out_of_range", {"unpack", "--at", "0xFFFFFFFFFFFFFFFFF", "-c", "a"}, 2,
                  "ringtool: --at: '0xFFFFFFFFFFFFFFFFF' is out of range (0 to 18446744073709551615)"},
        UsageCase{"out_of_a_smaller_range", {"pack", "-T", "4294967296", "a"}, 2,
                  "ringtool: --threads: '4294967296' is out of range (0 to 4294967295)"},
        // A name the command does not know: its nearest options, if any is near.
        UsageCase{"misspelt_option", {"pack", "--smalest", "a"}, 2,
                  "ringtool: unknown option '--smalest'; did you mean '--smallest'?"},
        UsageCase{"letters_swapped", {"unpack", "--tarce", "-c", "a"}, 2,
                  "ringtool: unknown option '--tarce'; did you mean '--trace'?"},
        UsageCase{"option_cut_short", {"scan", "--evid", "greedy", "a"}, 2,
                  "ringtool: unknown option '--evid'; did you mean '--evidence'?"},
        UsageCase{"two_options_as_near", {"unpack", "--st", "a"}, 2,
                  "ringtool: unknown option '--st'; did you mean '--stdout' or '--at'?"},
        UsageCase{"nothing_near", {"pack", "--xyz", "a"}, 2, "ringtool: unknown option '--xyz'"},
        UsageCase{"near_only_another_commands", {"unpack", "--smalest", "a"}, 2,
                  "ringtool: unknown option '--smalest'"},
        // apply and diff: two files, one of them from standard input at most.
        UsageCase{"apply_of_one_file", {"apply", "a"}, 2,
                  "ringtool: apply takes two files: the PATCH, then the IMAGE to apply it to"},
        UsageCase{"apply_from_standard_input_twice", {"apply", "-", "-"}, 2,
                  "ringtool: apply reads PATCH or IMAGE from standard input, not both"},
        UsageCase{"apply_info_of_an_image", {"apply", "--info", "a", "b"}, 2,
                  "ringtool: apply --info takes one PATCH, and no image"},
        UsageCase{"apply_info_with_an_output", {"apply", "--info", "-o", "x", "a"}, 2,
                  "ringtool: apply --info describes PATCH and writes nothing: leave out -o"},
        UsageCase{"diff_without_output", {"diff", "a", "b"}, 2, "ringtool: diff needs -o PATCH: where the patch goes"},
        UsageCase{"diff_to_a_name_of_no_format", {"diff", "a", "b", "-o", "x.zip"}, 2,
                  "ringtool: -o: 'x.zip' names no format: end it in .bps (BPS) or .ips (IPS), or give --format"},
        UsageCase{"diff_to_standard_output_of_no_format", {"diff", "a", "b", "-o", "-"}, 2,
                  "ringtool: -o - names no format: give --format bps or ips"},
        UsageCase{"diff_of_two_formats", {"diff", "--format", "ips", "a", "b", "-o", "x.bps"}, 2,
                  "ringtool: --format ips and -o 'x.bps' name two formats"},
        UsageCase{"diff_of_an_unknown_format", {"diff", "--format", "ups", "a", "b", "-o", "x"}, 2,
                  "ringtool: --format: 'ups' is not one of bps or ips"},
        UsageCase{"diff_of_one_file", {"diff", "a", "-o", "x.bps"}, 2,
                  "ringtool: diff takes two files: the OLD image, then the NEW one"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(Ringtool, InputsThatCannotBeReadAreReported) {
    fs::create_directory(dir / "folder");
    // A file of just over 1 GiB, sparse where the file system allows: refused by its size, unread.
    write_file(dir / "large", {});
    // One byte over 1 GiB. --max-size is raised to 0x40000000 in the run below, so that the
    // message comes from the limit on input size and not from the default limit on the stream.
    fs::resize_file(dir / "large", (std::uintmax_t{1} << 30) + 1);
    const RunResult result = run({"pack", "--max-size", "0x40000000", "missing", "folder", "large"});
    EXPECT_EQ(result.status, 1);
    // The messages follow the order of the arguments, so each input was tried although the one
    // before it had failed.
    EXPECT_EQ(result.errors,
              "ringtool: missing: cannot open: No such file or directory\n"
              "ringtool: folder: cannot open: Is a directory\n"
              "ringtool: large: too large to pack: 1 GiB at the most\n");
    // "folder" still exists but is absent, because files() lists no directories.
    EXPECT_EQ(files(), (Files{"large"}));
}

TEST_F(Ringtool, UnreadableInputIsReported) {
    // A privileged user can read a file whatever its mode, so the test needs a way to run the tool
    // without those rights, and is skipped where there is none.
    if (const auto why = testing::why_unprivileged_runs_are_impossible()) GTEST_SKIP() << *why;
    // The run uses another identity, which must be able to reach the scratch directory; otherwise
    // the file's own mode would not be what is tested.
    dir.open_to_everyone(true);
    write_file(dir / "secret", TOWN);
    // Done after the contents are written, and it takes the permissions away from everyone, the
    // owner included.
    testing::set_mode(dir / "secret", 0);
    const RunResult result = run({"pack", "secret"}, {.unprivileged = true});
    EXPECT_EQ(result.status, 1);
    EXPECT_EQ(result.errors, "ringtool: secret: cannot open: Permission denied\n");
    EXPECT_EQ(files(), (Files{"secret"}));
}

// A full disk, as a file-size limit gives one: the error, and nothing left behind.
TEST_F(Ringtool, FullDiskLeavesNothingBehind) {
    SKIP_WITHOUT_POSIX_RUNS("file-size limit");
    std::mt19937 rng(42);
    // Random bytes hardly compress, so the stream is far longer than the 4,096 bytes allowed and
    // the write is sure to hit the limit.
    write_file(dir / "noise", testing::random_bytes(rng, 50'000));
    const RunResult result = run({"pack", "noise"}, {.file_size_limit = 4096});
    EXPECT_EQ(result.status, 1);
    // "File too large" is the system's text for a write beyond the file-size limit. It names the
    // output, as the input was read without trouble.
    EXPECT_EQ(result.errors, "ringtool: noise.rpk: cannot write: File too large\n");
    EXPECT_EQ(files(), (Files{"noise"}));
}

// Devices are written to, never replaced, and need no -f.
TEST_F(Ringtool, DevicesAreWrittenThrough) {
    write_file(dir / "town.rpk", TOWN_STREAM);
#ifdef _WIN32
    const RunResult discarded = run({"unpack", "-o", "NUL", "town.rpk"});
    EXPECT_EQ(discarded.status, 0) << discarded.errors;
    EXPECT_EQ(files(), (Files{"town.rpk"}));
    // GTEST_SKIP returns from the test, so the part below, which uses /dev names, does not run on
    // Windows. The checks above it still count.
    GTEST_SKIP() << "Windows has no device that is always full";
#endif
    RunResult result = run({"unpack", "-o", "/dev/null", "town.rpk"});
    EXPECT_EQ(result.status, 0) << result.errors;
    // Replacing an output by renaming a finished file over it would turn the device into a regular
    // file, where the process has the rights to do so. The same check is made for /dev/full after
    // a failed write.
    EXPECT_TRUE(fs::is_character_file("/dev/null"));
    if (!fs::exists("/dev/full")) GTEST_SKIP() << "no /dev/full here";
    // Each write to this Linux device fails for lack of space, which gives a full disk without
    // filling one.
    result = run({"unpack", "-o", "/dev/full", "town.rpk"});
    EXPECT_EQ(result.status, 1);
    EXPECT_EQ(result.errors, "ringtool: /dev/full: cannot write: No space left on device\n");
    EXPECT_TRUE(fs::is_character_file("/dev/full"));
    EXPECT_EQ(files(), (Files{"town.rpk"}));
}

TEST_F(Ringtool, OutputInAMissingDirectoryIsReported) {
    write_file(dir / "town", TOWN);
    const RunResult result = run({"pack", "-o", "nowhere/town.rpk", "town"});
    EXPECT_EQ(result.status, 1);
    // The message speaks of a file beside the output: that is what failed first, as the directory
    // is missing and the tool does not create it.
    EXPECT_EQ(result.errors, "ringtool: nowhere/town.rpk: cannot create a file beside it: No such file or directory\n");
}

// Binary data can upset a terminal, so -c is refused there unless -f insists.
TEST_F(Ringtool, PackedDataIsNotWrittenToATerminal) {
    SKIP_WITHOUT_POSIX_RUNS("pseudo-terminal");
    write_file(dir / "town", TOWN);
    RunResult result = run({"pack", "-c", "town"}, {.terminal_output = true});
    EXPECT_EQ(result.status, 1);
    EXPECT_EQ(result.errors, "ringtool: town: packed data is not written to a terminal; redirect it, or give -f\n");
    EXPECT_EQ(result.output, "");
    result = run({"pack", "-c", "-f", "town"}, {.terminal_output = true});
    EXPECT_EQ(result.status, 0);
    // Just some output is asked for, since a terminal may alter bytes on the way, for instance by
    // turning a line feed into two characters.
    EXPECT_FALSE(result.output.empty());
}

// --- many runs, and agreement with the classic pair ----------------------------------

TEST_F(Ringtool, ManyRunsAtOnceInOneDirectory) {
    std::mt19937 rng(43);
    std::vector<Bytes> inputs;
    // A list never moves its elements as it grows, so running programs can be built in place and
    // keep their addresses.
    std::list<testing::RunningProgram> runs;
    for (int i = 0; i < 16; ++i) {
        // The repeated pattern is 30 + i bytes long, so the inputs differ from each other and the
        // winner of the second round can be recognised.
        inputs.push_back(testing::periodic(testing::random_bytes(rng, 30 + i), 200'000));
        write_file(dir / ("in" + std::to_string(i)), inputs.back());
    }
    // All are started before any is waited for; finishing each within this loop would run them one
    // after another.
    for (int i = 0; i < 16; ++i) runs.emplace_back(RINGTOOL_PATH, Arguments{"pack", "in" + std::to_string(i)}, dir.path());
    for (auto& started : runs) EXPECT_EQ(started.finish().status, 0);
    runs.clear();
    // The same output name for all: one wins, the others say why, none mixes.
    for (int i = 0; i < 16; ++i) {
        runs.emplace_back(RINGTOOL_PATH, Arguments{"unpack", "-o", "shared", "in" + std::to_string(i) + ".rpk"}, dir.path());
    }
    int succeeded = 0;
    // Adds 1 for each run that returned 0. Waiting for all of them here also makes sure that no
    // run is still writing when the directory is examined.
    for (auto& started : runs) succeeded += started.finish().status == 0;
    // None has -f, so whichever run completes its output first wins and the others find the name
    // taken.
    EXPECT_EQ(succeeded, 1);
    // 33 names in the end: 16 inputs, 16 streams and the one shared output. A temporary file left
    // by a losing run would be one more.
    Files expected{"shared"};
    for (int i = 0; i < 16; ++i) {
        expected.insert({"in" + std::to_string(i), "in" + std::to_string(i) + ".rpk"});
        EXPECT_EQ(read_file(dir / ("in" + std::to_string(i) + ".rpk")), *pack_greedy(inputs[i]));
    }
    EXPECT_EQ(files(), expected);
    const Bytes shared = read_file(dir / "shared");
    // It must equal one input in full; a mixture of two runs, or a cut-off result, would match
    // none.
    EXPECT_TRUE(std::find(inputs.begin(), inputs.end(), shared) != inputs.end());
}

// ringtool pack writes ringpack's bytes, and ringtool unpack ringunpack's,
// with the same trace, over the test corpus.
TEST_F(Ringtool, AgreesWithTheClassicPair) {
    const auto corpus = testing::generated_inputs(44);
    for (std::size_t i = 0; i < corpus.size(); ++i) {
        // A directory for each input, because the output names are the same every time and would
        // already exist in the second round.
        ScratchDirectory here;
        write_file(here / "in.bin", corpus[i].bytes);
        // ASSERT rather than EXPECT, as the files read below exist only if these runs succeeded.
        ASSERT_EQ(testing::run_program(RINGPACK_PATH, {"in.bin"}, here.path()).status, 0);
        ASSERT_EQ(testing::run_program(RINGTOOL_PATH, {"pack", "in.bin"}, here.path()).status, 0);
        // The classic packer derives its output name by adding "_c" before the ending, and its
        // counterpart adds "_d" and ends it in .smc; the tool's own stream is in.bin.rpk.
        const Bytes stream = read_file(here / "in_c.bin");
        ASSERT_EQ(read_file(here / "in.bin.rpk"), stream) << corpus[i].name;

        const RunResult classic = testing::run_program(RINGUNPACK_PATH, {"in_c.bin"}, here.path());
        // Reads the stream that ringpack wrote, so each unpacker gets the same file.
        const RunResult modern = testing::run_program(RINGTOOL_PATH, {"unpack", "--trace", "-c", "in_c.bin"}, here.path());
        ASSERT_EQ(as_bytes(modern.output), read_file(here / "in_c_d.smc")) << corpus[i].name;
        // The classic program prints this line ahead of its trace, on standard output. The tool
        // prints the trace alone, on standard error, so the line is put in front before the two
        // are compared.
        const std::string report = "The compressed data size is " + std::to_string(stream.size()) + " bytes.\n\n";
        ASSERT_EQ(testing::native_lines(report + modern.errors), classic.output) << corpus[i].name;
    }
}

}  // namespace
}  // namespace ring
