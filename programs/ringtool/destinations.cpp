#include "destinations.hpp"

#include <cstring>

namespace ring::tool {

std::string packed_name(const std::string& input) { return input + PACKED_SUFFIX; }

std::string unpacked_name(const std::string& input) {
    const std::size_t suffix = std::strlen(PACKED_SUFFIX);
    if (input.size() > suffix && input.ends_with(PACKED_SUFFIX) &&
        !platform::is_path_separator(input[input.size() - suffix - 1])) {
        return input.substr(0, input.size() - suffix);
    }
    return input + UNPACKED_SUFFIX;
}

std::optional<Output> open_destination(const Input& input, const Options& options, const std::string& default_name,
                                       Reporter& report) {
    if (options.to_stdout || (input.is_standard_input() && !options.output)) return Output::standard_output();
    const std::string name = options.output.value_or(default_name);
    if (const auto why = why_not_an_output(name, options.force, input)) {
        report.error(name, *why);
        return std::nullopt;
    }
    const bool device = platform::is_device_or_pipe(name);
    Output output = device ? Output::device(name) : Output::file(name, options.force);
    if (!output.is_open()) {
        report.error(name, device ? "cannot open" : "cannot create a file beside it", output.error());
        return std::nullopt;
    }
    return output;
}

}  // namespace ring::tool
