// A result being written: a new file of this run's own under a unique name
// in a folder held open, which is removed again unless the run places it
// under a name of its choice, also when the run is interrupted. So a failed
// run leaves nothing behind, runs in one directory never touch each other's
// files, and a folder swapped for a link meanwhile redirects nothing.
#pragma once

#include <cstdio>
#include <memory>
#include <string>
#include <system_error>

#include "platform.hpp"

namespace ring {

class ResultFile {
public:
    // Created in `folder`: its name is `prefix`, a dot and a random suffix.
    ResultFile(std::shared_ptr<const platform::Folder> folder, const std::string& prefix,
               platform::NewFileAccess access = platform::NewFileAccess::usual);
    ResultFile(const ResultFile&) = delete;
    ResultFile& operator=(const ResultFile&) = delete;

    bool is_open() const { return file_ != nullptr; }
    const std::error_code& error() const { return error_; }  // why it is not open, or why a step failed
    std::FILE* stream() const { return file_.get(); }

    // Flushes and closes; false (with error()) when anything written was lost.
    bool close();

    // Moves the closed file to `name` in its folder, as `how` says.
    platform::Placed place(const std::string& name, platform::Placing how);
    // Moves the closed file to `name` in another folder, unless an entry of
    // that name exists.
    platform::Placed place_in(const platform::Folder& folder, const std::string& name);
    // After an undoable placement: keeps it, or undoes it.
    void keep() { pending_.keep(); }
    void undo() { pending_.undo(); }

private:
    platform::PendingFile pending_;  // outlives file_, which closes first
    platform::FileHandle file_;
    std::error_code error_;
};

}  // namespace ring
