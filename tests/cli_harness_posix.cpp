// Starting programs on POSIX systems (see cli_harness.hpp): fork and exec,
// with limits, another user or a pseudo-terminal where a test asks for them.
#include <fcntl.h>
#include <grp.h>
#include <stdlib.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <cstdio>
#include <stdexcept>
#include <thread>

#include "cli_harness.hpp"

namespace ring::testing {

namespace {

// Runs a program as a forked child and collects its status and output. The RunningProgram
// constructor prepares descriptors, arguments and environment in the parent and forks; exec_child
// then sets user, directory, signals and limits before execve. State owns the child and the
// parent's descriptors. finish or finish_within waits for the child, and ended reads the outputs
// back. A preparation step that fails in the child can report it only through an exit status,
// which is this one.
constexpr int EXEC_FAILED = 127;

bool running_as_root() { return ::geteuid() == 0; }

// An unprivileged user may not reach the build tree, so such runs start a
// copy of the program from a directory everyone can read.
std::filesystem::path reachable_copy(const std::string& program) {
    static const ScratchDirectory shelf;  // lives for the whole test run
    // A scratch directory starts open to its owner only, so the other user could not even search
    // it without this.
    shelf.open_to_everyone(false);
    const std::filesystem::path copy = shelf.path() / std::filesystem::path(program).filename();
    // A program is copied on its first run, and later runs of that file name reuse the copy.
    if (!std::filesystem::exists(copy)) {
        std::filesystem::copy_file(program, copy);
        set_mode(copy, 0755);
    }
    return copy;
}

void drop_privileges() {
    if (!running_as_root()) return;
    // The order matters: once setuid has given up root, the process may no longer change its
    // groups, so the user id goes last.
    if (::setgroups(0, nullptr) != 0 || ::setgid(NOBODY_ID) != 0 || ::setuid(NOBODY_ID) != 0) _exit(EXEC_FAILED);
}

void apply_limits(const RunOptions& options) {
    if (options.file_size_limit) {
        // An ignored signal stays ignored across execve, so this reaches the program itself.
        std::signal(SIGXFSZ, SIG_IGN);
        // Soft and hard limit are equal, so a program without privileges cannot raise the limit
        // again.
        const rlimit limit{*options.file_size_limit, *options.file_size_limit};
        if (::setrlimit(RLIMIT_FSIZE, &limit) != 0) _exit(EXEC_FAILED);
    }
    if (options.address_space_limit) {
        const rlimit limit{*options.address_space_limit, *options.address_space_limit};
        if (::setrlimit(RLIMIT_AS, &limit) != 0) _exit(EXEC_FAILED);
    }
}

// The test runner's environment with `added`, built before the fork: a
// child of a program with threads may not allocate.
std::vector<std::string> environment_with(const std::vector<std::string>& added) {
    std::vector<std::string> variables;
    for (char** variable = environ; *variable != nullptr; ++variable) variables.emplace_back(*variable);
    variables.insert(variables.end(), added.begin(), added.end());
    return variables;
}

// `argv` and `envp` are made before the fork, as `environment_with` says.
[[noreturn]] void exec_child(const std::vector<char*>& argv, const std::vector<char*>& envp,
                             const std::filesystem::path& directory, const RunOptions& options, int input_fd,
                             int output_fd, int errors_fd) {
    // Comes before chdir, so that access to the directory is already judged as the unprivileged
    // user.
    if (options.unprivileged) drop_privileges();
    if (::chdir(directory.c_str()) != 0) _exit(EXEC_FAILED);
    // As from a shell: whatever the test runner ignores or holds back, the
    // program gets the signals' default actions.
    sigset_t none;
    sigemptyset(&none);
    ::sigprocmask(SIG_SETMASK, &none, nullptr);
    // execve resets handlers to the default by itself but leaves ignored signals ignored, so these
    // are set back explicitly.
    for (const int signal_number : {SIGINT, SIGTERM, SIGHUP, SIGPIPE}) std::signal(signal_number, SIG_DFL);
    apply_limits(options);
    ::dup2(input_fd, STDIN_FILENO);
    ::dup2(output_fd, STDOUT_FILENO);
    ::dup2(errors_fd, STDERR_FILENO);
    ::execve(argv[0], argv.data(), envp.data());
    // Reached only when execve fails. _exit skips the exit handlers and stdio buffers inherited
    // from the test runner, which belong to the parent.
    _exit(EXEC_FAILED);
}

std::FILE* anonymous_file() {
    std::FILE* file = std::tmpfile();
    if (file == nullptr) throw std::runtime_error("tmpfile failed");
    return file;
}

std::string read_all(std::FILE* file) {
    // The child wrote through a duplicate of this descriptor, which shares its file offset, so the
    // position stands at the end of the output.
    std::rewind(file);
    std::string text;
    char buffer[4096];
    for (std::size_t got; (got = std::fread(buffer, 1, sizeof buffer, file)) > 0;) text.append(buffer, got);
    return text;
}

// What the child wrote to its terminal, which it has closed by now.
std::string read_terminal(int terminal) {
    std::string text;
    char buffer[4096];
    // The loop ends on 0 or on an error, since Linux reports EIO on the master side once the last
    // holder of the other side has closed it. This needs the parent to have closed its own copy of
    // that side.
    for (ssize_t got; (got = ::read(terminal, buffer, sizeof buffer)) > 0;) text.append(buffer, static_cast<std::size_t>(got));
    return text;
}

// A pseudo-terminal: its master side in `master`, the side to give the child returned.
int open_pseudo_terminal(int& master) {
    master = ::posix_openpt(O_RDWR | O_NOCTTY);
    if (master < 0 || ::grantpt(master) != 0 || ::unlockpt(master) != 0) throw std::runtime_error("no pseudo-terminal");
    // O_NOCTTY keeps the terminal from becoming the controlling terminal of the test runner.
    return ::open(::ptsname(master), O_RDWR | O_NOCTTY);
}

// A pipe for RunOptions::Pipe: the child's end, and ours, kept open (and
// never read) for `unread` or closed at once for `closed`.
struct PipeEnds {
    int child = -1;
    int ours = -1;
};

PipeEnds make_pipe(RunOptions::Pipe kind) {
    PipeEnds ends;
    // Both ends stay -1, which the constructor reads as "no pipe" and keeps the descriptor chosen
    // before.
    if (kind == RunOptions::Pipe::none) return ends;
    int fds[2];
    if (::pipe(fds) != 0) throw std::runtime_error("pipe failed");
    ends.child = fds[1];
    ends.ours = fds[0];
    if (kind == RunOptions::Pipe::closed) {
        ::close(ends.ours);
        // Forgetting the number keeps it out of unread_pipes, where it would be closed a second
        // time, perhaps after being reused.
        ends.ours = -1;
    }
    return ends;
}

}  // namespace

struct RunningProgram::State {
    pid_t child = -1;
    int terminal = -1;         // standard output's pseudo-terminal, master side, when there is one
    int errors_terminal = -1;  // standard error's
    int input_terminal = -1;   // standard input's
    std::FILE* output = anonymous_file();
    std::FILE* errors = anonymous_file();
    std::vector<int> unread_pipes;

