// ringtool insert: FILE packed into the room of a stream inside IMAGE, the
// greedy stream where it fits, else the smallest; nothing outside the room
// changes, and the new image is checked before it replaces the old one.
#include <ringpack.h>

#include <cstdio>
#include <optional>

#include "commands.hpp"
#include "image_output.hpp"
#include "json.hpp"
#include "room.hpp"

namespace ring::tool {
namespace {

constexpr std::uint64_t LARGEST_IMAGE = RP_MAX_SRC_SIZE;
constexpr std::uint64_t LARGEST_FILE = RP_MAX_SRC_SIZE;

// The bytes of the stream now at `at`, read as a sized stream of the size
// its header states; nothing where no such stream starts there.
std::optional<std::uint64_t> stream_now_at(const Bytes& image, std::uint64_t at) {
    rp_stream_info info{};
    const auto start = static_cast<std::size_t>(at);
    if (rp_inspect_sized(image.data() + start, image.size() - start, RP_SIZE_FROM_HEADER, &info) != RP_OK) return std::nullopt;
    return info.stream_size;
}

struct RoomSearch {
    Room room;
    std::optional<rp_candidate> covered;
};

// Streams come in the order of their offsets: the search ends at the
// first one covered, or at the room's end.
int stop_at_a_covered_stream(void* context, const rp_candidate* candidate) {
    auto& search = *static_cast<RoomSearch*>(context);
    if (candidate->offset >= search.room.at + search.room.size) return 1;
    if (candidate->offset == search.room.at || candidate->offset + candidate->stream_size <= search.room.at) return 0;
    search.covered = *candidate;
    return 1;
}

// The first stream that scan finds at its default evidence, other than the
// one at the room's start, that the room covers in whole or in part.
std::optional<rp_candidate> stream_in_the_room(const Bytes& image, const Room& room) {
    RoomSearch search{room, std::nullopt};
    rp_scan(image.data(), image.size(), nullptr, stop_at_a_covered_stream, &search);
    return search.covered;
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
    // Such a stream's header holds its size modulo the header's modulus, so
    // the header of the one there now cannot tell its room either.
    if (data->size() >= RP_HEADER_MODULUS && !options.room) {
        return report.error(file_input->display_name(),
                            std::to_string(data->size()) + " bytes: a stream of " + std::to_string(RP_HEADER_MODULUS) +
                                " bytes or more needs --room N, since no header states its size (rebuild knows it from "
                                "the manifest)");
    }
    auto output = image_output(*image_input, options, report);
    if (!output) return;

    const std::string shown = image_input->display_name();
    const std::uint64_t at = *options.at;
    if (at >= image->size()) {
        return report.error(shown, "offset " + offset_text(at) + " lies past the end of the image (" +
                                       std::to_string(image->size()) + " bytes)");
    }
    const auto room = options.room ? options.room : stream_now_at(*image, at);
    if (!room) {
        return report.error(shown, "no stream at " + offset_text(at) +
                                       " decodes to the size its header states, so the room is not known; give --room N");
    }
    const Room place{at, *room};
    if (place.size > image->size() - at) {
        return report.error(shown, room_text(place) + " runs past the end of the image (" +
                                       std::to_string(image->size()) + " bytes)");
    }
    // A room the user gives may reach past the stream there into the next.
    if (options.room && !options.force) {
        if (const auto other = stream_in_the_room(*image, place)) {
            return report.error(shown, room_text(place) + " covers the " + std::to_string(other->stream_size) +
                                           "-byte stream that scan finds at " + offset_text(other->offset) +
                                           "; give a smaller --room, or -f to write over it");
        }
    }
    Packer packer;
    const RoomPacking packed = pack_for_room(packer.get(), *data, place.size);
    if (packed.status == RP_ERROR_DST_TOO_SMALL) {
        return report.error(shown, misfit_text(file_input->display_name(), packed.needed, place) + "; nothing written");
    }
    if (packed.status != RP_OK) {
        return report.error(file_input->display_name(), std::string("cannot pack: ") + rp_status_text(packed.status));
    }

    Bytes edited = *image;
    place_in_room(edited, place, packed.stream, options.fill);
    if (!room_holds(edited, place, *data)) {
        return report.error(shown, "internal error: the stream written does not decode to the file; nothing written");
    }

    // The new image takes the old one's owner and permissions; its time is
    // now, as for any edit.
    output->keep_permissions_only();
    if (!output->write(edited) || !output->commit()) {
        return report.error(output->display_name(), output->failure_text(), output->error());
    }
    if (options.json) {
        json::Object object;
        object.name("image", shown).number("offset", at).number("room", place.size);
        object.number("decoded_size", data->size()).name("file", file_input->display_name());
        object.text("written", mode_name(packed.mode)).number("stream_size", packed.stream.size());
        object.number("left", place.size - packed.stream.size());
        if (options.fill) object.number("fill", *options.fill);
        std::fputs((object.str() + "\n").c_str(), stdout);
    }
    report.detail(placed_text(shown, file_input->display_name(), packed.mode, place, packed.stream.size(),
                              options.fill.has_value()));
}

}  // namespace ring::tool
