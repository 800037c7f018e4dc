// One input as ringtool reads it: a file, or standard input for "-".
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <system_error>
#include <vector>

#include "platform.hpp"
#include "report.hpp"

namespace ring::tool {

using Bytes = std::vector<std::uint8_t>;

// As a file name, "-" is standard input (and, after -o, standard output).
inline constexpr const char* STANDARD_INPUT_NAME = "-";

class Input {
public:
    // Opens `name` ("-": standard input); nothing, with `error`, when it
    // cannot. The bytes read are told to `progress`, where there is one.
    static std::optional<Input> open(const std::string& name, std::error_code& error, ProgressLine* progress = nullptr);
    // The file `file`, opened already as `name`, which is then never
    // standard input, whatever it is called.
    static Input of_file(const std::string& name, platform::FileHandle file, const platform::FileFacts& facts,
                         ProgressLine* progress = nullptr);

    bool is_standard_input() const { return standard_input_; }
    std::string display_name() const { return is_standard_input() ? "(standard input)" : name_; }
    std::FILE* stream() const { return is_standard_input() ? stdin : file_.get(); }  // null once closed
    std::optional<platform::FileIdentity> identity() const {
        return facts_ ? std::optional(facts_->identity) : std::nullopt;
    }
    // A file's permissions and time, which its result takes; nothing for
    // standard input.
    std::optional<platform::FileMetadata> metadata() const {
        return facts_ && !is_standard_input() ? std::optional(facts_->metadata) : std::nullopt;
    }
    // What the system says of the file opened; nothing where it says nothing.
    const std::optional<platform::FileFacts>& facts() const { return facts_; }

    // Up to buffer.size() bytes; 0 at the end or on an error (then `error` is set).
    std::size_t read_some(std::span<std::uint8_t> buffer, std::error_code& error);
    // Reads to the end. Nothing when that fails (`error`) or passes `limit`
    // bytes (`too_large`).
    std::optional<Bytes> read_rest(std::uint64_t limit, bool& too_large, std::error_code& error);
    // Reads at most `limit` bytes, fewer at the end.
    std::optional<Bytes> read_up_to(std::uint64_t limit, std::error_code& error);
    // Moves `count` bytes on; the bytes moved over, fewer than `count` when
    // the input ends first.
    std::uint64_t skip(std::uint64_t count, std::error_code& error);
    // Lets go of a file read whole, which Windows would otherwise keep from
    // being replaced; what was learnt of it stays.
    void close() { file_.reset(); }

private:
    Input(std::string name, platform::FileHandle file, std::optional<platform::FileFacts> facts, ProgressLine* progress);

    std::string name_;
    bool standard_input_;
    platform::FileHandle file_;  // null for standard input
    std::optional<platform::FileFacts> facts_;
    ProgressLine* progress_;
    bool ended_ = false;  // a read came back short: the end, or an error
};

// Opens `name` ("-": standard input) for a command, its reading shown on
// the report's progress line; nothing, reported, when it cannot be opened.
std::optional<Input> open_input(const std::string& name, Reporter& report);

// Opens `name` into `input` and reads it whole, then lets go of a file (not
// of standard input); nothing, reported, when it cannot be read or passes
// `limit` bytes (reported as `too_large`).
std::optional<Bytes> read_whole(const std::string& name, std::uint64_t limit, const std::string& too_large,
                                std::optional<Input>& input, Reporter& report);
// The same for an input opened already.
std::optional<Bytes> read_whole(Input& input, std::uint64_t limit, const std::string& too_large, Reporter& report);

}  // namespace ring::tool