    ~State() {
        // The child is positive only between the fork and the wait in finish or finish_within. The
        // test also matters because kill with -1 would signal every process the user may signal.
        if (child > 0) {
            ::kill(child, SIGKILL);
            ::waitpid(child, nullptr, 0);
        }
        if (terminal >= 0) ::close(terminal);
        if (errors_terminal >= 0) ::close(errors_terminal);
        if (input_terminal >= 0) ::close(input_terminal);
        for (int fd : unread_pipes) ::close(fd);
        std::fclose(output);
        std::fclose(errors);
    }
};

RunningProgram::RunningProgram(const std::string& program, const std::vector<std::string>& arguments,
                               const std::filesystem::path& directory, const RunOptions& options)
    : state_(std::make_unique<State>()) {
    // Without root nothing is dropped, so the program can be started from where it is.
    const std::string path = options.unprivileged && running_as_root() ? reachable_copy(program).string() : program;
    std::FILE* input = anonymous_file();
    if (options.input) {
        std::fwrite(options.input->data(), 1, options.input->size(), input);
        // The child reads the descriptor and not this stdio buffer, so the bytes must reach the
        // file and the offset must return to 0. Without input the file stays empty and the program
        // sees end of file at once.
        std::fflush(input);
        std::rewind(input);
    }
    int output_fd = ::fileno(state_->output);
    int errors_fd = ::fileno(state_->errors);
    int output_file = -1;
    if (options.output_file) {
        output_file = ::open(options.output_file->c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
        if (output_file < 0) throw std::runtime_error("cannot open " + options.output_file->string());
        output_fd = output_file;
    }
    const PipeEnds output_pipe = make_pipe(options.output_pipe);
    const PipeEnds errors_pipe = make_pipe(options.errors_pipe);
    if (output_pipe.child >= 0) output_fd = output_pipe.child;
    if (errors_pipe.child >= 0) errors_fd = errors_pipe.child;
    for (const int ours : {output_pipe.ours, errors_pipe.ours}) {
        // State holds the reading end open until it is destroyed; closed sooner, a write would
        // raise SIGPIPE instead of blocking.
        if (ours >= 0) state_->unread_pipes.push_back(ours);
    }
    int terminal_side = -1, errors_terminal_side = -1, input_terminal_side = -1;
    int input_fd = ::fileno(input);
    if (options.terminal_input) input_fd = input_terminal_side = open_pseudo_terminal(state_->input_terminal);
    if (options.terminal_output) output_fd = terminal_side = open_pseudo_terminal(state_->terminal);
    if (options.terminal_errors) errors_fd = errors_terminal_side = open_pseudo_terminal(state_->errors_terminal);
    // Stands last so that errors follow the final choice for standard output: its file, pipe or
    // terminal, whichever was set.
    if (options.errors_to_output) errors_fd = output_fd;
    // These pointers borrow from path, arguments and environment, which all outlive the fork. The
    // first entry is also the file that exec_child executes.
    std::vector<char*> argv{const_cast<char*>(path.c_str())};
    for (const std::string& argument : arguments) argv.push_back(const_cast<char*>(argument.c_str()));
    argv.push_back(nullptr);
    const std::vector<std::string> environment = environment_with(options.environment);
    std::vector<char*> envp;
    for (const std::string& variable : environment) envp.push_back(const_cast<char*>(variable.c_str()));
    envp.push_back(nullptr);
    // Writes out pending stdio text first, so the child does not start with a second copy of it in
    // its buffers.
    std::fflush(nullptr);
    state_->child = ::fork();
    if (state_->child < 0) throw std::runtime_error("fork failed");
    if (state_->child == 0) {
        exec_child(argv, envp, directory, options, input_fd, output_fd, errors_fd);
    }
    std::fclose(input);
    // The child has its own copies by now. If the parent kept a terminal side open, read_terminal
    // would not see the end of the output.
    for (const int child_side :
         {terminal_side, errors_terminal_side, input_terminal_side, output_file, output_pipe.child, errors_pipe.child}) {
        if (child_side >= 0) ::close(child_side);
    }
}

void RunningProgram::send_signal(int signal) { ::kill(state_->child, signal); }

// Defined here because destroying the unique_ptr needs the complete State.
RunningProgram::~RunningProgram() = default;

void RunningProgram::type(std::string_view keys) {
    if (::write(state_->input_terminal, keys.data(), keys.size()) != static_cast<ssize_t>(keys.size())) {
        throw std::runtime_error("cannot type on the terminal");
    }
}

std::optional<RunResult> RunningProgram::finish_within(std::chrono::milliseconds bound) {
    const auto until = std::chrono::steady_clock::now() + bound;
    int wait_status = 0;
    // With WNOHANG, waitpid returns 0 while the child runs. Polling every 10 ms can overrun the
    // bound slightly: 25 ms is given up at about 30. The child is then still recorded, so a later
    // call may wait again.
    while (::waitpid(state_->child, &wait_status, WNOHANG) == 0) {
        if (std::chrono::steady_clock::now() > until) return std::nullopt;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return ended(wait_status);
}

RunResult RunningProgram::finish() {
    int wait_status = 0;
    ::waitpid(state_->child, &wait_status, 0);
    return ended(wait_status);
}

RunResult RunningProgram::ended(int wait_status) {
    // The child has been waited for, and its number may go to another process, so the destructor
    // must not signal it.
    state_->child = -1;
    RunResult result;
    // An exit with 3 gives status 3 and signal 0; death by SIGKILL gives status -1 and signal 9.
    if (WIFEXITED(wait_status)) result.status = WEXITSTATUS(wait_status);
    if (WIFSIGNALED(wait_status)) result.signal = WTERMSIG(wait_status);
    // When output went to a file or a pipe, the anonymous file was never written and the result is
    // empty.
    result.output = state_->terminal >= 0 ? read_terminal(state_->terminal) : read_all(state_->output);
    result.errors = state_->errors_terminal >= 0 ? read_terminal(state_->errors_terminal) : read_all(state_->errors);
    return result;
}

PausePoint::PausePoint(const std::filesystem::path& pipe, std::string step) : pipe_(pipe), step_(std::move(step)) {
    if (::mkfifo(pipe_.c_str(), 0666) != 0 || ::chmod(pipe_.c_str(), 0666) != 0) {
        throw std::runtime_error("cannot make the pipe " + pipe_.string());
    }
}

PausePoint::~PausePoint() {
    if (writer_ >= 0) ::close(writer_);
}

std::string PausePoint::setting() const { return "RINGPACK_PAUSE_AT=" + step_ + ":" + pipe_.string(); }

// Opening the pipe for writing without waiting succeeds only once a reader
// has it open: the run, waiting at the step.
bool PausePoint::reached() {
    for (int i = 0; i < 2000; ++i) {
        writer_ = ::open(pipe_.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
        if (writer_ >= 0) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return false;
}

// Each later time, a writer that comes and goes lets the run read the end
// of the pipe at once.
void PausePoint::release() {
    if (writer_ >= 0) ::close(writer_);
    writer_ = -1;
    passer_ = std::jthread([pipe = pipe_](std::stop_token stop) {
        while (!stop.stop_requested()) {
            const int writer = ::open(pipe.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
            if (writer >= 0) ::close(writer);
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
    });
}

std::optional<std::string> why_unprivileged_runs_are_impossible() {
    ScratchDirectory probe;
    probe.open_to_everyone(false);
    // The directory is 0755 and belongs to the user running the tests, so creating a file in it
    // should be refused to anyone else.
    const RunResult touched = run_program("/usr/bin/touch", {"probe"}, probe.path(), {.unprivileged = true});
    if (touched.status == EXEC_FAILED) return "cannot run a program as an unprivileged user here";
    // Success means the file was created despite the missing write permission. Any other failing
    // status counts as the refusal hoped for.
    if (touched.status == 0) return "permissions do not apply to the user the tests run as";
    return std::nullopt;
}

}  // namespace ring::testing
