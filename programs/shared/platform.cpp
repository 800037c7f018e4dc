// The parts of the platform layer that every system shares (see
// platform.hpp); platform_posix.cpp and platform_windows.cpp hold the rest.
#include "platform.hpp"

#include <algorithm>
#include <array>
#include <atomic>
#include <cerrno>
#include <mutex>
#include <chrono>
#include <random>

namespace ring::platform {
namespace {

constexpr int UNIQUE_NAME_ATTEMPTS = 100;
constexpr int UNIQUE_SUFFIX_LENGTH = 6;

// A generator per thread, seeded once from the system's random source:
// opening that source costs more than the rest of a small file's run (its
// set-up asks the processor what it has, which traps to the hypervisor on
// a virtual machine). The names need not be secret, only unlikely to meet:
// a file is created exclusively whatever its name.
// Where the system has no random source, the time and the generator's own
// address serve: names that meet are still never opened twice.
std::uint64_t suffix_seed() noexcept {
    try {
        return std::random_device{}();
    } catch (...) {
        const auto now = static_cast<std::uint64_t>(std::chrono::steady_clock::now().time_since_epoch().count());
        return now ^ reinterpret_cast<std::uintptr_t>(&now);
    }
}

std::string random_suffix() {
    static constexpr std::string_view LETTERS = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
    thread_local std::mt19937_64 source{suffix_seed()};
    std::uniform_int_distribution<std::size_t> pick(0, LETTERS.size() - 1);
    std::string suffix;
    for (int i = 0; i < UNIQUE_SUFFIX_LENGTH; ++i) suffix += LETTERS[pick(source)];
    return suffix;
}

// What to undo on an interruption. A signal handler can reach only what
// lives outside any function call, so this one table is the process's own
// state; each slot holds a record in the system's form (see PendingFile),
// taken by an atomic exchange, which is safe in a handler. Two files per job
// at the most (its result and a copy across file systems), so this is far
// more than any run holds at once.
constexpr std::size_t INTERRUPT_SLOTS = 512;
using Slots = std::array<std::atomic<void*>, INTERRUPT_SLOTS>;
static_assert(std::atomic<void*>::is_always_lock_free);

Slots& interrupt_slots() {
    static Slots slots{};
    return slots;
}

}  // namespace

std::filesystem::path path_of(const std::string& utf8) {
    return std::filesystem::path(std::u8string(reinterpret_cast<const char8_t*>(utf8.data()), utf8.size()));
}

std::string utf8_of(const std::filesystem::path& path) {
    const std::u8string utf8 = path.u8string();
    return std::string(reinterpret_cast<const char*>(utf8.data()), utf8.size());
}

std::error_code last_stdio_error() { return {errno != 0 ? errno : EIO, std::generic_category()}; }

std::string detail::unique_name(const std::string& prefix) { return prefix + "." + random_suffix(); }

// The record is entered before the file is created, so that no interruption
// can fall between the two; a name that turns out to be taken is another's,
// and forgotten at once.
FileHandle PendingFile::create(std::shared_ptr<const Folder> folder, const std::string& prefix, NewFileAccess access,
                               PendingFile& pending, std::error_code& error) {
    static std::once_flag installed;
    std::call_once(installed, detail::install_interrupt_handlers);
    for (int attempt = 0; attempt < UNIQUE_NAME_ATTEMPTS; ++attempt) {
        const std::string name = detail::unique_name(prefix);
        PendingFile candidate;
        candidate.folder_ = folder;
        candidate.record_ = detail::new_record(*folder, name);
        candidate.slot_ = detail::enter_record(candidate.record_);
        bool taken = false;
        FileHandle file = detail::create_new(*folder, name, access, error, taken);
        if (file) {
            pending = std::move(candidate);
            return file;
        }
        candidate.forget();
        if (!taken) return nullptr;
    }
    return nullptr;
}

PendingFile::PendingFile(PendingFile&& other) noexcept
    : folder_(std::move(other.folder_)), record_(other.record_), slot_(other.slot_) {
    other.record_ = nullptr;
    other.slot_ = -1;
}

PendingFile& PendingFile::operator=(PendingFile&& other) noexcept {
    if (this != &other) {
        undo();
        folder_ = std::move(other.folder_);
        record_ = other.record_;
        slot_ = other.slot_;
        other.record_ = nullptr;
        other.slot_ = -1;
    }
    return *this;
}

// A record that an interruption has taken already is the handler's: the
// process is ending, and nothing is freed.
void PendingFile::forget() {
    if (record_ == nullptr) return;
    void* record = slot_ >= 0 ? detail::take_record(slot_) : record_;
    if (record != nullptr) detail::free_record(record);
    record_ = nullptr;
    slot_ = -1;
    folder_.reset();
}

bool close_checked(FileHandle& file, std::error_code& error) {
    std::FILE* stream = file.release();
    if (stream == nullptr) return false;
    const bool written = std::fflush(stream) == 0 && std::ferror(stream) == 0;
    if (!written) error = last_stdio_error();
    const bool closed = std::fclose(stream) == 0;
    if (!closed && written) error = last_stdio_error();
    return written && closed;
}

int detail::enter_record(void* record) {
    Slots& slots = interrupt_slots();
    for (std::size_t i = 0; i < slots.size(); ++i) {
        void* expected = nullptr;
        if (slots[i].compare_exchange_strong(expected, record)) return static_cast<int>(i);
    }
    return -1;  // no room: the file is not cleaned up after an interruption, the run goes on
}

void* detail::take_record(int slot) { return interrupt_slots()[static_cast<std::size_t>(slot)].exchange(nullptr); }

void detail::undo_on_interrupt() {
    for (auto& slot : interrupt_slots()) {
        if (void* record = slot.exchange(nullptr)) detail::undo_record(record);
    }
}

std::string file_name_of(const std::string& path) {
    return std::string(std::find_if(path.rbegin(), path.rend(), is_path_separator).base(), path.end());
}

std::string folder_of(const std::string& path) { return path.substr(0, path.size() - file_name_of(path).size()); }

}  // namespace ring::platform
