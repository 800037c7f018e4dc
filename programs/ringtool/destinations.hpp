// Where pack and unpack put a result: the name it gets by default, and the
// output opened for it once every check that needs no work has passed.
#pragma once

#include <optional>
#include <string>

#include "command_line.hpp"
#include "inputs.hpp"
#include "outputs.hpp"
#include "report.hpp"

namespace ring::tool {

inline constexpr const char* PACKED_SUFFIX = ".rpk";
inline constexpr const char* UNPACKED_SUFFIX = ".out";  // for names that do not end in .rpk

std::string packed_name(const std::string& input);    // FILE.rpk
std::string unpacked_name(const std::string& input);  // FILE.rpk -> FILE, else FILE.out

// Standard output for -c, or for standard input without -o; else the file
// -o names, or `default_name`. Nothing, reported, when the file exists
// without -f, is the input, or cannot be created.
std::optional<Output> open_destination(const Input& input, const Options& options, const std::string& default_name,
                                       Reporter& report);

}  // namespace ring::tool
