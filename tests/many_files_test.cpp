// ringtool over many files at a time: every output, message, status,
// refusal and cleanup exactly as one file at a time; and the progress line,
// on a terminal only.
#include <gtest/gtest.h>

#ifndef _WIN32
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

#include <chrono>
#include <map>
#include <thread>

#include "cli_harness.hpp"
#include "generated_inputs.hpp"
#include "greedy_encoder.hpp"

namespace ring {
namespace {

namespace fs = std::filesystem;
using testing::Bytes;
using testing::RunResult;
using testing::ScratchDirectory;
using Arguments = std::vector<std::string>;
using Tree = std::map<std::string, Bytes>;

using testing::text;

Tree contents(const fs::path& root) {
    Tree tree;
    for (const std::string& name : testing::files_below(root)) tree[name] = testing::read_file(root / name);
    return tree;
}

// Files that meet every rule: ordinary inputs, one named twice, one whose
// output exists, one that is another's output, one that another job
// creates, a missing one, a folder, and a damaged stream.
Tree mixed_files() {
    std::mt19937 rng(49);
    Tree files;
    for (int i = 0; i < 24; ++i) {
        files["in" + std::to_string(i)] = testing::periodic(testing::random_bytes(rng, 20 + i), 3000 + 500 * i);
    }
    files["taken"] = text("an input whose output exists");
    files["taken.rpk"] = text("an output that exists");
    files["e"] = text("an input");
    files["e.rpk"] = *pack_greedy(text("an input that is another's output"));
    files["cut.rpk"] = Bytes(files["e.rpk"].begin(), files["e.rpk"].end() - 3);
    for (int i = 0; i < 6; ++i) files["s" + std::to_string(i) + ".rpk"] = *pack_greedy(files["in" + std::to_string(i)]);
    return files;
}

Arguments names_for(const std::string& command) {
    if (command == "pack") {
        Arguments names{"in3", "taken", "x", "x.rpk", "missing", "folder", "e", "e.rpk", "in3"};
        for (int i = 0; i < 24; ++i) names.push_back("in" + std::to_string(i));
        return names;
    }
    Arguments names{"s0.rpk", "cut.rpk", "missing.rpk", "folder", "e.rpk", "s0.rpk"};
    for (int i = 1; i < 6; ++i) names.push_back("s" + std::to_string(i) + ".rpk");
    return names;
}

struct Outcome {
    int status;
    std::string errors;
    Tree files;
};

Outcome run_in_a_copy(const Arguments& arguments) {
    ScratchDirectory dir;
    for (const auto& [name, bytes] : mixed_files()) testing::write_file(dir / name, bytes);
    testing::write_file(dir / "x", text("x is packed, then its result is"));
    fs::create_directory(dir / "folder");
    const RunResult result = testing::run_program(RINGTOOL_PATH, arguments, dir.path());
    return {result.status, result.errors, contents(dir.path())};
}

class ManyAtOnce : public ::testing::TestWithParam<std::string> {};

TEST_P(ManyAtOnce, IsOneAtATime) {
    const std::string command = GetParam();
    for (const Arguments& options : {Arguments{"-v"}, Arguments{"-v", "-f"}}) {
        Arguments one_at_a_time{command, "-T", "1"}, four_at_a_time{command, "-T", "4"};
        for (Arguments* arguments : {&one_at_a_time, &four_at_a_time}) {
            arguments->insert(arguments->end(), options.begin(), options.end());
            const Arguments names = names_for(command);
            arguments->insert(arguments->end(), names.begin(), names.end());
        }
        const Outcome expected = run_in_a_copy(one_at_a_time);
        EXPECT_EQ(expected.status, 1);
        for (int round = 0; round < 3; ++round) {
            const Outcome parallel = run_in_a_copy(four_at_a_time);
            EXPECT_EQ(parallel.status, expected.status);
            EXPECT_EQ(parallel.errors, expected.errors);
            EXPECT_TRUE(parallel.files == expected.files) << options.back() << ", round " << round;
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Commands, ManyAtOnce, ::testing::Values("pack", "unpack"));

// -T 0 is one per core; a count that is not a number is a usage error.
TEST(ManyAtOnceOptions, ThreadCounts) {
    ScratchDirectory dir;
    testing::write_file(dir / "a", text("aaaaaaaaaa"));
    testing::write_file(dir / "b", text("bbbbbbbbbb"));
    EXPECT_EQ(testing::run_program(RINGTOOL_PATH, {"pack", "-T0", "a", "b"}, dir.path()).status, 0);
    EXPECT_EQ(testing::files_below(dir.path()), (std::set<std::string>{"a", "a.rpk", "b", "b.rpk"}));
    const RunResult result = testing::run_program(RINGTOOL_PATH, {"pack", "-T", "two", "a"}, dir.path());
    EXPECT_EQ(result.status, 2);
    EXPECT_EQ(result.errors.substr(0, result.errors.find('\n')),
              "ringtool: --threads: 'two' is not a number (decimal, or hexadecimal after 0x)");
}

// Outputs that meet through a symbolic link to their folder are one output,
// however spelt: such files are worked on one at a time, so the run ends as
// one file at a time ends it (the later file's result, or its refusal).
TEST(ManyAtOnceOptions, OutputsMeetingThroughALinkedFolderAreOne) {
    constexpr int PAIRS = 8;
    // Large enough that both files of a pair are at work at once.
    static const std::vector<std::pair<Bytes, Bytes>> streams = [] {
        std::vector<std::pair<Bytes, Bytes>> pairs;
        for (int i = 0; i < PAIRS; ++i) {
            const auto stream = [&](const std::string& which) {
                return *pack_greedy(testing::periodic(text(which + std::to_string(i)), 1 << 20), 0, 1 << 20);
            };
            pairs.emplace_back(stream("first "), stream("second "));
        }
        return pairs;
    }();
    const auto run_in_a_copy = [](const Arguments& arguments) {
        ScratchDirectory dir;
        fs::create_directory(dir / "real");
        std::error_code cannot_link;
        fs::create_directory_symlink("real", dir / "link", cannot_link);
        if (cannot_link) return std::optional<Outcome>();
        for (int i = 0; i < PAIRS; ++i) {
            const std::string name = "x" + std::to_string(i);
            testing::write_file(dir / "real" / (name + ".out.rpk"), streams[i].first);
            testing::write_file(dir / "real" / name, streams[i].second);
        }
        const RunResult result = testing::run_program(RINGTOOL_PATH, arguments, dir.path());
        return std::optional(Outcome{result.status, result.errors, contents(dir.path())});
    };
    for (const char* force : {"-v", "-f"}) {
        Arguments one_at_a_time{"unpack", "-T", "1", force}, four_at_a_time{"unpack", "-T", "4", force};
        for (int i = 0; i < PAIRS; ++i) {
            for (Arguments* arguments : {&one_at_a_time, &four_at_a_time}) {
                arguments->push_back("real/x" + std::to_string(i) + ".out.rpk");  // real/xI.out
                arguments->push_back("link/x" + std::to_string(i));               // link/xI.out
            }
        }
        const auto expected = run_in_a_copy(one_at_a_time);
        if (!expected) GTEST_SKIP() << "symbolic links cannot be made here";
        for (int round = 0; round < 3; ++round) {
            const auto parallel = run_in_a_copy(four_at_a_time);
            EXPECT_EQ(parallel->status, expected->status);
            EXPECT_EQ(parallel->errors, expected->errors);
            EXPECT_TRUE(parallel->files == expected->files) << force << ", round " << round;
        }
    }
}

// The tests set the delay before the line shows to nothing, so as not to
// wait out a second.
const std::vector<std::string> NO_DELAY{"RINGTOOL_PROGRESS_AFTER_MS=0"};

// Work that runs long enough shows its progress on a terminal, redrawn in
// place and erased at the end; never with -q, never elsewhere.
TEST(ProgressLine, OnATerminalOnly) {
    SKIP_WITHOUT_POSIX_RUNS("pseudo-terminal");
    ScratchDirectory dir;
    std::mt19937 rng(491);
    testing::write_file(dir / "large", testing::random_bytes(rng, 1 << 20, 4));
    RunResult result = testing::run_program(RINGTOOL_PATH, {"pack", "--smallest", "--max-size", "0x40000000", "large"},
                                            dir.path(), {.terminal_errors = true, .environment = NO_DELAY});
    EXPECT_EQ(result.status, 0);
    ASSERT_NE(result.errors.find("\rringtool: "), std::string::npos) << result.errors;
    EXPECT_NE(result.errors.find(" of 1.0 MiB, "), std::string::npos) << result.errors;
    EXPECT_EQ(result.errors.back(), '\r');  // erased: blanks over the line, the cursor back at its start
    EXPECT_EQ(result.errors.find_first_not_of(" \r", result.errors.rfind("MiB/s") + 5), std::string::npos);
    fs::remove(dir / "large.rpk");
    result = testing::run_program(RINGTOOL_PATH, {"pack", "-q", "--smallest", "--max-size", "0x40000000", "large"},
                                  dir.path(), {.terminal_errors = true, .environment = NO_DELAY});
    EXPECT_EQ(result.status, 0);
    EXPECT_EQ(result.errors, "");
    // Work that ends before the usual delay shows nothing.
    fs::remove(dir / "large.rpk");
    result = testing::run_program(RINGTOOL_PATH, {"pack", "--max-size", "0x40000000", "large"}, dir.path(),
                                  {.terminal_errors = true});
    EXPECT_EQ(result.status, 0);
    EXPECT_EQ(result.errors, "");
}

#ifndef _WIN32
// Standard output and error on one terminal, an image that comes slowly:
// its reading shows progress, and the line is erased before the table.
TEST(ProgressLine, ShowsReadingAndMakesWayForTheTable) {
    ScratchDirectory dir;
    ASSERT_EQ(::mkfifo((dir / "slow.bin").c_str(), 0600), 0);
    testing::RunningProgram run(RINGTOOL_PATH, {"scan", "slow.bin"}, dir.path(),
                                {.terminal_output = true, .errors_to_output = true, .environment = NO_DELAY});
    const int writer = ::open((dir / "slow.bin").c_str(), O_WRONLY);
    ASSERT_GE(writer, 0);
    std::mt19937 rng(492);
    const Bytes piece = testing::random_bytes(rng, 256 << 10);
    // Shown at once, redrawn after a quarter of a second: a line for each piece.
    for (const auto pause : {std::chrono::milliseconds(500), std::chrono::milliseconds(0)}) {
        for (std::size_t done = 0; done < piece.size();) {
            const ssize_t written = ::write(writer, piece.data() + done, piece.size() - done);
            ASSERT_GT(written, 0);
            done += static_cast<std::size_t>(written);
        }
        std::this_thread::sleep_for(pause);
    }
    ::close(writer);
    const RunResult result = run.finish();
    EXPECT_EQ(result.status, 0);
    const std::size_t table = result.output.find("slow.bin: 0 streams");
    ASSERT_NE(table, std::string::npos) << result.output;
    const std::string before = result.output.substr(0, table);
    std::size_t drawn = 0;
    for (std::size_t at = 0; (at = before.find("\rringtool: ", at)) != std::string::npos; ++at) ++drawn;
    EXPECT_GE(drawn, 2u) << before;
    EXPECT_TRUE(before.ends_with("\r")) << before;  // erased: the table starts its line
}
#endif

}  // namespace
}  // namespace ring
