// ringtool insert: FILE packed into the room of a stream inside IMAGE by
// the library's edit engine, the greedy stream where it fits, else the
// smallest; nothing outside the room changes, and the new image is checked
// before it replaces the old one. What is said of it is the engine's, with
// insert's names and options.
#include <ringpack.h>

#include <cstdio>
#include <optional>

#include "commands.hpp"
#include "destinations.hpp"
#include "edit_engine.hpp"
#include "json.hpp"
#include "outputs.hpp"

namespace ring::tool {
namespace {

constexpr std::uint64_t LARGEST_IMAGE = RP_MAX_SRC_SIZE;
constexpr std::uint64_t LARGEST_FILE = RP_MAX_SRC_SIZE;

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

// Where the new image goes: -o's name; standard output for an image from
// standard input; else the image itself.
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

// What insert's user gives where the engine refuses the edit.
std::string refusal_hint(int outcome) {
    switch (outcome) {
        case RP_EDIT_NO_STREAM: return "; give --room N";
        case RP_EDIT_SIZE_UNSTATED: return "; give --room N (rebuild knows it from the manifest)";
        case RP_EDIT_COVERS_STREAM: return "; give a smaller --room, or -f to write over it";
        default: return "";
    }
}

// What insert's user gives where the data does not fit: the room the slack
// after it would make, and, for the room of the stream there (which after
// an earlier edit may be that edit's stream, smaller than the room was),
// how a room is kept.
std::string misfit_hint(const rp_edit& edit, const rp_edit_result& result) {
    const bool slack_holds = slack_would_hold(result);
    const std::string room = slack_holds ? std::to_string(result.needed) : "N";
    if (edit.room == RP_ROOM_OF_STREAM) return "; --room " + room + " gives one, and rebuild's manifest keeps every room";
    return slack_holds ? "; --room " + room + " takes it" : "";
}

// One line for scripts: the stream, its room and what was written.
void print_json(const std::string& image, const std::string& file, const rp_edit& edit, const rp_edit_result& result,
                const Options& options) {
    json::Object object;
    object.name("image", image).number("offset", edit.offset).number("room", result.room);
    object.number("decoded_size", edit.data_size).name("file", file);
    object.text("written", written_name(result.outcome)).number("stream_size", result.stream_size);
    object.number("left", result.room - result.stream_size);
    if (options.fill) object.number("fill", *options.fill);
    std::fputs((object.str() + "\n").c_str(), stdout);
}

}  // namespace

void insert_file(const Options& options, Reporter& report) {
    const std::string& image_name = options.files[0];
    const std::string& file_name = options.files[1];
    const bool in_place = !options.output && image_name != STANDARD_INPUT_NAME;
    if (in_place && !is_a_regular_file(image_name)) return report.error(image_name, not_a_regular_file());
    std::optional<Input> image_input, file_input;
    const auto image = read_whole(image_name, LARGEST_IMAGE, "too large: " + size_text(LARGEST_IMAGE) + " at the most",
                                  image_input, report);
    if (!image) return;
    if (in_place && !is_a_regular_file(*image_input)) return report.error(image_name, not_a_regular_file());
    const auto data = read_whole(file_name, LARGEST_FILE, "too large to insert: " + size_text(LARGEST_FILE) + " at the most",
                                 file_input, report);
    if (!data) return;
    auto output = image_output(*image_input, options, report);
    if (!output) return;

    const std::string shown = image_input->display_name();
    const std::string file = file_input->display_name();
    rp_edit edit = RP_EDIT_INIT;
    edit.offset = *options.at;
    edit.room = options.room.value_or(RP_ROOM_OF_STREAM);
    edit.data = data->data();
    edit.data_size = data->size();
    rp_edit_options settings = RP_EDIT_OPTIONS_INIT;
    if (options.fill) settings.fill = *options.fill;
    settings.check_rooms = options.force ? 0 : 1;  // a room given may reach past the stream there into the next
    const std::vector<rp_edit> edits{edit};
    const EditedImage edited = edit_image(*image, edits, settings);
    const rp_edit_result& result = edited.results[0];
    const std::string said = edit_text(edits, settings, edited.results, 0);
    if (edited.status == RP_ERROR_DST_TOO_SMALL) {
        return report.error(shown, printable(file) + " " + said + misfit_hint(edit, result) + "; nothing written");
    }
    if (edited.status == RP_ERROR_ARGUMENT && is_refusal(result.outcome)) {
        // The data's own size is the file's fault, not the image's.
        const std::string& name = result.outcome == RP_EDIT_SIZE_UNSTATED ? file : shown;
        return report.error(name, said + refusal_hint(result.outcome));
    }
    if (edited.status == RP_ERROR_MALFORMED) return report.error(shown, said);
    if (edited.status != RP_OK) return report.error(file, std::string("cannot pack: ") + rp_status_text(edited.status));

    // The new image takes the old one's owner and permissions; its time is
    // now, as for any edit.
    output->keep_permissions_only();
    if (!output->write(edited.image) || !output->commit()) {
        return report.error(output->display_name(), output->failure_text(), output->error());
    }
    if (options.json) print_json(shown, file, edit, result, options);
    report.detail(printable(shown) + ": " + printable(file) + " " + said);
}

}  // namespace ring::tool
