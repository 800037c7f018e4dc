// Runs the real binaries in a scratch directory and reports what they did.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace ring::testing {

struct RunResult {
    int status = -1;     // exit status, or -1 when the program did not exit normally
    std::string output;  // everything written to standard output
};

struct RunOptions {
    // Largest file the program may write (RLIMIT_FSIZE), with SIGXFSZ ignored
    // so that an oversized write fails instead of killing the program.
    std::optional<std::uint64_t> file_size_limit{};
    // Largest address space the program may use (RLIMIT_AS).
    std::optional<std::uint64_t> address_space_limit{};
};

RunResult run_program(const std::string& program, const std::vector<std::string>& arguments,
                      const std::filesystem::path& directory, RunOptions options = {});

// A fresh directory, removed with everything in it at the end of the test.
class ScratchDirectory {
public:
    ScratchDirectory();
    ~ScratchDirectory();
    ScratchDirectory(const ScratchDirectory&) = delete;
    ScratchDirectory& operator=(const ScratchDirectory&) = delete;

    const std::filesystem::path& path() const { return path_; }
    std::filesystem::path operator/(const std::string& name) const { return path_ / name; }
    // File names in the directory, sorted, subdirectories included.
    std::vector<std::string> names() const;

private:
    std::filesystem::path path_;
};

std::vector<std::uint8_t> read_file(const std::filesystem::path& path);
void write_file(const std::filesystem::path& path, const std::vector<std::uint8_t>& bytes);

}  // namespace ring::testing
