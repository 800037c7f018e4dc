// Both tools as a user runs them: the real binaries in a scratch directory.
#include <gtest/gtest.h>

#include <algorithm>
#include <cinttypes>
#include <cstdio>
#include <functional>

#include "cli_harness.hpp"
#include "compressor.hpp"
#include "expander.hpp"
#include "generated_inputs.hpp"

namespace ring {
namespace {

using testing::Bytes;
using testing::read_file;
using testing::RunResult;
using testing::ScratchDirectory;
using testing::write_file;
using Names = std::vector<std::string>;

std::string expected_unpack_output(const Bytes& stream) {
    std::string text = "The compressed data size is " + std::to_string(stream.size()) + " bytes.\n\n";
    for (const TraceEntry& entry : expand_bytes(stream).trace) {
        char line[64];
        std::snprintf(line, sizeof line, "%X %X %" PRId64 "\n", static_cast<unsigned>(entry.offset),
                      static_cast<unsigned>(entry.length), entry.consumed);
        text += line;
    }
    return text;
}

struct Tool {
    const char* name;
    std::string program;
    std::string working_name;
    std::string suffix;
    std::function<Bytes(const Bytes&)> result;       // what a successful run leaves
    std::function<std::string(const Bytes&)> output;  // what it prints
    Bytes large_result_input;                         // an input whose result is tens of KB
};

std::vector<Tool> tools() {
    std::mt19937 rng(21);
    const Bytes noise = testing::random_bytes(rng, 30000);
    return {
        Tool{"ringpack", RINGPACK_PATH, "zebcprd.bin", "_c.bin",
             [](const Bytes& input) { return *compress_bytes(input); },
             [](const Bytes&) { return std::string(); }, noise},
        Tool{"ringunpack", RINGUNPACK_PATH, "zebexpanded.bin", "_d.smc",
             [](const Bytes& input) { return expand_bytes(input).bytes; }, expected_unpack_output,
             *compress_bytes(noise)},
    };
}

void PrintTo(const Tool& tool, std::ostream* out) { *out << tool.name; }

Names sorted(Names names) {
    std::sort(names.begin(), names.end());
    return names;
}

// A valid stream, so that it is a meaningful input for both tools.
const Bytes SAMPLE = {0x28, 0x00, 0x01, 0x41, 0xDE, 0xFF, 0x00, 0x02};

class EitherTool : public ::testing::TestWithParam<Tool> {
protected:
    RunResult run(const std::vector<std::string>& arguments, testing::RunOptions options = {}) {
        return testing::run_program(GetParam().program, arguments, dir.path(), options);
    }
    ScratchDirectory dir;
};

TEST_P(EitherTool, WrongArgumentCountPrintsUsageAndTouchesNothing) {
    write_file(dir / "town.bin", SAMPLE);
    for (const std::vector<std::string>& arguments :
         {std::vector<std::string>{}, std::vector<std::string>{"town.bin", "town.bin"}}) {
        const RunResult result = run(arguments);
        EXPECT_EQ(result.output, "A filename is needed.\n");
        EXPECT_EQ(result.status, 0);
        EXPECT_EQ(dir.names(), Names{"town.bin"});
    }
}

TEST_P(EitherTool, LeavesTheResultBesideTheInput) {
    const Tool& tool = GetParam();
    write_file(dir / "town.bin", SAMPLE);
    const RunResult result = run({"town.bin"});
    EXPECT_EQ(result.status, 0);
    EXPECT_EQ(result.output, tool.output(SAMPLE));
    EXPECT_EQ(dir.names(), sorted({"town" + tool.suffix, "town.bin"}));
    EXPECT_EQ(read_file(dir / ("town" + tool.suffix)), tool.result(SAMPLE));
    EXPECT_EQ(read_file(dir / "town.bin"), SAMPLE);
}

TEST_P(EitherTool, FinalNameKeepsTheInputsDirectory) {
    const Tool& tool = GetParam();
    std::filesystem::create_directories(dir / "maps");
    write_file(dir / "maps/area1.dat", SAMPLE);
    EXPECT_EQ(run({"maps/area1.dat"}).status, 0);
    EXPECT_EQ(dir.names(), Names{"maps"});
    EXPECT_EQ(read_file(dir / ("maps/area1" + tool.suffix)), tool.result(SAMPLE));
}

TEST_P(EitherTool, NamesOfFourCharactersOrFewerLeaveTheSuffixAlone) {
    const Tool& tool = GetParam();
    for (const char* name : {"data", "ab"}) {
        ScratchDirectory here;
        write_file(here / name, SAMPLE);
        EXPECT_EQ(testing::run_program(tool.program, {name}, here.path()).status, 0);
        EXPECT_EQ(here.names(), sorted({tool.suffix, name}));
    }
}

TEST_P(EitherTool, LongNamesWork) {
    const Tool& tool = GetParam();
    const std::string folder(200, 'd');
    const std::string stem(240, 'n');
    std::filesystem::create_directories(dir / folder);
    write_file(dir / folder / (stem + ".bin"), SAMPLE);
    EXPECT_EQ(run({folder + "/" + stem + ".bin"}).status, 0);
    EXPECT_EQ(read_file(dir / folder / (stem + tool.suffix)), tool.result(SAMPLE));
}

TEST_P(EitherTool, ExistingFinalNameIsNeverReplaced) {
    const Tool& tool = GetParam();
    write_file(dir / "town.bin", SAMPLE);
    const Bytes precious = {'k', 'e', 'e', 'p'};
    write_file(dir / ("town" + tool.suffix), precious);
    const RunResult result = run({"town.bin"});
    EXPECT_EQ(result.status, 0);
    EXPECT_EQ(result.output, tool.output(SAMPLE));
    EXPECT_EQ(read_file(dir / ("town" + tool.suffix)), precious);
    EXPECT_EQ(read_file(dir / tool.working_name), tool.result(SAMPLE));
}

TEST_P(EitherTool, OwnWorkingFileAsInputIsTruncatedFirst) {
    const Tool& tool = GetParam();
    write_file(dir / tool.working_name, SAMPLE);
    const RunResult result = run({tool.working_name});
    EXPECT_EQ(result.status, 0);
    EXPECT_EQ(result.output, tool.output({}));
    const std::string final_name = tool.working_name.substr(0, tool.working_name.size() - 4) + tool.suffix;
    EXPECT_EQ(dir.names(), Names{final_name});
    EXPECT_EQ(read_file(dir / final_name), tool.result({}));
}

TEST_P(EitherTool, InputThatCannotBeOpenedFailsBeforeTheWorkingFileExists) {
    std::filesystem::create_directory(dir / "folder.bin");
    for (const char* name : {"missing.bin", "folder.bin"}) {
        const RunResult result = run({name});
        EXPECT_EQ(result.output, "opening failed.") << name;
        EXPECT_EQ(result.status, 1) << name;
        EXPECT_EQ(dir.names(), Names{"folder.bin"}) << name;
    }
}

// A directory in the way stops the working file even for root.
TEST_P(EitherTool, WorkingFileThatCannotBeCreatedFails) {
    const Tool& tool = GetParam();
    write_file(dir / "town.bin", SAMPLE);
    std::filesystem::create_directory(dir / tool.working_name);
    const RunResult result = run({"town.bin"});
    EXPECT_EQ(result.output, "opening failed.");
    EXPECT_EQ(result.status, 1);
    EXPECT_EQ(dir.names(), sorted({"town.bin", tool.working_name}));
    EXPECT_EQ(read_file(dir / "town.bin"), SAMPLE);
}

TEST_P(EitherTool, FailedWriteIsReportedAndNothingIsRenamed) {
    const Tool& tool = GetParam();
    write_file(dir / "town.bin", tool.large_result_input);
    const Bytes precious = {'k', 'e', 'e', 'p'};
    std::filesystem::create_directory(dir / "old");
    write_file(dir / "old/town.bin", tool.large_result_input);
    write_file(dir / ("old/town" + tool.suffix), precious);

    for (const char* name : {"town.bin", "old/town.bin"}) {
        const RunResult result = run({name}, {.file_size_limit = 4096});
        EXPECT_TRUE(result.output.ends_with("writing failed.")) << result.output.substr(0, 200);
        EXPECT_EQ(result.status, 1);
        EXPECT_LE(std::filesystem::file_size(dir / tool.working_name), 4096u);
    }
    EXPECT_EQ(dir.names(), sorted({"old", "town.bin", tool.working_name}));
    EXPECT_EQ(read_file(dir / ("old/town" + tool.suffix)), precious);
    EXPECT_EQ(read_file(dir / "town.bin"), tool.large_result_input);
}

INSTANTIATE_TEST_SUITE_P(Tools, EitherTool, ::testing::ValuesIn(tools()),
                         [](const auto& info) { return std::string(info.param.name); });

class Ringpack : public ::testing::Test {
protected:
    RunResult run(const std::string& name) { return testing::run_program(RINGPACK_PATH, {name}, dir.path()); }
    ScratchDirectory dir;
};

TEST_F(Ringpack, LargestInputThatFitsGivesAFullBuffer) {
    write_file(dir / "zero.bin", Bytes(1'048'527, 0));
    const RunResult result = run("zero.bin");
    EXPECT_EQ(result.status, 0);
    EXPECT_EQ(result.output, "");
    EXPECT_EQ(std::filesystem::file_size(dir / "zero_c.bin"), static_cast<std::uintmax_t>(OUTPUT_CAPACITY));
}

TEST_F(Ringpack, ResultBeyondCapacityIsRefused) {
    for (std::size_t size : {std::size_t{1'048'528}, static_cast<std::size_t>(MAX_INPUT_SIZE) + 1,
                             std::size_t{3'000'000}}) {
        ScratchDirectory here;
        write_file(here / "zero.bin", Bytes(size, 0));
        const RunResult result = testing::run_program(RINGPACK_PATH, {"zero.bin"}, here.path());
        EXPECT_EQ(result.output, "compressed data too large.") << size;
        EXPECT_EQ(result.status, 1) << size;
        EXPECT_EQ(here.names(), sorted({"zebcprd.bin", "zero.bin"})) << size;
        EXPECT_EQ(std::filesystem::file_size(here / "zebcprd.bin"), 0u) << size;
        EXPECT_EQ(std::filesystem::file_size(here / "zero.bin"), size) << size;
    }
}

#if defined(__SANITIZE_ADDRESS__)
#define RINGPACK_UNDER_ASAN 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define RINGPACK_UNDER_ASAN 1
#endif
#endif

// The address space the program needs to start and print its usage, found by
// bisection, plus a margin far below the 2 MiB a 1 MiB input needs.
TEST_F(Ringpack, InputThatDoesNotFitInMemoryIsRefused) {
#ifdef RINGPACK_UNDER_ASAN
    GTEST_SKIP() << "AddressSanitizer reserves more address space than any limit would leave";
#else
    constexpr std::uint64_t MIB = 1024 * 1024;
    std::uint64_t fails = 1 * MIB;
    std::uint64_t works = 256 * MIB;
    while (works - fails > 64 * 1024) {
        const std::uint64_t middle = (fails + works) / 2;
        const RunResult usage = testing::run_program(RINGPACK_PATH, {}, dir.path(), {.address_space_limit = middle});
        (usage.status == 0 && usage.output == "A filename is needed.\n" ? works : fails) = middle;
    }
    write_file(dir / "zero.bin", Bytes(1'048'527, 0));
    const RunResult result = testing::run_program(RINGPACK_PATH, {"zero.bin"}, dir.path(),
                                                  {.address_space_limit = works + MIB / 4});
    EXPECT_EQ(result.output, "not enough memory.");
    EXPECT_EQ(result.status, 1);
    EXPECT_EQ(dir.names(), sorted({"zebcprd.bin", "zero.bin"}));
#endif
}

class Ringunpack : public ::testing::Test {
protected:
    RunResult run(const std::string& name) { return testing::run_program(RINGUNPACK_PATH, {name}, dir.path()); }
    ScratchDirectory dir;
};

TEST_F(Ringunpack, PrintsSizeReportAndOneLinePerReference) {
    write_file(dir / "town_c.bin", SAMPLE);
    const RunResult result = run("town_c.bin");
    EXPECT_EQ(result.output, "The compressed data size is 8 bytes.\n\n7DE 22 4\n0 5 6\n");
    EXPECT_EQ(read_file(dir / "town_c_d.smc"), Bytes(40, 0x41));
}

TEST_F(Ringunpack, FilesOfTwoBytesOrFewerDecodeToNothing) {
    for (const Bytes& stream : {Bytes{}, Bytes{0x05}, Bytes{0x05, 0x00}}) {
        ScratchDirectory here;
        write_file(here / "tiny.bin", stream);
        const RunResult result = testing::run_program(RINGUNPACK_PATH, {"tiny.bin"}, here.path());
        EXPECT_EQ(result.output,
                  "The compressed data size is " + std::to_string(stream.size()) + " bytes.\n\n");
        EXPECT_EQ(result.status, 0);
        EXPECT_EQ(read_file(here / "tiny_d.smc"), Bytes{});
    }
}

TEST(BothBinaries, RoundTripRestoresTheFile) {
    std::mt19937 rng(31);
    for (const Bytes& data : {Bytes{}, testing::random_bytes(rng, 5000, 3, 'a'),
                              testing::repeat_at(rng, 2048, 100),
                              testing::periodic(testing::random_bytes(rng, 40), 200'000)}) {
        ScratchDirectory here;
        write_file(here / "town.bin", data);
        ASSERT_EQ(testing::run_program(RINGPACK_PATH, {"town.bin"}, here.path()).status, 0);
        ASSERT_EQ(testing::run_program(RINGUNPACK_PATH, {"town_c.bin"}, here.path()).status, 0);
        EXPECT_EQ(read_file(here / "town_c_d.smc"), data);
    }
}

}  // namespace
}  // namespace ring
