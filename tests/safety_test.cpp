// Nothing lost, nothing left behind: the real programs against the ways a
// user's files have been put at risk: an output that is also an input, an
// interruption mid-run, a damaged stream, a link swapped while a run writes,
// a full standard output, results that must keep their input's owner and
// permissions and never hand a privilege to another, and an image edited in
// place that is not a plain file of its own.
#include <gtest/gtest.h>

#ifndef _WIN32
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <csignal>
#endif

#include <atomic>
#include <chrono>
#include <thread>

#include "cli_harness.hpp"
#include "greedy_encoder.hpp"
#include "patch_builders.hpp"
#include "sha256.hpp"
#include "streaming_decoder.hpp"
#include "generated_inputs.hpp"

namespace ring {
namespace {

namespace fs = std::filesystem;
using testing::Bytes;
using testing::read_file;
using testing::RunOptions;
using testing::RunResult;
using testing::ScratchDirectory;
using testing::write_file;
using Arguments = std::vector<std::string>;
using Names = std::vector<std::string>;

using testing::text;

const Bytes TOWN = testing::town_text();
const Bytes TOWN_STREAM = *pack_greedy(TOWN);
const Bytes PRECIOUS = text("keep");
// A patch that fits any file: IPS has no checksum.
const Bytes ANY_FILE_PATCH = testing::IpsBuilder().record(10, text("patched")).finish();

class Safety : public ::testing::Test {
protected:
    RunResult ringtool(const Arguments& arguments, const RunOptions& options = {}) {
        return testing::run_program(RINGTOOL_PATH, arguments, dir.path(), options);
    }
    ScratchDirectory dir;
};

// --- an output is never an input of the same run -------------------------------

struct InputAsOutput {
    const char* name;
    Arguments arguments;
    std::vector<std::pair<std::string, Bytes>> files;  // before the run; each must stay as it is
    std::string refused;                               // the output refused
    std::pair<std::string, Bytes> made;                // the other file's result
};

void PrintTo(const InputAsOutput& c, std::ostream* out) { *out << c.name; }

class InputsOfTheRun : public Safety, public ::testing::WithParamInterface<InputAsOutput> {};

// Decided by identity, not by name: the other files go on, the status is 1.
TEST_P(InputsOfTheRun, AreNeverReplacedEvenWithForce) {
    const InputAsOutput& c = GetParam();
    for (const auto& [name, content] : c.files) write_file(dir / name, content);
    if (std::string(c.name) == "hard_link") {
        std::error_code cannot_link;
        fs::create_hard_link(dir / "y", dir / "x.rpk", cannot_link);
        if (cannot_link) GTEST_SKIP() << "hard links cannot be made here: " << cannot_link.message();
    }
    const RunResult result = ringtool(c.arguments);
    EXPECT_EQ(result.status, 1);
    EXPECT_EQ(result.errors, "ringtool: " + c.refused + ": is an input of this run, which is never replaced\n");
    for (const auto& [name, content] : c.files) EXPECT_EQ(read_file(dir / name), content) << name;
    EXPECT_EQ(read_file(dir / c.made.first), c.made.second);
}

const Bytes OTHER = testing::periodic(text("another stream "), 500);

INSTANTIATE_TEST_SUITE_P(
    Cases, InputsOfTheRun,
    ::testing::Values(
        InputAsOutput{"pack_onto_a_later_input", {"pack", "-f", "x", "x.rpk"}, {{"x", TOWN}, {"x.rpk", TOWN_STREAM}},
                      "x.rpk", {"x.rpk.rpk", *pack_greedy(TOWN_STREAM)}},
        InputAsOutput{"unpack_onto_a_later_input", {"unpack", "-f", "a.rpk", "a"},
                      {{"a.rpk", TOWN_STREAM}, {"a", *pack_greedy(OTHER)}}, "a", {"a.out", OTHER}},
        InputAsOutput{"unpack_onto_an_earlier_input", {"unpack", "-f", "a", "a.rpk"},
                      {{"a.rpk", TOWN_STREAM}, {"a", *pack_greedy(OTHER)}}, "a", {"a.out", OTHER}},
        InputAsOutput{"hard_link", {"pack", "-f", "x", "y"}, {{"x", TOWN}, {"y", OTHER}}, "x.rpk",
                      {"y.rpk", *pack_greedy(OTHER)}}),
    [](const auto& info) { return std::string(info.param.name); });

// --- interruptions -------------------------------------------------------------

#ifndef _WIN32

// A stream whose trace outgrows any pipe's buffer: 1 MiB of references.
const Bytes& long_stream() {
    static const Bytes stream = [] {
        std::mt19937 rng(470);
        return *pack_greedy(testing::periodic(testing::random_bytes(rng, 40), 1 << 20), 0, 1 << 20);
    }();
    return stream;
}

// Waits (20 s at the most) until a file whose name starts with `prefix`
// appears in `directory`: the run's own temporary file, mid-run.
bool appears(const ScratchDirectory& directory, const std::string& prefix) {
    for (int i = 0; i < 2000; ++i) {
        for (const std::string& name : directory.names()) {
            if (name.starts_with(prefix)) return true;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return false;
}

class Interrupted : public Safety, public ::testing::WithParamInterface<int> {};

// ringunpack blocked writing its trace to a pipe nobody reads, its result
// half written: the signal removes it and ends the run as the signal does.
TEST_P(Interrupted, RingunpackRemovesItsFile) {
    write_file(dir / "long_c.bin", long_stream());
    testing::RunningProgram run(RINGUNPACK_PATH, {"long_c.bin"}, dir.path(), {.output_pipe = RunOptions::Pipe::unread});
    ASSERT_TRUE(appears(dir, "zebexpanded.bin."));
    run.send_signal(GetParam());
    const RunResult result = run.finish();
    EXPECT_EQ(result.signal, GetParam());
    EXPECT_EQ(dir.names(), Names{"long_c.bin"});
}

// ringtool unpack reading a pipe that has given part of a stream: the same.
TEST_P(Interrupted, RingtoolRemovesItsFile) {
    ASSERT_EQ(::mkfifo((dir / "fifo").c_str(), 0600), 0);
    testing::RunningProgram run(RINGTOOL_PATH, {"unpack", "-o", "out.bin", "fifo"}, dir.path());
    const int writer = ::open((dir / "fifo").c_str(), O_WRONLY);
    ASSERT_GE(writer, 0);
    std::mt19937 rng(472);
    const Bytes part = testing::random_bytes(rng, 200'000);  // some pieces of a stream of literals
    ASSERT_EQ(::write(writer, part.data(), part.size()), static_cast<ssize_t>(part.size()));
    ASSERT_TRUE(appears(dir, "out.bin."));
    run.send_signal(GetParam());
    const RunResult result = run.finish();
    ::close(writer);
    EXPECT_EQ(result.signal, GetParam());
    EXPECT_EQ(dir.names(), Names{"fifo"});
}

// apply held with the whole patched image in its temporary, in place: the
// signal removes it, and the image is as it was.
TEST_P(Interrupted, RingtoolApplyLeavesTheImageAsItWas) {
    write_file(dir / "image.bin", TOWN);
    write_file(dir / "edit.ips", ANY_FILE_PATCH);
    testing::PausePoint pause(dir / "pause", "written");
    const Names names = dir.names();
    testing::RunningProgram run(RINGTOOL_PATH, {"apply", "edit.ips", "image.bin"}, dir.path(),
                                {.environment = {pause.setting()}});
    ASSERT_TRUE(pause.reached());
    EXPECT_TRUE(appears(dir, "image.bin."));
    run.send_signal(GetParam());
    pause.release();
    const RunResult result = run.finish();
    EXPECT_EQ(result.signal, GetParam());
    EXPECT_EQ(dir.names(), names);
    EXPECT_EQ(read_file(dir / "image.bin"), TOWN);
}

INSTANTIATE_TEST_SUITE_P(Signals, Interrupted, ::testing::Values(SIGINT, SIGTERM, SIGHUP),
                         [](const auto& info) { return std::string(strsignal(info.param)).substr(0, 4) + std::to_string(info.param); });

// A reader that went away: as `ringunpack big | head -1` and `ringtool
// unpack --trace -o out big 2>&1 | head -1` end.
TEST_F(Safety, ABrokenPipeRemovesTheRunsFile) {
    write_file(dir / "long_c.bin", long_stream());
    RunResult result = testing::run_program(RINGUNPACK_PATH, {"long_c.bin"}, dir.path(),
                                            {.output_pipe = RunOptions::Pipe::closed});
    EXPECT_EQ(result.signal, SIGPIPE);
    EXPECT_EQ(dir.names(), Names{"long_c.bin"});
    result = ringtool({"unpack", "--trace", "-o", "out", "long_c.bin"}, {.errors_pipe = RunOptions::Pipe::closed});
    EXPECT_EQ(result.signal, SIGPIPE);
    EXPECT_EQ(dir.names(), Names{"long_c.bin"});
}

// A link at the output's name swapped between /dev/null and a file while
// runs write: what the run opened decides, so the file is never written.
TEST_F(Safety, ALinkSwappedUnderAnOutputNeverRedirectsAWrite) {
    write_file(dir / "town.bin", TOWN);
    write_file(dir / "victim", PRECIOUS);
    std::atomic<bool> stop = false;
    std::thread swapper([&] {
        for (int i = 0; !stop; ++i) {
            std::error_code ignored;
            fs::remove(dir / "next", ignored);
            fs::create_symlink(i % 2 ? fs::path("victim") : fs::path("/dev/null"), dir / "next", ignored);
            fs::rename(dir / "next", dir / "out.rpk", ignored);
        }
    });
    int written = 0;
    for (int run = 0; run < 60; ++run) {
        const RunResult result = ringtool({"pack", "-q", "-o", "out.rpk", "town.bin"});
        written += result.status == 0;
        // Refused when the name is seen taken before the write or at the rename.
        EXPECT_TRUE(result.status == 0 || result.errors == "ringtool: out.rpk: already exists; -f replaces it\n" ||
                    result.errors == "ringtool: out.rpk: appeared while the result was written; -f replaces it\n")
            << result.errors;
    }
    stop = true;
    swapper.join();
    EXPECT_EQ(read_file(dir / "victim"), PRECIOUS);
    EXPECT_GT(written, 0);
}

#endif  // _WIN32

// --- damaged streams -------------------------------------------------------------

struct Damaged {
    const char* name;
    Bytes stream;
    std::string why;  // after "ringtool: in.rpk: "
};

void PrintTo(const Damaged& c, std::ostream* out) { *out << c.name; }

class DamagedStreams : public Safety, public ::testing::WithParamInterface<Damaged> {};

// The format has no checksum; only the header's size tells. Unpacking fails
// and leaves nothing, unless the user takes the stream as it is.
TEST_P(DamagedStreams, FailToUnpackUnlessTakenAsTheyAre) {
    const Damaged& c = GetParam();
    write_file(dir / "in.rpk", c.stream);
    RunResult result = ringtool({"unpack", "-v", "in.rpk"});
    EXPECT_EQ(result.status, 1);
    EXPECT_EQ(result.errors, "ringtool: in.rpk: " + c.why + " (--no-header-check takes it as it is)\n");
    EXPECT_EQ(dir.names(), Names{"in.rpk"});
    result = ringtool({"unpack", "--no-header-check", "in.rpk"});
    EXPECT_EQ(result.status, 0) << result.errors;
    EXPECT_EQ(read_file(dir / "in"), unpack_with_trace(c.stream).bytes);
}

std::string disagreement(const Bytes& stream) {
    const std::size_t decoded = unpack_with_trace(stream).bytes.size();
    return "decodes to " + std::to_string(decoded) + " bytes, but its header states " +
           std::to_string(stream[0] | stream[1] << 8) + ": the stream is cut short or damaged";
}

const Bytes CUT_SHORT(TOWN_STREAM.begin(), TOWN_STREAM.begin() + 100);
const Bytes NOISE = [] {
    std::mt19937 rng(471);
    return testing::random_bytes(rng, 10'000);
}();

INSTANTIATE_TEST_SUITE_P(
    Cases, DamagedStreams,
    ::testing::Values(Damaged{"cut_short", CUT_SHORT, disagreement(CUT_SHORT)},
                      Damaged{"random_bytes", NOISE, disagreement(NOISE)},
                      Damaged{"shorter_than_a_header", Bytes{0x05}, "holds 1 byte, less than the 2-byte header of a stream"}),
    [](const auto& info) { return std::string(info.param.name); });

// --- standard output ----------------------------------------------------------------

#ifndef _WIN32

struct FullOutput {
    const char* name;
    std::string program;
    Arguments arguments;
    std::string errors;
};

void PrintTo(const FullOutput& c, std::ostream* out) { *out << c.name; }

class FullStandardOutput : public Safety, public ::testing::WithParamInterface<FullOutput> {};

// What a program prints is its output too: when it cannot be written, the
// run fails, and says so where it can.
TEST_P(FullStandardOutput, FailsTheRun) {
    if (!fs::exists("/dev/full")) GTEST_SKIP() << "no /dev/full here";
    write_file(dir / "town.rpk", TOWN_STREAM);
    write_file(dir / "town", TOWN);
    write_file(dir / "town.ips", ANY_FILE_PATCH);
    const RunResult result = testing::run_program(GetParam().program, GetParam().arguments, dir.path(),
                                                  {.output_file = "/dev/full"});
    EXPECT_EQ(result.status, 1);
    EXPECT_EQ(result.errors, GetParam().errors);
}

const std::string NO_SPACE = "ringtool: (standard output): cannot write: No space left on device\n";

INSTANTIATE_TEST_SUITE_P(
    Cases, FullStandardOutput,
    ::testing::Values(FullOutput{"info", RINGTOOL_PATH, {"info", "town.rpk"}, NO_SPACE},
                      FullOutput{"help", RINGTOOL_PATH, {"--help"}, NO_SPACE},
                      FullOutput{"version", RINGTOOL_PATH, {"--version"}, NO_SPACE},
                      FullOutput{"pack_to_stdout", RINGTOOL_PATH, {"pack", "-c", "town"}, NO_SPACE},
                      FullOutput{"apply_info", RINGTOOL_PATH, {"apply", "--info", "town.ips"}, NO_SPACE},
                      FullOutput{"apply_to_stdout", RINGTOOL_PATH, {"apply", "-o", "-", "town.ips", "town"}, NO_SPACE},
                      FullOutput{"ringunpack_trace", RINGUNPACK_PATH, {"town.rpk"}, ""}),
    [](const auto& info) { return std::string(info.param.name); });

#endif  // _WIN32

// "-" after -o, and a name that leads to standard output, are standard output.
TEST_F(Safety, StandardOutputUnderOtherNames) {
    write_file(dir / "town", TOWN);
    RunResult result = ringtool({"pack", "-o", "-", "town"});
    EXPECT_EQ(result.status, 0) << result.errors;
    EXPECT_EQ(text(result.output), TOWN_STREAM);
    EXPECT_EQ(dir.names(), Names{"town"});
#ifndef _WIN32
    result = ringtool({"pack", "-o", "/dev/stdout", "town"}, {.output_file = dir / "captured"});
    EXPECT_EQ(result.status, 0) << result.errors;
    EXPECT_EQ(read_file(dir / "captured"), TOWN_STREAM);
#endif
}

// --- permissions and times ------------------------------------------------------------

#ifndef _WIN32

mode_t permissions_of(const fs::path& path) {
    struct stat info {};
    return ::stat(path.c_str(), &info) == 0 ? info.st_mode & 07777 : 0;
}

// As gzip's: a result takes its input's permission bits and modification
// time; from standard input, the usual ones of a new file.
TEST_F(Safety, ResultsKeepTheirInputsPermissionsAndTime) {
    const auto when = fs::file_time_type::clock::now() - std::chrono::hours(24 * 400);
    for (const mode_t mode : {0600, 0640}) {
        ScratchDirectory here;
        write_file(here / "secret", TOWN);
        testing::set_mode(here / "secret", mode);
        fs::last_write_time(here / "secret", when);
        ASSERT_EQ(testing::run_program(RINGTOOL_PATH, {"pack", "secret"}, here.path()).status, 0);
        EXPECT_EQ(permissions_of(here / "secret.rpk"), mode);
        EXPECT_EQ(fs::last_write_time(here / "secret.rpk"), when);
        ASSERT_EQ(testing::run_program(RINGTOOL_PATH, {"unpack", "-o", "back", "secret.rpk"}, here.path()).status, 0);
        EXPECT_EQ(permissions_of(here / "back"), mode);
        EXPECT_EQ(fs::last_write_time(here / "back"), when);
    }
    const mode_t mask = ::umask(0);
    ::umask(mask);
    ASSERT_EQ(ringtool({"pack", "-o", "piped.rpk"}, {.input = TOWN}).status, 0);
    EXPECT_EQ(permissions_of(dir / "piped.rpk"), 0666 & ~mask);
}

// --- owners and set-id bits ------------------------------------------------------------

// An image with TOWN's stream at IMAGE_AT among other bytes, and a file
// that fits its room.
const Bytes IMAGE = [] {
    std::mt19937 rng(473);
    Bytes image = testing::random_bytes(rng, 1000);
    image.insert(image.end(), TOWN_STREAM.begin(), TOWN_STREAM.end());
    const Bytes tail = testing::random_bytes(rng, 500);
    image.insert(image.end(), tail.begin(), tail.end());
    return image;
}();
const std::string IMAGE_AT = "1000";
const Bytes EDIT = testing::periodic(text("a new town hall, "), 600);

struct stat status_of(const fs::path& path) {
    struct stat info {};
    EXPECT_EQ(::lstat(path.c_str(), &info), 0) << path;
    return info;
}

// As gzip's, a result keeps its input's owner and group where the process
// may give them (root may), and then its set-id bits too: pack, unpack,
// insert and apply in place and with -o.
TEST_F(Safety, ResultsKeepTheirInputsOwner) {
    if (::geteuid() != 0) GTEST_SKIP() << "only root may give a file to another user";
    write_file(dir / "prog", TOWN);
    write_file(dir / "image.bin", IMAGE);
    write_file(dir / "new", EDIT);
    write_file(dir / "edit.ips", ANY_FILE_PATCH);
    for (const auto& [name, mode] : {std::pair{"prog", 04755}, std::pair{"image.bin", 06755}}) {
        ASSERT_EQ(::chown((dir / name).c_str(), testing::NOBODY_ID, testing::NOBODY_ID), 0);
        testing::set_mode(dir / name, mode);
    }
    for (const Arguments& arguments : {Arguments{"pack", "prog"}, Arguments{"unpack", "-o", "back", "prog.rpk"},
                                       Arguments{"insert", "--at", IMAGE_AT, "-o", "copy.bin", "image.bin", "new"},
                                       Arguments{"insert", "--at", IMAGE_AT, "image.bin", "new"},
                                       Arguments{"apply", "-o", "patched.bin", "edit.ips", "image.bin"},
                                       Arguments{"apply", "edit.ips", "image.bin"}}) {
        const RunResult result = ringtool(arguments);
        EXPECT_EQ(result.status, 0) << arguments[0] << ": " << result.errors;
    }
    for (const auto& [name, mode] : {std::pair{"prog.rpk", 04755}, std::pair{"back", 04755},
                                     std::pair{"copy.bin", 06755}, std::pair{"patched.bin", 06755},
                                     std::pair{"image.bin", 06755}}) {
        const struct stat info = status_of(dir / name);
        EXPECT_EQ(info.st_uid, testing::NOBODY_ID) << name;
        EXPECT_EQ(info.st_gid, testing::NOBODY_ID) << name;
        EXPECT_EQ(info.st_mode & 07777, static_cast<mode_t>(mode)) << name;
    }
    EXPECT_NE(read_file(dir / "image.bin"), IMAGE);
}

// A user who cannot give a result its input's owner gets it as its own,
// without the set-id bits (which would run it with that user's rights),
// and with no more for its own group than for everyone.
TEST_F(Safety, SetIdBitsAreDroppedWhereTheOwnerCannotBeKept) {
    if (const auto why = testing::why_unprivileged_runs_are_impossible()) GTEST_SKIP() << *why;
    dir.open_to_everyone(true);
    write_file(dir / "prog.rpk", TOWN_STREAM);
    testing::set_mode(dir / "prog.rpk", 06775);
    const RunResult result = ringtool({"unpack", "-o", "back", "prog.rpk"}, {.unprivileged = true});
    ASSERT_EQ(result.status, 0) << result.errors;
    const struct stat info = status_of(dir / "back");
    EXPECT_EQ(info.st_uid, testing::NOBODY_ID);
    EXPECT_EQ(info.st_mode & 07777, 0755u);
    EXPECT_EQ(read_file(dir / "back"), TOWN);
}

// --- what an in-place edit replaces ----------------------------------------------------

// The commands that edit IMAGE in place: insert packs "new" into it, apply
// applies "edit.ips" to it.
std::vector<Arguments> in_place_edits(const std::string& image) {
    return {{"insert", "--at", IMAGE_AT, image, "new"}, {"apply", "edit.ips", image}};
}

// Only a regular file, by a name of its own: a pipe, a device, or a link to
// an open file (as /dev/stdin is) is refused, not replaced, and never
// opened where opening could hold the run up.
TEST_F(Safety, InPlaceEditsTakeOnlyARegularFile) {
    write_file(dir / "new", EDIT);
    write_file(dir / "edit.ips", ANY_FILE_PATCH);
    ASSERT_EQ(::mkfifo((dir / "fifo").c_str(), 0600), 0);
    fs::create_symlink("/dev/null", dir / "null-link");
    const bool has_open_files = fs::exists("/proc/self/fd/0");
    if (has_open_files) fs::create_symlink("/proc/self/fd/0", dir / "stdin-link");
    const std::string not_regular = ": is not a regular file, and only a regular file is edited in place; "
                                    "-o OUT writes the new image elsewhere\n";
    std::vector<std::pair<std::string, std::string>> cases{{"fifo", "ringtool: fifo" + not_regular},
                                                           {"null-link", "ringtool: null-link" + not_regular},
                                                           {"/dev/null", "ringtool: /dev/null" + not_regular}};
    if (has_open_files) {
        cases.emplace_back("stdin-link", "ringtool: stdin-link: leads to an open file, not to a file by its name, so it "
                                         "is not edited in place; -o OUT writes the new image elsewhere\n");
    }
    const auto names_before = dir.names();
    for (const auto& [image, message] : cases) {
        for (const Arguments& arguments : in_place_edits(image)) {
            // Should the pipe be opened after all, it gives the image and ends.
            const int writer = ::open((dir / "fifo").c_str(), O_RDWR | O_NONBLOCK | O_CLOEXEC);
            ASSERT_GE(writer, 0);
            ASSERT_EQ(::write(writer, IMAGE.data(), IMAGE.size()), static_cast<ssize_t>(IMAGE.size()));
            testing::RunningProgram run(RINGTOOL_PATH, arguments, dir.path(), {.input = IMAGE});
            std::this_thread::sleep_for(std::chrono::milliseconds(300));
            ::close(writer);
            const RunResult result = run.finish();
            EXPECT_EQ(result.status, 1) << arguments[0] << " " << image;
            EXPECT_EQ(result.errors, message) << arguments[0];
            EXPECT_EQ(dir.names(), names_before) << arguments[0] << " " << image;
        }
    }
    EXPECT_TRUE(fs::is_fifo(dir / "fifo"));
    EXPECT_TRUE(fs::is_symlink(dir / "null-link"));
    EXPECT_TRUE(fs::is_character_file("/dev/null"));
}

// An image the user may not write is not replaced behind its owner's back,
// though the folder would let it be.
TEST_F(Safety, InPlaceEditsRefuseAnImageTheUserMayNotWrite) {
    if (const auto why = testing::why_unprivileged_runs_are_impossible()) GTEST_SKIP() << *why;
    dir.open_to_everyone(true);
    write_file(dir / "image.bin", IMAGE);
    write_file(dir / "new", EDIT);
    write_file(dir / "edit.ips", ANY_FILE_PATCH);
    for (const char* name : {"image.bin", "new", "edit.ips"}) testing::set_mode(dir / name, 0644);
    for (const Arguments& arguments : in_place_edits("image.bin")) {
        const RunResult result = ringtool(arguments, {.unprivileged = true});
        EXPECT_EQ(result.status, 1) << arguments[0];
        EXPECT_EQ(result.errors, "ringtool: image.bin: is read-only; -f replaces it all the same, -o OUT writes the new "
                                 "image elsewhere\n");
        EXPECT_EQ(read_file(dir / "image.bin"), IMAGE);
        EXPECT_EQ(status_of(dir / "image.bin").st_uid, ::geteuid());
        EXPECT_EQ(dir.names(), (Names{"edit.ips", "image.bin", "new"}));
    }
}

// --- what rebuild reads for a manifest ----------------------------------------------

// A project: an image with TOWN's stream at IMAGE_AT and the data file
// "town" holding TOWN in the folder "project", with a manifest naming
// both (or what a test names instead), in a folder everyone may search.
class Project : public Safety {
protected:
    void SetUp() override {
        dir.open_to_everyone(false);
        fs::create_directory(dir / "project");
        write_file(dir / "project" / "image.bin", IMAGE);
        write_file(dir / "project" / "town", TOWN);
    }
    void write_manifest(const std::string& image, const std::string& file) const {
        write_file(dir / "project" / "manifest.json",
                   text("{\"version\": 1, \"images\": [{\"image\": \"" + image + "\", \"size\": " +
                        std::to_string(IMAGE.size()) + ", \"sha256\": \"" + sha256_text(sha256(IMAGE)) +
                        "\",\n\"streams\": [{\"offset\": " + IMAGE_AT + ", \"room\": " +
                        std::to_string(TOWN_STREAM.size()) + ", \"file\": \"" + file + "\"}]}]}"));
    }
    // The project's folder and files given to the unprivileged user.
    void give_to_nobody() const {
        for (const auto& entry : fs::recursive_directory_iterator(dir / "project")) {
            ASSERT_EQ(::lchown(entry.path().c_str(), testing::NOBODY_ID, testing::NOBODY_ID), 0) << entry.path();
        }
        ASSERT_EQ(::chown((dir / "project").c_str(), testing::NOBODY_ID, testing::NOBODY_ID), 0);
    }
    RunResult rebuild(const Arguments& options = {}) {
        Arguments arguments{"rebuild"};
        arguments.insert(arguments.end(), options.begin(), options.end());
        arguments.insert(arguments.end(), {"-o", "out.bin", "project/manifest.json"});
        return ringtool(arguments);
    }
};

// Root's rebuild of another user's manifest reads only what that user
// could read (owner, groups and permission bits of each file, and of every
// folder above it), and a refusal tells nothing of the file: not its size,
// not its digest.
struct ForeignFile {
    const char* name;
    void (*make)(const fs::path& dir);  // besides the project, given to nobody
    std::string image, file;            // as the manifest names them
    std::string refusal;                // after "ringtool: project/NAME: ", or "" where it is read
};

void PrintTo(const ForeignFile& c, std::ostream* out) { *out << c.name; }

class ProjectOfAnotherUser : public Project, public ::testing::WithParamInterface<ForeignFile> {};

const std::string MAY_NOT_READ = "is not read: the manifest's owner, nobody, may not read it, and rebuild reads for "
                                 "them only what they may";
const std::string MAY_NOT_REACH = "is not read: the manifest's owner, nobody, may not search a folder it lies in, and "
                                  "rebuild reads for them only what they may";
const Bytes SECRET = text("root:*:20228:0:99999:7:::\n");

void owned(const fs::path& path, const Bytes& content, unsigned owner, unsigned group, unsigned mode) {
    write_file(path, content);
    ASSERT_EQ(::chown(path.c_str(), owner, group), 0);
    testing::set_mode(path, mode);
}

TEST_P(ProjectOfAnotherUser, ReadsOnlyWhatTheyCouldRead) {
    if (::geteuid() != 0) GTEST_SKIP() << "only root may read what another user may not";
    if (const auto why = testing::why_unprivileged_runs_are_impossible()) GTEST_SKIP() << *why;
    const ForeignFile& c = GetParam();
    write_manifest(c.image, c.file);
    give_to_nobody();
    c.make(dir.path());
    const RunResult result = rebuild({"--data-anywhere"});
    // The manifest's owner running it meets the system's own refusal, or none.
    const RunResult as_owner = ringtool({"rebuild", "--data-anywhere", "-o", "/dev/null", "project/manifest.json"},
                                        {.unprivileged = true});
    if (c.refusal.empty()) {
        EXPECT_EQ(result.status, 0) << result.errors;
        EXPECT_EQ(read_file(dir / "out.bin"), IMAGE);
        EXPECT_EQ(as_owner.status, 0) << as_owner.errors;
        return;
    }
    const std::string refused = "ringtool: project/" + (c.image != "image.bin" ? c.image : c.file) + ": ";
    EXPECT_EQ(result.status, 1);
    EXPECT_EQ(result.errors, refused + c.refusal + "\n");
    EXPECT_FALSE(fs::exists(dir / "out.bin"));
    EXPECT_EQ(as_owner.errors, refused + "cannot open: Permission denied\n");
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ProjectOfAnotherUser,
    ::testing::Values(
        ForeignFile{"the_project_itself", [](const fs::path&) {}, "image.bin", "town", ""},
        ForeignFile{"a_data_file_of_roots",
                    [](const fs::path& dir) { owned(dir / "secret", SECRET, 0, 0, 0600); }, "image.bin", "../secret",
                    MAY_NOT_READ},
        ForeignFile{"an_image_of_roots", [](const fs::path& dir) { owned(dir / "secret", SECRET, 0, 0, 0600); },
                    "../secret", "town", MAY_NOT_READ},
        ForeignFile{"their_own_file_closed_to_them",
                    [](const fs::path& dir) { owned(dir / "project" / "town", TOWN, testing::NOBODY_ID, 0, 0044); },
                    "image.bin", "town", MAY_NOT_READ},
        ForeignFile{"in_a_folder_closed_to_them",
                    [](const fs::path& dir) {
                        fs::create_directory(dir / "closed");
                        testing::set_mode(dir / "closed", 0700);
                        owned(dir / "closed" / "image.bin", IMAGE, 0, 0, 0644);
                    },
                    "../closed/image.bin", "town", MAY_NOT_REACH},
        ForeignFile{"through_a_link_of_theirs_into_a_closed_folder",
                    [](const fs::path& dir) {
                        fs::create_directory(dir / "closed");
                        testing::set_mode(dir / "closed", 0711);
                        fs::create_directory(dir / "closed" / "inner");
                        testing::set_mode(dir / "closed" / "inner", 0700);
                        owned(dir / "closed" / "inner" / "town", TOWN, 0, 0, 0644);
                        fs::remove(dir / "project" / "town");
                        fs::create_symlink(dir / "closed" / "inner" / "town", dir / "project" / "town");
                    },
                    "image.bin", "town", MAY_NOT_REACH},
        ForeignFile{"readable_by_their_group",
                    [](const fs::path& dir) {
                        owned(dir / "shared.bin", IMAGE, 0, testing::NOBODY_ID, 0640);
                        fs::create_directory(dir / "searchable");
                        ASSERT_EQ(::chown((dir / "searchable").c_str(), 0, testing::NOBODY_ID), 0);
                        testing::set_mode(dir / "searchable", 0710);
                        owned(dir / "searchable" / "town", TOWN, 0, 0, 0644);
                    },
                    "../shared.bin", "../searchable/town", ""},
        ForeignFile{"readable_by_everyone", [](const fs::path& dir) { owned(dir / "public.bin", IMAGE, 0, 0, 0644); },
                    "../public.bin", "town", ""}),
    [](const auto& info) { return std::string(info.param.name); });

// The same files in a manifest of the user running are theirs to read.
TEST_F(Project, OfTheUserRunningReadsWhatTheyMay) {
    owned(dir / "secret.bin", IMAGE, 0, 0, 0600);
    write_manifest("../secret.bin", "town");
    const RunResult result = rebuild();
    EXPECT_EQ(result.status, 0) << result.errors;
    EXPECT_EQ(read_file(dir / "out.bin"), IMAGE);
}

// A pipe, a device or a folder, as the image or a data file, is refused
// unread (a pipe used to hold the run up, /dev/zero to be read to 1 GiB).
TEST_F(Project, RebuildReadsOnlyRegularFiles) {
    ASSERT_EQ(::mkfifo((dir / "project" / "fifo").c_str(), 0600), 0);
    const std::string not_regular = ": is not a regular file (a pipe, a device or a folder), and rebuild reads only "
                                    "regular files\n";
    for (const auto& [image, file, shown] : {std::tuple("image.bin", "fifo", "project/fifo"),
                                             std::tuple("fifo", "town", "project/fifo"),
                                             std::tuple("image.bin", "/dev/zero", "/dev/zero"),
                                             std::tuple("/dev/zero", "town", "/dev/zero"),
                                             std::tuple("image.bin", ".", "project/.")}) {
        write_manifest(image, file);
        const Arguments arguments = std::string(file).starts_with('/')
                                        ? Arguments{"rebuild", "--data-anywhere", "-o", "out.bin", "project/manifest.json"}
                                        : Arguments{"rebuild", "-o", "out.bin", "project/manifest.json"};
        testing::RunningProgram run(RINGTOOL_PATH, arguments, dir.path());
        const auto result = run.finish_within(std::chrono::seconds(20));
        ASSERT_TRUE(result) << shown << ": still running";
        EXPECT_EQ(result->status, 1) << shown;
        EXPECT_EQ(result->errors, "ringtool: " + std::string(shown) + not_regular);
        EXPECT_FALSE(fs::exists(dir / "out.bin"));
    }
}

// A name with a newline or an escape is written escaped: one message, one line.
TEST_F(Safety, ControlCharactersInNamesAreEscaped) {
    const RunResult result = ringtool({"unpack", "-c", "two\nlines\x1b[2J"});
    EXPECT_EQ(result.status, 1);
    EXPECT_EQ(result.errors, "ringtool: two\\nlines\\x1B[2J: cannot open: No such file or directory\n");
}

#endif  // _WIN32

}  // namespace
}  // namespace ring
