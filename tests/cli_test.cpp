// Both classic tools as a user runs them: the real binaries in a scratch directory.
#include <gtest/gtest.h>

#ifndef _WIN32
#include <sys/stat.h>
#endif

#include <algorithm>
#include <cinttypes>
#include <cstdio>
#include <functional>
#include <list>
#include <set>

#include "cli_harness.hpp"
#include "greedy_encoder.hpp"
#include "streaming_decoder.hpp"
#include "generated_inputs.hpp"

namespace ring {
namespace {

namespace fs = std::filesystem;
using testing::Bytes;
using testing::read_file;
using testing::RunResult;
using testing::ScratchDirectory;
using testing::files_below;
using testing::write_file;
using Names = std::vector<std::string>;

// The trace is computed in process from the same stream, so the program is held to the library's
// decoder. For the 8 bytes of SAMPLE the text is the size line, a blank line, then the trace. The
// whole text passes through native_lines, because the program's own line ends differ between
// systems.
std::string expected_unpack_output(const Bytes& stream) {
    return testing::native_lines("The compressed data size is " + std::to_string(stream.size()) + " bytes.\n\n" +
                                 testing::trace_text(stream));
}

// One row of the parameter table. The expected bytes and text are functions of the input, computed
// with the library, so one test body can serve both tools with whatever input it picks.
struct Tool {
    const char* name;
    std::string program;
    // Name in the current directory, not the input's, that receives the result when the final name
    // is already taken.
    std::string working_name;
    // Appended to the input name after up to four characters have been cut from it: "town.bin"
    // gives "town_c.bin" or "town_d.smc".
    std::string suffix;
    std::function<Bytes(const Bytes&)> result;       // what a successful run leaves
    std::function<std::string(const Bytes&)> output;  // what it prints
    // Must exceed the 4096-byte file limit of FailedWriteLeavesEveryOtherFileAsItWas once
    // processed, or that run would succeed.
    Bytes large_result_input;                         // an input whose result is tens of KB
    // Two inputs with results of hundreds of KB, as a parallel build might give.
    Bytes alpha;
    // Has to give a result different from alpha's, otherwise the tests of simultaneous runs could
    // not notice results that were swapped or mixed.
    Bytes beta;
};

// The fixed seed makes each call return the same inputs, which matters because both fixtures are
// instantiated from a separate call. The unpacker's inputs are the packed forms of the packer's,
// so its results are the original bytes. Dereferencing pack_greedy's result relies on the input
// fitting the format; a larger input here would leave no value to dereference.
std::vector<Tool> tools() {
    std::mt19937 rng(21);
    const Bytes noise = testing::random_bytes(rng, 30000);
    const Bytes alpha = testing::periodic(testing::random_bytes(rng, 40), 500'000);
    const Bytes beta = testing::periodic(testing::random_bytes(rng, 52), 500'000);
    return {
        Tool{"ringpack", RINGPACK_PATH, "zebcprd.bin", "_c.bin",
             [](const Bytes& input) { return *pack_greedy(input); },
             [](const Bytes&) { return std::string(); }, noise, alpha, beta},
        Tool{"ringunpack", RINGUNPACK_PATH, "zebexpanded.bin", "_d.smc",
             [](const Bytes& input) { return unpack_with_trace(input).bytes; }, expected_unpack_output,
             *pack_greedy(noise), *pack_greedy(alpha), *pack_greedy(beta)},
    };
}

// GoogleTest finds this by argument-dependent lookup, so it must stay in Tool's namespace. Without
// it a failure message would show the raw bytes of the struct.
void PrintTo(const Tool& tool, std::ostream* out) { *out << tool.name; }

// Expected names depend on the tool, so their order cannot be written down in advance; sorting
// puts them in the order used by the directory listing they are compared with.
Names sorted(Names names) {
    std::sort(names.begin(), names.end());
    return names;
}

// A valid stream, so that it is a meaningful input for both tools.
const Bytes SAMPLE = {0x28, 0x00, 0x01, 0x41, 0xDE, 0xFF, 0x00, 0x02};
// Differs from both tools' results for SAMPLE, so a file that was overwritten can be told from one
// that was kept.
const Bytes PRECIOUS = {'k', 'e', 'e', 'p'};

// GoogleTest builds a new fixture object for each test and parameter, so every test starts with
// its own empty scratch directory.
class EitherTool : public ::testing::TestWithParam<Tool> {
protected:
    // The scratch directory is the current directory of the run, so relative arguments and the
    // working name both resolve there.
    RunResult run(const std::vector<std::string>& arguments, testing::RunOptions options = {}) {
        return testing::run_program(GetParam().program, arguments, dir.path(), options);
    }
    // Takes a stem that is already cut: pass "town", not "town.bin".
    std::string final_name(const std::string& stem) const { return stem + GetParam().suffix; }
    ScratchDirectory dir;
};

TEST_P(EitherTool, WrongArgumentCountPrintsUsageAndTouchesNothing) {
    write_file(dir / "town.bin", SAMPLE);
    // No argument and one too many; both must be turned away before any file is opened or created.
    for (const std::vector<std::string>& arguments :
         {std::vector<std::string>{}, std::vector<std::string>{"town.bin", "town.bin"}}) {
        const RunResult result = run(arguments);
        EXPECT_EQ(result.output, testing::native_lines("A filename is needed.\n"));
        // A usage message ends with status 0, unlike the failures further down, which end with 1.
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
    // The full listing is compared, so a working or temporary file left behind fails the test as
    // well as a missing result.
    EXPECT_EQ(dir.names(), sorted({final_name("town"), "town.bin"}));
    EXPECT_EQ(read_file(dir / final_name("town")), tool.result(SAMPLE));
    EXPECT_EQ(read_file(dir / "town.bin"), SAMPLE);
}

// Up to four characters are cut from the file name, never from its directory.
TEST_P(EitherTool, FinalNameLiesInTheInputsDirectory) {
    const Tool& tool = GetParam();
    struct Case {
        std::string run_in;    // current directory, below the scratch directory
        std::string argument;  // the input name as given
        std::string input;     // where the input lies, below the scratch directory
        std::string stem;      // the final name less its suffix, below the scratch directory
    };
    // Traced for the packer: "abcde" loses four characters and gives "a_c.bin"; "abcd" loses all
    // of them and gives "_c.bin"; "ab" has only two to lose, and the cut stops at the slash. For
    // "../ab", run in "sub", the result must be "../_c.bin", with the dots of the directory part
    // untouched.
    for (const Case& c : {Case{"", "maps/area1.dat", "maps/area1.dat", "maps/area1"},
                          Case{"", "maps/abcde", "maps/abcde", "maps/a"},
                          Case{"", "maps/abcd", "maps/abcd", "maps/"},
                          Case{"", "maps/ab", "maps/ab", "maps/"},
                          Case{"", "data", "data", ""},
                          Case{"", "ab", "ab", ""},
                          Case{"sub", "../ab", "ab", ""},
                          Case{"sub", "../maps/x.bin", "maps/x.bin", "maps/x"}}) {
        // Each case needs a fresh directory: "data" and "ab" both end as the bare suffix, so a
        // result left from one would make the final name taken for the next.
        ScratchDirectory here;
        fs::create_directories(here / "sub");
        fs::create_directories((here / c.input).parent_path());
        write_file(here / c.input, SAMPLE);
        const RunResult result = testing::run_program(tool.program, {c.argument}, here / c.run_in);
        EXPECT_EQ(result.status, 0) << c.argument;
        // Only files are listed, so the empty "sub" directory does not appear in the expected set.
        EXPECT_EQ(files_below(here.path()), (std::set<std::string>{c.input, final_name(c.stem)})) << c.argument;
    }
}

TEST_P(EitherTool, LongNamesWork) {
    const Tool& tool = GetParam();
    // The argument is 200 + 1 + 244 = 445 characters long, while each component, the 246-character
    // final name included, stays under the usual limit of 255. What is tested is the length of the
    // whole path.
    const std::string folder(200, 'd');
    const std::string stem(240, 'n');
    fs::create_directories(dir / folder);
    write_file(dir / folder / (stem + ".bin"), SAMPLE);
    EXPECT_EQ(run({folder + "/" + stem + ".bin"}).status, 0);
    EXPECT_EQ(read_file(dir / folder / final_name(stem)), tool.result(SAMPLE));
}

TEST_P(EitherTool, TakenFinalNameSendsTheResultToTheWorkingName) {
    const Tool& tool = GetParam();
    write_file(dir / "town.bin", SAMPLE);
    // With both names occupied, the two are treated differently: the final name is kept and the
    // working name is replaced. The run still counts as a success.
    write_file(dir / final_name("town"), PRECIOUS);
    write_file(dir / tool.working_name, PRECIOUS);  // an earlier result, replaced as always
    const RunResult result = run({"town.bin"});
    EXPECT_EQ(result.status, 0);
    EXPECT_EQ(result.output, tool.output(SAMPLE));
    EXPECT_EQ(dir.names(), sorted({"town.bin", final_name("town"), tool.working_name}));
    EXPECT_EQ(read_file(dir / final_name("town")), PRECIOUS);
    EXPECT_EQ(read_file(dir / tool.working_name), tool.result(SAMPLE));
}

// The input is never destroyed, even when it is named like the working file
// and its final name is taken.
TEST_P(EitherTool, InputNamedLikeTheWorkingFileIsKept) {
    const Tool& tool = GetParam();
    // Drops ".bin", with which both working names end, so "zebcprd" is the packer's stem and
    // "zebcprd_c.bin" its final name.
    const std::string stem = tool.working_name.substr(0, tool.working_name.size() - 4);
    // A tool that opened its working name for writing straight away would empty its own input
    // here.
    write_file(dir / tool.working_name, SAMPLE);
    RunResult result = run({tool.working_name});
    EXPECT_EQ(result.status, 0);
    EXPECT_EQ(result.output, tool.output(SAMPLE));
    EXPECT_EQ(dir.names(), sorted({tool.working_name, final_name(stem)}));
    EXPECT_EQ(read_file(dir / final_name(stem)), tool.result(SAMPLE));
    EXPECT_EQ(read_file(dir / tool.working_name), SAMPLE);

    // Overwrites the first run's result, so that now both possible destinations are occupied, one
    // of them by the input itself. The working name cannot be replaced this time, and the run must
    // fail.
    write_file(dir / final_name(stem), PRECIOUS);
    result = run({tool.working_name});
    // Only the end is compared, which leaves room for output printed before the message.
    EXPECT_TRUE(result.output.ends_with("writing failed.")) << result.output;
    EXPECT_EQ(result.status, 1);
    EXPECT_EQ(dir.names(), sorted({tool.working_name, final_name(stem)}));
    EXPECT_EQ(read_file(dir / tool.working_name), SAMPLE);
    EXPECT_EQ(read_file(dir / final_name(stem)), PRECIOUS);
}

// A symbolic link under the working name is never followed: the file it
// points to stays as it was, whether the result goes to the final name or
// replaces the link itself.
TEST_P(EitherTool, WorkingNameThatIsASymbolicLinkIsNotFollowed) {
    const Tool& tool = GetParam();
    write_file(dir / "town.bin", SAMPLE);
    write_file(dir / "victim.txt", PRECIOUS);
    std::error_code cannot_link;
    // The error_code overload reports failure instead of throwing, so a system that denies the
    // right to make links skips the test. The relative target is resolved from the link's own
    // directory.
    fs::create_symlink("victim.txt", dir / tool.working_name, cannot_link);
    if (cannot_link) GTEST_SKIP() << "symbolic links cannot be made here: " << cannot_link.message();

    EXPECT_EQ(run({"town.bin"}).status, 0);
    EXPECT_EQ(read_file(dir / final_name("town")), tool.result(SAMPLE));
    // The final name was free, so the run had no reason to touch the working name and the link is
    // still there.
    EXPECT_TRUE(fs::is_symlink(dir / tool.working_name));

    fs::remove(dir / final_name("town"));
    write_file(dir / final_name("town"), PRECIOUS);
    EXPECT_EQ(run({"town.bin"}).status, 0);
    // With the final name taken, the link itself gives way to a regular file. The check of
    // "victim.txt" below shows that nothing was written through it.
    EXPECT_FALSE(fs::is_symlink(dir / tool.working_name));
    EXPECT_EQ(read_file(dir / tool.working_name), tool.result(SAMPLE));
    EXPECT_EQ(read_file(dir / "victim.txt"), PRECIOUS);
    EXPECT_EQ(dir.names(), sorted({"town.bin", "victim.txt", final_name("town"), tool.working_name}));
}

TEST_P(EitherTool, InputThatCannotBeOpenedFailsAndLeavesNothing) {
    // On POSIX systems a directory can often be opened for reading and fails only when read, so it
    // needs its own case beside the missing file.
    fs::create_directory(dir / "folder.bin");
    for (const char* name : {"missing.bin", "folder.bin"}) {
        const RunResult result = run({name});
        // The whole output is compared, so nothing may be printed before the message, not even the
        // unpacker's size line.
        EXPECT_EQ(result.output, "opening failed.") << name;
        EXPECT_EQ(result.status, 1) << name;
        EXPECT_EQ(dir.names(), Names{"folder.bin"}) << name;
    }
}

// A failed run removes its own file and leaves every other one as it was,
// an earlier result under the working name included.
TEST_P(EitherTool, FailedWriteLeavesEveryOtherFileAsItWas) {
    SKIP_WITHOUT_POSIX_RUNS("file-size limit");
    const Tool& tool = GetParam();
    // The two inputs take different routes. "town.bin" has a free final name and an occupied
    // working name; "old/town.bin" has a taken final name, so its result would have to replace the
    // working file.
    write_file(dir / "town.bin", tool.large_result_input);
    write_file(dir / tool.working_name, PRECIOUS);
    fs::create_directory(dir / "old");
    write_file(dir / "old/town.bin", tool.large_result_input);
    write_file(dir / ("old/" + final_name("town")), PRECIOUS);
    const std::set<std::string> before = files_below(dir.path());

    for (const char* name : {"town.bin", "old/town.bin"}) {
        const RunResult result = run({name}, {.file_size_limit = 4096});
        EXPECT_TRUE(result.output.ends_with("writing failed.")) << result.output.substr(0, 200);
        EXPECT_EQ(result.status, 1);
        // Compares names only; the contents are checked after the loop.
        EXPECT_EQ(files_below(dir.path()), before);
    }
    EXPECT_EQ(read_file(dir / tool.working_name), PRECIOUS);
    EXPECT_EQ(read_file(dir / ("old/" + final_name("town"))), PRECIOUS);
    EXPECT_EQ(read_file(dir / "town.bin"), tool.large_result_input);
}

// The final name taken and a directory where the working name would go:
// the result has nowhere to go, which is a failure.
TEST_P(EitherTool, ResultWithNowhereToGoIsAFailure) {
    const Tool& tool = GetParam();
    write_file(dir / "town.bin", SAMPLE);
    write_file(dir / final_name("town"), PRECIOUS);
    // A file cannot be renamed over a directory, so the fallback is blocked as well.
    fs::create_directory(dir / tool.working_name);
    const RunResult result = run({"town.bin"});
    EXPECT_TRUE(result.output.ends_with("writing failed.")) << result.output;
    EXPECT_EQ(result.status, 1);
    EXPECT_EQ(dir.names(), sorted({"town.bin", final_name("town"), tool.working_name}));
    // Guards against the result being placed inside the directory instead.
    EXPECT_TRUE(fs::is_empty(dir / tool.working_name));
    EXPECT_EQ(read_file(dir / final_name("town")), PRECIOUS);
}

// As in a parallel build: runs on different inputs started together in one
// directory each get their own result, complete.
TEST_P(EitherTool, RunsStartedTogetherInOneDirectoryKeepTheirResultsApart) {
    const Tool& tool = GetParam();
    const Bytes alpha_result = tool.result(tool.alpha);
    const Bytes beta_result = tool.result(tool.beta);
    // Whether the two runs collide depends on timing, so one round proves little; the repetition
    // gives a clash more chances to show.
    for (int round = 0; round < 20; ++round) {
        ScratchDirectory here;
        write_file(here / "alpha.bin", tool.alpha);
        write_file(here / "beta.bin", tool.beta);
        // Both programs are started before either is waited for; finishing the first before
        // starting the second would remove the overlap under test.
        testing::RunningProgram alpha(tool.program, {"alpha.bin"}, here.path());
        testing::RunningProgram beta(tool.program, {"beta.bin"}, here.path());
        ASSERT_EQ(alpha.finish().status, 0);
        ASSERT_EQ(beta.finish().status, 0);
        // The two final names differ and are free, so neither run may leave anything under the
        // shared working name.
        ASSERT_EQ(here.names(), sorted({"alpha.bin", "beta.bin", "alpha" + tool.suffix, "beta" + tool.suffix}));
        ASSERT_EQ(read_file(here / ("alpha" + tool.suffix)), alpha_result) << "round " << round;
        ASSERT_EQ(read_file(here / ("beta" + tool.suffix)), beta_result) << "round " << round;
    }
}

// Many runs on two inputs at once: the first of each takes the final name,
// the others end under the working name, which then holds one whole result.
TEST_P(EitherTool, ManyRunsAtOnceLeaveOnlyWholeResults) {
    const Tool& tool = GetParam();
    write_file(dir / "alpha.bin", tool.alpha);
    write_file(dir / "beta.bin", tool.beta);
    // A list builds each element in place and does not move it later, so RunningProgram need not
    // be movable, as growing a vector would require.
    std::list<testing::RunningProgram> runs;
    for (int i = 0; i < 8; ++i) {
        // Even turns take alpha and odd ones beta, four runs each. One of each four gets the final
        // name, which leaves six to replace the working file in turn.
        runs.emplace_back(tool.program, std::vector<std::string>{i % 2 ? "beta.bin" : "alpha.bin"}, dir.path());
    }
    // Every run must have ended before the directory is examined, since the working name can
    // change until the last one is done.
    for (testing::RunningProgram& run : runs) {
        const RunResult result = run.finish();
        EXPECT_EQ(result.status, 0) << result.output;
    }
    const Bytes alpha_result = tool.result(tool.alpha);
    const Bytes beta_result = tool.result(tool.beta);
    EXPECT_EQ(dir.names(), sorted({"alpha.bin", "beta.bin", "alpha" + tool.suffix, "beta" + tool.suffix,
                                   tool.working_name}));
    EXPECT_EQ(read_file(dir / ("alpha" + tool.suffix)), alpha_result);
    EXPECT_EQ(read_file(dir / ("beta" + tool.suffix)), beta_result);
    const Bytes last = read_file(dir / tool.working_name);
    // Which run comes last is not determined, so either result is right; a mixture or a partial
    // file is not.
    EXPECT_TRUE(last == alpha_result || last == beta_result);
}

// Gives a directory on a different device from the given one, or nothing, in which case the caller
// skips its test. Such a pair is needed because a rename cannot cross file systems.
std::optional<fs::path> directory_on_another_file_system(const fs::path& here) {
#ifdef _WIN32
    static_cast<void>(here);
    return std::nullopt;
#else
    struct stat ours {}, theirs {};
    const fs::path candidate = "/dev/shm";
    if (::stat(here.c_str(), &ours) != 0 || ::stat(candidate.c_str(), &theirs) != 0) return std::nullopt;
    // The path may exist and still belong to the same file system, where a plain rename would work
    // and the copying would go untested.
    if (ours.st_dev == theirs.st_dev) return std::nullopt;
    return candidate;
#endif
}

// The result is written in the current directory and copied where no rename
// can reach the input's directory, still never over an existing file.
TEST_P(EitherTool, InputOnAnotherFileSystemGetsItsFinalName) {
    const Tool& tool = GetParam();
    const auto elsewhere = directory_on_another_file_system(dir.path());
    if (!elsewhere) GTEST_SKIP() << "no /dev/shm on a file system other than " << dir.path();
    ScratchDirectory there(*elsewhere);
    write_file(there / "town.bin", SAMPLE);
    // Has to be a full path, since the run's current directory is on the other file system.
    const std::string input = (there / "town.bin").string();

    EXPECT_EQ(run({input}).status, 0);
    // After the copy, the file written in the current directory must be gone.
    EXPECT_EQ(dir.names(), Names{});
    EXPECT_EQ(there.names(), sorted({"town.bin", final_name("town")}));
    EXPECT_EQ(read_file(there / final_name("town")), tool.result(SAMPLE));

    // Replaces the first result, so the second run finds its final name taken and must leave its
    // own result in the current directory, with status 0.
    write_file(there / final_name("town"), PRECIOUS);
    EXPECT_EQ(run({input}).status, 0);
    EXPECT_EQ(read_file(there / final_name("town")), PRECIOUS);
    EXPECT_EQ(dir.names(), Names{tool.working_name});
    EXPECT_EQ(read_file(dir / tool.working_name), tool.result(SAMPLE));
}

// Permission bits do not hold back a privileged user, so these tests start the tools as an
// ordinary one; otherwise the read-only directories would have no effect when the suite runs as
// root.
class EitherToolUnprivileged : public EitherTool {
protected:
    void SetUp() override {
        // A skip in SetUp also keeps the test body from running.
        if (const auto why = testing::why_unprivileged_runs_are_impossible()) GTEST_SKIP() << *why;
        dir.open_to_everyone(false);
        fs::create_directories(dir / "work");
        fs::create_directories(dir / "maps");
        write_file(dir / "maps/town.bin", SAMPLE);
        testing::set_mode(dir / "maps/town.bin", 0644);
        // Comes last: once the directory is read-only, an unprivileged test process could no
        // longer create the input in it.
        testing::set_mode(dir / "maps", 0555);
    }
    // The given directory must be a sibling of "maps", because the input is named relative to it.
    RunResult run_in(const std::string& directory) {
        return testing::run_program(GetParam().program, {"../maps/town.bin"}, dir / directory, {.unprivileged = true});
    }
};

// The result cannot go beside the input: a failure, with the result kept
// under the working name.
TEST_P(EitherToolUnprivileged, UnwritableInputDirectoryIsAFailureThatKeepsTheResult) {
    testing::set_mode(dir / "work", 0777);
    const RunResult result = run_in("work");
    EXPECT_TRUE(result.output.ends_with("writing failed.")) << result.output;
    // A taken final name gives status 0, but one that cannot be created gives 1, even though in
    // both cases the complete result waits under the working name.
    EXPECT_EQ(result.status, 1);
    EXPECT_EQ(files_below(dir.path()), (std::set<std::string>{"maps/town.bin", "work/" + GetParam().working_name}));
    EXPECT_EQ(read_file(dir / "work" / GetParam().working_name), GetParam().result(SAMPLE));
}

TEST_P(EitherToolUnprivileged, UnwritableCurrentDirectoryFailsAtOpening) {
    // The input is readable, but no output file can be created in the current directory. The tool
    // reports this as an opening failure, before it prints anything else.
    testing::set_mode(dir / "work", 0555);
    const RunResult result = run_in("work");
    EXPECT_EQ(result.output, "opening failed.");
    EXPECT_EQ(result.status, 1);
    EXPECT_EQ(files_below(dir.path()), (std::set<std::string>{"maps/town.bin"}));
}

// Puts the tool's name in the test names in place of an index. GoogleTest accepts only letters,
// digits and underscores there, which limits what Tool::name may hold.
const auto TOOL_NAME = [](const auto& info) { return std::string(info.param.name); };
INSTANTIATE_TEST_SUITE_P(Tools, EitherTool, ::testing::ValuesIn(tools()), TOOL_NAME);
INSTANTIATE_TEST_SUITE_P(Tools, EitherToolUnprivileged, ::testing::ValuesIn(tools()), TOOL_NAME);

class Ringpack : public ::testing::Test {
protected:
    RunResult run(const std::string& name) { return testing::run_program(RINGPACK_PATH, {name}, dir.path()); }
    ScratchDirectory dir;
};

TEST_F(Ringpack, LargestInputThatFitsGivesAFullBuffer) {
    // With references of 34 bytes, 30,839 of them cover 1,048,526 zeros and one literal covers the
    // last. That makes 30,840 items with 3,855 flag bytes, so the stream takes 2 + 3,855 + 61,678
    // + 1 = 65,536 bytes.
    write_file(dir / "zero.bin", Bytes(1'048'527, 0));
    const RunResult result = run("zero.bin");
    EXPECT_EQ(result.status, 0);
    EXPECT_EQ(result.output, "");
    EXPECT_EQ(fs::file_size(dir / "zero_c.bin"), std::uintmax_t{RP_CLASSIC_CAPACITY});
}

TEST_F(Ringpack, ResultBeyondCapacityIsRefused) {
    // The first size is one byte more than the test above allows; the others lie past the
    // library's own bound on source size and far beyond it.
    for (std::size_t size : {std::size_t{1'048'528}, rp_max_src_size(RP_CLASSIC_CAPACITY) + 1,
                             std::size_t{3'000'000}}) {
        ScratchDirectory here;
        write_file(here / "zero.bin", Bytes(size, 0));
        const RunResult result = testing::run_program(RINGPACK_PATH, {"zero.bin"}, here.path());
        EXPECT_EQ(result.output, "compressed data too large.") << size;
        EXPECT_EQ(result.status, 1) << size;
        // The refusal must come without leaving an output file, under the working name or the
        // final one.
        EXPECT_EQ(here.names(), Names{"zero.bin"}) << size;
        EXPECT_EQ(fs::file_size(here / "zero.bin"), size) << size;
    }
}

#if defined(__SANITIZE_ADDRESS__)
// Some compilers announce AddressSanitizer with a macro, others through __has_feature. The second
// check is nested because a compiler without __has_feature could not parse its use in the same
// condition.
#define RINGPACK_UNDER_ASAN 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define RINGPACK_UNDER_ASAN 1
#endif
#endif

// The address space the program needs to start and print its usage, found by
// bisection, plus a margin far below the 2 MiB a 1 MiB input needs.
TEST_F(Ringpack, InputThatDoesNotFitInMemoryIsRefused) {
    SKIP_WITHOUT_POSIX_RUNS("address-space limit");
#ifdef RINGPACK_UNDER_ASAN
    GTEST_SKIP() << "AddressSanitizer reserves more address space than any limit would leave";
#else
    constexpr std::uint64_t MIB = 1024 * 1024;
    // The loop keeps the starting limit between these two: too little at `fails`, enough at
    // `works`. The end points are taken as given, not tried. Halving the 255 MiB between them down
    // to 64 KiB takes 12 runs.
    std::uint64_t fails = 1 * MIB;
    std::uint64_t works = 256 * MIB;
    while (works - fails > 64 * 1024) {
        const std::uint64_t middle = (fails + works) / 2;
        // Run without arguments, the program prints its usage and ends, so this measures the cost
        // of starting alone. Both status and text are checked, since a program short of memory may
        // fail in other ways.
        const RunResult usage = testing::run_program(RINGPACK_PATH, {}, dir.path(), {.address_space_limit = middle});
        (usage.status == 0 && usage.output == "A filename is needed.\n" ? works : fails) = middle;
    }
    write_file(dir / "zero.bin", Bytes(1'048'527, 0));
    // `works` is at most 64 KiB above the true threshold, and the margin adds 256 KiB. The program
    // can therefore start and report the problem, but cannot hold the input.
    const RunResult result = testing::run_program(RINGPACK_PATH, {"zero.bin"}, dir.path(),
                                                  {.address_space_limit = works + MIB / 4});
    EXPECT_EQ(result.output, "not enough memory.");
    EXPECT_EQ(result.status, 1);
    EXPECT_EQ(dir.names(), Names{"zero.bin"});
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
    // Worked by hand, independently of the library's trace. Bytes DE FF give position 7DE and
    // length 31 + 3 = 34, hex 22, after 4 payload bytes; 00 02 give position 0 and length 5 after
    // 6. One literal plus 34 plus 5 makes the 40 bytes checked below.
    EXPECT_EQ(result.output, testing::native_lines("The compressed data size is 8 bytes.\n\n7DE 22 4\n0 5 6\n"));
    EXPECT_EQ(read_file(dir / "town_c_d.smc"), Bytes(40, 0x41));
}

TEST_F(Ringunpack, FilesOfTwoBytesOrFewerDecodeToNothing) {
    // Two bytes are the header alone. The 5 it holds promises output that never comes, yet the run
    // succeeds and leaves an empty file.
    for (const Bytes& stream : {Bytes{}, Bytes{0x05}, Bytes{0x05, 0x00}}) {
        ScratchDirectory here;
        write_file(here / "tiny.bin", stream);
        const RunResult result = testing::run_program(RINGUNPACK_PATH, {"tiny.bin"}, here.path());
        EXPECT_EQ(result.output,
                  testing::native_lines("The compressed data size is " + std::to_string(stream.size()) + " bytes.\n\n"));
        EXPECT_EQ(result.status, 0);
        EXPECT_EQ(read_file(here / "tiny_d.smc"), Bytes{});
    }
}

// A UTF-8 name as a path, whatever the system's own encoding of names.
fs::path utf8_path(const fs::path& directory, const std::string& name) {
    // A path built from char8_t is read as UTF-8 on every platform, whereas plain char would be
    // read in the system's code page on Windows.
    return directory / fs::path(std::u8string(reinterpret_cast<const char8_t*>(name.data()), name.size()));
}

// Names in any language go through every program and come out whole.
TEST(AllPrograms, NamesInAnyLanguage) {
    ScratchDirectory dir;
    const std::string stem = "données-карта";
    const Bytes data = testing::periodic({'t', 'o', 'w', 'n', ' '}, 4000);
    write_file(utf8_path(dir.path(), stem + ".bin"), data);

    // Each step reads the file the step before it made, so a failed run stops the test with
    // ASSERT.
    ASSERT_EQ(testing::run_program(RINGPACK_PATH, {stem + ".bin"}, dir.path()).status, 0);
    EXPECT_EQ(read_file(utf8_path(dir.path(), stem + "_c.bin")), *pack_greedy(data));
    ASSERT_EQ(testing::run_program(RINGUNPACK_PATH, {stem + "_c.bin"}, dir.path()).status, 0);
    EXPECT_EQ(read_file(utf8_path(dir.path(), stem + "_c_d.smc")), data);

    ASSERT_EQ(testing::run_program(RINGTOOL_PATH, {"pack", stem + ".bin"}, dir.path()).status, 0);
    // This program adds its suffix to the whole name instead of cutting the extension, but the
    // packed bytes equal those of the classic tool.
    EXPECT_EQ(read_file(utf8_path(dir.path(), stem + ".bin.rpk")), *pack_greedy(data));
    ASSERT_EQ(testing::run_program(RINGTOOL_PATH, {"unpack", "-o", stem + ".copie", stem + ".bin.rpk"}, dir.path()).status, 0);
    EXPECT_EQ(read_file(utf8_path(dir.path(), stem + ".copie")), data);

    // The classic final name cuts four bytes of the name on POSIX systems,
    // and four characters on Windows, whose names are Unicode.
    write_file(utf8_path(dir.path(), "карта"), data);
    // The name has five letters, each two bytes in UTF-8. Cutting four bytes removes two letters
    // and leaves three; cutting four characters leaves one.
    ASSERT_EQ(testing::run_program(RINGPACK_PATH, {"карта"}, dir.path()).status, 0);
#ifdef _WIN32
    EXPECT_TRUE(fs::exists(utf8_path(dir.path(), "к_c.bin")));
#else
    EXPECT_TRUE(fs::exists(utf8_path(dir.path(), "кар_c.bin")));
#endif
}

TEST(BothBinaries, RoundTripRestoresTheFile) {
    std::mt19937 rng(31);
    // The elements of a braced list are evaluated from left to right, so the draws from rng, and
    // with them the inputs, are the same in each run. The empty input checks that packing nothing
    // still gives a file the unpacker accepts.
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
