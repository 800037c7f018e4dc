// The few file-system operations whose form differs between systems: opening
// files, folders held open while a run makes its outputs in them, creating
// files there and moving them into place (without replacing anything, or
// undoably), telling two names of one file apart, following a symbolic link
// to the file it names, keeping a file's owner, permissions and time,
// undoing a run's files when it is interrupted, and standard streams in
// binary mode.
// Everything else in the programs is plain standard C++. Names are UTF-8
// everywhere.
#pragma once

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <optional>
#include <span>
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
// What follows a path's last separator: "rom.bin" of "roms/rom.bin".
std::string file_name_of(const std::string& path);

// A UTF-8 name as a path for std::filesystem (wide characters on Windows),
// and back.
std::filesystem::path path_of(const std::string& utf8);
std::string utf8_of(const std::filesystem::path& path);

// How many bytes the last `count` characters of a name take: bytes are
// characters on POSIX systems; on Windows, whose names are Unicode, whole
// UTF-8 sequences, so that no cut splits one.
std::size_t bytes_of_last_characters(std::string_view name, std::size_t count);

struct FileFacts;

// Opens an existing file for binary reading. A directory is refused
// (EISDIR), since it may open but cannot be read as a file. `facts`, when
// given, receives what the system says of the file opened.
FileHandle open_for_reading(const std::string& name, std::error_code& error, FileFacts* facts = nullptr);

// Who may read a new file: everyone the umask allows, as for any new file;
// or its owner only, for a file whose access is settled once it is written
// (see keep_metadata and give_new_file_access), so that it is never more
// open than that meanwhile.
enum class NewFileAccess { usual, owner_only };

enum class Placed { moved, name_taken, failed };

// What tells two names of one file apart from two files.
struct FileIdentity {
    std::uint64_t device = 0;
    std::uint64_t file = 0;
    auto operator<=>(const FileIdentity&) const = default;
};
// The entry `name` itself, not the target of a symbolic link.
std::optional<FileIdentity> identity_of(const std::string& name);
// The file `name` leads to, through symbolic links.
std::optional<FileIdentity> identity_of_target(const std::string& name);

// What an output name leads to, decided on the file it opens, never on the
// name alone, so that a link swapped in between cannot redirect a write:
// nothing yet, a regular file (written beside and moved into place), or
// something written through (a device, a pipe, a socket, or standard output
// itself under another name), which is then opened.
struct OutputTarget {
    enum class Kind { missing, regular_file, standard_output, write_through } kind = Kind::missing;
    FileHandle file;  // for write_through
};

struct FolderEntry;

// A folder held open while a run makes its outputs in it: each output's name
// is checked, its file created, moved into place and, on an interruption,
// removed through this one folder, so that a folder swapped for a link to
// another meanwhile redirects nothing and no path is resolved twice.
// Windows has no such hold for these calls: there the folder is its path.
class Folder {
public:
    // The folder `path` names ("" is the current one), its links followed
    // once; nothing, with `error`, when it cannot be opened.
    static std::shared_ptr<const Folder> open(const std::string& path, std::error_code& error);
    ~Folder();
    Folder(const Folder&) = delete;
    Folder& operator=(const Folder&) = delete;

    std::optional<FileIdentity> identity() const;
    // The entry `name` itself (a symbolic link, not its target); nothing for none.
    std::optional<FileIdentity> identity_of(const std::string& name) const;
    // The file the entry `name` leads to, through symbolic links.
    std::optional<FileIdentity> identity_of_target(const std::string& name) const;
    // As the path-taking open_for_reading, for the entry `name`.
    FileHandle open_for_reading(const std::string& name, std::error_code& error, FileFacts* facts = nullptr) const;
    // What the entry `name` leads to as an output (see OutputTarget).
    std::optional<OutputTarget> open_output_target(const std::string& name, std::error_code& error) const;
    // Whether this user may change the file the entry `name` leads to by its
    // permissions: its write permission applies to the user, and someone has
    // one at all (a file that no one may write is read-only also for root).
    // Windows: not marked read-only.
    bool writable_by_this_user(const std::string& name) const;

    // The system's hold on it: a descriptor on POSIX systems (-1 on Windows),
    // and the path as given, ending in a separator where not empty.
    int descriptor() const { return descriptor_; }
    const std::string& path() const { return path_; }

private:
    friend std::optional<FolderEntry> entry_a_name_leads_to(const std::string& name, std::error_code& error);
    Folder(int descriptor, std::string path) : descriptor_(descriptor), path_(std::move(path)) {}
    int descriptor_;
    std::string path_;
};

