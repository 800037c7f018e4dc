// Runs the real binaries in a scratch directory and reports what they did.
// Starting a program differs by system (cli_harness_posix.cpp,
// cli_harness_windows.cpp); the rest is portable (cli_harness.cpp).
#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

namespace ring::testing {

struct RunResult {
    int status = -1;     // exit status, or -1 when the program did not exit normally
    int signal = 0;      // the signal that ended it, if one did (POSIX)
    std::string output;  // everything written to standard output, as written
    std::string errors;  // everything written to standard error, line ends as "\n"
};

// Some ways of running a program exist only on POSIX systems; a test that
// needs one skips elsewhere, saying why (SKIP_WITHOUT_POSIX_RUNS).
struct RunOptions {
    // Largest file the program may write (RLIMIT_FSIZE), with SIGXFSZ ignored
    // so that an oversized write fails instead of killing the program. POSIX.
    std::optional<std::uint64_t> file_size_limit{};
    // Largest address space the program may use (RLIMIT_AS). POSIX.
    std::optional<std::uint64_t> address_space_limit{};
    // Run as the unprivileged user "nobody" when the tests run as root, so
    // that permissions apply; see why_unprivileged_runs_are_impossible. POSIX.
    bool unprivileged = false;
    // Standard output, or standard error, is a terminal (a pseudo-terminal
    // whose output is kept, line ends as the terminal makes them). POSIX.
    bool terminal_output = false;
    bool terminal_errors = false;
    // Standard input is a terminal, into which RunningProgram::type types. POSIX.
    bool terminal_input = false;
    // Standard error goes where standard output goes (2>&1), in its order;
    // `errors` is then empty. POSIX.
    bool errors_to_output = false;
    // Given to the program on its standard input (empty input otherwise).
    std::optional<std::vector<std::uint8_t>> input{};
    // Standard output goes to this file (/dev/full, say) instead of being kept.
    std::optional<std::filesystem::path> output_file{};
    // Standard output or standard error is a pipe that is never read (so a
    // program that writes enough blocks), or whose reading end is closed
    // (so a write raises SIGPIPE). POSIX.
    enum class Pipe { none, unread, closed };
    Pipe output_pipe = Pipe::none;
    Pipe errors_pipe = Pipe::none;
    // Variables added to the program's environment, as "NAME=VALUE". POSIX.
    std::vector<std::string> environment{};
};

#ifdef _WIN32
#define SKIP_WITHOUT_POSIX_RUNS(what) GTEST_SKIP() << "Windows has no " what " to run a program with"
#else
#define SKIP_WITHOUT_POSIX_RUNS(what) static_cast<void>(0)
#endif

// A started program whose outputs go to anonymous files, so that any number
// can run at once; `finish` waits for it. Arguments are UTF-8.
class RunningProgram {
public:
    RunningProgram(const std::string& program, const std::vector<std::string>& arguments,
                   const std::filesystem::path& directory, const RunOptions& options = {});
    ~RunningProgram();
    RunningProgram(const RunningProgram&) = delete;
    RunningProgram& operator=(const RunningProgram&) = delete;
    RunResult finish();
    // The result once the program has ended, or nothing when it is still
    // running after `bound` (it is then killed as the object goes). POSIX.
    std::optional<RunResult> finish_within(std::chrono::milliseconds bound);
    // Sends the program a signal. POSIX.
    void send_signal(int signal);
    // Types `keys` on the terminal of its standard input (terminal_input),
    // as a user does: the terminal's line discipline reads them. POSIX.
    void type(std::string_view keys);

private:
    RunResult ended(int wait_status);  // once the program has ended: its status and output
    struct State;  // each system's own
    std::unique_ptr<State> state_;
};

RunResult run_program(const std::string& program, const std::vector<std::string>& arguments,
                      const std::filesystem::path& directory, const RunOptions& options = {});

// Whether a run with `unprivileged` is kept out of a directory without write
// permission here (not so on Windows, or where the tests run with privileges
// that cannot be dropped); the reason when not.
std::optional<std::string> why_unprivileged_runs_are_impossible();

// `text` with the line ends a program writes to a text stream here: "\r\n"
// on Windows, "\n" elsewhere.
std::string native_lines(const std::string& text);

#ifndef _WIN32
// The user id, and group id, that unprivileged runs take ("nobody", "nogroup").
constexpr unsigned NOBODY_ID = 65534;

// A step at which a run waits for the test (the programs' RINGPACK_PAUSE_AT,
// through a named pipe), so that the test plays a race the same way every
// time: it learns that the run has got there, does what an attacker would
// do at that moment, and lets the run go on. POSIX.
class PausePoint {
public:
    // The pipe is made at `pipe`, open to every user.
    PausePoint(const std::filesystem::path& pipe, std::string step);
    ~PausePoint();
    PausePoint(const PausePoint&) = delete;
    PausePoint& operator=(const PausePoint&) = delete;

    // For RunOptions::environment.
    std::string setting() const;
    // Waits (20 s at the most) until the run is held at the step the first
    // time; whether it is.
    bool reached();
    // Lets the run go on, past this and every later time it reaches the step.
    void release();

private:
    std::filesystem::path pipe_;
    std::string step_;
    int writer_ = -1;
    std::jthread passer_;
};
#endif

// A fresh directory, removed with everything in it at the end of the test.
class ScratchDirectory {
public:
    explicit ScratchDirectory(const std::filesystem::path& parent = std::filesystem::temp_directory_path());
    ~ScratchDirectory();
    ScratchDirectory(const ScratchDirectory&) = delete;
    ScratchDirectory& operator=(const ScratchDirectory&) = delete;

    const std::filesystem::path& path() const { return path_; }
    std::filesystem::path operator/(const std::string& name) const { return path_ / name; }
    // File names in the directory, sorted, subdirectories included.
    std::vector<std::string> names() const;
    // Opens the directory to the unprivileged user (read and search, or also write).
    void open_to_everyone(bool writable) const;

private:
    std::filesystem::path path_;
};

// Every file below `root` (not directories), as paths relative to it.
std::set<std::string> files_below(const std::filesystem::path& root);

// The trace lines ringunpack prints for `stream`.
std::string trace_text(const std::vector<std::uint8_t>& stream);

// "0x1F4", as ringtool writes offsets; in lower case ("0x1f4") as a user may type one.
std::string hexadecimal(std::uint64_t value, bool lower_case = false);
// "0x400 (1024)", as ringtool's messages write offsets.
std::string offset_text(std::uint64_t value);

std::vector<std::uint8_t> read_file(const std::filesystem::path& path);
void write_file(const std::filesystem::path& path, const std::vector<std::uint8_t>& bytes);
// Sets the permission bits of a file or directory (an octal mode; POSIX).
void set_mode(const std::filesystem::path& path, unsigned mode);

}  // namespace ring::testing
