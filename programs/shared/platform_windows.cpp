// The platform layer on Windows (see platform.hpp). Names arrive as UTF-8
// and are opened by their UTF-16 form, so that names in any language work.
// Errors of Windows' own functions are given as the errno values the POSIX
// side reports for the same faults, so that messages read the same.
#define WIN32_LEAN_AND_MEAN
#define NOMINMAX
#include <windows.h>
// After windows.h:
#include <fcntl.h>
#include <io.h>
#include <shellapi.h>
#include <sys/stat.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cwchar>

#include "platform.hpp"

namespace ring::platform {
namespace {

constexpr DWORD SHARE_ALL = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;
constexpr int MOVE_ATTEMPTS = 50;
constexpr DWORD MOVE_RETRY_PAUSE_MS = 2;
constexpr std::uint64_t TICKS_PER_SECOND = 10'000'000;  // FILETIME counts 100 ns ticks
constexpr std::int64_t NANOSECONDS_PER_TICK = 100;

std::wstring widen(const std::string& utf8) {
    if (utf8.empty()) return {};
    const int size = ::MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, utf8.data(), static_cast<int>(utf8.size()),
                                           nullptr, 0);
    if (size <= 0) return {};  // not UTF-8: names no file
    std::wstring wide(static_cast<std::size_t>(size), L'\0');
    ::MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, utf8.data(), static_cast<int>(utf8.size()), wide.data(), size);
    return wide;
}

std::string narrow(const wchar_t* wide) {
    const int size = ::WideCharToMultiByte(CP_UTF8, 0, wide, -1, nullptr, 0, nullptr, nullptr);
    if (size <= 1) return {};
    std::string utf8(static_cast<std::size_t>(size), '\0');
    ::WideCharToMultiByte(CP_UTF8, 0, wide, -1, utf8.data(), size, nullptr, nullptr);
    utf8.pop_back();  // the terminator
    return utf8;
}

std::error_code last_error() { return {errno, std::generic_category()}; }

std::error_code error_from_windows(DWORD code) {
    int value = EIO;
    switch (code) {
        case ERROR_FILE_NOT_FOUND:
        case ERROR_PATH_NOT_FOUND:
        case ERROR_INVALID_NAME: value = ENOENT; break;
        case ERROR_ACCESS_DENIED:
        case ERROR_SHARING_VIOLATION:
        case ERROR_LOCK_VIOLATION: value = EACCES; break;
        case ERROR_FILE_EXISTS:
        case ERROR_ALREADY_EXISTS: value = EEXIST; break;
        case ERROR_DISK_FULL:
        case ERROR_HANDLE_DISK_FULL: value = ENOSPC; break;
        case ERROR_NOT_SAME_DEVICE: value = EXDEV; break;
        case ERROR_NOT_ENOUGH_MEMORY:
        case ERROR_OUTOFMEMORY: value = ENOMEM; break;
        case ERROR_WRITE_PROTECT: value = EROFS; break;
        default: break;
    }
    return {value, std::generic_category()};
}

bool is_directory(const std::wstring& name) {
    const DWORD attributes = ::GetFileAttributesW(name.c_str());
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
}

HANDLE handle_of(std::FILE* file) { return reinterpret_cast<HANDLE>(::_get_osfhandle(::_fileno(file))); }

std::optional<FileIdentity> identity_of_handle(HANDLE handle) {
    BY_HANDLE_FILE_INFORMATION info{};
    if (!::GetFileInformationByHandle(handle, &info)) return std::nullopt;
    return FileIdentity{info.dwVolumeSerialNumber, std::uint64_t{info.nFileIndexHigh} << 32 | info.nFileIndexLow};
}

// A handle to `name` for asking about it (with FILE_FLAG_OPEN_REPARSE_POINT
// the entry itself, a link rather than its target); INVALID_HANDLE_VALUE
// when there is none.
HANDLE open_entry(const std::string& name, DWORD flags) {
    return ::CreateFileW(widen(name).c_str(), 0, SHARE_ALL, nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS | flags,
                         nullptr);
}

