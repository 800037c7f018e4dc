#include "image_output.hpp"

#include "destinations.hpp"

namespace ring::tool {
namespace {

constexpr const char* ELSEWHERE = "-o OUT writes the new image elsewhere";

// Where an image is edited in place: the file its name leads to, replaced
// beside itself in the folder it is found in, held open from then on, so
// that every symbolic link to it still leads to it, with its owner and
// permissions. Nothing, reported, where that is not the file read, or it
// has other names (which would keep the old image) or is read-only, unless
// -f.
std::optional<Output> in_place_output(const Input& image, const Options& options, Reporter& report) {
    const std::string name = image.display_name();
    std::error_code error;
    const auto target = platform::entry_a_name_leads_to(name, error);
    if (!target && error == std::errc::not_supported) {
        report.error(name, std::string("leads to an open file, not to a file by its name, so it is not edited in place; ") +
                               ELSEWHERE);
        return std::nullopt;
    }
    if (!target) {
        report.error(name, std::string("the file it leads to cannot be found to be replaced; ") + ELSEWHERE, error);
        return std::nullopt;
    }
    if (target->folder->identity_of(target->name) != image.identity()) {
        report.error(name, std::string("leads to another file than the one read, which is not replaced; ") + ELSEWHERE);
        return std::nullopt;
    }
    const std::uint64_t other_names = image.facts()->links - 1;
    if (other_names > 0 && !options.force) {
        report.error(name, "has " + std::to_string(other_names) + (other_names == 1 ? " other name" : " other names") +
                               " (hard links), which would keep the old image; -f replaces this name's file only, " +
                               ELSEWHERE);
        return std::nullopt;
    }
    if (!target->folder->writable_by_this_user(target->name) && !options.force) {
        report.error(name, std::string("is read-only; -f replaces it all the same, ") + ELSEWHERE);
        return std::nullopt;
    }
    return Output::file(target->folder, target->name, name, true, image.metadata());
}

// An in-place edit replaces a regular file only, never a device or a pipe.
// Asked of the name first, since opening a pipe would hold the run up, then
// of the file opened, which decides.
bool is_a_regular_file(const std::string& name) {
    return platform::regular_file_size(name) || !platform::identity_of_target(name);
}
bool is_a_regular_file(const Input& input) { return input.facts() && input.facts()->regular_size; }

std::string not_a_regular_file() {
    return "is not a regular file, and only a regular file is edited in place; " + std::string(ELSEWHERE);
}

}  // namespace

std::optional<Bytes> read_image_to_edit(const std::string& name, const Options& options, std::uint64_t limit,
                                        const std::string& too_large, std::optional<Input>& input, Reporter& report) {
    const bool in_place = !options.output && name != STANDARD_INPUT_NAME;
    if (in_place && !is_a_regular_file(name)) {
        report.error(name, not_a_regular_file());
        return std::nullopt;
    }
    auto image = read_whole(name, limit, too_large, input, report);
    if (image && in_place && !is_a_regular_file(*input)) {
        report.error(name, not_a_regular_file());
        return std::nullopt;
    }
    return image;
}

std::optional<Output> image_output(const Input& image, const Options& options, Reporter& report) {
    if (!options.output && !image.is_standard_input()) return in_place_output(image, options, report);
    const bool named = options.output && *options.output != STANDARD_INPUT_NAME;
    if (named && !image.is_standard_input() && platform::identity_of(*options.output) == image.identity()) {
        report.error(*options.output, "-o names the image itself; leave out -o to edit it in place");
        return std::nullopt;
    }
    auto output = options.output
                      ? open_destination(image, options, *options.output, identities_of_inputs(options.files), report)
                      : Output::standard_output();
    if (output && options.json && named) {
        if (const auto why = why_not_beside_json(*output)) {
            report.error(*options.output, *why);
            return std::nullopt;
        }
    }
    if (output && output->is_standard_output() && platform::is_terminal(stdout) && !options.force) {
        report.error(image.display_name(), IMAGE_NOT_TO_A_TERMINAL);
        return std::nullopt;
    }
    return output;
}

}  // namespace ring::tool
