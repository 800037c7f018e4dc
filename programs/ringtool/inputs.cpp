#include "inputs.hpp"

#include <algorithm>

namespace ring::tool {
namespace {
constexpr std::size_t READ_CHUNK = 64 * 1024;
}

Input::Input(std::string name, platform::FileHandle file, std::optional<platform::FileFacts> facts, ProgressLine* progress)
    : name_(std::move(name)),
      standard_input_(file == nullptr),
      file_(std::move(file)),
      facts_(std::move(facts)),
      progress_(progress) {}

std::optional<Input> Input::open(const std::string& name, std::error_code& error, ProgressLine* progress) {
    if (name == STANDARD_INPUT_NAME) {
        platform::use_binary_mode(stdin);
        return Input(name, nullptr, platform::facts_of(stdin), progress);
    }
    platform::FileFacts facts;
    platform::FileHandle file = platform::open_for_reading(name, error, &facts);
    if (!file) return std::nullopt;
    return Input(name, std::move(file), facts, progress);
}

Input Input::of_file(const std::string& name, platform::FileHandle file, const platform::FileFacts& facts,
                     ProgressLine* progress) {
    return Input(name, std::move(file), facts, progress);
}

// fread returns short only at the end or on an error. The end is kept:
// asked again, a terminal would wait for a second Ctrl-D.
std::size_t Input::read_some(std::span<std::uint8_t> buffer, std::error_code& error) {
    if (ended_) return 0;
    const std::size_t got = std::fread(buffer.data(), 1, buffer.size(), stream());
    ended_ = got < buffer.size();
    if (ended_ && std::ferror(stream())) {
        error = platform::last_stdio_error();
        return 0;
    }
    if (progress_ != nullptr) {
        progress_->add_read(got);
        progress_->tick();
    }
    return got;
}

std::optional<Bytes> Input::read_rest(std::uint64_t limit, bool& too_large, std::error_code& error) {
    // A file known to be too large is refused unread.
    const auto size = facts_ ? facts_->regular_size : std::nullopt;
    too_large = size && *size > limit;
    if (too_large) return std::nullopt;
    auto bytes = read_up_to(limit + 1, error);
    too_large = bytes && bytes->size() > limit;
    if (too_large) return std::nullopt;
    return bytes;
}

std::optional<Bytes> Input::read_up_to(std::uint64_t limit, std::error_code& error) {
    Bytes bytes;
    // Room for a file of known size and the read that finds its end: grown
    // to it a chunk at a time, the bytes would be copied and the old block
    // kept besides (a MiB more at the peak for a MiB).
    if (facts_ && facts_->regular_size) {
        bytes.reserve(static_cast<std::size_t>(std::min<std::uint64_t>(limit, *facts_->regular_size)) + READ_CHUNK);
    }
    while (bytes.size() < limit) {
        const std::size_t at = bytes.size();
        bytes.resize(at + static_cast<std::size_t>(std::min<std::uint64_t>(READ_CHUNK, limit - at)));
        const std::size_t got = read_some(std::span(bytes).subspan(at), error);
        bytes.resize(at + got);
        if (error) return std::nullopt;
        if (got == 0) break;
    }
    return bytes;
}

std::uint64_t Input::skip(std::uint64_t count, std::error_code& error) {
    if (!is_standard_input()) {
        const std::int64_t size = platform::size_by_seeking_to_end(stream());
        if (size >= 0) {
            const std::uint64_t skipped = std::min<std::uint64_t>(count, static_cast<std::uint64_t>(size));
            if (platform::seek_to(stream(), static_cast<std::int64_t>(skipped))) return skipped;
        }
        std::clearerr(stream());
        platform::seek_to(stream(), 0);
    }
    // A pipe: read past the bytes.
    Bytes chunk(READ_CHUNK);
    std::uint64_t skipped = 0;
    while (skipped < count) {
        const auto want = static_cast<std::size_t>(std::min<std::uint64_t>(chunk.size(), count - skipped));
        const std::size_t got = read_some(std::span(chunk).first(want), error);
        if (got == 0) break;
        skipped += got;
    }
    return skipped;
}

std::optional<Input> open_input(const std::string& name, Reporter& report) {
    std::error_code error;
    auto input = Input::open(name, error, report.progress());
    if (!input) report.error(name, "cannot open", error);
    return input;
}

std::optional<Bytes> read_whole(const std::string& name, std::uint64_t limit, const std::string& too_large,
                                std::optional<Input>& input, Reporter& report) {
    input = open_input(name, report);
    if (!input) return std::nullopt;
    return read_whole(*input, limit, too_large, report);
}

std::optional<Bytes> read_whole(Input& input, std::uint64_t limit, const std::string& too_large, Reporter& report) {
    bool over = false;
    std::error_code error;
    auto bytes = input.read_rest(limit, over, error);
    if (over) report.error(input.display_name(), too_large);
    else if (!bytes) report.error(input.display_name(), "cannot read", error);
    if (!input.is_standard_input()) input.close();
    if (over) return std::nullopt;
    return bytes;  // moved, not copied as a conditional expression would
}

}  // namespace ring::tool
