#include "result_file.hpp"

#include <cerrno>

namespace ring {

ResultFile::ResultFile(const std::string& prefix) : file_(platform::create_unique(prefix, name_, error_)) {}

ResultFile::~ResultFile() {
    file_.reset();
    if (!committed_ && !name_.empty()) platform::remove_file(name_);
}

bool ResultFile::close() {
    std::FILE* file = file_.release();
    if (file == nullptr) return false;
    const bool written = std::ferror(file) == 0 && std::fflush(file) == 0;
    if (!written) error_ = {errno, std::generic_category()};
    if (std::fclose(file) != 0 && written) {
        error_ = {errno, std::generic_category()};
        return false;
    }
    return written;
}

platform::Placed ResultFile::commit_without_replacing(const std::string& name) {
    const platform::Placed placed = platform::move_without_replacing(name_, name, error_);
    committed_ = placed == platform::Placed::moved;
    return placed;
}

bool ResultFile::commit_replacing(const std::string& name) {
    committed_ = platform::move_replacing(name_, name, error_);
    return committed_;
}

}  // namespace ring
