#include "cli_harness.hpp"

#include <fcntl.h>
#include <stdlib.h>
#include <grp.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cinttypes>
#include <csignal>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <stdexcept>

#include "expander.hpp"

namespace ring::testing {

namespace {

constexpr uid_t NOBODY = 65534;
constexpr int EXEC_FAILED = 127;

bool running_as_root() { return ::geteuid() == 0; }

// An unprivileged user may not reach the build tree, so such runs start a
// copy of the program from a directory everyone can read.
std::filesystem::path reachable_copy(const std::string& program) {
    static const ScratchDirectory shelf;  // lives for the whole test run
    shelf.open_to_everyone(false);
    const std::filesystem::path copy = shelf.path() / std::filesystem::path(program).filename();
    if (!std::filesystem::exists(copy)) {
        std::filesystem::copy_file(program, copy);
        std::filesystem::permissions(copy, std::filesystem::perms::owner_all | std::filesystem::perms::group_read |
                                               std::filesystem::perms::group_exec | std::filesystem::perms::others_read |
                                               std::filesystem::perms::others_exec);
    }
    return copy;
}

void drop_privileges() {
    if (!running_as_root()) return;
    if (::setgroups(0, nullptr) != 0 || ::setgid(NOBODY) != 0 || ::setuid(NOBODY) != 0) _exit(EXEC_FAILED);
}

void apply_limits(const RunOptions& options) {
    if (options.file_size_limit) {
        std::signal(SIGXFSZ, SIG_IGN);
        const rlimit limit{*options.file_size_limit, *options.file_size_limit};
        if (::setrlimit(RLIMIT_FSIZE, &limit) != 0) _exit(EXEC_FAILED);
    }
    if (options.address_space_limit) {
        const rlimit limit{*options.address_space_limit, *options.address_space_limit};
        if (::setrlimit(RLIMIT_AS, &limit) != 0) _exit(EXEC_FAILED);
    }
}

[[noreturn]] void exec_child(const std::string& program, const std::vector<std::string>& arguments,
                             const std::filesystem::path& directory, const RunOptions& options, int input_fd,
                             int output_fd, int errors_fd) {
    if (options.unprivileged) drop_privileges();
    if (::chdir(directory.c_str()) != 0) _exit(EXEC_FAILED);
    apply_limits(options);
    ::dup2(input_fd, STDIN_FILENO);
    ::dup2(output_fd, STDOUT_FILENO);
    ::dup2(errors_fd, STDERR_FILENO);
    for (const std::string& variable : options.environment) ::putenv(const_cast<char*>(variable.c_str()));
    std::vector<char*> argv{const_cast<char*>(program.c_str())};
    for (const std::string& argument : arguments) argv.push_back(const_cast<char*>(argument.c_str()));
    argv.push_back(nullptr);
    ::execv(program.c_str(), argv.data());
    _exit(EXEC_FAILED);
}

std::FILE* anonymous_file() {
    std::FILE* file = std::tmpfile();
    if (file == nullptr) throw std::runtime_error("tmpfile failed");
    return file;
}

std::string read_all(std::FILE* file) {
    std::rewind(file);
    std::string text;
    char buffer[4096];
    for (std::size_t got; (got = std::fread(buffer, 1, sizeof buffer, file)) > 0;) text.append(buffer, got);
    return text;
}

}  // namespace

RunningProgram::RunningProgram(const std::string& program, const std::vector<std::string>& arguments,
                               const std::filesystem::path& directory, const RunOptions& options)
    : output_(anonymous_file()), errors_(anonymous_file()) {
    const std::string path = options.unprivileged && running_as_root() ? reachable_copy(program).string() : program;
    std::FILE* input = anonymous_file();
    if (options.input) {
        std::fwrite(options.input->data(), 1, options.input->size(), input);
        std::fflush(input);
        std::rewind(input);
    }
    int output_fd = ::fileno(output_);
    int terminal_side = -1;
    if (options.terminal_output) {
        terminal_ = ::posix_openpt(O_RDWR | O_NOCTTY);
        if (terminal_ < 0 || ::grantpt(terminal_) != 0 || ::unlockpt(terminal_) != 0) throw std::runtime_error("no pseudo-terminal");
        terminal_side = ::open(::ptsname(terminal_), O_RDWR | O_NOCTTY);
        output_fd = terminal_side;
    }
    std::fflush(nullptr);
    child_ = ::fork();
    if (child_ < 0) throw std::runtime_error("fork failed");
    if (child_ == 0) exec_child(path, arguments, directory, options, ::fileno(input), output_fd, ::fileno(errors_));
    std::fclose(input);
    if (terminal_side >= 0) ::close(terminal_side);
}

RunningProgram::~RunningProgram() {
    if (child_ > 0) ::waitpid(child_, nullptr, 0);
    if (terminal_ >= 0) ::close(terminal_);
    std::fclose(output_);
    std::fclose(errors_);
}

RunResult RunningProgram::finish() {
    int wait_status = 0;
    ::waitpid(child_, &wait_status, 0);
    child_ = -1;
    RunResult result;
    if (WIFEXITED(wait_status)) result.status = WEXITSTATUS(wait_status);
    result.output = terminal_ >= 0 ? read_terminal() : read_all(output_);
    result.errors = read_all(errors_);
    return result;
}

// What the child wrote to its terminal, which it has closed by now.
std::string RunningProgram::read_terminal() const {
    std::string text;
    char buffer[4096];
    for (ssize_t got; (got = ::read(terminal_, buffer, sizeof buffer)) > 0;) text.append(buffer, static_cast<std::size_t>(got));
    return text;
}

RunResult run_program(const std::string& program, const std::vector<std::string>& arguments,
                      const std::filesystem::path& directory, const RunOptions& options) {
    return RunningProgram(program, arguments, directory, options).finish();
}

std::optional<std::string> why_unprivileged_runs_are_impossible() {
    ScratchDirectory probe;
    probe.open_to_everyone(false);
    const RunResult touched = run_program("/usr/bin/touch", {"probe"}, probe.path(), {.unprivileged = true});
    if (touched.status == EXEC_FAILED) return "cannot run a program as an unprivileged user here";
    if (touched.status == 0) return "permissions do not apply to the user the tests run as";
    return std::nullopt;
}

ScratchDirectory::ScratchDirectory(const std::filesystem::path& parent) {
    std::string pattern = (parent / "ringpack-test-XXXXXX").string();
    if (::mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
    path_ = pattern;
}

ScratchDirectory::~ScratchDirectory() {
    std::error_code ignored;
    // Write permission first, so that a directory closed by a test empties too.
    for (auto it = std::filesystem::recursive_directory_iterator(path_, ignored);
         it != std::filesystem::recursive_directory_iterator(); it.increment(ignored)) {
        if (it->is_directory(ignored) && !it->is_symlink(ignored)) {
            std::filesystem::permissions(it->path(), std::filesystem::perms::owner_all,
                                         std::filesystem::perm_options::add, ignored);
        }
    }
    std::filesystem::remove_all(path_, ignored);
}

std::vector<std::string> ScratchDirectory::names() const {
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(path_)) {
        names.push_back(entry.path().filename().string());
    }
    std::sort(names.begin(), names.end());
    return names;
}

void ScratchDirectory::open_to_everyone(bool writable) const {
    ::chmod(path_.c_str(), writable ? 0777 : 0755);
}

std::set<std::string> files_below(const std::filesystem::path& root) {
    std::set<std::string> files;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(root)) {
        if (!entry.is_directory()) files.insert(std::filesystem::relative(entry.path(), root).string());
    }
    return files;
}

std::string trace_text(const std::vector<std::uint8_t>& stream) {
    std::string text;
    for (const TraceEntry& entry : expand_bytes(stream).trace) {
        char line[64];
        std::snprintf(line, sizeof line, "%X %X %" PRId64 "\n", static_cast<unsigned>(entry.offset),
                      static_cast<unsigned>(entry.length), entry.consumed);
        text += line;
    }
    return text;
}

std::vector<std::uint8_t> read_file(const std::filesystem::path& path) {
    std::ifstream file(path, std::ios::binary);
    if (!file) throw std::runtime_error("cannot read " + path.string());
    return {std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
}

void write_file(const std::filesystem::path& path, const std::vector<std::uint8_t>& bytes) {
    std::ofstream file(path, std::ios::binary);
    file.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    if (!file) throw std::runtime_error("cannot write " + path.string());
}

}  // namespace ring::testing
