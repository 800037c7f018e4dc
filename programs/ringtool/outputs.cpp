#include "outputs.hpp"

#include <cstdio>

namespace ring::tool {

std::optional<std::string> why_not_an_output(const std::string& name, bool replace, const Input& input) {
    const auto existing = platform::identity_of(name);
    if (!existing || platform::is_device_or_pipe(name)) return std::nullopt;
    if (existing == input.identity()) return "is the input itself, which is never replaced";
    if (!replace) return "already exists; -f replaces it";
    return std::nullopt;
}

Output::Output(std::string name, bool replace, bool to_stdout)
    : name_(std::move(name)), replace_(replace), to_stdout_(to_stdout) {}

Output Output::standard_output() {
    platform::use_binary_mode(stdout);
    return Output("-", false, true);
}

Output Output::device(const std::string& name) {
    Output output(name, false, false);
    output.device_ = platform::open_existing_for_writing(name, output.error_);
    return output;
}

Output Output::file(const std::string& name, bool replace) {
    Output output(name, replace, false);
    output.result_ = std::make_unique<ResultFile>(name);
    output.error_ = output.result_->error();
    return output;
}

bool Output::write(std::span<const std::uint8_t> bytes) {
    std::FILE* stream = to_stdout_ ? stdout : device_ ? device_.get() : result_->stream();
    if (std::fwrite(bytes.data(), 1, bytes.size(), stream) == bytes.size()) return true;
    error_ = platform::last_stdio_error();
    return false;
}

bool Output::commit() {
    if (to_stdout_) {
        if (std::fflush(stdout) == 0 && !std::ferror(stdout)) return true;
        error_ = platform::last_stdio_error();
        return fail("cannot write");
    }
    if (device_) return platform::close_checked(device_, error_) || fail("cannot write");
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
            error_ = {};
            return fail("appeared while the result was written; -f replaces it");
        case platform::Placed::failed:
            error_ = result_->error();
            return fail("cannot put the result in place");
    }
    return false;
}

bool Output::fail(std::string text) {
    failure_ = std::move(text);
    result_.reset();  // removes the temporary
    return false;
}

}  // namespace ring::tool
