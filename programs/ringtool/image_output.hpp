// Where an edited image goes, for the commands that edit one (insert,
// apply): the image itself, replaced in place (a regular file only, and the
// file its links lead to), -o's name, or standard output for an image read
// from standard input; never a half-written image, never a terminal
// unless -f.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "command_line.hpp"
#include "inputs.hpp"
#include "outputs.hpp"
#include "report.hpp"

namespace ring::tool {

// Reads the image `name` whole into `input` (as read_whole does). Where it
// is to be edited in place (no -o, not standard input), only a regular file
// is read: asked of the name first, since opening a pipe would hold the run
// up, then of the file opened, which decides. Nothing, reported, where it
// is not one or cannot be read.
std::optional<Bytes> read_image_to_edit(const std::string& name, const Options& options, std::uint64_t limit,
                                        const std::string& too_large, std::optional<Input>& input, Reporter& report);

// Where the new image goes: -o's name; standard output for an image from
// standard input; else the image itself, replaced beside itself in the
// folder it is found in, with its owner and permissions. Nothing, reported,
// where that may not be (the file read is not the one its name leads to,
// it has other names or is read-only without -f, -o names it or another
// input, an image would go to a terminal without -f).
std::optional<Output> image_output(const Input& image, const Options& options, Reporter& report);

}  // namespace ring::tool
