/*
 * Carries results to standard output, an open device or a file in a folder, and puts the files of
 * a run in place as a group. The factory functions settle the kind of destination, which later
 * calls tell apart by to_stdout_, device_ and folder_. Bytes go through write(); commit_together()
 * then runs finish() on every output before place() touches a final name. The first failure text
 * is kept in failure_, and from then on write() and finish() refuse at once.
 */
#include "outputs.hpp"

#include <algorithm>
#include <cstdio>

#include "pause_point.hpp"

namespace ring::tool {

Output::Output(std::string shown, bool replace, bool to_stdout)
    : shown_(std::move(shown)), replace_(replace), to_stdout_(to_stdout) {}

Output Output::standard_output() {
    platform::use_binary_mode(stdout);
    Output output(STANDARD_OUTPUT_NAME, false, true);
    // Lets is_one_file_with() notice standard output redirected into a file that another output
    // also names.
    if (const auto facts = platform::facts_of(stdout)) output.opened_ = facts->identity;
    return output;
}

Output Output::write_through(const std::string& name, platform::FileHandle file) {
    Output output(name, false, false);
    if (const auto facts = platform::facts_of(file.get())) output.opened_ = facts->identity;
    output.device_ = std::move(file);
    return output;
}

Output Output::file(std::shared_ptr<const platform::Folder> folder, const std::string& name, const std::string& shown,
                    bool replace, std::optional<platform::FileMetadata> metadata) {
    Output output(shown, replace, false);
    // Looked up before the next line moves the pointer away and leaves `folder` null.
    output.existing_ = folder->identity_of(name);
    output.folder_ = std::move(folder);
    output.name_ = name;
    output.metadata_ = metadata;
    return output;
}

void Output::no_more_open_than(const platform::FileMetadata& source) { sources_.push_back(source); }

// Identities are compared crosswise, as one output may hold open a file that the other knows only
// by its folder entry. Testing `mine` first matters: two empty optionals would compare equal and
// make unrelated outputs look the same.
bool Output::is_one_file_with(const Output& other) const {
    if (to_stdout_ && other.to_stdout_) return true;
    for (const auto& mine : {opened_, existing_}) {
        for (const auto& theirs : {other.opened_, other.existing_}) {
            if (mine && mine == theirs) return true;
        }
    }
    // Catches two results for a name that does not exist yet, where neither side has an identity
    // to compare.
    return folder_ && other.folder_ && name_ == other.name_ && folder_->identity() &&
           folder_->identity() == other.folder_->identity();
}

// A result whose permissions are settled once written is created for its
// owner only until then, never more open than they.
bool Output::start_file() {
    // Reached from each write() and again from finish(), so a result that never got a byte still
    // makes its empty file.
    if (result_) return true;
    const bool settled_later = metadata_ || !sources_.empty();
    pause_point("create");
    result_ = std::make_unique<ResultFile>(folder_, name_,
                                           settled_later ? platform::NewFileAccess::owner_only
                                                         : platform::NewFileAccess::usual);
    if (result_->is_open()) return true;
    // Copied before fail(), which destroys the object the error is read from.
    error_ = result_->error();
    return fail("cannot create a file beside it");
}

bool Output::write(std::span<const std::uint8_t> bytes) {
    // Without the first test, a write after a failure would start a new temporary holding only the
    // rest of the data.
    if (!failure_.empty() || (folder_ && !start_file())) return false;
    std::FILE* stream = to_stdout_ ? stdout : device_ ? device_.get() : result_->stream();
    if (std::fwrite(bytes.data(), 1, bytes.size(), stream) == bytes.size()) return true;
    error_ = platform::last_stdio_error();
    return fail("cannot write");
}

bool Output::finish() {
    if (!failure_.empty()) return false;
    if (to_stdout_) {
        // A flush can succeed although an earlier write failed, so the stream's lasting error flag
        // is asked as well.
        if (std::fflush(stdout) == 0 && !std::ferror(stdout)) return true;
        error_ = platform::last_stdio_error();
        std::clearerr(stdout);
        return fail("cannot write");
    }
    if (!folder_) return platform::close_checked(device_, error_) || fail("cannot write");
    if (!start_file()) return false;
    pause_point("written");  // the whole result in its temporary, not yet in place
    // Works on the open stream, so it has to come before close(). Where metadata_ is set it takes
    // precedence and sources_ goes along with it; with neither, the file keeps the access it was
    // created with.
    if (metadata_) {
        platform::keep_metadata(result_->stream(), *metadata_, sources_);
    } else if (!sources_.empty()) {
        platform::give_new_file_access(result_->stream(), sources_);
    }
    if (!result_->close()) {
        error_ = result_->error();
        return fail("cannot write");
    }
    return true;
}

// Needs a finish() that succeeded, since result_ is used untested.
bool Output::place(bool undoable) {
    switch (result_->place(name_, {.replace = replace_, .undoable = undoable})) {
        case platform::Placed::moved: return true;
        case platform::Placed::name_taken:
            // A taken name is explained by the text alone, so no system error is left beside it.
            error_ = {};
            return fail("appeared while the result was written; -f replaces it");
        case platform::Placed::failed:
            error_ = result_->error();
            return fail("cannot put the result in place");
    }
    return false;
}

bool Output::commit() {
    Output* const self[] = {this};
    return commit_together(self) == nullptr;
}

bool Output::fail(std::string text) {
    if (failure_.empty()) failure_ = std::move(text);
    result_.reset();  // removes the temporary, or undoes its placement
    return false;
}

// Each file but the last is placed undoably: the last move is the one that
// decides, and once it is made, every earlier one is kept.
Output* commit_together(std::span<Output* const> outputs) {
    const auto failed = [&](Output* output) {
        for (Output* each : outputs) each->abandon();
        return output;
    };
    // A failed write or close is thus found while no final name has changed.
    for (Output* output : outputs) {
        if (!output->finish()) return failed(output);
    }
    std::vector<Output*> files;
    std::copy_if(outputs.begin(), outputs.end(), std::back_inserter(files), [](Output* o) { return o->folder_ != nullptr; });
    for (std::size_t i = 0; i < files.size(); ++i) {
        // With three files, i + 1 < 3 makes the moves of files 0 and 1 undoable and that of file 2
        // final; a single file is final at once.
        if (!files[i]->place(i + 1 < files.size())) return failed(files[i]);
        pause_point("placed");
    }
    for (Output* file : files) file->result_->keep();
    return nullptr;
}

}  // namespace ring::tool
