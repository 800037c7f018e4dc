/*
 * Decides where a result goes and turns down, before any work is done on it, a regular file that
 * must not be replaced. The input names are first turned into a RunInputs, which the later calls
 * consult; open_destination then settles between standard output and a file name, and
 * open_file_destination opens that name to learn its kind. Refusals compare file identities rather
 * than names, so a second path to an input is caught too.
 */
#include "destinations.hpp"

#include <algorithm>
#include <cstring>

namespace ring::tool {
namespace {

// Why the regular file `name` cannot receive the result of `input`, before
// any work: it is an input, or it exists and `replace` was not given.
std::optional<std::string> why_not_a_file_output(const std::string& name, bool replace,
                                                 const std::optional<platform::FileIdentity>& input,
                                                 const RunInputs& inputs) {
    const auto existing = platform::identity_of(name);
    // Without an identity there is no existing file to protect, so the name passes even without
    // `replace`.
    if (!existing) return std::nullopt;
    // Both input tests come before `replace`, so -f cannot override them. This one merely gives
    // the more exact message when `input` is also in `inputs`.
    if (input && existing == input) return "is the input itself, which is never replaced";
    if (inputs.contains(*existing)) return "is an input of this run, which is never replaced";
    if (!replace) return "already exists; -f replaces it";
    return std::nullopt;
}

}  // namespace

std::string packed_name(const std::string& input) { return input + PACKED_SUFFIX; }

std::string unpacked_name(const std::string& input) {
    const std::size_t suffix = std::strlen(PACKED_SUFFIX);
    // The length test comes first because the index below it would wrap on a shorter name.
    // Something must remain once the suffix is gone: "a.rpk" gives "a", but "dir/.rpk" would leave
    // a bare directory and becomes "dir/.rpk.out".
    if (input.size() > suffix && input.ends_with(PACKED_SUFFIX) &&
        !platform::is_path_separator(input[input.size() - suffix - 1])) {
        return input.substr(0, input.size() - suffix);
    }
    return input + UNPACKED_SUFFIX;
}

bool RunInputs::contains(const platform::FileIdentity& identity) const {
    // Binary search needs `sorted` in ascending order; identities_of_inputs leaves it so.
    return std::binary_search(sorted.begin(), sorted.end(), identity);
}

RunInputs identities_of_inputs(const std::vector<std::string>& names) {
    RunInputs inputs;
    for (const std::string& name : names) {
        // Standard input has no name to look up, so its identity comes from the open handle; a
        // file redirected into it is protected like a named one.
        if (name == STANDARD_INPUT_NAME) {
            const auto facts = platform::facts_of(stdin);
            inputs.of_file.push_back(facts ? std::optional(facts->identity) : std::nullopt);
        } else {
            inputs.of_file.push_back(platform::identity_of_target(name));
        }
        // `of_file` keeps one entry per name, in the order of `names`, while `sorted` leaves out
        // those without an identity.
        if (inputs.of_file.back()) inputs.sorted.push_back(*inputs.of_file.back());
    }
    std::sort(inputs.sorted.begin(), inputs.sorted.end());
    return inputs;
}

std::optional<Output> open_destination(const Input& input, const Options& options, const std::string& default_name,
                                       const RunInputs& inputs, Reporter& report) {
    // "-o -" counts as given but not as named, which sends it to standard output below. -c wins
    // even over a named -o.
    const bool named = options.output && *options.output != STANDARD_INPUT_NAME;
    if (options.to_stdout || (options.output && !named) || (input.is_standard_input() && !options.output)) {
        return Output::standard_output();
    }
    return open_file_destination(named ? *options.output : default_name, options.force, input.metadata(), inputs,
                                 report, input.identity());
}

std::optional<Output> open_file_destination(const std::string& name, bool force,
                                            const std::optional<platform::FileMetadata>& metadata,
                                            const RunInputs& inputs, Reporter& report,
                                            const std::optional<platform::FileIdentity>& input) {
    if (name == STANDARD_INPUT_NAME) return Output::standard_output();
    std::error_code error;
    auto target = platform::open_output_target(name, error);
    if (!target) {
        report.error(name, "cannot open", error);
        return std::nullopt;
    }
    using Kind = platform::OutputTarget::Kind;
    if (target->kind == Kind::standard_output) return Output::standard_output();
    // Writing through replaces no file, so neither the input checks nor `force` apply. The handle
    // opened to learn the kind is passed on.
    if (target->kind == Kind::write_through) return Output::write_through(name, std::move(target->file));
    if (const auto why = why_not_a_file_output(name, force, input, inputs)) {
        report.error(name, *why);
        return std::nullopt;
    }
    return Output::file(name, force, metadata);
}

}  // namespace ring::tool
