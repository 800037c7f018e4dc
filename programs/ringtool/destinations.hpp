// Where results go: the name pack's and unpack's get by default, and the
// output prepared for each once every check that needs no work has passed.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "command_line.hpp"
#include "inputs.hpp"
#include "outputs.hpp"
#include "report.hpp"

namespace ring::tool {

inline constexpr const char* PACKED_SUFFIX = ".rpk";
inline constexpr const char* UNPACKED_SUFFIX = ".out";  // for names that do not end in .rpk

std::string packed_name(const std::string& input);    // FILE.rpk
std::string unpacked_name(const std::string& input);  // FILE.rpk -> FILE, else FILE.out

// The files a run reads, by identity, so that no output replaces one of
// them under any of its names: each named file's (nothing for one that is
// missing), and all of them sorted, to look one up.
struct RunInputs {
    std::vector<std::optional<platform::FileIdentity>> of_file;
    std::vector<platform::FileIdentity> sorted;
    bool contains(const platform::FileIdentity& identity) const;
};
RunInputs identities_of_inputs(const std::vector<std::string>& names);

// Standard output for -c, "-o -", or standard input without -o; else what
// -o names, or `default_name`, beside the input. Nothing, reported, when that
// exists without -f, is an input of the run, or cannot be opened, or (beside
// the input) its folder no longer holds the input read.
std::optional<Output> open_destination(const Input& input, const Options& options, const std::string& default_name,
                                       const RunInputs& inputs, Reporter& report);

// The output `name` ("-": standard output): a device or pipe written
// through, or a regular file written in its folder, held open from here on,
// and moved into place, taking `metadata` where given. Nothing, reported,
// when that exists without `force`, is an input of the run (`input` itself
// among them), or cannot be opened.
std::optional<Output> open_file_destination(const std::string& name, bool force,
                                            const std::optional<platform::FileMetadata>& metadata,
                                            const RunInputs& inputs, Reporter& report,
                                            const std::optional<platform::FileIdentity>& input = std::nullopt);

// Why `output` may not go where --json prints, or nothing where it may.
std::optional<std::string> why_not_beside_json(const Output& output);

}  // namespace ring::tool