// The part of a path before its file name: "roms/" of "roms/rom.bin", ""
// of "rom.bin". It and file_name_of make the path again.
std::string folder_of(const std::string& path);

// An entry of a folder held open.
struct FolderEntry {
    std::shared_ptr<const Folder> folder;
    std::string name;
};

// The entry a name leads to: the name itself, or, for a symbolic link, the
// entry at the end of its chain of links, each link read in the folder it
// lies in (and a relative target taken from there), so that the file can be
// replaced beside itself and every link to it still leads to it. Nothing,
// with `error`, when a link leads nowhere, or (std::errc::not_supported) to
// an open file rather than a name, as /dev/stdin does. Windows: the name
// itself.
std::optional<FolderEntry> entry_a_name_leads_to(const std::string& name, std::error_code& error);

// How a file this run made goes to its final name: beside an entry of that
// name (left alone: the move ends as name_taken) or over it; and whether the
// move may yet be undone until the run keeps it, what it replaced kept aside
// meanwhile, so that several results go into place together or not at all.
struct Placing {
    bool replace = false;
    bool undoable = false;
};

// A file this run is making in a folder under a name of its own, until it
// is placed under its final name. It is removed again unless placed, also
// when the process is interrupted (SIGINT, SIGTERM, SIGHUP or SIGPIPE;
// Ctrl-C or Ctrl-Break on Windows), which then ends as the interruption
// would have; an undoable placement not yet kept is undone the same way.
// Signals the process started with ignored stay ignored. Undoable
// placements are for a run's only thread (an interruption must not fall
// between one's move and its record).
class PendingFile {
public:
    PendingFile() = default;
    PendingFile(PendingFile&& other) noexcept;
    PendingFile& operator=(PendingFile&& other) noexcept;
    PendingFile(const PendingFile&) = delete;
    PendingFile& operator=(const PendingFile&) = delete;
    ~PendingFile() { undo(); }

    // Creates `prefix`, a dot and a random suffix in `folder`, new and
    // exclusively for binary writing: never an existing entry, never
    // through a symbolic link.
    static FileHandle create(std::shared_ptr<const Folder> folder, const std::string& prefix, NewFileAccess access,
                             PendingFile& pending, std::error_code& error);

    // Moves the file, closed, to `name` in its folder.
    Placed place(const std::string& name, Placing how, std::error_code& error);
    // Moves the closed file to `name` in another folder, never over an entry
    // of that name; across file systems its content is copied into a newly
    // created `name` and the file removed.
    Placed place_in(const Folder& folder, const std::string& name, std::error_code& error);
    // Ends an undoable placement: what it replaced goes.
    void keep();
    // Removes the file, or undoes its undoable placement: what it replaced is back.
    void undo();

private:
    void forget();
    std::shared_ptr<const Folder> folder_;
    void* record_ = nullptr;  // what an interruption undoes (the system's own form), in the table at slot_
    int slot_ = -1;
};

// A file's owner, group, permission bits and modification time, which a
// result takes from its input, as gzip's does.
struct FileMetadata {
    std::uint32_t permissions = 0;
    std::int64_t modified_seconds = 0;
    std::int64_t modified_nanoseconds = 0;
    std::optional<std::uint32_t> owner{};  // POSIX only
    std::optional<std::uint32_t> group{};
    bool keep_time = true;  // false: owner and permissions only
};

// What one question to the system tells of an open file.
struct FileFacts {
    FileIdentity identity;
    FileMetadata metadata;
    std::optional<std::uint64_t> regular_size;  // nothing for pipes, terminals, devices
    std::uint64_t links = 1;                    // names (hard links) the file has
};
std::optional<FileFacts> facts_of(std::FILE* file);
// Gives the open, fully written `file` those, as far as the process may:
// the owner and group where it may give them (root may; an owner may give a
// group of its own). The set-id bits stay only where both were kept, so that
// no result runs with the rights of someone other than its input's owner;
// and a group that could not be kept is given no more than everyone else
// may. Failures are ignored (the file then keeps the owner-only access it
// was created with). `within`: the other files its content comes from, as
// for give_new_file_access.
void keep_metadata(std::FILE* file, const FileMetadata& metadata, std::span<const FileMetadata> within = {});
// Gives the open `file`, created owner-only, the permissions a new file gets
// here (as the umask allows), but no more than each of `within`, the files
// its content comes from, gives: no class of user more than that file gives
// it, and the file's group, where it is not that file's group, no more than
// both that file's group and everyone else get of it. Windows: nothing.
void give_new_file_access(std::FILE* file, std::span<const FileMetadata> within);

