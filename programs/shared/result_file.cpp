/*
 * Passes each step of writing a result to the platform layer, with every failure reported into the
 * one error_; callers create, close, then place.
 */
#include "result_file.hpp"

namespace ring {

// In the body: error_ must exist before create reports into it.
ResultFile::ResultFile(std::shared_ptr<const platform::Folder> folder, const std::string& prefix,
                       platform::NewFileAccess access) {
    // A null handle marks failure, so callers test is_open() before they use stream().
    file_ = platform::PendingFile::create(std::move(folder), prefix, access, pending_, error_);
}

bool ResultFile::close() { return platform::close_checked(file_, error_); }

platform::Placed ResultFile::place(const std::string& name, platform::Placing how) {
    return pending_.place(name, how, error_);
}

platform::Placed ResultFile::place_in(const platform::Folder& folder, const std::string& name) {
    return pending_.place_in(folder, name, error_);
}

}  // namespace ring
