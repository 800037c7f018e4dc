// The platform layer on POSIX systems (see platform.hpp). Every output is
// made through the folder it is checked in: the *at() calls take a folder
// held open, never a path resolved again.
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
#include <atomic>
#include <cerrno>
#include <charconv>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <utility>

#include "platform.hpp"

namespace ring::platform {
namespace {

constexpr mode_t USUAL_NEW_FILE_MODE = 0666;  // less the umask, as for any new file
constexpr mode_t OWNER_ONLY_MODE = 0600;
constexpr mode_t PERMISSION_BITS = 07777;
constexpr mode_t SET_ID_BITS = S_ISUID | S_ISGID;
constexpr mode_t ANYONE_MAY_WRITE = S_IWUSR | S_IWGRP | S_IWOTH;
constexpr int MOST_LINKS_FOLLOWED = 40;  // as the kernel's own limit
constexpr int MOVE_ATTEMPTS = 3;         // for a name that comes and goes while a result is placed
constexpr std::size_t COPY_CHUNK = 64 * 1024;
constexpr std::array<int, 4> INTERRUPTIONS{SIGINT, SIGTERM, SIGHUP, SIGPIPE};
// A folder is held for the *at() calls only: on Linux, O_PATH needs no
// permission to read it, as a path through it needs none.
#ifdef O_PATH
constexpr int FOLDER_FLAGS = O_PATH | O_DIRECTORY | O_CLOEXEC;
#else
constexpr int FOLDER_FLAGS = O_RDONLY | O_DIRECTORY | O_CLOEXEC;
#endif

std::error_code last_error() { return {errno, std::generic_category()}; }

// O_EXCL refuses any existing entry, a symbolic link included.
int create_exclusively(int folder, const char* name, mode_t mode) {
    return ::openat(folder, name, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, mode);
}

sigset_t interruptions() {
    sigset_t set;
    sigemptyset(&set);
    for (int signal_number : INTERRUPTIONS) sigaddset(&set, signal_number);
    return set;
}

// Holds back the interruptions on this thread, so that a step on a file and
// the record of it (which an interruption undoes) are never seen apart.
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

extern "C" void undo_and_end(int signal_number) {
    detail::undo_on_interrupt();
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

FileIdentity identity_from(const struct stat& info) {
    return {static_cast<std::uint64_t>(info.st_dev), static_cast<std::uint64_t>(info.st_ino)};
}

// Whether `folder` lies in Linux's view of processes (/proc), whose links
// (/proc/self/fd/0, which /dev/stdin names) lead to open files, not names.
bool is_a_view_of_processes(int folder) {
#ifdef __linux__
    constexpr decltype(statfs::f_type) PROC_FILE_SYSTEM = 0x9FA0;
    struct statfs info {};
    return ::fstatfs(folder, &info) == 0 && info.f_type == PROC_FILE_SYSTEM;
#else
    static_cast<void>(folder);
    return false;
#endif
}

// What a symbolic link holds; the size it states may be short of it (the
// system's own links in /proc state none), so the buffer grows until the
// text fits.
std::optional<std::string> link_target(int folder, const std::string& link, std::error_code& error) {
    constexpr std::size_t FIRST_GUESS = 256;
    for (std::string target(FIRST_GUESS, '\0');; target.resize(target.size() * 2)) {
        const ssize_t length = ::readlinkat(folder, link.c_str(), target.data(), target.size());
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

// The permissions a new file gets here: 0666 less the umask. The umask can
// only be read by setting it; the mask set meanwhile is the strictest, so a
// file another thread creates in that instant is, if anything, less open.
mode_t usual_new_file_mode() {
    static const mode_t mode = [] {
        const mode_t mask = ::umask(S_IRWXG | S_IRWXO);
        ::umask(mask);
        return USUAL_NEW_FILE_MODE & ~mask;
    }();
    return mode;
}

// The permission bits `source` allows a file of the group `group` that
// holds what it holds: its own for each class of user, and for the group,
// where it is not the source's, no more than both the source's group and
// everyone else get.
mode_t allowed_by(const FileMetadata& source, gid_t group) {
    mode_t allowed = static_cast<mode_t>(source.permissions) & PERMISSION_BITS;
    if (source.group != static_cast<std::uint32_t>(group)) {
        allowed = (allowed & ~static_cast<mode_t>(S_IRWXG)) | (allowed & S_IRWXG & (allowed & S_IRWXO) << 3);
    }
    return allowed;
}

mode_t allowed_by_all(mode_t permissions, std::span<const FileMetadata> within, gid_t group) {
    for (const FileMetadata& source : within) permissions &= allowed_by(source, group);
    return permissions;
}

// The owner and group first, since a change of owner clears the set-id
// bits; then the permissions, as keep_metadata describes them.
void give_owner_and_permissions(int fd, const FileMetadata& source, std::span<const FileMetadata> within) {
    const uid_t unchanged_owner = static_cast<uid_t>(-1);
    const gid_t unchanged_group = static_cast<gid_t>(-1);
    const std::optional<uid_t> owner = source.owner;
    const std::optional<gid_t> group = source.group;
    if (owner || group) {
        if (::fchown(fd, owner.value_or(unchanged_owner), group.value_or(unchanged_group)) != 0 && group) {
            // Whatever it returns, what was kept is read back below (a cast to void
            // does not quiet glibc's warn_unused_result under _FORTIFY_SOURCE).
            [[maybe_unused]] const int group_status = ::fchown(fd, unchanged_owner, *group);
        }
    }
    struct stat now {};
    const bool known = ::fstat(fd, &now) == 0;
    const bool owner_kept = known && (!owner || now.st_uid == *owner);
    const bool group_kept = known && (!group || now.st_gid == *group);
    const gid_t file_group = known ? now.st_gid : unchanged_group;  // unknown: taken as another's
    mode_t permissions = allowed_by(source, file_group);
    if (!owner_kept || !group_kept) permissions &= ~SET_ID_BITS;
    static_cast<void>(::fchmod(fd, allowed_by_all(permissions, within, file_group)));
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

// --- what an interruption undoes ------------------------------------------------------

// Where a pending file stands, and so what undoing it takes:
// - made: our file under its own name: removed;
// - copying: being copied to its final name in another folder: both removed;
// - placed_new: moved to a final name that was free: removed from there;
// - exchanged: swapped with the file it replaces, which now has our file's
//   name: swapped back, and ours removed;
// - set_aside: the file it replaces moved aside, ours then moved to the
//   final name: the old one moved back (over ours, or where ours was not yet);
// - placed: nothing.
enum class Stage { made, copying, placed_new, exchanged, set_aside, placed };

// What the handler needs, in plain memory: the folders' descriptors (their
// Folder objects outlive the record's place in the table) and the names.
struct Record {
    int folder = -1;
    char* temporary = nullptr;
    int final_folder = -1;
    char* final = nullptr;
    char* aside = nullptr;
    std::atomic<Stage> stage{Stage::made};
};
static_assert(std::atomic<Stage>::is_always_lock_free);

Record& record_of(void* record) { return *static_cast<Record*>(record); }

void set_name(char*& field, const std::string& name) {
    std::free(field);
    field = ::strdup(name.c_str());
    if (field == nullptr) throw std::bad_alloc();
}

#ifdef RENAME_EXCHANGE
bool exchange(int from_folder, const char* from, int to_folder, const char* to) {
    return ::renameat2(from_folder, from, to_folder, to, RENAME_EXCHANGE) == 0;
}
#endif

// Moves without replacing anything: renameat2(RENAME_NOREPLACE), or, where
// the file system cannot do that, a hard link (which refuses an existing
// name) and the removal of the first name. Errors as rename's; ENOTSUP
// where neither way exists.
int rename_without_replacing(int from_folder, const char* from, int to_folder, const char* to) {
#ifdef RENAME_NOREPLACE
    if (::renameat2(from_folder, from, to_folder, to, RENAME_NOREPLACE) == 0) return 0;
    if (errno != EINVAL && errno != ENOSYS && errno != ENOTSUP) return errno;
#endif
    if (::linkat(from_folder, from, to_folder, to, 0) != 0) return errno == EPERM ? ENOTSUP : errno;
    ::unlinkat(from_folder, from, 0);
    return 0;
}

// For a move that no rename or link can make (another file system): the
// content goes into a newly created final name, which is removed again if
// any step fails, so a partial copy never stays behind. The copy takes the
// file's permissions and time, as a rename keeps them.
Placed copy_without_replacing(Record& r, std::error_code& error) {
    const int source = ::openat(r.folder, r.temporary, O_RDONLY | O_CLOEXEC);
    struct stat info {};
    if (source < 0 || ::fstat(source, &info) != 0) {
        error = last_error();
        if (source >= 0) ::close(source);
        return Placed::failed;
    }
    int target = -1;
    {
        InterruptionsHeld held;
        target = create_exclusively(r.final_folder, r.final, OWNER_ONLY_MODE);
        if (target >= 0) r.stage = Stage::copying;
    }
    if (target < 0) {
        error = last_error();  // before close(), which may change errno
        ::close(source);
        return error == std::errc::file_exists ? Placed::name_taken : Placed::failed;
    }
    const timespec times[2] = {{0, UTIME_OMIT}, modification_time(info)};
    bool copied = copy_content(source, target) && ::futimens(target, times) == 0 && ::fsync(target) == 0;
    if (!copied) error = last_error();
    if (copied) give_owner_and_permissions(target, facts_from(info).metadata, {});
    ::close(source);
    if (::close(target) != 0 && copied) {
        error = last_error();
        copied = false;
    }
    InterruptionsHeld held;
    if (!copied) {
        ::unlinkat(r.final_folder, r.final, 0);
        r.stage = Stage::made;
        return Placed::failed;
    }
    ::unlinkat(r.folder, r.temporary, 0);
    r.stage = Stage::placed;
    return Placed::moved;
}

Placed move_without_replacing(Record& r, Stage placed_as, std::error_code& error) {
    int failure = 0;
    {
        InterruptionsHeld held;
        failure = rename_without_replacing(r.folder, r.temporary, r.final_folder, r.final);
        if (failure == 0) r.stage = placed_as;
    }
    if (failure == 0) return Placed::moved;
    error = {failure, std::generic_category()};
    if (failure == EEXIST) return Placed::name_taken;
    if (failure == EXDEV || failure == ENOTSUP) return copy_without_replacing(r, error);
    return Placed::failed;
}

// The file it replaces set aside under a name of its own, then ours moved
// to the final name; where the first move finds nothing there, ours is
// placed as on a free name.
Placed replace_by_setting_aside(Record& r, std::error_code& error) {
    set_name(r.aside, detail::unique_name(r.final));
    InterruptionsHeld held;
    if (::renameat(r.final_folder, r.final, r.final_folder, r.aside) != 0) {
        error = last_error();
        if (errno != ENOENT) return Placed::failed;
        if (rename_without_replacing(r.folder, r.temporary, r.final_folder, r.final) != 0) return Placed::failed;
        r.stage = Stage::placed_new;
        return Placed::moved;
    }
    r.stage = Stage::set_aside;
    if (::renameat(r.folder, r.temporary, r.final_folder, r.final) == 0) return Placed::moved;
    error = last_error();
    ::renameat(r.final_folder, r.aside, r.final_folder, r.final);  // the old one back
    r.stage = Stage::made;
    return Placed::failed;
}

// Atomically where the file system can: ours and the old file swapped, the
// old one kept under our file's name until the run keeps the result. A
// folder is never replaced: one swapped in is swapped back.
Placed replace_undoably(Record& r, std::error_code& error) {
#ifdef RENAME_EXCHANGE
    for (int attempt = 0; attempt < MOVE_ATTEMPTS; ++attempt) {
        InterruptionsHeld held;
        if (exchange(r.folder, r.temporary, r.final_folder, r.final)) {
            struct stat old {};
            if (::fstatat(r.folder, r.temporary, &old, AT_SYMLINK_NOFOLLOW) == 0 && S_ISDIR(old.st_mode)) {
                exchange(r.folder, r.temporary, r.final_folder, r.final);
                error = std::make_error_code(std::errc::is_a_directory);
                return Placed::failed;
            }
            r.stage = Stage::exchanged;
            return Placed::moved;
        }
        if (errno == EINVAL || errno == ENOSYS || errno == ENOTSUP) return replace_by_setting_aside(r, error);
        error = last_error();
        if (errno != ENOENT) return Placed::failed;
        // Nothing to swap with: ours goes to the free name, unless one came meanwhile.
        const int failure = rename_without_replacing(r.folder, r.temporary, r.final_folder, r.final);
        if (failure == 0) {
            r.stage = Stage::placed_new;
            return Placed::moved;
        }
        error = {failure, std::generic_category()};
        if (failure != EEXIST) return Placed::failed;
    }
    return Placed::failed;  // a name that kept coming and going
#else
    return replace_by_setting_aside(r, error);
#endif
}

}  // namespace

bool is_path_separator(char c) { return c == '/'; }

std::size_t bytes_of_last_characters(std::string_view name, std::size_t count) { return std::min(count, name.size()); }

std::shared_ptr<const Folder> Folder::open(const std::string& path, std::error_code& error) {
    const int fd = ::open(path.empty() ? "." : path.c_str(), FOLDER_FLAGS);
    if (fd < 0) {
        error = last_error();
        return nullptr;
    }
    return std::shared_ptr<const Folder>(new Folder(fd, path.empty() || path.ends_with('/') ? path : path + "/"));
}

Folder::~Folder() {
    if (descriptor_ >= 0) ::close(descriptor_);
}

std::optional<FileIdentity> Folder::identity() const {
    struct stat info {};
    if (::fstat(descriptor_, &info) != 0) return std::nullopt;
    return identity_from(info);
}

std::optional<FileIdentity> Folder::identity_of(const std::string& name) const {
    struct stat info {};
    if (::fstatat(descriptor_, name.c_str(), &info, AT_SYMLINK_NOFOLLOW) != 0) return std::nullopt;
    return identity_from(info);
}

std::optional<FileIdentity> Folder::identity_of_target(const std::string& name) const {
    struct stat info {};
    if (::fstatat(descriptor_, name.c_str(), &info, 0) != 0) return std::nullopt;
    return identity_from(info);
}

FileHandle Folder::open_for_reading(const std::string& name, std::error_code& error, FileFacts* facts) const {
    const int fd = ::openat(descriptor_, name.c_str(), O_RDONLY | O_CLOEXEC);
    struct stat info {};
    if (fd < 0 || ::fstat(fd, &info) != 0) {
        error = last_error();
        if (fd >= 0) ::close(fd);
        return nullptr;
    }
    if (S_ISDIR(info.st_mode)) {
        error = std::make_error_code(std::errc::is_a_directory);
        ::close(fd);
        return nullptr;
    }
    FileHandle file(::fdopen(fd, "rb"));
    if (!file) {
        error = last_error();
        ::close(fd);
    } else if (facts != nullptr) {
        *facts = facts_from(info);
    }
    return file;
}

// Opening for writing creates and truncates nothing; what was opened then
// decides. A regular file is closed again untouched: it is replaced, never
// written into. A name that cannot be opened is treated as a regular file's
// only where it names none or a regular file, which a rename replaces.
std::optional<OutputTarget> Folder::open_output_target(const std::string& name, std::error_code& error) const {
    OutputTarget target;
    const int fd = ::openat(descriptor_, name.c_str(), O_WRONLY | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) {
        const int reason = errno;
        struct stat info {};
        if (reason == ENOENT ||
            (::fstatat(descriptor_, name.c_str(), &info, AT_SYMLINK_NOFOLLOW) == 0 && S_ISREG(info.st_mode))) {
            return target;
        }
        error = {reason, std::generic_category()};
        return std::nullopt;
    }
    struct stat opened {}, standard_output {};
    if (::fstat(fd, &opened) != 0) {
        error = last_error();
        ::close(fd);
        return std::nullopt;
    }
    if (::fstat(STDOUT_FILENO, &standard_output) == 0 && identity_from(opened) == identity_from(standard_output)) {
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

bool Folder::writable_by_this_user(const std::string& name) const {
    struct stat info {};
    return ::fstatat(descriptor_, name.c_str(), &info, 0) == 0 && (info.st_mode & ANYONE_MAY_WRITE) != 0 &&
           ::faccessat(descriptor_, name.c_str(), W_OK, AT_EACCESS) == 0;
}

// Each link is read in the folder it lies in, and its target's folder opened
// from there: no step goes through a path taken again from the start.
std::optional<FolderEntry> entry_a_name_leads_to(const std::string& name, std::error_code& error) {
    FolderEntry entry{Folder::open(folder_of(name), error), file_name_of(name)};
    if (!entry.folder) return std::nullopt;
    for (int followed = 0; followed <= MOST_LINKS_FOLLOWED; ++followed) {
        const int folder = entry.folder->descriptor();
        struct stat info {};
        if (::fstatat(folder, entry.name.c_str(), &info, AT_SYMLINK_NOFOLLOW) != 0) {
            error = last_error();
            return std::nullopt;
        }
        if (!S_ISLNK(info.st_mode)) return entry;
        if (is_a_view_of_processes(folder)) {
            error = std::make_error_code(std::errc::not_supported);
            return std::nullopt;
        }
        const auto target = link_target(folder, entry.name, error);
        if (!target) return std::nullopt;
        if (const std::string target_folder = folder_of(*target); !target_folder.empty()) {
            const int opened = ::openat(folder, target_folder.c_str(), FOLDER_FLAGS);
            if (opened < 0) {
                error = last_error();
                return std::nullopt;
            }
            const std::string path = target->starts_with('/') ? target_folder : entry.folder->path() + target_folder;
            entry.folder = std::shared_ptr<const Folder>(new Folder(opened, path));
        }
        entry.name = file_name_of(*target);
    }
    error = std::make_error_code(std::errc::too_many_symbolic_link_levels);
    return std::nullopt;
}

FileHandle detail::create_new(const Folder& folder, const std::string& name, NewFileAccess access,
                              std::error_code& error, bool& taken) {
    const mode_t mode = access == NewFileAccess::owner_only ? OWNER_ONLY_MODE : USUAL_NEW_FILE_MODE;
    const int fd = create_exclusively(folder.descriptor(), name.c_str(), mode);
    if (fd < 0) {
        error = last_error();
        taken = errno == EEXIST;
        return nullptr;
    }
    FileHandle file(::fdopen(fd, "wb"));
    if (!file) {
        error = last_error();
        ::close(fd);
        ::unlinkat(folder.descriptor(), name.c_str(), 0);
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

Placed PendingFile::place(const std::string& name, Placing how, std::error_code& error) {
    Record& r = record_of(record_);
    set_name(r.final, name);
    r.final_folder = folder_->descriptor();
    Placed placed = Placed::failed;
    if (!how.replace) {
        placed = move_without_replacing(r, how.undoable ? Stage::placed_new : Stage::placed, error);
    } else if (how.undoable) {
        placed = replace_undoably(r, error);
    } else {
        InterruptionsHeld held;
        if (::renameat(r.folder, r.temporary, r.final_folder, r.final) == 0) {
            r.stage = Stage::placed;
            placed = Placed::moved;
        } else {
            error = last_error();
        }
    }
    if (placed == Placed::moved && !how.undoable) forget();
    return placed;
}

Placed PendingFile::place_in(const Folder& folder, const std::string& name, std::error_code& error) {
    Record& r = record_of(record_);
    set_name(r.final, name);
    r.final_folder = folder.descriptor();
    const Placed placed = move_without_replacing(r, Stage::placed, error);
    if (placed == Placed::moved) forget();
    return placed;
}

void PendingFile::keep() {
    if (record_ == nullptr) return;
    Record& r = record_of(record_);
    {
        InterruptionsHeld held;
        if (r.stage == Stage::exchanged) ::unlinkat(r.folder, r.temporary, 0);  // the old file, under our name
        if (r.stage == Stage::set_aside) ::unlinkat(r.final_folder, r.aside, 0);
        r.stage = Stage::placed;
    }
    forget();
}

// Taken out of the table first, with the interruptions held: an
// interruption meanwhile finds it gone, and the undoing is done once.
void PendingFile::undo() {
    if (record_ == nullptr) return;
    InterruptionsHeld held;
    if (void* record = slot_ >= 0 ? detail::take_record(slot_) : record_) {
        detail::undo_record(record);
        detail::free_record(record);
    }
    record_ = nullptr;
    slot_ = -1;
    folder_.reset();
}

std::optional<FileFacts> facts_of(std::FILE* file) {
    struct stat info {};
    if (::fstat(::fileno(file), &info) != 0) return std::nullopt;
    return facts_from(info);
}

std::optional<FileIdentity> identity_of(const std::string& name) {
    struct stat info {};
    if (::lstat(name.c_str(), &info) != 0) return std::nullopt;
    return identity_from(info);
}

std::optional<FileIdentity> identity_of_target(const std::string& name) {
    struct stat info {};
    if (::stat(name.c_str(), &info) != 0) return std::nullopt;
    return identity_from(info);
}


void keep_metadata(std::FILE* file, const FileMetadata& metadata, std::span<const FileMetadata> within) {
    if (std::fflush(file) != 0) return;
    const int fd = ::fileno(file);
    const timespec times[2] = {{0, UTIME_OMIT},
                               {static_cast<time_t>(metadata.modified_seconds), static_cast<long>(metadata.modified_nanoseconds)}};
    if (metadata.keep_time) static_cast<void>(::futimens(fd, times));
    give_owner_and_permissions(fd, metadata, within);
}

void give_new_file_access(std::FILE* file, std::span<const FileMetadata> within) {
    const int fd = ::fileno(file);
    struct stat now {};
    const gid_t group = ::fstat(fd, &now) == 0 ? now.st_gid : static_cast<gid_t>(-1);
    static_cast<void>(::fchmod(fd, allowed_by_all(usual_new_file_mode(), within, group)));
}

void* detail::new_record(const Folder& folder, const std::string& name) {
    auto* record = new Record;
    record->folder = folder.descriptor();
    set_name(record->temporary, name);
    return record;
}

void detail::free_record(void* record) {
    Record* r = static_cast<Record*>(record);
    std::free(r->temporary);
    std::free(r->final);
    std::free(r->aside);
    delete r;
}

// Only calls that are safe in a signal handler.
void detail::undo_record(void* record) {
    Record& r = record_of(record);
    switch (r.stage.load()) {
        case Stage::made: ::unlinkat(r.folder, r.temporary, 0); break;
        case Stage::copying:
            ::unlinkat(r.final_folder, r.final, 0);
            ::unlinkat(r.folder, r.temporary, 0);
            break;
        case Stage::placed_new: ::unlinkat(r.final_folder, r.final, 0); break;
        case Stage::exchanged:
#ifdef RENAME_EXCHANGE
            // Ours is removed only once the old file is back: never the old one.
            if (exchange(r.folder, r.temporary, r.final_folder, r.final)) ::unlinkat(r.folder, r.temporary, 0);
#endif
            break;
        case Stage::set_aside:
            ::renameat(r.final_folder, r.aside, r.final_folder, r.final);
            ::unlinkat(r.folder, r.temporary, 0);
            break;
        case Stage::placed: break;
    }
    r.stage = Stage::placed;
}

void detail::install_interrupt_handlers() {
    struct sigaction action {};
    action.sa_handler = undo_and_end;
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

// --- Reading the files another user's project names ---------------------------

namespace {

// A folder reached for opening names in it, which a user who may search it
// but not list it reaches too.
#if defined(O_PATH)
constexpr int FOLDER_ACCESS = O_PATH | O_DIRECTORY | O_CLOEXEC;
#elif defined(O_SEARCH)
constexpr int FOLDER_ACCESS = O_SEARCH | O_DIRECTORY | O_CLOEXEC;
#else
constexpr int FOLDER_ACCESS = O_RDONLY | O_DIRECTORY | O_CLOEXEC;
#endif
// Never blocks on a pipe swapped in, never takes a terminal as its own.
constexpr int FILE_ACCESS = O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC;
constexpr int MOST_FOLDERS_ABOVE = 4096;  // the climb to the root ends, whatever the system does
constexpr const char* ACCOUNTS_FILE = "/etc/passwd";
constexpr const char* GROUPS_FILE = "/etc/group";

class Descriptor {
public:
    explicit Descriptor(int fd = -1) : fd_(fd) {}
    Descriptor(Descriptor&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}
    Descriptor& operator=(Descriptor&& other) noexcept {
        std::swap(fd_, other.fd_);
        return *this;
    }
    Descriptor(const Descriptor&) = delete;
    Descriptor& operator=(const Descriptor&) = delete;
    ~Descriptor() {
        if (fd_ >= 0) ::close(fd_);
    }
    int get() const { return fd_; }
    int release() { return std::exchange(fd_, -1); }

private:
    int fd_;
};

// The one class of permission bits that applies to the user, as the
// system decides it: the owner's, else the group's, else everyone's.
// (Access lists beyond the bits are not consulted.)
bool permits(const struct stat& info, const ReadingFor& reader, mode_t owner_bit) {
    if (info.st_uid == reader.user) return (info.st_mode & owner_bit) != 0;
    if (std::find(reader.groups.begin(), reader.groups.end(), info.st_gid) != reader.groups.end()) {
        return (info.st_mode & (owner_bit >> 3)) != 0;
    }
    return (info.st_mode & (owner_bit >> 6)) != 0;
}

bool same_file(const struct stat& a, const struct stat& b) { return a.st_dev == b.st_dev && a.st_ino == b.st_ino; }

// Whether `reader` may search `folder` and every folder above it, up to
// the root, whose ".." is itself.
bool reachable_by(int folder, const ReadingFor& reader, std::error_code& error) {
    struct stat info {};
    if (::fstat(folder, &info) != 0) {
        error = last_error();
        return false;
    }
    Descriptor above;
    for (int level = 0; level < MOST_FOLDERS_ABOVE; ++level) {
        if (!permits(info, reader, S_IXUSR)) return false;
        Descriptor parent(::openat(level == 0 ? folder : above.get(), "..", FOLDER_ACCESS));
        struct stat parent_info {};
        if (parent.get() < 0 || ::fstat(parent.get(), &parent_info) != 0) {
            error = last_error();
            return false;
        }
        if (same_file(parent_info, info)) return true;
        info = parent_info;
        above = std::move(parent);
    }
    error = std::make_error_code(std::errc::too_many_symbolic_link_levels);
    return false;
}

// The names of a path, first to last; "." last where it names a folder
// ("a/", "a/."), which no regular file can be.
std::vector<std::string> names_of(std::string_view path) {
    std::vector<std::string> names;
    for (std::size_t at = 0; at <= path.size();) {
        const std::size_t end = std::min(path.find('/', at), path.size());
        const std::string_view name = path.substr(at, end - at);
        if (!name.empty() && name != ".") names.emplace_back(name);
        at = end + 1;
    }
    if (path.ends_with('/') || path.ends_with("/.") || path == ".") names.emplace_back(".");
    return names;
}

std::optional<std::string> link_target_at(int folder, const std::string& name, std::error_code& error) {
    for (std::string target(PATH_MAX, '\0');; target.resize(target.size() * 2)) {
        const ssize_t length = ::readlinkat(folder, name.c_str(), target.data(), target.size());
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

// The fields of each line of an account file ("alice:x:1001:1001:..."),
// until `take` says it has what it wants.
template <typename Take>
void each_account_line(const char* file, Take take) {
    std::ifstream lines(file);
    for (std::string line; std::getline(lines, line);) {
        std::vector<std::string_view> fields;
        for (std::size_t at = 0; at <= line.size();) {
            const std::size_t end = std::min(line.find(':', at), line.size());
            fields.push_back(std::string_view(line).substr(at, end - at));
            at = end + 1;
        }
        if (take(fields)) return;
    }
}

bool is_number(std::string_view field, std::uint32_t number) { return field == std::to_string(number); }

// The user's name and groups from the account files themselves: the
// programs are linked statically, where the system's name service
// (getpwuid, getgrouplist) cannot be used. A user they do not list (one of
// a network directory) gets no groups: never more access than they have.
void add_account(ReadingFor& reader) {
    constexpr std::size_t USER_NAME = 0, USER_ID = 2, USER_GROUP = 3, USER_FIELDS = 7;
    constexpr std::size_t GROUP_ID = 2, GROUP_MEMBERS = 3, GROUP_FIELDS = 4;
    std::string primary_group;
    each_account_line(ACCOUNTS_FILE, [&](const std::vector<std::string_view>& fields) {
        if (fields.size() != USER_FIELDS || !is_number(fields[USER_ID], reader.user)) return false;
        reader.name = fields[USER_NAME];
        primary_group = fields[USER_GROUP];
        return true;
    });
    if (primary_group.empty()) return;
    each_account_line(GROUPS_FILE, [&](const std::vector<std::string_view>& fields) {
        if (fields.size() != GROUP_FIELDS) return false;
        bool member = fields[GROUP_ID] == primary_group;
        for (std::size_t at = 0; !member && at <= fields[GROUP_MEMBERS].size();) {
            const std::size_t end = std::min(fields[GROUP_MEMBERS].find(',', at), fields[GROUP_MEMBERS].size());
            member = fields[GROUP_MEMBERS].substr(at, end - at) == reader.name;
            at = end + 1;
        }
        std::uint32_t group = 0;
        const std::string_view id = fields[GROUP_ID];
        if (member && std::from_chars(id.data(), id.data() + id.size(), group).ec == std::errc()) {
            reader.groups.push_back(group);
        }
        return false;
    });
}

struct Refusal {
    NotOpened why;
    std::error_code error{};
};
Refusal system_refusal() { return {NotOpened::failed, last_error()}; }

// A walk from a folder to the file a path names, name by name, each opened
// without following a link, so that every link is seen and judged here;
// every folder on the way is kept, so that ".." goes back the way it came.
class PathWalk {
public:
    PathWalk(int folder, bool inside) : folder_(folder), inside_(inside) {}

    // From the root for an absolute path, else from the folder.
    std::optional<Refusal> start(std::string_view path) {
        if (path.starts_with('/') && inside_) return Refusal{NotOpened::leaves_folder};
        if (!restart(path)) return system_refusal();
        const std::vector<std::string> names = names_of(path);
        pending_.assign(names.rbegin(), names.rend());
        return std::nullopt;
    }
    bool has_next() const { return !pending_.empty(); }
    std::string next() {
        std::string name = std::move(pending_.back());
        pending_.pop_back();
        return name;
    }

    // "..": back to the folder the walk came down from (the one above it,
    // since every folder was entered by its own name and links are walked
    // through, and so also where it has been moved meanwhile); above the
    // folder walked from, where the walk may leave it.
    std::optional<Refusal> up() {
        if (trail_.size() > 1) {
            trail_.pop_back();
            return std::nullopt;
        }
        if (inside_) return Refusal{NotOpened::leaves_folder};
        Descriptor parent(::openat(here(), "..", FOLDER_ACCESS));
        if (parent.get() < 0) return system_refusal();
        trail_.back() = std::move(parent);
        return std::nullopt;
    }

    // A name in the folder reached: a link's target is walked next, a
    // folder entered; the last name, a file, is kept to be opened.
    std::optional<Refusal> take(const std::string& name) {
        struct stat info {};
        if (::fstatat(here(), name.c_str(), &info, AT_SYMLINK_NOFOLLOW) != 0) return system_refusal();
        if (S_ISLNK(info.st_mode)) return follow(name);
        if (!has_next()) {
            if (!S_ISREG(info.st_mode)) return Refusal{NotOpened::not_regular};  // never opened
            file_name_ = name;
            return std::nullopt;
        }
        if (!S_ISDIR(info.st_mode)) return Refusal{NotOpened::failed, std::make_error_code(std::errc::not_a_directory)};
        Descriptor next(::openat(here(), name.c_str(), FOLDER_ACCESS | O_NOFOLLOW));
        if (next.get() < 0) return system_refusal();
        trail_.push_back(std::move(next));
        return std::nullopt;
    }
    bool reached_file() const { return file_name_.has_value(); }

    // The file reached, judged again on what is opened (another may have
    // taken its name), and for `reader`, on what they may read.
    std::optional<Refusal> open_file(const std::optional<ReadingFor>& reader, FileHandle& file, FileFacts& facts) {
        Descriptor opened(::openat(here(), file_name_->c_str(), FILE_ACCESS));
        struct stat info {};
        if (opened.get() < 0 || ::fstat(opened.get(), &info) != 0) return system_refusal();
        if (!S_ISREG(info.st_mode)) return Refusal{NotOpened::not_regular};
        if (reader && !permits(info, *reader, S_IRUSR)) return Refusal{NotOpened::may_not_read};
        if (reader) {
            std::error_code climb_error;
            if (!reachable_by(here(), *reader, climb_error)) {
                return climb_error ? Refusal{NotOpened::failed, climb_error} : Refusal{NotOpened::may_not_reach};
            }
        }
        const int flags = ::fcntl(opened.get(), F_GETFL);
        if (flags < 0 || ::fcntl(opened.get(), F_SETFL, flags & ~O_NONBLOCK) != 0) return system_refusal();
        file.reset(::fdopen(opened.get(), "rb"));
        if (!file) return system_refusal();
        opened.release();
        facts = facts_from(info);
        return std::nullopt;
    }

private:
    int here() const { return trail_.back().get(); }

    bool restart(std::string_view path) {
        trail_.clear();
        trail_.emplace_back(path.starts_with('/') ? ::open("/", FOLDER_ACCESS) : ::fcntl(folder_, F_DUPFD_CLOEXEC, 0));
        return here() >= 0;
    }

    std::optional<Refusal> follow(const std::string& name) {
        if (++links_ > MOST_LINKS_FOLLOWED) {
            return Refusal{NotOpened::failed, std::make_error_code(std::errc::too_many_symbolic_link_levels)};
        }
        std::error_code error;
        const auto target = link_target_at(here(), name, error);
        if (!target) return Refusal{NotOpened::failed, error};
        if (target->starts_with('/')) {
            if (inside_) return Refusal{NotOpened::leaves_folder};
            if (!restart(*target)) return system_refusal();
        }
        const std::vector<std::string> names = names_of(*target);
        pending_.insert(pending_.end(), names.rbegin(), names.rend());
        return std::nullopt;
    }

    int folder_;
    bool inside_;
    std::vector<Descriptor> trail_;     // the folders walked down, from the start to the one reached
    std::vector<std::string> pending_;  // the names still to walk, the next one last
    std::optional<std::string> file_name_;
    int links_ = 0;
};

}  // namespace

std::optional<ReadingFor> reading_for_owner_of(const FileFacts& facts) {
    const auto owner = facts.metadata.owner;
    if (!owner || *owner == ::geteuid() || *owner == 0) return std::nullopt;
    ReadingFor reader{*owner, {}, "user " + std::to_string(*owner)};
    add_account(reader);
    return reader;
}

std::optional<ReadingFolder> ReadingFolder::open(const std::string& path, std::error_code& error) {
    const int fd = ::open(path.empty() ? "." : path.c_str(), FOLDER_ACCESS);
    if (fd < 0) {
        error = last_error();
        return std::nullopt;
    }
    return ReadingFolder(path, fd);
}

ReadingFolder::ReadingFolder(ReadingFolder&& other) noexcept
    : path_(std::move(other.path_)), descriptor_(std::exchange(other.descriptor_, -1)) {}

ReadingFolder& ReadingFolder::operator=(ReadingFolder&& other) noexcept {
    std::swap(path_, other.path_);
    std::swap(descriptor_, other.descriptor_);
    return *this;
}

ReadingFolder::~ReadingFolder() {
    if (descriptor_ >= 0) ::close(descriptor_);
}

FileHandle ReadingFolder::open_file(const std::string& path, bool inside, const std::optional<ReadingFor>& reader,
                                    FileFacts& facts, NotOpened& why, std::error_code& error) const {
    PathWalk walk(descriptor_, inside);
    std::optional<Refusal> refusal = walk.start(path);
    while (!refusal && walk.has_next()) {
        const std::string name = walk.next();
        if (name == "..") refusal = walk.up();
        else if (name != ".") refusal = walk.take(name);
    }
    if (!refusal && !walk.reached_file()) refusal = Refusal{NotOpened::not_regular};  // a folder, by "." or ".."
    FileHandle file;
    if (!refusal) refusal = walk.open_file(reader, file, facts);
    if (!refusal) return file;
    why = refusal->why;
    error = refusal->error;
    return nullptr;
}

}  // namespace ring::platform
