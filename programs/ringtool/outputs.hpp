// Where one result goes: standard output, something written through (a
// device or a pipe), or a file written under a name of its own in the final
// name's directory and moved into place only once it is complete, so that a
// failure leaves nothing under the final name and runs never touch each
// other's files. The file is created only when the first bytes are written.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <system_error>

#include "inputs.hpp"
#include "result_file.hpp"

namespace ring::tool {

inline constexpr const char* STANDARD_OUTPUT_NAME = "(standard output)";

class Output {
public:
    static Output standard_output();
    // An existing device or pipe (/dev/null, a named pipe), already opened.
    static Output write_through(const std::string& name, platform::FileHandle file);
    // The file `name`, replaced (with `replace`) or created when committed;
    // with `metadata`, it takes that owner, those permissions and time.
    // Messages call it `shown` where that is given (the name of a link to it).
    static Output file(const std::string& name, bool replace, std::optional<platform::FileMetadata> metadata,
                       const std::string& shown = {});

    bool is_standard_output() const { return to_stdout_; }
    const std::string& name() const { return name_; }
    std::string display_name() const { return to_stdout_ ? STANDARD_OUTPUT_NAME : shown_.empty() ? name_ : shown_; }
    const std::error_code& error() const { return error_; }

    // The result is new content: it takes its source's owner and permissions, not its time.
    void keep_permissions_only() {
        if (metadata_) metadata_->keep_time = false;
    }

    bool write(std::span<const std::uint8_t> bytes);
    // Flushes standard output, or closes the file and moves it into place
    // (over an existing file only with `replace`). On failure, error() and
    // failure_text() say why; a file's temporary is removed.
    bool commit();
    // Gives up a file's result: nothing of it stays.
    void abandon() { result_.reset(); }
    const std::string& failure_text() const { return failure_; }

private:
    Output(std::string name, bool replace, bool to_stdout);
    bool start_file();
    bool fail(std::string text);

    std::string name_;
    std::string shown_;
    bool replace_ = false;
    bool to_stdout_ = false;
    bool is_file_ = false;
    std::optional<platform::FileMetadata> metadata_;
    std::unique_ptr<ResultFile> result_;  // a file, once started
    platform::FileHandle device_;        // a device or pipe
    std::error_code error_;
    std::string failure_;
};

}  // namespace ring::tool