// While another process replaces the same name, the entry is briefly
// pending deletion or open, and a move fails with one of these errors that
// a moment later would succeed.
bool is_transient(DWORD code) { return code == ERROR_ACCESS_DENIED || code == ERROR_SHARING_VIOLATION; }

// MoveFileExW, tried again while it fails for a transient reason; the error
// code of the last attempt otherwise.
DWORD move_file(const wchar_t* from, const wchar_t* to, DWORD flags) {
    DWORD code = ERROR_SUCCESS;
    for (int attempt = 0; attempt < MOVE_ATTEMPTS; ++attempt) {
        if (::MoveFileExW(from, to, flags)) return ERROR_SUCCESS;
        code = ::GetLastError();
        if (!is_transient(code)) break;
        ::Sleep(MOVE_RETRY_PAUSE_MS);
    }
    return code;
}

FileHandle stream_of(int fd, const char* mode, std::error_code& error) {
    FileHandle file(::_fdopen(fd, mode));
    if (!file) {
        error = last_error();
        ::_close(fd);
    }
    return file;
}

// What an interruption undoes, as on POSIX systems (see platform_posix.cpp)
// but by full paths, as Windows names files, and without a swap: a file
// replaced undoably is moved aside first. The control handler runs on a
// thread of its own.
enum class Stage { made, placed_new, set_aside, placed };

struct Record {
    wchar_t* temporary = nullptr;
    wchar_t* final = nullptr;
    wchar_t* aside = nullptr;
    std::atomic<Stage> stage{Stage::made};
};

Record& record_of(void* record) { return *static_cast<Record*>(record); }

void set_name(wchar_t*& field, const std::string& name) {
    std::free(field);
    field = ::_wcsdup(widen(name).c_str());
    if (field == nullptr) throw std::bad_alloc();
}

bool moved(const wchar_t* from, const wchar_t* to, DWORD flags) { return ::MoveFileExW(from, to, flags) != 0; }

constexpr DWORD WITHOUT_REPLACING = MOVEFILE_COPY_ALLOWED | MOVEFILE_WRITE_THROUGH;
constexpr DWORD REPLACING = MOVEFILE_REPLACE_EXISTING | MOVEFILE_COPY_ALLOWED | MOVEFILE_WRITE_THROUGH;

// Without MOVEFILE_REPLACE_EXISTING an existing target is refused, and across
// volumes the move becomes a copy and a removal.
Placed move_to_final(Record& r, DWORD flags, Stage next, std::error_code& error) {
    const DWORD code = move_file(r.temporary, r.final, flags);
    if (code == ERROR_SUCCESS) {
        r.stage = next;
        return Placed::moved;
    }
    error = error_from_windows(code);
    return code == ERROR_ALREADY_EXISTS || code == ERROR_FILE_EXISTS ? Placed::name_taken : Placed::failed;
}

// The file it replaces moved aside under a name of its own, then ours moved
// to the final name; where nothing is there, ours is placed as on a free name.
Placed replace_by_setting_aside(Record& r, const std::string& final_name, std::error_code& error) {
    set_name(r.aside, detail::unique_name(final_name));
    const DWORD code = move_file(r.final, r.aside, MOVEFILE_WRITE_THROUGH);
    if (code == ERROR_FILE_NOT_FOUND) return move_to_final(r, WITHOUT_REPLACING, Stage::placed_new, error);
    if (code != ERROR_SUCCESS) {
        error = error_from_windows(code);
        return Placed::failed;
    }
    r.stage = Stage::set_aside;
    const Placed placed = move_to_final(r, WITHOUT_REPLACING, Stage::set_aside, error);
    if (placed != Placed::moved) {
        moved(r.aside, r.final, REPLACING);  // the old one back
        r.stage = Stage::made;
        return Placed::failed;
    }
    return placed;
}

}  // namespace

bool is_path_separator(char c) { return c == '/' || c == '\\' || c == ':'; }

