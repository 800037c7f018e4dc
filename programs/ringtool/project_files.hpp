// The files of an image's project as rebuild reads them: the manifest, and
// the image and data files it names, all from the manifest's folder,
// opened once. Only regular files, their size checked before they are
// read; a name is a file's name, never standard input. Data files lie
// inside the folder (no absolute path, no ".." or link out of it) unless
// the user running says otherwise. And for a manifest of another user
// (root on a user's project), only what that user could read: no one gets
// through rebuild, in its result or its messages, a file they could not
// read themselves.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "inputs.hpp"
#include "platform.hpp"
#include "report.hpp"

namespace ring::tool {

class ProjectFiles {
public:
    // The manifest `name`, read whole: nothing, reported, where it cannot
    // be, or is larger than `limit` bytes. `data_anywhere` lets data files
    // lie outside its folder.
    static std::optional<ProjectFiles> open(const std::string& name, std::uint64_t limit, bool data_anywhere,
                                            Reporter& report);

    const Bytes& manifest_text() const { return manifest_; }
    // The folder paths in the manifest start at ("" for the current one).
    const std::string& folder() const { return folder_name_; }
    // A path of the manifest as messages name it (and as it is reached
    // from here): "parts/0x400".
    std::string shown(const std::string& path) const;

    // The image at `path` (wherever it leads), read whole into `input`'s
    // file; nothing, reported, where it is not to be read or passes
    // `limit` bytes.
    std::optional<Bytes> read_image(const std::string& path, std::uint64_t limit, std::optional<Input>& input,
                                    Reporter& report) const;
    // The data file of the entry at `line`, likewise; `metadata` receives
    // its owner and permissions, which the outputs are no more open than.
    std::optional<Bytes> read_data(const std::string& path, int line, std::uint64_t limit,
                                   std::optional<platform::FileMetadata>& metadata, Reporter& report) const;

private:
    ProjectFiles(std::string manifest_name, platform::ReadingFolder folder, std::string folder_name, bool data_anywhere)
        : manifest_name_(std::move(manifest_name)),
          folder_(std::move(folder)),
          folder_name_(std::move(folder_name)),
          data_anywhere_(data_anywhere) {}
    // `path` opened, or reported under `name` (and `line` of the manifest).
    std::optional<Input> open_file(const std::string& path, const std::string& name, bool inside, int line,
                                   Reporter& report) const;

    std::string manifest_name_;
    platform::ReadingFolder folder_;
    std::string folder_name_;
    bool data_anywhere_;
    std::optional<platform::ReadingFor> reader_;  // the manifest's owner, where files are read for them
    Bytes manifest_;
};

}  // namespace ring::tool
