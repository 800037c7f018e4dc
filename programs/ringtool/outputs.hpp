// Where one result goes: standard output, something written through (a
// device or a pipe), or a file written under a name of its own in the
// folder of its final name, held open from the moment the name is checked,
// and moved into place only once it is complete, so that a failure leaves
// nothing under the final name, runs never touch each other's files, and a
// folder swapped for a link meanwhile redirects nothing. The file is created
// only when the first bytes are written. Several results of a run are
// committed together: all of them, or none.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <system_error>
#include <vector>

#include "inputs.hpp"
#include "result_file.hpp"

namespace ring::tool {

inline constexpr const char* STANDARD_OUTPUT_NAME = "(standard output)";
// Said where an image would go to a terminal without -f.
inline constexpr const char* IMAGE_NOT_TO_A_TERMINAL = "an image is not written to a terminal; redirect it, or give -f";

class Output {
public:
    static Output standard_output();
    // An existing device or pipe (/dev/null, a named pipe), already opened.
    static Output write_through(const std::string& name, platform::FileHandle file);
    // The file `name` in `folder`, replaced (with `replace`) or created when
    // committed; with `metadata`, it takes that owner, those permissions and
    // time. Messages call it `shown`.
    static Output file(std::shared_ptr<const platform::Folder> folder, const std::string& name, const std::string& shown,
                       bool replace, std::optional<platform::FileMetadata> metadata);

    bool is_standard_output() const { return to_stdout_; }
    std::string display_name() const { return to_stdout_ ? STANDARD_OUTPUT_NAME : shown_; }
    const std::error_code& error() const { return error_; }

    // The result is new content: it takes its source's owner and permissions, not its time.
    void keep_permissions_only() {
        if (metadata_) metadata_->keep_time = false;
    }
    // The result also holds what a file with this metadata holds: it gets no
    // more permissions than that file gives (see give_new_file_access).
    // Before anything is written.
    void no_more_open_than(const platform::FileMetadata& source);
    // Whether this and `other` write one file: both standard output, one
    // file opened or found under their names, or one name in one folder.
    bool is_one_file_with(const Output& other) const;

    bool write(std::span<const std::uint8_t> bytes);
    // Flushes standard output, or closes the file and moves it into place
    // (over an existing file only with `replace`). On failure, error() and
    // failure_text() say why; a file's temporary is removed.
    bool commit();
    // Gives up a file's result: nothing of it stays.
    void abandon() { result_.reset(); }
    const std::string& failure_text() const { return failure_; }

private:
    friend Output* commit_together(std::span<Output* const> outputs);
    Output(std::string shown, bool replace, bool to_stdout);
    bool start_file();
    // Everything but the move: flushed, closed, its owner and permissions given.
    bool finish();
    bool place(bool undoable);
    bool fail(std::string text);

    std::shared_ptr<const platform::Folder> folder_;  // a file's, where name_ lies
    std::string name_;
    std::string shown_;
    bool replace_ = false;
    bool to_stdout_ = false;
    std::optional<platform::FileMetadata> metadata_;
    std::vector<platform::FileMetadata> sources_;  // what else it may be no more open than
    std::optional<platform::FileIdentity> opened_;    // the file written through, or standard output
    std::optional<platform::FileIdentity> existing_;  // a file's entry as it was when checked
    std::unique_ptr<ResultFile> result_;  // a file, once started
    platform::FileHandle device_;        // a device or pipe
    std::error_code error_;
    std::string failure_;
};

// Commits the outputs of a run as one: every one written completely before
// any is moved into place, and should a move fail, or the run be
// interrupted, before the last is made, none of the files stays and what a
// replaced file held is back (what went to standard output or through a
// device is out already). The output that failed, whose failure_text() and
// error() say why; nothing when all were committed.
Output* commit_together(std::span<Output* const> outputs);

}  // namespace ring::tool
