#include "frame.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <memory>
#include <new>

namespace ring {
namespace {

constexpr int FINAL_NAME_CUT = 4;  // characters dropped from the input name's end

constexpr const char* USAGE_MESSAGE = "A filename is needed.\n";
constexpr const char* OPENING_FAILED = "opening failed.";

struct FileCloser {
    void operator()(std::FILE* file) const { std::fclose(file); }
};
using FileHandle = std::unique_ptr<std::FILE, FileCloser>;

void print(const char* text) { std::fputs(text, stdout); }

// Prints the message of a failed step, if it has one, and gives its exit status.
int report_failure(Outcome outcome) {
    switch (outcome) {
        case Outcome::reading_failed: print("reading failed."); break;
        case Outcome::writing_failed: print("writing failed."); break;
        case Outcome::too_large: print("compressed data too large."); break;
        case Outcome::no_memory: print("not enough memory."); break;
        case Outcome::done: return 0;
    }
    return 1;
}

// A directory opens fine for reading on Linux but cannot be read as a file,
// so it is refused here, before the working file is created.
FileHandle open_input(const char* name) {
    FileHandle file(std::fopen(name, "rb"));
    struct stat info {};
    if (file && (fstat(fileno(file.get()), &info) != 0 || S_ISDIR(info.st_mode))) {
        file.reset();
    }
    return file;
}

// The size in bytes, or -1 when the input cannot be measured (a pipe, say).
std::int64_t measure(std::FILE* file) {
    if (fseeko(file, 0, SEEK_END) != 0) return -1;
    return static_cast<std::int64_t>(ftello(file));
}

bool rewind_to_start(std::FILE* file) { return fseeko(file, 0, SEEK_SET) == 0; }

// Closing flushes what the payload buffered, so its result is the last word
// on whether the working file was written in full.
bool close_checked(FileHandle& file) { return std::fclose(file.release()) == 0; }

int run_steps(const ToolProfile& profile, int argc, char** argv) {
    if (argc != 2) {
        print(USAGE_MESSAGE);
        return 0;
    }
    const char* input_name = argv[1];

    FileHandle input = open_input(input_name);
    if (!input) {
        print(OPENING_FAILED);
        return 1;
    }
    FileHandle working(std::fopen(profile.working_name, "wb"));
    if (!working) {
        print(OPENING_FAILED);
        return 1;
    }

    const std::int64_t measured_size = measure(input.get());
    if (measured_size < 0) return 1;  // as a failed rewind: no message
    if (Outcome outcome = profile.after_measuring(measured_size); outcome != Outcome::done) {
        return report_failure(outcome);
    }
    if (!rewind_to_start(input.get()) || !rewind_to_start(working.get())) return 1;

    if (Outcome outcome = profile.payload(input.get(), measured_size, working.get());
        outcome != Outcome::done) {
        return report_failure(outcome);
    }
    input.reset();
    if (!close_checked(working)) return report_failure(Outcome::writing_failed);

    // Where the final name is taken, the result simply stays under the working name.
    rename_without_replacing(profile.working_name,
                             build_final_name(input_name, profile.final_suffix).c_str());
    return 0;
}

}  // namespace

int run_tool(const ToolProfile& profile, int argc, char** argv) {
    int status = 1;
    try {
        status = run_steps(profile, argc, argv);
    } catch (const std::bad_alloc&) {
        status = report_failure(Outcome::no_memory);
    } catch (...) {
        status = 1;
    }
    std::fflush(stdout);
    return status;
}

std::string build_final_name(std::string_view input_name, std::string_view suffix) {
    const std::size_t kept =
        input_name.size() > FINAL_NAME_CUT ? input_name.size() - FINAL_NAME_CUT : 0;
    std::string name(input_name.substr(0, kept));
    name += suffix;
    return name;
}

bool rename_without_replacing(const char* from, const char* to) {
#ifdef RENAME_NOREPLACE
    if (renameat2(AT_FDCWD, from, AT_FDCWD, to, RENAME_NOREPLACE) == 0) return true;
    // Only a file system that cannot do it atomically gets the link fallback.
    if (errno != EINVAL && errno != ENOSYS && errno != ENOTSUP) return false;
#endif
    // link() refuses an existing target, so nothing is ever replaced.
    if (link(from, to) != 0) return false;
    unlink(from);
    return true;
}

bool read_exactly(std::FILE* file, std::span<std::uint8_t> buffer) {
    return std::fread(buffer.data(), 1, buffer.size(), file) == buffer.size();
}

bool write_all(std::FILE* file, std::span<const std::uint8_t> bytes) {
    return std::fwrite(bytes.data(), 1, bytes.size(), file) == bytes.size();
}

}  // namespace ring
