// Starting programs on Windows (see cli_harness.hpp): CreateProcessW with a
// UTF-16 command line quoted as programs split it, and the standard handles
// on temporary files.
#define WIN32_LEAN_AND_MEAN
#define NOMINMAX
#include <windows.h>

#include <stdexcept>

#include "cli_harness.hpp"

namespace ring::testing {

namespace {

// Starts a program with CreateProcessW and reads back its exit code and output. The constructor
// builds the command line, hands the child temporary files as its standard handles and keeps the
// process handle in State; finish waits, then reads the files. A program never finished is waited
// for, not killed, when State is destroyed. Arguments pass through widen, which calls
// MultiByteToWideChar once for the length and once for the text; empty text returns early because
// that function rejects a length of zero.
std::wstring widen(const std::string& utf8) {
    if (utf8.empty()) return {};
    const int size = ::MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), nullptr, 0);
    std::wstring wide(static_cast<std::size_t>(size), L'\0');
    ::MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), wide.data(), size);
    return wide;
}

// One argument as CommandLineToArgvW and the C runtime read it back:
// quoted, with backslashes doubled where a quote follows them.
std::wstring quoted(const std::wstring& argument) {
    // Backslashes alone need no quoting, as they are special only before a quote. An empty
    // argument must be quoted or it would vanish from the command line.
    if (!argument.empty() && argument.find_first_of(L" \t\n\v\"") == std::wstring::npos) return argument;
    std::wstring text = L"\"";
    std::size_t backslashes = 0;
    for (wchar_t c : argument) {
        if (c == L'\\') {
            ++backslashes;
            continue;
        }
        // Backslashes are held back until the next character shows their meaning. One before a
        // quote becomes three, which read back as one backslash and a literal quote; one before a
        // letter stays one.
        text.append(c == L'"' ? 2 * backslashes + 1 : backslashes, L'\\');
        backslashes = 0;
        text += c;
    }
    // The closing quote follows these, so they are doubled: an argument ending in one backslash
    // ends in two and then the quote.
    text.append(2 * backslashes, L'\\');
    return text + L"\"";
}

// An inheritable file that disappears once the last handle to it closes.
HANDLE temporary_file() {
    wchar_t directory[MAX_PATH + 1];
    wchar_t name[MAX_PATH + 1];
    if (::GetTempPathW(MAX_PATH + 1, directory) == 0 || ::GetTempFileNameW(directory, L"rpt", 0, name) == 0) {
        throw std::runtime_error("no temporary file name");
    }
    // TRUE makes the handle inheritable, without which the child could not use it as a standard
    // handle.
    SECURITY_ATTRIBUTES inherited{sizeof inherited, nullptr, TRUE};
    // GetTempFileNameW, given 0, has already created the file to reserve its name, so
    // CREATE_ALWAYS replaces an existing file.
    const HANDLE file = ::CreateFileW(name, GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                      &inherited, CREATE_ALWAYS, FILE_ATTRIBUTE_TEMPORARY | FILE_FLAG_DELETE_ON_CLOSE, nullptr);
    if (file == INVALID_HANDLE_VALUE) throw std::runtime_error("cannot create a temporary file");
    return file;
}

// The child's inherited handle shares its file position with this one, so reading must first
// return to the start. At the end ReadFile succeeds with zero bytes, which stops the loop.
std::string read_all(HANDLE file) {
    ::SetFilePointer(file, 0, nullptr, FILE_BEGIN);
    std::string text;
    char buffer[4096];
    DWORD got = 0;
    while (::ReadFile(file, buffer, sizeof buffer, &got, nullptr) && got > 0) text.append(buffer, got);
    return text;
}

std::string without_carriage_returns(const std::string& text) {
    std::string lines;
    for (std::size_t i = 0; i < text.size(); ++i) {
        // Only a "\r" directly before "\n" is dropped: "a\r\r\n" becomes "a\r\n", and a lone "\r"
        // stays.
        if (!(text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n')) lines += text[i];
    }
    return lines;
}

}  // namespace

struct RunningProgram::State {
    HANDLE process = nullptr;
    HANDLE output = temporary_file();
    HANDLE errors = temporary_file();

    ~State() {
        // The handle is null before a successful start and again after finish, so nothing is
        // waited for or closed twice.
        if (process != nullptr) {
            ::WaitForSingleObject(process, INFINITE);
            ::CloseHandle(process);
        }
        ::CloseHandle(output);
        ::CloseHandle(errors);
    }
};

RunningProgram::RunningProgram(const std::string& program, const std::vector<std::string>& arguments,
                               const std::filesystem::path& directory, const RunOptions& options)
    : state_(std::make_unique<State>()) {
    // Made absolute against the test runner's own directory, since the child is given a different
    // one.
    const std::wstring application = std::filesystem::absolute(std::filesystem::path(program)).wstring();
    std::wstring command_line = quoted(application);
    for (const std::string& argument : arguments) command_line += L" " + quoted(widen(argument));

    const HANDLE input = temporary_file();
    // Writing moves the position the child will share, so it is set back to the start afterwards.
    // Without input the program reads end of file at once.
    if (options.input && !options.input->empty()) {
        DWORD written = 0;
        ::WriteFile(input, options.input->data(), static_cast<DWORD>(options.input->size()), &written, nullptr);
        ::SetFilePointer(input, 0, nullptr, FILE_BEGIN);
    }
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdInput = input;
    startup.hStdOutput = state_->output;
    startup.hStdError = state_->errors;
    PROCESS_INFORMATION started{};
    const std::wstring working_directory = directory.wstring();
    // CreateProcessW may write into the command line, so it gets the string's own mutable buffer.
    // The TRUE lets the child inherit the three handles.
    const BOOL created = ::CreateProcessW(application.c_str(), command_line.data(), nullptr, nullptr, TRUE, 0, nullptr,
                                          working_directory.c_str(), &startup, &started);
    ::CloseHandle(input);
    // Checked after the input handle is closed, so that both outcomes release it; State closes the
    // output files when this throws.
    if (!created) throw std::runtime_error("cannot start " + program);
    ::CloseHandle(started.hThread);
    state_->process = started.hProcess;
}

RunningProgram::~RunningProgram() = default;

RunResult RunningProgram::finish() {
    ::WaitForSingleObject(state_->process, INFINITE);
    DWORD code = 0;
    ::GetExitCodeProcess(state_->process, &code);
    ::CloseHandle(state_->process);
    // Tells the destructor of State that the process has ended and its handle is closed.
    state_->process = nullptr;
    RunResult result;
    // Exit codes are unsigned here, so 0xFFFFFFFF comes out as -1.
    result.status = static_cast<int>(code);
    result.output = read_all(state_->output);
    result.errors = without_carriage_returns(read_all(state_->errors));
    return result;
}

void RunningProgram::send_signal(int) { throw std::logic_error("Windows has no signals to send"); }

std::optional<std::string> why_unprivileged_runs_are_impossible() {
    return "Windows has no unprivileged user to run a program as";
}

}  // namespace ring::testing
