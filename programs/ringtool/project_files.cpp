/*
 * Opens a manifest and the files it names through one ReadingFolder, the folder the manifest lies
 * in. ProjectFiles::open() reads the manifest's text first and derives reader_ from its owner;
 * read_image() and read_data() then go through open_file(), which hands reader_ to the folder with
 * each path. Failures are reported here, and the caller just gets an empty optional.
 */
#include "project_files.hpp"

namespace ring::tool {
namespace {

// Why a file is not read, after its name: never its size or its digest,
// which would tell of a file the manifest's owner may not read.
std::string refusal_text(platform::NotOpened why, const std::optional<platform::ReadingFor>& reader) {
    // The closing comma belongs to the phrase: "is not read: the manifest's owner, another user,
    // may not read it".
    const std::string owner = "the manifest's owner, " + (reader ? reader->name : std::string("another user")) + ",";
    switch (why) {
        case platform::NotOpened::not_regular:
            return "is not a regular file (a pipe, a device or a folder), and rebuild reads only regular files";
        case platform::NotOpened::may_not_read:
            return "is not read: " + owner + " may not read it, and rebuild reads for them only what they may";
        case platform::NotOpened::may_not_reach:
            return "is not read: " + owner + " may not search a folder it lies in, and rebuild reads for them only "
                   "what they may";
        // open_file() words these two itself before it calls here; they are listed so that the
        // switch names them and falls to the general text.
        case platform::NotOpened::failed:
        case platform::NotOpened::leaves_folder: break;
    }
    return "cannot open";
}

}  // namespace

std::optional<ProjectFiles> ProjectFiles::open(const std::string& name, std::uint64_t limit, bool data_anywhere,
                                               Reporter& report) {
    std::string folder_name = platform::utf8_of(platform::path_of(name).parent_path());
    std::error_code error;
    auto folder = platform::ReadingFolder::open(folder_name, error);
    if (!folder) {
        report.error(name, "cannot open", error);
        return std::nullopt;
    }
    ProjectFiles files(name, std::move(*folder), std::move(folder_name), data_anywhere);
    // The manifest itself wherever its name leads, as the user named it.
    auto input = files.open_file(platform::file_name_of(name), name, false, 0, report);
    if (!input) return std::nullopt;
    auto text =
        read_whole(*input, limit, "too large for a manifest: " + size_text(limit) + " at the most", report);
    if (!text) return std::nullopt;
    files.manifest_ = std::move(*text);
    // Taken from the facts of the file just read, not by looking its name up again, so the owner
    // is that of the very text kept in manifest_. It must be in place before any image or data
    // file is opened.
    files.reader_ = platform::reading_for_owner_of(*input->facts());
    return files;
}

// Makes a name for messages only; opening uses folder_ and the path as the manifest writes it.
// With the folder "proj", "0x400" is shown as "proj/0x400"; with "/", no second separator is
// added.
std::string ProjectFiles::shown(const std::string& path) const {
    // A file named "-" in the current folder is no standard input.
    if (folder_name_.empty()) return path == STANDARD_INPUT_NAME ? "./" + path : path;
    if (platform::path_of(path).is_absolute()) return path;
    return folder_name_ + (platform::is_path_separator(folder_name_.back()) ? "" : "/") + path;
}

// `path` is what gets opened and `name` what messages call it. `line` is used only where a path
// leaves the folder: that message names the manifest and its entry, as the entry is what the user
// would change.
std::optional<Input> ProjectFiles::open_file(const std::string& path, const std::string& name, bool inside, int line,
                                             Reporter& report) const {
    platform::FileFacts facts;
    platform::NotOpened why = platform::NotOpened::failed;
    std::error_code error;
    auto file = folder_.open_file(path, inside, reader_, facts, why, error);
    if (file) return Input::of_file(name, std::move(file), facts, report.progress());
    if (why == platform::NotOpened::leaves_folder) {
        report.error(manifest_name_, "line " + std::to_string(line) + ": the data file " + printable(shown(path)) +
                                         " lies outside the manifest's folder (an absolute path, or a .. or a link "
                                         "that leaves it); --data-anywhere reads it all the same");
    } else if (why == platform::NotOpened::failed) {
        report.error(name, "cannot open", error);
    } else {
        report.error(name, refusal_text(why, reader_));
    }
    return std::nullopt;
}

// Images may lie outside the manifest's folder, as "../rom.bin" does, so `inside` is false.
// `input` stays filled when the file opens but the read fails: success shows only in the returned
// bytes.
std::optional<Bytes> ProjectFiles::read_image(const std::string& path, std::uint64_t limit, std::optional<Input>& input,
                                              Reporter& report) const {
    input = open_file(path, shown(path), false, 0, report);
    if (!input) return std::nullopt;
    return read_whole(*input, limit, "too large: " + size_text(limit) + " at the most", report);
}

std::optional<Bytes> ProjectFiles::read_data(const std::string& path, int line, std::uint64_t limit,
                                             std::optional<platform::FileMetadata>& metadata, Reporter& report) const {
    auto input = open_file(path, shown(path), !data_anywhere_, line, report);
    if (!input) return std::nullopt;
    // Set as soon as the file is open, so it may hold a value though the read then fails; when the
    // open fails it is left as it was.
    metadata = input->metadata();
    return read_whole(*input, limit, "too large: " + size_text(limit) + " at the most", report);
}

}  // namespace ring::tool