std::size_t bytes_of_last_characters(std::string_view name, std::size_t count) {
    const auto continues = [&](std::size_t bytes) { return (static_cast<unsigned char>(name[name.size() - bytes]) & 0xC0) == 0x80; };
    std::size_t bytes = 0;
    for (std::size_t characters = 0; characters < count && bytes < name.size(); ++characters) {
        ++bytes;
        while (bytes < name.size() && continues(bytes)) ++bytes;
    }
    return bytes;
}

FileHandle open_for_reading(const std::string& name, std::error_code& error, FileFacts* facts) {
    const std::wstring wide = widen(name);
    if (is_directory(wide)) {
        error = std::make_error_code(std::errc::is_a_directory);
        return nullptr;
    }
    FileHandle file(::_wfopen(wide.c_str(), L"rb"));
    if (!file) {
        error = last_error();
    } else if (facts != nullptr) {
        if (const auto found = facts_of(file.get())) *facts = *found;
    }
    return file;
}

std::shared_ptr<const Folder> Folder::open(const std::string& path, std::error_code& error) {
    const DWORD attributes = ::GetFileAttributesW(path.empty() ? L"." : widen(path).c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES) {
        error = error_from_windows(::GetLastError());
        return nullptr;
    }
    if ((attributes & FILE_ATTRIBUTE_DIRECTORY) == 0) {
        error = std::make_error_code(std::errc::not_a_directory);
        return nullptr;
    }
    const bool ends_in_separator = path.empty() || is_path_separator(path.back());
    return std::shared_ptr<const Folder>(new Folder(-1, ends_in_separator ? path : path + "\\"));
}

Folder::~Folder() = default;

std::optional<FileIdentity> Folder::identity() const { return identity_of_target(path_.empty() ? "." : path_); }

std::optional<FileIdentity> Folder::identity_of(const std::string& name) const { return platform::identity_of(path_ + name); }

std::optional<FileIdentity> Folder::identity_of_target(const std::string& name) const {
    return platform::identity_of_target(path_ + name);
}

FileHandle Folder::open_for_reading(const std::string& name, std::error_code& error, FileFacts* facts) const {
    return platform::open_for_reading(path_ + name, error, facts);
}

// As on POSIX systems: the opened handle decides, and a disk file is closed
// again untouched.
std::optional<OutputTarget> Folder::open_output_target(const std::string& name, std::error_code& error) const {
    OutputTarget target;
    const HANDLE handle = ::CreateFileW(widen(path_ + name).c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                        nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (handle == INVALID_HANDLE_VALUE) {
        const DWORD code = ::GetLastError();
        if (code == ERROR_FILE_NOT_FOUND || code == ERROR_PATH_NOT_FOUND || code == ERROR_ACCESS_DENIED) return target;
        error = error_from_windows(code);
        return std::nullopt;
    }
    const DWORD type = ::GetFileType(handle);
    const auto opened = identity_of_handle(handle);
    if (opened && opened == identity_of_handle(::GetStdHandle(STD_OUTPUT_HANDLE))) {
        ::CloseHandle(handle);
        target.kind = OutputTarget::Kind::standard_output;
        return target;
    }
    if (type == FILE_TYPE_DISK) {
        ::CloseHandle(handle);
        target.kind = OutputTarget::Kind::regular_file;
        return target;
    }
    const int fd = ::_open_osfhandle(reinterpret_cast<intptr_t>(handle), _O_WRONLY | _O_BINARY);
    if (fd < 0) {
        error = last_error();
        ::CloseHandle(handle);
        return std::nullopt;
    }
    target.file = stream_of(fd, "wb", error);
    if (!target.file) return std::nullopt;
    target.kind = OutputTarget::Kind::write_through;
    return target;
}

bool Folder::writable_by_this_user(const std::string& name) const {
    const DWORD attributes = ::GetFileAttributesW(widen(path_ + name).c_str());
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_READONLY) == 0;
}