// Asks the allocator to keep memory freed by one file's work for the next
// instead of returning it to the system, where each file would page it in
// afresh (a third of a 4 KiB file's time): for runs over many files.
void reuse_freed_memory();

// Whether the stream is a terminal: data is not written to or read from
// one unless the user insists.
bool is_terminal(std::FILE* file);

// Makes a standard stream carry bytes unchanged (text mode translates line
// ends on some systems).
void use_binary_mode(std::FILE* file);

// The program's arguments as UTF-8, whatever the system hands over.
std::vector<std::string> utf8_arguments(int argc, char** argv);

// The size of the regular file `name` leads to; nothing for pipes and the like.
std::optional<std::uint64_t> regular_file_size(const std::string& name);

// 64-bit positions; -1 or false on failure.
std::int64_t size_by_seeking_to_end(std::FILE* file);
bool seek_to(std::FILE* file, std::int64_t offset);

namespace detail {
// A name of its own for a file: a dot and a random suffix after `prefix`.
std::string unique_name(const std::string& prefix);

// Each system's way to create `name` in `folder` new and exclusively for
// binary writing; `taken` tells that an entry of that name was in the way.
FileHandle create_new(const Folder& folder, const std::string& name, NewFileAccess access, std::error_code& error,
                      bool& taken);

// The interrupt side of PendingFile: each system's record of what to undo
// for the file `name` in `folder` (allocated; freed by free_record), the
// undoing itself, which must be safe in a signal handler, and the handlers'
// installation.
void* new_record(const Folder& folder, const std::string& name);
void free_record(void* record);
void undo_record(void* record);
void install_interrupt_handlers();
// Undoes every registered record; safe in a signal handler.
void undo_on_interrupt();
// Enters `record` in the table that an interruption undoes; its slot, or -1
// when the table is full (the record is then undone only by its owner).
int enter_record(void* record);
// Takes the record at `slot` back out of the table; nothing where an
// interruption has taken it already.
void* take_record(int slot);
}  // namespace detail

// --- Reading the files another user's project names -------------------------
// rebuild reads what a manifest names: for a manifest of another user
// (root on a user's project), only what that user could read, and data
// files only inside the manifest's folder unless the user running says
// otherwise.

// A user on whose behalf files are read: what their permissions allow.
struct ReadingFor {
    std::uint32_t user = 0;
    std::vector<std::uint32_t> groups;  // every group the user is in
    std::string name;                   // "alice", or "user 1001" where the system names none
};
// The owner of the file `facts` describes, where files are to be read on
// their behalf: nothing where that is the user running, one who may read
// every file anyway (root), or where files have no such owners (Windows).
std::optional<ReadingFor> reading_for_owner_of(const FileFacts& facts);

// Why a file was not opened: not found or the like (the system's reason
// then given), a path that leaves the folder it must stay in, not a
// regular file, or one the user read for may not read, or not reach
// (a folder above it closed to them).
enum class NotOpened { failed, leaves_folder, not_regular, may_not_read, may_not_reach };

// A folder opened once, from which files are opened by paths relative to
// it, as the folder was when opened whatever is renamed meanwhile.
class ReadingFolder {
public:
    // Nothing, with `error`, where `path` is no folder that can be opened.
    static std::optional<ReadingFolder> open(const std::string& path, std::error_code& error);
    ReadingFolder(ReadingFolder&& other) noexcept;
    ReadingFolder& operator=(ReadingFolder&& other) noexcept;
    ReadingFolder(const ReadingFolder&) = delete;
    ReadingFolder& operator=(const ReadingFolder&) = delete;
    ~ReadingFolder();

    // Opens the regular file `path` names from this folder (an absolute
    // path from the root), following links as the system would; with
    // `inside`, only where neither the path nor a link leads out of the
    // folder (no absolute path, no ".." above it). With `reader`, only a
    // file that user may read, in a folder that user may search, as may
    // every folder above it up to the root (found from the file's folder
    // itself, not along the path given: a file is no secret that its
    // owner reaches by another path). A pipe or a device is never opened.
    // Nothing, with `why` (and `error` for NotOpened::failed), else.
    FileHandle open_file(const std::string& path, bool inside, const std::optional<ReadingFor>& reader,
                         FileFacts& facts, NotOpened& why, std::error_code& error) const;

private:
    explicit ReadingFolder(std::string path, int descriptor) : path_(std::move(path)), descriptor_(descriptor) {}
    std::string path_;     // as given
    int descriptor_ = -1;  // the folder opened, where the system opens folders
};

}  // namespace ring::platform
