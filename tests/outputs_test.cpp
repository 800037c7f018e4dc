// Every output made safely against a user who plays tricks on a run that
// someone else (root, say) makes on that user's files: a folder swapped for
// a link while a result is written, results more open than the files they
// come from, two outputs of one run in one file, and a run stopped between
// the moves of its two outputs. Each race is played at a pause point of the
// programs, the same way every time.
#include <gtest/gtest.h>

#ifndef _WIN32
#include <sys/stat.h>
#include <unistd.h>

#include <csignal>
#endif

#include <map>
#include <random>

#include "cli_harness.hpp"
#include "generated_inputs.hpp"
#include "greedy_encoder.hpp"
#include "patch_builders.hpp"

namespace ring {
namespace {

#ifndef _WIN32

namespace fs = std::filesystem;
using testing::Bytes;
using testing::PausePoint;
using testing::read_file;
using testing::RunOptions;
using testing::RunResult;
using testing::RunningProgram;
using testing::ScratchDirectory;
using testing::text;
using testing::write_file;
using Arguments = std::vector<std::string>;
using Names = std::vector<std::string>;
using Contents = std::map<std::string, Bytes>;

const Bytes TOWN = testing::town_text();
const Bytes TOWN_STREAM = *pack_greedy(TOWN);
const Bytes PRECIOUS = text("root's own");
const Bytes OLD = text("the user's old file");

// An image with TOWN's stream at IMAGE_AT among other bytes, and a file
// that fits its room.
const Bytes IMAGE = [] {
    std::mt19937 rng(640);
    Bytes image = testing::random_bytes(rng, 1000);
    image.insert(image.end(), TOWN_STREAM.begin(), TOWN_STREAM.end());
    const Bytes tail = testing::random_bytes(rng, 500);
    image.insert(image.end(), tail.begin(), tail.end());
    return image;
}();
constexpr std::uint64_t IMAGE_OFFSET = 1000;
const std::string IMAGE_AT = std::to_string(IMAGE_OFFSET);
const Bytes EDIT = testing::periodic(text("a new town hall, "), 600);
// A patch that fits any file: IPS has no checksum.
const Bytes ANY_FILE_PATCH = testing::IpsBuilder().record(10, text("patched")).finish();

// Every regular file below `root` with its content (not the pipe of a pause
// point, nor what a link leads to).
Contents contents_below(const fs::path& root) {
    Contents contents;
    for (const auto& entry : fs::recursive_directory_iterator(root)) {
        if (entry.is_regular_file() && !entry.is_symlink()) {
            contents[entry.path().lexically_relative(root).generic_string()] = read_file(entry.path());
        }
    }
    return contents;
}

// The names of files that are new or changed in `after`.
std::set<std::string> written(const Contents& before, const Contents& after) {
    std::set<std::string> names;
    for (const auto& [name, content] : after) {
        const auto old = before.find(name);
        if (old == before.end() || old->second != content) names.insert(name);
    }
    return names;
}

mode_t permissions_of(const fs::path& path) {
    struct stat info {};
    return ::stat(path.c_str(), &info) == 0 ? info.st_mode & 07777 : 0;
}

// What a new file gets here: 0666 less the umask.
mode_t usual_mode() {
    const mode_t mask = ::umask(0);
    ::umask(mask);
    return 0666 & ~mask;
}

// --- a folder swapped for a link while a run writes --------------------------------

// A user's folder home/dir, swapped at `step` for a link to etc, a folder of
// root's own: whatever the run had checked, its outputs go where it checked
// them, or nowhere.
struct Swap {
    const char* name;
    std::string program;
    Arguments arguments;
    std::string step;
    int status = 0;
    std::string errors;
    std::set<std::string> written;  // in the user's folder, now home/moved
};

void PrintTo(const Swap& c, std::ostream* out) { *out << c.name; }

class SwappedFolder : public ::testing::TestWithParam<Swap> {
protected:
    SwappedFolder() {
        fs::create_directories(dir / "home/dir");
        fs::create_directories(dir / "etc/parts");
        write_file(dir / "home/dir/passwd", IMAGE);
        write_file(dir / "home/dir/shadow", OLD);
        write_file(dir / "home/dir/notes.bin", TOWN);
        write_file(dir / "home/dir/town_c.bin", TOWN_STREAM);
        write_file(dir / "home/image.bin", IMAGE);
        write_file(dir / "home/data.bin", EDIT);
        write_file(dir / "home/edit.ips", ANY_FILE_PATCH);
        for (const char* name : {"passwd", "shadow", "parts/manifest.json"}) write_file(dir / "etc" / name, PRECIOUS);
        const RunResult scan = testing::run_program(RINGTOOL_PATH, {"scan", "-q", "--extract", "home/parts", "home/image.bin"},
                                                    dir.path());
        EXPECT_EQ(scan.status, 0) << scan.errors;
    }
    void swap_the_folder() const {
        fs::rename(dir / "home/dir", dir / "home/moved");
        fs::create_symlink(dir / "etc", dir / "home/dir");
    }
    ScratchDirectory dir;
};

TEST_P(SwappedFolder, NeverRedirectsAnOutput) {
    const Swap& c = GetParam();
    const Contents etc = contents_below(dir / "etc"), user = contents_below(dir / "home/dir");
    PausePoint pause(dir / "pause", c.step);
    const Names names = dir.names();
    RunningProgram run(c.program, c.arguments, dir.path(), {.environment = {pause.setting()}});
    ASSERT_TRUE(pause.reached());
    swap_the_folder();
    pause.release();
    const RunResult result = run.finish();
    EXPECT_EQ(result.status, c.status) << result.errors;
    EXPECT_EQ(result.errors, c.errors);
    EXPECT_TRUE(contents_below(dir / "etc") == etc) << "root's folder changed: "
                                                    << ::testing::PrintToString(written(etc, contents_below(dir / "etc")));
    EXPECT_EQ(written(user, contents_below(dir / "home/moved")), c.written);
    EXPECT_EQ(dir.names(), names);  // nothing left in the current folder either
}

const std::string IMAGE_ID = testing::hexadecimal(IMAGE_OFFSET);

INSTANTIATE_TEST_SUITE_P(
    Commands, SwappedFolder,
    ::testing::Values(
        Swap{"insert_in_place", RINGTOOL_PATH, {"insert", "--at", IMAGE_AT, "home/dir/passwd", "home/data.bin"}, "create",
             0, "", {"passwd"}},
        Swap{"insert_to_a_name", RINGTOOL_PATH,
             {"insert", "--at", IMAGE_AT, "-f", "-o", "home/dir/shadow", "home/image.bin", "home/data.bin"}, "create", 0, "",
             {"shadow"}},
        Swap{"apply_in_place", RINGTOOL_PATH, {"apply", "home/edit.ips", "home/dir/passwd"}, "create", 0, "", {"passwd"}},
        Swap{"apply_to_a_name", RINGTOOL_PATH, {"apply", "-f", "-o", "home/dir/shadow", "home/edit.ips", "home/image.bin"},
             "create", 0, "", {"shadow"}},
        Swap{"diff", RINGTOOL_PATH, {"diff", "home/image.bin", "home/data.bin", "-o", "home/dir/edit.bps"}, "create", 0, "",
             {"edit.bps"}},
        Swap{"rebuild", RINGTOOL_PATH,
             {"rebuild", "-f", "-o", "home/dir/shadow", "--patch", "home/dir/edit.bps", "home/parts/manifest.json"}, "create",
             0, "", {"edit.bps", "shadow"}},
        Swap{"pack_beside_its_input", RINGTOOL_PATH, {"pack", "home/dir/notes.bin"}, "create", 0, "", {"notes.bin.rpk"}},
        Swap{"pack_beside_an_input_whose_folder_goes", RINGTOOL_PATH, {"pack", "home/dir/notes.bin"}, "destination", 1,
             "ringtool: home/dir/notes.bin.rpk: its folder no longer holds home/dir/notes.bin, which was read; nothing "
             "written\n",
             {}},
        Swap{"unpack_to_a_name", RINGTOOL_PATH, {"unpack", "-f", "-o", "home/dir/shadow", "home/dir/town_c.bin"}, "create",
             0, "", {"shadow"}},
        Swap{"scan_extract", RINGTOOL_PATH, {"scan", "-q", "-f", "--extract", "home/dir/parts", "home/image.bin"}, "create",
             0, "", {"parts/" + IMAGE_ID, "parts/manifest.json"}},
        Swap{"ringpack", RINGPACK_PATH, {"home/dir/notes.bin"}, "place", 0, "", {"notes_c.bin"}},
        Swap{"ringunpack", RINGUNPACK_PATH, {"home/dir/town_c.bin"}, "place", 0, "", {"town_c_d.smc"}}),
    [](const auto& info) { return std::string(info.param.name); });

// --- no result more open than its sources ------------------------------------------

constexpr std::size_t STREAM_AT = 0;  // the image is the stream

// A small project: an image that is the greedy stream of 300 random bytes
// (which scan finds as such), taken out to parts/, its data file edited to
// other random bytes. Its patch is larger than the image: nearly every byte
// changes.
class ProjectOutputs : public ::testing::Test {
protected:
    ProjectOutputs() {
        std::mt19937 rng(641);
        image = *pack_greedy(testing::random_bytes(rng, 300));
        write_file(dir / "image.bin", image);
        edited_data = testing::random_bytes(rng, 300);
    }
    // Takes the streams out, with the image's permissions `mode`, and edits the data.
    void extract(mode_t mode = 0644) {
        testing::set_mode(dir / "image.bin", mode);
        const RunResult result = run({"scan", "-q", "--extract", "parts", "image.bin"});
        ASSERT_EQ(result.status, 0) << result.errors;
        write_file(data_file(), edited_data);
    }
    fs::path data_file() const { return dir / "parts" / testing::hexadecimal(STREAM_AT); }
    RunResult run(const Arguments& arguments, const RunOptions& options = {}) {
        return testing::run_program(RINGTOOL_PATH, arguments, dir.path(), options);
    }

