// Runs the real binaries in a scratch directory and reports what they did.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <filesystem>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace ring::testing {

struct RunResult {
    int status = -1;     // exit status, or -1 when the program did not exit normally
    std::string output;  // everything written to standard output
    std::string errors;  // everything written to standard error
};

struct RunOptions {
    // Largest file the program may write (RLIMIT_FSIZE), with SIGXFSZ ignored
    // so that an oversized write fails instead of killing the program.
    std::optional<std::uint64_t> file_size_limit{};
    // Largest address space the program may use (RLIMIT_AS).
    std::optional<std::uint64_t> address_space_limit{};
    // Run as the unprivileged user "nobody" when the tests run as root, so
    // that permissions apply; see `unprivileged_runs_possible`.
    bool unprivileged = false;
    // Given to the program on its standard input (empty input otherwise).
    std::optional<std::vector<std::uint8_t>> input{};
    // Extra environment variables, NAME=VALUE.
    std::vector<std::string> environment{};
    // Standard output is a terminal (a pseudo-terminal whose output is kept).
    bool terminal_output = false;
};

// A started program whose outputs go to anonymous files, so that any number
// can run at once; `finish` waits for it.
class RunningProgram {
public:
    RunningProgram(const std::string& program, const std::vector<std::string>& arguments,
                   const std::filesystem::path& directory, const RunOptions& options = {});
    ~RunningProgram();
    RunningProgram(const RunningProgram&) = delete;
    RunningProgram& operator=(const RunningProgram&) = delete;
    RunResult finish();

private:
    std::string read_terminal() const;

    pid_t child_ = -1;
    int terminal_ = -1;  // the pseudo-terminal's master side, when there is one
    std::FILE* output_ = nullptr;
    std::FILE* errors_ = nullptr;
};

RunResult run_program(const std::string& program, const std::vector<std::string>& arguments,
                      const std::filesystem::path& directory, const RunOptions& options = {});

// Whether a run with `unprivileged` is kept out of a directory without write
// permission here (not so where the tests run with privileges that cannot be
// dropped); the reason when not.
std::optional<std::string> why_unprivileged_runs_are_impossible();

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

std::vector<std::uint8_t> read_file(const std::filesystem::path& path);
void write_file(const std::filesystem::path& path, const std::vector<std::uint8_t>& bytes);

}  // namespace ring::testing
