/*
 * Settles where a result goes before any work is done on it, and refuses an output that would
 * overwrite something it must not. A run first gathers its inputs' identities with
 * identities_of_inputs, and the open_ functions then compare each output against them. Both open
 * the output's folder first and do the remaining lookups through that handle, so a path changed
 * later cannot redirect the result. A refusal is reported on the spot and comes back as an empty
 * optional, so a caller has nothing more to report.
 */
#include "destinations.hpp"

#include <algorithm>
#include <cstring>

#include "pause_point.hpp"

namespace ring::tool {
namespace {

// Why the regular file `name` in `folder` cannot receive the result of
// `input`, before any work: it is an input, or it exists and `replace` was
// not given.
std::optional<std::string> why_not_a_file_output(const platform::Folder& folder, const std::string& name, bool replace,
                                                 const std::optional<platform::FileIdentity>& input,
                                                 const RunInputs& inputs) {
    // The order matters: `replace` is looked at last, so -f cannot get past either input check,
    // and the run's own input comes first for the more exact message.
    const auto existing = folder.identity_of(name);
    if (!existing) return std::nullopt;
    if (input && existing == input) return "is the input itself, which is never replaced";
    if (inputs.contains(*existing)) return "is an input of this run, which is never replaced";
    if (!replace) return "already exists; -f replaces it";
    return std::nullopt;
}

// A result beside its input goes into the folder the input was read from:
// one swapped for another since (a link to it put in its place) holds
// another file under the input's name, or none.
bool holds_the_input(const Output& output, const Input& input, const platform::Folder& folder) {
    // The name is looked up again through the open folder and compared by identity, since a
    // matching name proves nothing. A name that is gone fails the test.
    const auto there = folder.identity_of_target(platform::file_name_of(input.display_name()));
    return output.is_standard_output() || (there && there == input.identity());
}

// The output `name`, whose folder is held open: a device or pipe written
// through, or a regular file made in the folder.
std::optional<Output> destination_in(std::shared_ptr<const platform::Folder> folder, const std::string& name, bool force,
                                     const std::optional<platform::FileMetadata>& metadata, const RunInputs& inputs,
                                     Reporter& report, const std::optional<platform::FileIdentity>& input) {
    const std::string file = platform::file_name_of(name);
    // These names can only mean a folder, so they are turned down before an open is tried.
    if (file.empty() || file == "." || file == "..") {
        report.error(name, "cannot open", std::make_error_code(std::errc::is_a_directory));
        return std::nullopt;
    }
    std::error_code error;
    auto target = folder->open_output_target(file, error);
    if (!target) {
        report.error(name, "cannot open", error);
        return std::nullopt;
    }
    using Kind = platform::OutputTarget::Kind;
    // A name other than "-" can still lead to standard output. This and the write-through case
    // return before the checks below, so -f matters only for regular files.
    if (target->kind == Kind::standard_output) return Output::standard_output();
    if (target->kind == Kind::write_through) return Output::write_through(name, std::move(target->file));
    if (const auto why = why_not_a_file_output(*folder, file, force, input, inputs)) {
        report.error(name, *why);
        return std::nullopt;
    }
    return Output::file(std::move(folder), file, name, force, metadata);
}

// The folder of the output `name`, held open from here on.
std::shared_ptr<const platform::Folder> folder_of_output(const std::string& name, Reporter& report) {
    pause_point("destination");
    std::error_code error;
    auto folder = platform::Folder::open(platform::folder_of(name), error);
    if (!folder) report.error(name, "cannot create a file beside it", error);
    return folder;
}

}  // namespace

std::string packed_name(const std::string& input) { return input + PACKED_SUFFIX; }

std::string unpacked_name(const std::string& input) {
    const std::size_t suffix = std::strlen(PACKED_SUFFIX);
    // The size test also keeps the index from wrapping below zero. "game.rpk" gives "game"; ".rpk"
    // and "dir/.rpk" have no name before the suffix, so they become ".rpk.out" and "dir/.rpk.out".
    if (input.size() > suffix && input.ends_with(PACKED_SUFFIX) &&
        !platform::is_path_separator(input[input.size() - suffix - 1])) {
        return input.substr(0, input.size() - suffix);
    }
    return input + UNPACKED_SUFFIX;
}

bool RunInputs::contains(const platform::FileIdentity& identity) const {
    // Needs `sorted` in ascending order, as identities_of_inputs leaves it; duplicates do no harm.
    return std::binary_search(sorted.begin(), sorted.end(), identity);
}

RunInputs identities_of_inputs(const std::vector<std::string>& names) {
    RunInputs inputs;
    for (const std::string& name : names) {
        if (name == STANDARD_INPUT_NAME) {
            // Standard input may be a redirected file, which then needs the same protection as a
            // named one.
            const auto facts = platform::facts_of(stdin);
            inputs.of_file.push_back(facts ? std::optional(facts->identity) : std::nullopt);
        } else {
            // A missing file still takes its place in `of_file`, keeping that list in step with
            // `names`; `sorted` leaves it out.
            inputs.of_file.push_back(platform::identity_of_target(name));
        }
        if (inputs.of_file.back()) inputs.sorted.push_back(*inputs.of_file.back());
    }
    std::sort(inputs.sorted.begin(), inputs.sorted.end());
    return inputs;
}

std::optional<Output> open_destination(const Input& input, const Options& options, const std::string& default_name,
                                       const RunInputs& inputs, Reporter& report) {
    const bool named = options.output && *options.output != STANDARD_INPUT_NAME;
    // -c wins even over -o with a file name.
    if (options.to_stdout || (options.output && !named) || (input.is_standard_input() && !options.output)) {
        return Output::standard_output();
    }
    if (named) return open_file_destination(*options.output, options.force, input.metadata(), inputs, report, input.identity());
    auto folder = folder_of_output(default_name, report);
    if (!folder) return std::nullopt;
    // The folder is passed as a shared copy, not moved, because the check below still needs it.
    auto output = destination_in(folder, default_name, options.force, input.metadata(), inputs, report, input.identity());
    // Checked after the folder is open: a swap made before that is caught here, and a later one
    // cannot affect the held folder.
    if (output && !holds_the_input(*output, input, *folder)) {
        report.error(default_name, "its folder no longer holds " + printable(input.display_name()) +
                                       ", which was read; nothing written");
        return std::nullopt;
    }
    return output;
}

std::optional<Output> open_file_destination(const std::string& name, bool force,
                                            const std::optional<platform::FileMetadata>& metadata,
                                            const RunInputs& inputs, Reporter& report,
                                            const std::optional<platform::FileIdentity>& input) {
    // The same "-" that means standard input among the inputs means standard output here.
    if (name == STANDARD_INPUT_NAME) return Output::standard_output();
    auto folder = folder_of_output(name, report);
    if (!folder) return std::nullopt;
    return destination_in(std::move(folder), name, force, metadata, inputs, report, input);
}

std::optional<std::string> why_not_beside_json(const Output& output) {
    // Asks the opened output rather than the options, so a name that led to standard output is
    // caught too.
    if (!output.is_standard_output()) return std::nullopt;
    return "is standard output, where --json prints; give another file, or leave out --json";
}

}  // namespace ring::tool