    ScratchDirectory dir;
    Bytes image;
    Bytes edited_data;
};

// Extracted files and the manifest get at most the image's permissions (as
// the umask allows a new file): a private image's data stays private.
TEST_F(ProjectOutputs, ExtractedFilesAreNoMoreOpenThanTheImage) {
    for (const mode_t mode : {0600, 0640, 0604}) {
        fs::remove_all(dir / "parts");
        extract(mode);
        EXPECT_EQ(permissions_of(data_file()), mode & usual_mode()) << std::oct << mode;
        EXPECT_EQ(permissions_of(dir / "parts/manifest.json"), mode & usual_mode()) << std::oct << mode;
    }
}

// Rebuild's image and patch get at most the permissions of the image and of
// every data file: both hold what those files hold.
TEST_F(ProjectOutputs, RebuildsOutputsAreNoMoreOpenThanTheImageAndTheDataFiles) {
    struct Sources {
        mode_t image, data, outputs;
    };
    for (const Sources& c : {Sources{0600, 0644, 0600}, Sources{0644, 0600, 0600}, Sources{0640, 0604, 0600}}) {
        fs::remove_all(dir / "parts");
        extract(c.image);
        testing::set_mode(data_file(), c.data);
        const RunResult result = run({"rebuild", "-f", "-o", "edited.bin", "--patch", "edited.bps", "parts/manifest.json"});
        ASSERT_EQ(result.status, 0) << result.errors;
        EXPECT_EQ(permissions_of(dir / "edited.bin"), c.outputs) << std::oct << c.image << " " << c.data;
        EXPECT_EQ(permissions_of(dir / "edited.bps"), c.outputs & usual_mode()) << std::oct << c.image << " " << c.data;
    }
}

// The classic pair's result gets at most the permission bits of the file its
// input leads to (a link to /etc/shadow, say), as a new file less the umask.
TEST(ClassicResults, AreNoMoreOpenThanTheirInput) {
    struct Tool {
        std::string program, input, result;
        Bytes content;
    };
    for (const Tool& tool : {Tool{RINGPACK_PATH, "notes.bin", "notes_c.bin", TOWN},
                             Tool{RINGUNPACK_PATH, "notes.bin", "notes_d.smc", TOWN_STREAM}}) {
        for (const mode_t mode : {0600, 0640, 0444}) {
            ScratchDirectory dir;
            write_file(dir / "private", tool.content);
            testing::set_mode(dir / "private", mode);
            fs::create_symlink("private", dir / tool.input);
            const RunResult result = testing::run_program(tool.program, {tool.input}, dir.path());
            ASSERT_EQ(result.status, 0) << result.output;
            EXPECT_EQ(permissions_of(dir / tool.result), mode & usual_mode()) << tool.result << " " << std::oct << mode;
        }
    }
}

// Where the result's group is not the input's, that group gets no more of it
// than everyone else gets of the input: root's result of a file 0640
// root:shadow is readable by root alone.
TEST(ClassicResults, GiveAnotherGroupNoMoreThanEveryone) {
    if (::geteuid() != 0) GTEST_SKIP() << "only root may give a file to a group of another";
    ScratchDirectory dir;
    write_file(dir / "shadow", TOWN);
    ASSERT_EQ(::chown((dir / "shadow").c_str(), 0, testing::NOBODY_ID), 0);
    testing::set_mode(dir / "shadow", 0640);
    fs::create_symlink("shadow", dir / "notes.bin");
    ASSERT_EQ(testing::run_program(RINGPACK_PATH, {"notes.bin"}, dir.path()).status, 0);
    struct stat info {};
    ASSERT_EQ(::stat((dir / "notes_c.bin").c_str(), &info), 0);
    EXPECT_NE(info.st_gid, testing::NOBODY_ID);
    EXPECT_EQ(info.st_mode & 07777, 0600u);
}

// --- two outputs in one file -----------------------------------------------------------

// Decided by identity, not by name, before any work: two names of one file,
// standard output under other names, and standard output beside --json.
struct OneFile {
    const char* name;
    Arguments arguments;
    std::string errors;
};

void PrintTo(const OneFile& c, std::ostream* out) { *out << c.name; }

class OutputsInOneFile : public ProjectOutputs, public ::testing::WithParamInterface<OneFile> {};

TEST_P(OutputsInOneFile, AreRefusedBeforeAnyWork) {
    extract();
    fs::create_symlink("/dev/stdout", dir / "stdout.bps");
    write_file(dir / "old.bps", OLD);
    std::error_code cannot_link;
    fs::create_hard_link(dir / "old.bps", dir / "linked.bps", cannot_link);
    if (cannot_link && std::string(GetParam().name) == "two_names_of_one_file") {
        GTEST_SKIP() << "hard links cannot be made here: " << cannot_link.message();
    }
    const auto before = contents_below(dir.path());
    const RunResult result = run(GetParam().arguments);
    EXPECT_EQ(result.status, 1);
    EXPECT_EQ(result.errors, GetParam().errors);
    EXPECT_EQ(result.output, "");
    EXPECT_TRUE(contents_below(dir.path()) == before);
}

const std::string SAME_FILE = ": the image and its patch need a file each\n";
const std::string BESIDE_JSON = ": is standard output, where --json prints; give another file, or leave out --json\n";

INSTANTIATE_TEST_SUITE_P(
    Cases, OutputsInOneFile,
    ::testing::Values(
        OneFile{"one_new_name_twice", {"rebuild", "-f", "-o", "./same.bps", "--patch", "same.bps", "parts/manifest.json"},
                "ringtool: same.bps: is the file -o names too (./same.bps)" + SAME_FILE},
        OneFile{"standard_output_twice",
                {"rebuild", "-o", "/dev/stdout", "--patch", "stdout.bps", "parts/manifest.json"},
                "ringtool: stdout.bps: is the file -o names too (/dev/stdout)" + SAME_FILE},
        OneFile{"two_names_of_one_file", {"rebuild", "-f", "-o", "old.bps", "--patch", "linked.bps", "parts/manifest.json"},
                "ringtool: linked.bps: is the file -o names too (old.bps)" + SAME_FILE},
        OneFile{"standard_output_beside_json", {"rebuild", "--json", "-o", "/proc/self/fd/1", "parts/manifest.json"},
                "ringtool: /proc/self/fd/1" + BESIDE_JSON},
        OneFile{"a_patch_to_standard_output_beside_json",
                {"rebuild", "--json", "-o", "edited.bin", "--patch", "stdout.bps", "parts/manifest.json"},
                "ringtool: stdout.bps" + BESIDE_JSON},
        OneFile{"insert_to_standard_output_beside_json",
                {"insert", "--json", "--at", std::to_string(STREAM_AT), "-o", "/dev/stdout", "image.bin",
                 "parts/" + testing::hexadecimal(STREAM_AT)},
                "ringtool: /dev/stdout" + BESIDE_JSON}),
    [](const auto& info) { return std::string(info.param.name); });

// --- -o and --patch: both in place, or neither -----------------------------------------------

// What stops the rebuild between its two outputs: a signal between the two
// moves, a move that fails, a patch that cannot be written.
struct Stop {
    const char* name;
    bool outputs_existed = false;
    std::string step = "placed";  // where the run is held: once the image is in place
    int signal = 0;               // sent there
    std::string taken_by_a_folder{};  // the output whose name a folder takes there
    bool disk_full = false;       // for a file of the patch's size: no file may be larger than the image
    std::string errors{};
};

void PrintTo(const Stop& c, std::ostream* out) { *out << c.name; }

class BothOutputs : public ProjectOutputs, public ::testing::WithParamInterface<Stop> {};

TEST_P(BothOutputs, GoInPlaceTogetherOrNotAtAll) {
    const Stop& c = GetParam();
    extract();
    if (c.outputs_existed) {
        write_file(dir / "out.bin", OLD);
        write_file(dir / "out.bps", OLD);
    }
    PausePoint pause(dir / "pause", c.step);
    const auto before = contents_below(dir.path());
    const Names names = dir.names();
    RunOptions options{.environment = {pause.setting()}};
    if (c.disk_full) options = {.file_size_limit = image.size()};
    RunningProgram run(RINGTOOL_PATH, {"rebuild", "-f", "-o", "out.bin", "--patch", "out.bps", "parts/manifest.json"},
                       dir.path(), options);
    if (!c.disk_full) {
        ASSERT_TRUE(pause.reached());
        if (c.signal != 0) run.send_signal(c.signal);
        if (!c.taken_by_a_folder.empty()) {
            fs::remove(dir / c.taken_by_a_folder);
            fs::create_directory(dir / c.taken_by_a_folder);
        }
        pause.release();
    }
    const RunResult result = run.finish();
    EXPECT_EQ(result.signal, c.signal);
    EXPECT_EQ(result.status, c.signal != 0 ? -1 : 1);
    EXPECT_EQ(result.errors, c.errors);
    if (!c.taken_by_a_folder.empty()) {
        fs::remove(dir / c.taken_by_a_folder);
        write_file(dir / c.taken_by_a_folder, OLD);
    }
    EXPECT_TRUE(contents_below(dir.path()) == before)
        << "changed: " << ::testing::PrintToString(written(before, contents_below(dir.path())));
    EXPECT_EQ(dir.names(), names);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, BothOutputs,
    ::testing::Values(
        Stop{.name = "interrupted_over_old_files", .outputs_existed = true, .signal = SIGINT},
        Stop{.name = "interrupted_as_new_files", .outputs_existed = false, .signal = SIGINT},
        Stop{.name = "terminated_over_old_files", .outputs_existed = true, .signal = SIGTERM},
        Stop{.name = "second_move_fails", .outputs_existed = true, .taken_by_a_folder = "out.bps",
             .errors = "ringtool: out.bps: cannot put the result in place: Is a directory\n"},
        // A folder is never swapped in for a replaced file: swapped back, the move fails.
        Stop{.name = "first_move_meets_a_folder", .outputs_existed = true, .step = "create", .taken_by_a_folder = "out.bin",
             .errors = "ringtool: out.bin: cannot put the result in place: Is a directory\n"},
        Stop{.name = "patch_cannot_be_written", .outputs_existed = true, .disk_full = true,
             .errors = "ringtool: out.bps: cannot write: File too large\n"},
        Stop{.name = "patch_cannot_be_written_as_a_new_file", .outputs_existed = false, .disk_full = true,
             .errors = "ringtool: out.bps: cannot write: File too large\n"}),
    [](const auto& info) { return std::string(info.param.name); });

#endif  // _WIN32

}  // namespace
}  // namespace ring
