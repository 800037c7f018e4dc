// ringtool diff: a patch from any file to another, through the writer of
// rebuild --patch, by the conventions of headered images (OLD's name
// decides). The patch is a new file, no more open than either file.
#include <ringpack.h>

#include "commands.hpp"
#include "destinations.hpp"
#include "patching.hpp"

namespace ring::tool {
namespace {

// Said where a patch would go to a terminal without -f.
constexpr const char* PATCH_NOT_TO_A_TERMINAL = "a patch is not written to a terminal; redirect it, or give -f";

// Where the patch goes, checked before it is made: never over an input of
// the run, nor over an existing file unless -f, nor to a terminal unless -f.
std::optional<Output> patch_output(const Options& options, const Input& old_image, const Input& new_image,
                                   Reporter& report) {
    auto output = open_file_destination(*options.output, options.force, std::nullopt,
                                        identities_of_inputs(options.files), report);
    if (!output) return std::nullopt;
    if (output->is_standard_output() && platform::is_terminal(stdout) && !options.force) {
        report.error(STANDARD_OUTPUT_NAME, PATCH_NOT_TO_A_TERMINAL);
        return std::nullopt;
    }
    for (const Input* image : {&old_image, &new_image}) {
        if (image->metadata()) output->no_more_open_than(*image->metadata());
    }
    return output;
}

}  // namespace

void diff_files(const Options& options, Reporter& report) {
    const rp_patch_format format = *options.format;
    const std::uint64_t largest = largest_image(format);
    std::optional<Input> old_input, new_input;
    const auto old_image = read_whole(options.files[0], largest, too_large_for(format), old_input, report);
    if (!old_image) return;
    const auto new_image = read_whole(options.files[1], largest, too_large_for(format), new_input, report);
    if (!new_image) return;
    auto output = patch_output(options, *old_input, *new_input, report);
    if (!output) return;

    const Patching made = make_patch(*old_image, *new_image, format, old_input->display_name(), options.exact);
    if (made.status != RP_OK) {
        return report.error(output->display_name(), std::string("cannot make the patch: ") + rp_status_text(made.status));
    }
    if (!output->write(made.bytes) || !output->commit()) {
        return report.error(output->display_name(), output->failure_text(), output->error());
    }
    if (const std::string header = patch_words(made.info); !header.empty()) {
        report.note("ringtool: " + printable(output->display_name()) + ": " + header);
    }
    report.detail(printable(output->display_name()) + ": a " + std::to_string(made.bytes.size()) + "-byte " +
                  format_text(format) + " patch from " + printable(old_input->display_name()) + " to " +
                  printable(new_input->display_name()));
}

}  // namespace ring::tool
