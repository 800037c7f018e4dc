// The platform layer on POSIX systems (see platform.hpp).
#include <fcntl.h>
#ifdef __GLIBC__
#include <malloc.h>
#endif
#include <signal.h>
#include <sys/stat.h>
#ifdef __linux__
#include <sys/vfs.h>
#endif
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "platform.hpp"

namespace ring::platform {
namespace {

constexpr mode_t USUAL_NEW_FILE_MODE = 0666;  // less the umask, as for any new file
constexpr mode_t OWNER_ONLY_MODE = 0600;
constexpr mode_t PERMISSION_BITS = 07777;
constexpr mode_t SET_ID_BITS = S_ISUID | S_ISGID;
constexpr mode_t ANYONE_MAY_WRITE = S_IWUSR | S_IWGRP | S_IWOTH;
constexpr int MOST_LINKS_FOLLOWED = 40;  // as the kernel's own limit
constexpr std::size_t COPY_CHUNK = 64 * 1024;
constexpr std::array<int, 4> INTERRUPTIONS{SIGINT, SIGTERM, SIGHUP, SIGPIPE};

std::error_code last_error() { return {errno, std::generic_category()}; }

// O_EXCL refuses any existing entry, a symbolic link included.
int create_exclusively(const std::string& name, mode_t mode) {
    return ::open(name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, mode);
}

sigset_t interruptions() {
    sigset_t set;
    sigemptyset(&set);
    for (int signal_number : INTERRUPTIONS) sigaddset(&set, signal_number);
    return set;
}

// Holds back the interruptions on this thread, so that a file created and
// registered under it is never left between the two.
class InterruptionsHeld {
public:
    InterruptionsHeld() {
        const sigset_t held = interruptions();
        ::pthread_sigmask(SIG_BLOCK, &held, &before_);
    }
    ~InterruptionsHeld() { ::pthread_sigmask(SIG_SETMASK, &before_, nullptr); }
    InterruptionsHeld(const InterruptionsHeld&) = delete;
    InterruptionsHeld& operator=(const InterruptionsHeld&) = delete;

private:
    sigset_t before_;
};

extern "C" void remove_files_and_end(int signal_number) {
    detail::remove_files_on_interrupt();
    ::signal(signal_number, SIG_DFL);
    ::raise(signal_number);  // delivered as the handler returns: the process ends as the signal would
}

timespec modification_time(const struct stat& info) {
#ifdef __APPLE__
    return info.st_mtimespec;
#else
    return info.st_mtim;
#endif
}

FileFacts facts_from(const struct stat& info) {
    const timespec modified = modification_time(info);
    FileFacts facts;
    facts.identity = {static_cast<std::uint64_t>(info.st_dev), static_cast<std::uint64_t>(info.st_ino)};
    facts.metadata = {static_cast<std::uint32_t>(info.st_mode & PERMISSION_BITS), modified.tv_sec, modified.tv_nsec,
                      static_cast<std::uint32_t>(info.st_uid), static_cast<std::uint32_t>(info.st_gid)};
    if (S_ISREG(info.st_mode)) facts.regular_size = static_cast<std::uint64_t>(info.st_size);
    facts.links = static_cast<std::uint64_t>(info.st_nlink);
    return facts;
}

// Whether `folder` lies in Linux's view of processes (/proc), whose links
// (/proc/self/fd/0, which /dev/stdin names) lead to open files, not names.
bool is_a_view_of_processes(const std::string& folder) {
#ifdef __linux__
    constexpr decltype(statfs::f_type) PROC_FILE_SYSTEM = 0x9FA0;
    struct statfs info {};
    return ::statfs(folder.c_str(), &info) == 0 && info.f_type == PROC_FILE_SYSTEM;
#else
    static_cast<void>(folder);
    return false;
#endif
}

// What a symbolic link holds; the size it states may be short of it (the
// system's own links in /proc state none), so the buffer grows until the
// text fits.
std::optional<std::string> link_target(const std::string& link, std::error_code& error) {
    constexpr std::size_t FIRST_GUESS = 256;
    for (std::string target(FIRST_GUESS, '\0');; target.resize(target.size() * 2)) {
        const ssize_t length = ::readlink(link.c_str(), target.data(), target.size());
        if (length < 0) {
            error = last_error();
            return std::nullopt;
        }
        if (static_cast<std::size_t>(length) < target.size()) {
            target.resize(static_cast<std::size_t>(length));
            return target;
        }
    }
}

// The owner and group first, since a change of owner clears the set-id
// bits; then the permissions, as keep_metadata describes them.
void give_owner_and_permissions(int fd, std::optional<uid_t> owner, std::optional<gid_t> group, mode_t permissions) {
    const uid_t unchanged_owner = static_cast<uid_t>(-1);
    const gid_t unchanged_group = static_cast<gid_t>(-1);
    if (owner || group) {
        if (::fchown(fd, owner.value_or(unchanged_owner), group.value_or(unchanged_group)) != 0 && group) {
            static_cast<void>(::fchown(fd, unchanged_owner, *group));
        }
    }
    struct stat now {};
    const bool known = ::fstat(fd, &now) == 0;
    const bool owner_kept = known && (!owner || now.st_uid == *owner);
    const bool group_kept = known && (!group || now.st_gid == *group);
    if (!owner_kept || !group_kept) permissions &= ~SET_ID_BITS;
    if (!group_kept) {
        const mode_t others = permissions & S_IRWXO;
        permissions = (permissions & ~static_cast<mode_t>(S_IRWXG)) | (permissions & S_IRWXG & others << 3);
    }
    static_cast<void>(::fchmod(fd, permissions));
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
// The copy takes the source's permissions and time, as a rename keeps them,
// and is removed on an interruption until it is complete.
Placed copy_without_replacing(const std::string& from, const std::string& to, std::error_code& error) {
    const int source = ::open(from.c_str(), O_RDONLY | O_CLOEXEC);
    struct stat info {};
    if (source < 0 || ::fstat(source, &info) != 0) {
        error = last_error();
        if (source >= 0) ::close(source);
        return Placed::failed;
    }
    int target = -1;
    RemovedOnInterrupt removal;
    {
        InterruptionsHeld held;
        target = create_exclusively(to, OWNER_ONLY_MODE);
        if (target >= 0) removal = RemovedOnInterrupt(to);
    }
    if (target < 0) {
        error = last_error();  // before close(), which may change errno
        ::close(source);
        return error == std::errc::file_exists ? Placed::name_taken : Placed::failed;
    }
    const timespec times[2] = {{0, UTIME_OMIT}, modification_time(info)};
    bool copied = copy_content(source, target) && ::futimens(target, times) == 0 && ::fsync(target) == 0;
    if (!copied) error = last_error();
    if (copied) give_owner_and_permissions(target, info.st_uid, info.st_gid, info.st_mode & PERMISSION_BITS);
    ::close(source);
    if (::close(target) != 0 && copied) {
        error = last_error();
        copied = false;
    }
    if (!copied) {
        ::unlink(to.c_str());
        return Placed::failed;
    }
    removal.forget();
    ::unlink(from.c_str());
    return Placed::moved;
}

}  // namespace

bool is_path_separator(char c) { return c == '/'; }

std::size_t bytes_of_last_characters(std::string_view name, std::size_t count) { return std::min(count, name.size()); }

FileHandle detail::create_new(const std::string& name, NewFileAccess access, std::error_code& error, bool& taken) {
    const int fd = create_exclusively(name, access == NewFileAccess::owner_only ? OWNER_ONLY_MODE : USUAL_NEW_FILE_MODE);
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

FileHandle open_for_reading(const std::string& name, std::error_code& error, FileFacts* facts) {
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
    } else if (facts != nullptr) {
        *facts = facts_from(info);
    }
    return file;
}

// Opening for writing creates and truncates nothing; what was opened then
// decides. A regular file is closed again untouched: it is replaced, never
// written into. A name that cannot be opened is treated as a regular file's
// only where it names none or a regular file, which a rename replaces.
std::optional<OutputTarget> open_output_target(const std::string& name, std::error_code& error) {
    OutputTarget target;
    const int fd = ::open(name.c_str(), O_WRONLY | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) {
        const int reason = errno;
        struct stat info {};
        if (reason == ENOENT || (::lstat(name.c_str(), &info) == 0 && S_ISREG(info.st_mode))) return target;
        error = {reason, std::generic_category()};
        return std::nullopt;
    }
    struct stat opened {}, standard_output {};
    if (::fstat(fd, &opened) != 0) {
        error = last_error();
        ::close(fd);
        return std::nullopt;
    }
    if (::fstat(STDOUT_FILENO, &standard_output) == 0 && opened.st_dev == standard_output.st_dev &&
        opened.st_ino == standard_output.st_ino) {
        ::close(fd);
        target.kind = OutputTarget::Kind::standard_output;
        return target;
    }
    if (S_ISREG(opened.st_mode)) {
        ::close(fd);
        target.kind = OutputTarget::Kind::regular_file;
        return target;
    }
    target.file.reset(::fdopen(fd, "wb"));
    if (!target.file) {
        error = last_error();
        ::close(fd);
        return std::nullopt;
    }
    target.kind = OutputTarget::Kind::write_through;
    return target;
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

std::optional<FileFacts> facts_of(std::FILE* file) {
    struct stat info {};
    if (::fstat(::fileno(file), &info) != 0) return std::nullopt;
    return facts_from(info);
}

std::optional<FileIdentity> identity_of(const std::string& name) {
    struct stat info {};
    if (::lstat(name.c_str(), &info) != 0) return std::nullopt;
    return FileIdentity{static_cast<std::uint64_t>(info.st_dev), static_cast<std::uint64_t>(info.st_ino)};
}

std::optional<FileIdentity> identity_of_target(const std::string& name) {
    struct stat info {};
    if (::stat(name.c_str(), &info) != 0) return std::nullopt;
    return FileIdentity{static_cast<std::uint64_t>(info.st_dev), static_cast<std::uint64_t>(info.st_ino)};
}


void keep_metadata(std::FILE* file, const FileMetadata& metadata) {
    if (std::fflush(file) != 0) return;
    const int fd = ::fileno(file);
    const timespec times[2] = {{0, UTIME_OMIT},
                               {static_cast<time_t>(metadata.modified_seconds), static_cast<long>(metadata.modified_nanoseconds)}};
    if (metadata.keep_time) static_cast<void>(::futimens(fd, times));
    give_owner_and_permissions(fd, metadata.owner, metadata.group, static_cast<mode_t>(metadata.permissions));
}

std::optional<std::string> file_a_name_leads_to(const std::string& name, std::error_code& error) {
    std::string path = name;
    for (int followed = 0; followed <= MOST_LINKS_FOLLOWED; ++followed) {
        struct stat info {};
        if (::lstat(path.c_str(), &info) != 0) {
            error = last_error();
            return std::nullopt;
        }
        if (!S_ISLNK(info.st_mode)) return path;
        const std::size_t folder_end = path.rfind('/');
        if (is_a_view_of_processes(folder_end == std::string::npos ? "." : path.substr(0, folder_end + 1))) {
            error = std::make_error_code(std::errc::not_supported);
            return std::nullopt;
        }
        const auto target = link_target(path, error);
        if (!target) return std::nullopt;
        path = target->starts_with('/') || folder_end == std::string::npos ? *target
                                                                             : path.substr(0, folder_end + 1) + *target;
    }
    error = std::make_error_code(std::errc::too_many_symbolic_link_levels);
    return std::nullopt;
}

bool writable_by_this_user(const std::string& name) {
    struct stat info {};
    return ::stat(name.c_str(), &info) == 0 && (info.st_mode & ANYONE_MAY_WRITE) != 0 &&
           ::faccessat(AT_FDCWD, name.c_str(), W_OK, AT_EACCESS) == 0;
}

void* detail::native_name(const std::string& name) { return ::strdup(name.c_str()); }

void detail::free_native_name(void* name) { std::free(name); }

void detail::remove_native_name(void* name) { ::unlink(static_cast<const char*>(name)); }

void detail::install_interrupt_handlers() {
    struct sigaction action {};
    action.sa_handler = remove_files_and_end;
    action.sa_mask = interruptions();
    action.sa_flags = SA_RESTART;
    // One call each, as the process starts on every run: a signal found
    // ignored is put back as it was.
    for (int signal_number : INTERRUPTIONS) {
        struct sigaction before {};
        if (::sigaction(signal_number, &action, &before) == 0 && before.sa_handler == SIG_IGN) {
            ::sigaction(signal_number, &before, nullptr);
        }
    }
}


void reuse_freed_memory() {
#ifdef __GLIBC__
    constexpr int KEPT = 256 << 20;       // freed memory kept for reuse
    constexpr int OWN_MAPPING = 32 << 20;  // blocks at least this large get a mapping of their own
    ::mallopt(M_TRIM_THRESHOLD, KEPT);
    ::mallopt(M_MMAP_THRESHOLD, OWN_MAPPING);
#endif
}

std::optional<std::uint64_t> regular_file_size(const std::string& name) {
    struct stat info {};
    if (::stat(name.c_str(), &info) != 0 || !S_ISREG(info.st_mode)) return std::nullopt;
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
