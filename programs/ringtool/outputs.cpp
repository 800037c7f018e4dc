/*
 * Sends one result to standard output, to a handle already open, or to a file that is built under
 * a temporary and put in place at the end. The caller makes an Output with one of the three
 * factories, passes the data through write, and calls commit once every write has succeeded. The
 * first failure's text stays in failure_, with the system's reason in error_.
 */
#include "outputs.hpp"

#include <cstdio>

namespace ring::tool {

Output::Output(std::string name, bool replace, bool to_stdout)
    : name_(std::move(name)), replace_(replace), to_stdout_(to_stdout) {}

Output Output::standard_output() {
    // Where a platform has a text mode, it would translate line ends inside the data.
    platform::use_binary_mode(stdout);
    return Output(STANDARD_OUTPUT_NAME, false, true);
}

// Takes over the handle. Bytes go straight to it with no temporary, and commit closes it.
Output Output::write_through(const std::string& name, platform::FileHandle file) {
    Output output(name, false, false);
    output.device_ = std::move(file);
    return output;
}

// Creates nothing yet: the first write or commit does, through start_file.
Output Output::file(const std::string& name, bool replace, std::optional<platform::FileMetadata> metadata,
                    const std::string& shown) {
    Output output(name, replace, false);
    output.shown_ = shown;
    output.is_file_ = true;
    output.metadata_ = metadata;
    return output;
}

// A result that takes its input's permissions is created for its owner only
// until then, never more open than the input.
bool Output::start_file() {
    if (result_) return true;
    const auto access = metadata_ ? platform::NewFileAccess::owner_only : platform::NewFileAccess::usual;
    result_ = std::make_unique<ResultFile>(name_, access);
    if (result_->is_open()) return true;
    // Copied before fail, which destroys result_.
    error_ = result_->error();
    return fail("cannot create a file beside it");
}

bool Output::write(std::span<const std::uint8_t> bytes) {
    // fail has dropped the temporary, so without the first test a later write would start a new
    // one lacking the earlier bytes.
    if (!failure_.empty() || (is_file_ && !start_file())) return false;
    std::FILE* stream = to_stdout_ ? stdout : device_ ? device_.get() : result_->stream();
    if (std::fwrite(bytes.data(), 1, bytes.size(), stream) == bytes.size()) return true;
    error_ = platform::last_stdio_error();
    return fail("cannot write");
}

bool Output::commit() {
    if (to_stdout_) {
        // A flush can succeed after an earlier write was lost, so the stream's error mark is
        // tested too.
        if (std::fflush(stdout) == 0 && !std::ferror(stdout)) return true;
        error_ = platform::last_stdio_error();
        // Lets a later result on the same stream be judged on its own.
        std::clearerr(stdout);
        return fail("cannot write");
    }
    // Buffered bytes may go out only at closing, so a failed close counts as a failed write.
    if (device_) return platform::close_checked(device_, error_) || fail("cannot write");
    // A result with no bytes may never have called write, so its file is created here.
    if (!start_file()) return false;
    // Done while the stream is open and before the move, so the file has its metadata when it
    // appears under its name.
    if (metadata_) platform::keep_metadata(result_->stream(), *metadata_);
    if (!result_->close()) {
        error_ = result_->error();
        return fail("cannot write");
    }
    if (replace_) {
        if (result_->commit_replacing(name_)) return true;
        error_ = result_->error();
        return fail("cannot put the result in place");
    }
    switch (result_->commit_without_replacing(name_)) {
        case platform::Placed::moved: return true;
        case platform::Placed::name_taken:
            // No system error lies behind this case; the text says it all.
            error_ = {};
            return fail("appeared while the result was written; -f replaces it");
        case platform::Placed::failed:
            error_ = result_->error();
            return fail("cannot put the result in place");
    }
    return false;
}

// Keeps the first reason, and returns false so that callers can return it directly.
bool Output::fail(std::string text) {
    if (failure_.empty()) failure_ = std::move(text);
    result_.reset();  // removes the temporary
    return false;
}

}  // namespace ring::tool
