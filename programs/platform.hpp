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

namespace ring::platform {

struct FileCloser {
    void operator()(std::FILE* file) const { std::fclose(file); }
};
using FileHandle = std::unique_ptr<std::FILE, FileCloser>;

// Separates directories in a path ('/', and also '\\' and ':' on Windows).
bool is_path_separator(char c);

// Opens an existing file for binary reading. A directory is refused
// (EISDIR), since it may open but cannot be read as a file.
FileHandle open_for_reading(const std::string& name, std::error_code& error);

// Creates a new file for binary writing under `prefix` followed by a dot and
// a random suffix, exclusively: never an existing file, never through a
// symbolic link. Permissions as for any new file (the umask applies).
FileHandle create_unique(const std::string& prefix, std::string& name, std::error_code& error);

enum class Placed { moved, name_taken, failed };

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

// 64-bit positions; -1 or false on failure.
std::int64_t size_by_seeking_to_end(std::FILE* file);
bool seek_to(std::FILE* file, std::int64_t offset);

}  // namespace ring::platform
