// ringtool insert: FILE packed into the room of a stream inside IMAGE by
// the library's edit engine, the greedy stream where it fits, else the
// smallest; nothing outside the room changes, and the new image is checked
// before it replaces the old one. What is said of it is the engine's, with
// insert's names and options.
#include <ringpack.h>

#include <cstdio>
#include <optional>

#include "commands.hpp"
#include "edit_engine.hpp"
#include "game_map.hpp"
#include "image_output.hpp"
#include "json.hpp"
#include "outputs.hpp"

namespace ring::tool {
namespace {

constexpr std::uint64_t LARGEST_IMAGE = RP_MAX_SRC_SIZE;
constexpr std::uint64_t LARGEST_FILE = RP_MAX_SRC_SIZE;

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
    object.name("image", image).number("offset", edit.offset);
    if (options.at_address) object.number("address", *options.at_address);
    object.number("room", result.room);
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
    std::optional<Input> image_input, file_input;
    const std::string too_large = "too large: " + size_text(LARGEST_IMAGE) + " at the most";
    const auto image = read_image_to_edit(image_name, options, LARGEST_IMAGE, too_large, image_input, report);
    if (!image) return;
    const auto data = read_whole(file_name, LARGEST_FILE, "too large to insert: " + size_text(LARGEST_FILE) + " at the most",
                                 file_input, report);
    if (!data) return;
    auto output = image_output(*image_input, options, report);
    if (!output) return;

    const std::string shown = image_input->display_name();
    const std::string file = file_input->display_name();
    std::string place;
    const auto offset = offset_at(options, image->size(), shown, place, report);
    if (!offset) return;
    rp_edit edit = RP_EDIT_INIT;
    edit.offset = *offset;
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
