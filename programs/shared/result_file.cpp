/*
 * Creates the file under a unique name, moves it on commit, and deletes it in the destructor if no
 * commit succeeded.
 */
#include "result_file.hpp"


namespace ring {

// In the body: error_ must exist before create_unique reports into it.
ResultFile::ResultFile(const std::string& prefix, platform::NewFileAccess access) {
    file_ = platform::create_unique(prefix, access, name_, removal_, error_);
}

ResultFile::~ResultFile() {
    // Closed first, since on Windows a file deleted while open can keep its name until the last
    // handle closes.
    file_.reset();
    if (!committed_ && !name_.empty()) platform::remove_file(name_);
}

bool ResultFile::close() { return platform::close_checked(file_, error_); }

platform::Placed ResultFile::commit_without_replacing(const std::string& name) {
    const platform::Placed placed = platform::move_without_replacing(name_, name, error_);
    committed_ = placed == platform::Placed::moved;
    // Until the move has succeeded, an interruption must still find the unique name to remove.
    if (committed_) removal_.forget();
    return placed;
}

bool ResultFile::commit_replacing(const std::string& name) {
    committed_ = platform::move_replacing(name_, name, error_);
    if (committed_) removal_.forget();
    return committed_;
}

}  // namespace ring
