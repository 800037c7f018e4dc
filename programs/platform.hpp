// The few file-system operations whose form differs between systems: opening
// and creating files, moving them without replacing anything, telling two
// names of one file apart, and standard streams in binary mode. Everything
// else in the programs is plain standard C++. Names are UTF-8 everywhere.
#pragma once

#include <cstdint>
#include <cstdio>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

namespace ring::platform {

struct FileCloser {
    void operator()(std::FILE* file) const { std::fclose(file); }
};
using FileHandle = std::unique_ptr<std::FILE, FileCloser>;

// The error the last failed C stdio call left in errno; EIO where it left
// none, as stdio need not.
std::error_code last_stdio_error();

// Flushes and closes `file`; false, with the reason, when anything written
// to it was lost.
bool close_checked(FileHandle& file, std::error_code& error);

// Separates directories in a path ('/', and also '\\' and ':' on Windows).
bool is_path_separator(char c);

// How many bytes the last `count` characters of a name take: bytes are
// characters on POSIX systems; on Windows, whose names are Unicode, whole
// UTF-8 sequences, so that no cut splits one.
std::size_t bytes_of_last_characters(std::string_view name, std::size_t count);

// Opens an existing file for binary reading. A directory is refused
// (EISDIR), since it may open but cannot be read as a file.
FileHandle open_for_reading(const std::string& name, std::error_code& error);

// Creates a new file for binary writing under `prefix` followed by a dot and
// a random suffix, exclusively: never an existing file, never through a
// symbolic link. Permissions as for any new file (the umask applies).
FileHandle create_unique(const std::string& prefix, std::string& name, std::error_code& error);

enum class Placed { moved, name_taken, failed };

// Whether `name` is a device, a pipe or a socket (through symbolic links):
// a place to write to directly, which no file may be moved over.
bool is_device_or_pipe(const std::string& name);

// Opens an existing device or pipe for writing, creating nothing.
FileHandle open_existing_for_writing(const std::string& name, std::error_code& error);

// Moves `from` to `to` unless an entry named `to` exists, which is left
// alone. Across file systems the content is copied into a newly created
// `to` and `from` removed.
Placed move_without_replacing(const std::string& from, const std::string& to, std::error_code& error);

// Moves `from` to `to`, atomically replacing an entry named `to` (a symbolic
// link itself, never its target).
bool move_replacing(const std::string& from, const std::string& to, std::error_code& error);

bool remove_file(const std::string& name);

// What tells two names of one file apart from two files.
struct FileIdentity {
    std::uint64_t device = 0;
    std::uint64_t file = 0;
    bool operator==(const FileIdentity&) const = default;
};
std::optional<FileIdentity> identity_of(std::FILE* file);
// The entry `name` itself, not the target of a symbolic link.
std::optional<FileIdentity> identity_of(const std::string& name);

// Whether the stream is a terminal: data is not written to or read from
// one unless the user insists.
bool is_terminal(std::FILE* file);

// Makes a standard stream carry bytes unchanged (text mode translates line
// ends on some systems).
void use_binary_mode(std::FILE* file);

// The program's arguments as UTF-8, whatever the system hands over.
std::vector<std::string> utf8_arguments(int argc, char** argv);

// The size of a regular file; nothing for pipes, terminals and the like.
std::optional<std::uint64_t> regular_file_size(std::FILE* file);

// 64-bit positions; -1 or false on failure.
std::int64_t size_by_seeking_to_end(std::FILE* file);
bool seek_to(std::FILE* file, std::int64_t offset);

namespace detail {
// Each system's way to create `name` new and exclusively for binary
// writing; `taken` tells that an entry of that name was in the way.
FileHandle create_new(const std::string& name, std::error_code& error, bool& taken);
}  // namespace detail

}  // namespace ring::platform
