// The parts of the platform layer that every system shares (see
// platform.hpp); platform_posix.cpp and platform_windows.cpp hold the rest.
#include "platform.hpp"

#include <cerrno>
#include <random>

namespace ring::platform {
namespace {

constexpr int UNIQUE_NAME_ATTEMPTS = 100;
constexpr int UNIQUE_SUFFIX_LENGTH = 6;

// Six draws from 62 characters give 62^6, about 57 billion, suffixes, so a second attempt is
// rarely needed.
std::string random_suffix() {
    static constexpr std::string_view LETTERS = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
    std::random_device source;
    // Both bounds are inclusive, hence the minus 1: the indices run from 0 to 61.
    std::uniform_int_distribution<std::size_t> pick(0, LETTERS.size() - 1);
    std::string suffix;
    for (int i = 0; i < UNIQUE_SUFFIX_LENGTH; ++i) suffix += LETTERS[pick(source)];
    return suffix;
}

}  // namespace

std::error_code last_stdio_error() { return {errno != 0 ? errno : EIO, std::generic_category()}; }

FileHandle create_unique(const std::string& prefix, std::string& name, std::error_code& error) {
    for (int attempt = 0; attempt < UNIQUE_NAME_ATTEMPTS; ++attempt) {
        std::string candidate = prefix + "." + random_suffix();
        bool taken = false;
        FileHandle file = detail::create_new(candidate, error, taken);
        if (file) {
            name = std::move(candidate);
            return file;
        }
        // Only a taken name is worth a new draw; other failures end the search at once, with
        // `name` unchanged.
        if (!taken) return nullptr;
    }
    return nullptr;
}

bool close_checked(FileHandle& file, std::error_code& error) {
    // Releasing first leaves the handle empty, so its deleter cannot close the stream a second
    // time.
    std::FILE* stream = file.release();
    if (stream == nullptr) return false;
    // The sticky error flag also reveals an earlier failed write that a successful flush would
    // hide.
    const bool written = std::fflush(stream) == 0 && std::ferror(stream) == 0;
    if (!written) error = last_stdio_error();
    const bool closed = std::fclose(stream) == 0;
    // An earlier write error is kept, not overwritten by the close's.
    if (!closed && written) error = last_stdio_error();
    return written && closed;
}

}  // namespace ring::platform
