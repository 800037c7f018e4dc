// The platform layer on POSIX systems (see platform.hpp).
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstdio>
#include <algorithm>

#include "platform.hpp"

namespace ring::platform {
namespace {

constexpr mode_t NEW_FILE_MODE = 0666;  // less the umask, as for any new file
constexpr std::size_t COPY_CHUNK = 64 * 1024;

std::error_code last_error() { return {errno, std::generic_category()}; }

// O_EXCL refuses any existing entry, a symbolic link included.
int create_exclusively(const std::string& name) {
    return ::open(name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, NEW_FILE_MODE);
}

bool write_fully(int fd, const char* data, std::size_t size) {
    while (size > 0) {
        const ssize_t written = ::write(fd, data, size);
        if (written < 0 && errno == EINTR) continue;
        if (written <= 0) return false;
        data += written;
        size -= static_cast<std::size_t>(written);
    }
    return true;
}

bool copy_content(int from, int to) {
    std::array<char, COPY_CHUNK> buffer;
    for (;;) {
        const ssize_t got = ::read(from, buffer.data(), buffer.size());
        if (got < 0 && errno == EINTR) continue;
        if (got < 0) return false;
        if (got == 0) return true;
        if (!write_fully(to, buffer.data(), static_cast<std::size_t>(got))) return false;
    }
}

// For a move that no rename or link can make (another file system): the
// content goes into a newly created `to`, which is removed again if any
// step fails, so a partial copy never stays behind.
Placed copy_without_replacing(const std::string& from, const std::string& to, std::error_code& error) {
    const int source = ::open(from.c_str(), O_RDONLY | O_CLOEXEC);
    if (source < 0) {
        error = last_error();
        return Placed::failed;
    }
    const int target = create_exclusively(to);
    if (target < 0) {
        error = last_error();
        ::close(source);
        return errno == EEXIST ? Placed::name_taken : Placed::failed;
    }
    bool copied = copy_content(source, target) && ::fsync(target) == 0;
    if (!copied) error = last_error();
    ::close(source);
    if (::close(target) != 0 && copied) {
        error = last_error();
        copied = false;
    }
    if (!copied) {
        ::unlink(to.c_str());
        return Placed::failed;
    }
    ::unlink(from.c_str());
    return Placed::moved;
}

}  // namespace

bool is_path_separator(char c) { return c == '/'; }

std::size_t bytes_of_last_characters(std::string_view name, std::size_t count) { return std::min(count, name.size()); }

FileHandle detail::create_new(const std::string& name, std::error_code& error, bool& taken) {
    const int fd = create_exclusively(name);
    if (fd < 0) {
        error = last_error();
        taken = errno == EEXIST;
        return nullptr;
    }
    FileHandle file(::fdopen(fd, "wb"));
    if (!file) {
        error = last_error();
        ::close(fd);
        ::unlink(name.c_str());
    }
    return file;
}

FileHandle open_for_reading(const std::string& name, std::error_code& error) {
    FileHandle file(std::fopen(name.c_str(), "rb"));
    if (!file) {
        error = last_error();
        return file;
    }
    struct stat info {};
    if (::fstat(::fileno(file.get()), &info) != 0) {
        error = last_error();
        file.reset();
    } else if (S_ISDIR(info.st_mode)) {
        error = std::make_error_code(std::errc::is_a_directory);
        file.reset();
    }
    return file;
}

bool is_device_or_pipe(const std::string& name) {
    struct stat info {};
    return ::stat(name.c_str(), &info) == 0 && !S_ISREG(info.st_mode) && !S_ISDIR(info.st_mode);
}

FileHandle open_existing_for_writing(const std::string& name, std::error_code& error) {
    const int fd = ::open(name.c_str(), O_WRONLY | O_CLOEXEC);
    if (fd < 0) {
        error = last_error();
        return nullptr;
    }
    FileHandle file(::fdopen(fd, "wb"));
    if (!file) {
        error = last_error();
        ::close(fd);
    }
    return file;
}

Placed move_without_replacing(const std::string& from, const std::string& to, std::error_code& error) {
#ifdef RENAME_NOREPLACE
    if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) {
        return Placed::moved;
    }
    error = last_error();
    if (errno == EEXIST) return Placed::name_taken;
    if (errno == EXDEV) return copy_without_replacing(from, to, error);
    // Only a file system that cannot do it atomically goes on to a link.
    if (errno != EINVAL && errno != ENOSYS && errno != ENOTSUP) return Placed::failed;
#endif
    // link() refuses an existing target, so nothing is ever replaced.
    if (::link(from.c_str(), to.c_str()) == 0) {
        ::unlink(from.c_str());
        return Placed::moved;
    }
    error = last_error();
    if (errno == EEXIST) return Placed::name_taken;
    // Another file system, or one without hard links.
    return copy_without_replacing(from, to, error);
}

bool move_replacing(const std::string& from, const std::string& to, std::error_code& error) {
    if (std::rename(from.c_str(), to.c_str()) == 0) return true;
    error = last_error();
    return false;
}

bool remove_file(const std::string& name) { return ::unlink(name.c_str()) == 0; }

std::optional<FileIdentity> identity_of(std::FILE* file) {
    struct stat info {};
    if (::fstat(::fileno(file), &info) != 0) return std::nullopt;
    return FileIdentity{static_cast<std::uint64_t>(info.st_dev), static_cast<std::uint64_t>(info.st_ino)};
}

std::optional<FileIdentity> identity_of(const std::string& name) {
    struct stat info {};
    if (::lstat(name.c_str(), &info) != 0) return std::nullopt;
    return FileIdentity{static_cast<std::uint64_t>(info.st_dev), static_cast<std::uint64_t>(info.st_ino)};
}

std::optional<std::uint64_t> regular_file_size(std::FILE* file) {
    struct stat info {};
    if (::fstat(::fileno(file), &info) != 0 || !S_ISREG(info.st_mode)) return std::nullopt;
    return static_cast<std::uint64_t>(info.st_size);
}

bool is_terminal(std::FILE* file) { return ::isatty(::fileno(file)) != 0; }

void use_binary_mode(std::FILE*) {}

std::vector<std::string> utf8_arguments(int argc, char** argv) { return {argv, argv + argc}; }

std::int64_t size_by_seeking_to_end(std::FILE* file) {
    if (::fseeko(file, 0, SEEK_END) != 0) return -1;
    return static_cast<std::int64_t>(::ftello(file));
}

bool seek_to(std::FILE* file, std::int64_t offset) {
    return ::fseeko(file, static_cast<off_t>(offset), SEEK_SET) == 0;
}

}  // namespace ring::platform