// Links on Windows are rare and need privileges to make; a link's own
// identity differs from its target's, so an edit through one is refused.
std::optional<FolderEntry> entry_a_name_leads_to(const std::string& name, std::error_code& error) {
    FolderEntry entry{Folder::open(folder_of(name), error), file_name_of(name)};
    if (!entry.folder) return std::nullopt;
    return entry;
}

// Shared for deletion, so that an interruption can remove the file while
// it is still open (see PendingFile). Windows' access lists stay as the
// folder gives them: `access` is a POSIX notion.
FileHandle detail::create_new(const Folder& folder, const std::string& name, NewFileAccess, std::error_code& error,
                              bool& taken) {
    const std::wstring path = widen(folder.path() + name);
    const HANDLE handle = ::CreateFileW(path.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_DELETE, nullptr,
                                        CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (handle == INVALID_HANDLE_VALUE) {
        const DWORD code = ::GetLastError();
        error = error_from_windows(code);
        taken = code == ERROR_FILE_EXISTS || code == ERROR_ALREADY_EXISTS;
        return nullptr;
    }
    const int fd = ::_open_osfhandle(reinterpret_cast<intptr_t>(handle), _O_WRONLY | _O_BINARY);
    if (fd < 0) {
        error = last_error();
        ::CloseHandle(handle);
        ::DeleteFileW(path.c_str());
        return nullptr;
    }
    FileHandle file = stream_of(fd, "wb", error);
    if (!file) ::DeleteFileW(path.c_str());
    return file;
}

Placed PendingFile::place(const std::string& name, Placing how, std::error_code& error) {
    Record& r = record_of(record_);
    set_name(r.final, folder_->path() + name);
    Placed placed = Placed::failed;
    if (!how.replace) {
        placed = move_to_final(r, WITHOUT_REPLACING, how.undoable ? Stage::placed_new : Stage::placed, error);
    } else if (how.undoable) {
        placed = replace_by_setting_aside(r, folder_->path() + name, error);
    } else {
        placed = move_to_final(r, REPLACING, Stage::placed, error);
    }
    if (placed == Placed::moved && !how.undoable) forget();
    return placed;
}

Placed PendingFile::place_in(const Folder& folder, const std::string& name, std::error_code& error) {
    Record& r = record_of(record_);
    set_name(r.final, folder.path() + name);
    const Placed placed = move_to_final(r, WITHOUT_REPLACING, Stage::placed, error);
    if (placed == Placed::moved) forget();
    return placed;
}

void PendingFile::keep() {
    if (record_ == nullptr) return;
    Record& r = record_of(record_);
    if (r.stage == Stage::set_aside) ::DeleteFileW(r.aside);
    r.stage = Stage::placed;
    forget();
}

void PendingFile::undo() {
    if (record_ == nullptr) return;
    if (void* record = slot_ >= 0 ? detail::take_record(slot_) : record_) {
        detail::undo_record(record);
        detail::free_record(record);
    }
    record_ = nullptr;
    slot_ = -1;
    folder_.reset();
}

// Windows keeps no POSIX permission bits; the time is what a result takes.
std::optional<FileFacts> facts_of(std::FILE* file) {
    const HANDLE handle = handle_of(file);
    BY_HANDLE_FILE_INFORMATION info{};
    if (!::GetFileInformationByHandle(handle, &info)) {
        // Pipes and consoles answer nothing here: no identity to compare.
        return std::nullopt;
    }
    const std::uint64_t ticks = std::uint64_t{info.ftLastWriteTime.dwHighDateTime} << 32 | info.ftLastWriteTime.dwLowDateTime;
    FileFacts facts;
    facts.identity = {info.dwVolumeSerialNumber, std::uint64_t{info.nFileIndexHigh} << 32 | info.nFileIndexLow};
    facts.metadata = {0, static_cast<std::int64_t>(ticks / TICKS_PER_SECOND),
                      static_cast<std::int64_t>(ticks % TICKS_PER_SECOND) * NANOSECONDS_PER_TICK};
    if (::GetFileType(handle) == FILE_TYPE_DISK) facts.regular_size = std::uint64_t{info.nFileSizeHigh} << 32 | info.nFileSizeLow;
    facts.links = info.nNumberOfLinks;
    return facts;
}

std::optional<FileIdentity> identity_of(const std::string& name) {
    const HANDLE handle = open_entry(name, FILE_FLAG_OPEN_REPARSE_POINT);
    if (handle == INVALID_HANDLE_VALUE) return std::nullopt;
    const auto identity = identity_of_handle(handle);
    ::CloseHandle(handle);
    return identity;
}

std::optional<FileIdentity> identity_of_target(const std::string& name) {
    const HANDLE handle = open_entry(name, 0);
    if (handle == INVALID_HANDLE_VALUE) return std::nullopt;
    const auto identity = identity_of_handle(handle);
    ::CloseHandle(handle);
    return identity;
}


// Windows' access lists stay as the folder gives them; only the time is kept.
void keep_metadata(std::FILE* file, const FileMetadata& metadata, std::span<const FileMetadata>) {
    if (!metadata.keep_time || std::fflush(file) != 0) return;
    const std::uint64_t ticks = static_cast<std::uint64_t>(metadata.modified_seconds) * TICKS_PER_SECOND +
                                static_cast<std::uint64_t>(metadata.modified_nanoseconds) / NANOSECONDS_PER_TICK;
    const FILETIME modified{static_cast<DWORD>(ticks), static_cast<DWORD>(ticks >> 32)};
    static_cast<void>(::SetFileTime(handle_of(file), nullptr, nullptr, &modified));
}

void give_new_file_access(std::FILE*, std::span<const FileMetadata>) {}

void* detail::new_record(const Folder& folder, const std::string& name) {
    auto* record = new Record;
    set_name(record->temporary, folder.path() + name);
    return record;
}

void detail::free_record(void* record) {
    Record* r = static_cast<Record*>(record);
    std::free(r->temporary);
    std::free(r->final);
    std::free(r->aside);
    delete r;
}

void detail::undo_record(void* record) {
    Record& r = record_of(record);
    switch (r.stage.load()) {
        case Stage::made: ::DeleteFileW(r.temporary); break;
        case Stage::placed_new: ::DeleteFileW(r.final); break;
        case Stage::set_aside:
            moved(r.aside, r.final, REPLACING);
            ::DeleteFileW(r.temporary);
            break;
        case Stage::placed: break;
    }
    r.stage = Stage::placed;
}

namespace {

// Runs on a thread of its own; returning FALSE hands the event on to the
// default handler, which ends the process as Ctrl-C would.
BOOL WINAPI undo_on_control(DWORD event) {
    if (event == CTRL_C_EVENT || event == CTRL_BREAK_EVENT || event == CTRL_CLOSE_EVENT) {
        detail::undo_on_interrupt();
    }
    return FALSE;
}

}  // namespace

void detail::install_interrupt_handlers() { ::SetConsoleCtrlHandler(undo_on_control, TRUE); }

void reuse_freed_memory() {}  // Windows' heap keeps freed memory already

bool is_terminal(std::FILE* file) { return ::_isatty(::_fileno(file)) != 0; }

void use_binary_mode(std::FILE* file) { ::_setmode(::_fileno(file), _O_BINARY); }

// The wide command line, split as Windows splits it: the narrow argv is in
// the local code page, which cannot hold every name.
std::vector<std::string> utf8_arguments(int, char**) {
    int count = 0;
    wchar_t** wide = ::CommandLineToArgvW(::GetCommandLineW(), &count);
    std::vector<std::string> arguments;
    for (int i = 0; wide != nullptr && i < count; ++i) arguments.push_back(narrow(wide[i]));
    ::LocalFree(wide);
    return arguments;
}


std::optional<std::uint64_t> regular_file_size(const std::string& name) {
    WIN32_FILE_ATTRIBUTE_DATA data{};
    if (!::GetFileAttributesExW(widen(name).c_str(), GetFileExInfoStandard, &data) ||
        (data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
        return std::nullopt;
    }
    return std::uint64_t{data.nFileSizeHigh} << 32 | data.nFileSizeLow;
}

std::int64_t size_by_seeking_to_end(std::FILE* file) {
    if (::_fseeki64(file, 0, SEEK_END) != 0) return -1;
    return ::_ftelli64(file);
}

bool seek_to(std::FILE* file, std::int64_t offset) { return ::_fseeki64(file, offset, SEEK_SET) == 0; }

// --- Reading the files another user's project names ---------------------------

namespace {

// Whether `path` leaves the folder it starts from: rooted ("\x", "C:x",
// "C:\x", "\\server\x") or with a ".." above its start. Links are not
// looked into: on Windows they need privileges to make.
bool leaves_folder(const std::filesystem::path& path) {
    if (path.has_root_name() || path.has_root_directory()) return true;
    int depth = 0;
    for (const std::filesystem::path& part : path) {
        if (part == "..") {
            if (--depth < 0) return true;
        } else if (!part.empty() && part != ".") {
            ++depth;
        }
    }
    return false;
}

}  // namespace

// Windows' files have no POSIX owner: each is read for the user running.
std::optional<ReadingFor> reading_for_owner_of(const FileFacts&) { return std::nullopt; }

std::optional<ReadingFolder> ReadingFolder::open(const std::string& path, std::error_code& error) {
    const DWORD attributes = ::GetFileAttributesW(widen(path.empty() ? "." : path).c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES) {
        error = error_from_windows(::GetLastError());
        return std::nullopt;
    }
    if ((attributes & FILE_ATTRIBUTE_DIRECTORY) == 0) {
        error = std::make_error_code(std::errc::not_a_directory);
        return std::nullopt;
    }
    return ReadingFolder(path, -1);
}

ReadingFolder::ReadingFolder(ReadingFolder&& other) noexcept : path_(std::move(other.path_)) {}

ReadingFolder& ReadingFolder::operator=(ReadingFolder&& other) noexcept {
    std::swap(path_, other.path_);
    return *this;
}

ReadingFolder::~ReadingFolder() = default;

FileHandle ReadingFolder::open_file(const std::string& path, bool inside, const std::optional<ReadingFor>&,
                                    FileFacts& facts, NotOpened& why, std::error_code& error) const {
    const std::filesystem::path given = path_of(path);
    if (inside && leaves_folder(given)) {
        why = NotOpened::leaves_folder;
        return nullptr;
    }
    const bool rooted = given.has_root_name() || given.has_root_directory();
    const std::string name =
        rooted || path_.empty() ? path : path_ + (is_path_separator(path_.back()) ? "" : "/") + path;
    const std::wstring wide = widen(name);
    const auto failed = [&](DWORD code) {
        why = NotOpened::failed;
        error = error_from_windows(code);
        return FileHandle();
    };
    const DWORD attributes = ::GetFileAttributesW(wide.c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES) return failed(::GetLastError());
    if ((attributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
        why = NotOpened::not_regular;
        return nullptr;
    }
    const HANDLE handle = ::CreateFileW(wide.c_str(), GENERIC_READ, SHARE_ALL, nullptr, OPEN_EXISTING,
                                        FILE_ATTRIBUTE_NORMAL, nullptr);
    if (handle == INVALID_HANDLE_VALUE) return failed(::GetLastError());
    // A console, a pipe or a device under a file's name: never read.
    if (::GetFileType(handle) != FILE_TYPE_DISK) {
        ::CloseHandle(handle);
        why = NotOpened::not_regular;
        return nullptr;
    }
    const int fd = ::_open_osfhandle(reinterpret_cast<intptr_t>(handle), _O_RDONLY | _O_BINARY);
    if (fd < 0) {
        ::CloseHandle(handle);
        why = NotOpened::failed;
        error = last_error();
        return nullptr;
    }
    FileHandle file = stream_of(fd, "rb", error);
    if (!file) {
        why = NotOpened::failed;
        return nullptr;
    }
    if (const auto found = facts_of(file.get())) facts = *found;
    return file;
}

}  // namespace ring::platform
