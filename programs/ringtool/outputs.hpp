// Where one result goes: standard output, or a file written under a name of
// its own in the final name's directory and moved into place only once it is
// complete, so that a failure leaves nothing under the final name and runs
// never touch each other's files.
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

// Why the file `name` cannot receive the result of `input`, before any
// work: it exists and `replace` was not given, or it is the input itself.
// Devices and pipes are written to, never replaced, and need no `replace`.
std::optional<std::string> why_not_an_output(const std::string& name, bool replace, const Input& input);

class Output {
public:
    static Output standard_output();
    // An existing device or pipe (/dev/null, a named pipe), written directly.
    static Output device(const std::string& name);
    // Starts the file `name`; is_open() tells whether its temporary exists.
    static Output file(const std::string& name, bool replace);

    bool is_open() const { return to_stdout_ || device_ || (result_ && result_->is_open()); }
    bool is_standard_output() const { return to_stdout_; }
    const std::string& name() const { return name_; }
    std::string display_name() const { return to_stdout_ ? "(standard output)" : name_; }
    const std::error_code& error() const { return error_; }

    bool write(std::span<const std::uint8_t> bytes);
    // Flushes standard output, or closes the file and moves it into place
    // (over an existing file only with `replace`). On failure, error() and
    // failure_text() say why; a file's temporary is removed.
    bool commit();
    const std::string& failure_text() const { return failure_; }

private:
    Output(std::string name, bool replace, bool to_stdout);
    bool fail(std::string text);

    std::string name_;
    bool replace_ = false;
    bool to_stdout_ = false;
    std::unique_ptr<ResultFile> result_;  // a file
    platform::FileHandle device_;        // a device or pipe
    std::error_code error_;
    std::string failure_;
};

}  // namespace ring::tool
