// A result being written: a new file of this run's own under a unique name,
// which is removed again unless the run commits it to a name of its choice,
// also when the run is interrupted. So a failed run leaves nothing behind,
// and runs in one directory never touch each other's files.
#pragma once

#include <cstdio>
#include <string>
#include <system_error>

#include "platform.hpp"

namespace ring {

class ResultFile {
public:
    // Created beside `prefix`: its name is `prefix`, a dot and a random suffix.
    explicit ResultFile(const std::string& prefix,
                        platform::NewFileAccess access = platform::NewFileAccess::usual);
    ~ResultFile();
    ResultFile(const ResultFile&) = delete;
    ResultFile& operator=(const ResultFile&) = delete;

    bool is_open() const { return file_ != nullptr; }
    const std::error_code& error() const { return error_; }  // why it is not open, or why a step failed
    std::FILE* stream() const { return file_.get(); }

    // Flushes and closes; false (with error()) when anything written was lost.
    bool close();

    // Moves the closed file to `name`, unless an entry of that name exists.
    platform::Placed commit_without_replacing(const std::string& name);
    // Moves the closed file to `name`, replacing whatever entry has that name.
    bool commit_replacing(const std::string& name);

private:
    std::string name_;
    platform::RemovedOnInterrupt removal_;
    platform::FileHandle file_;
    std::error_code error_;
    bool committed_ = false;
};

}  // namespace ring
