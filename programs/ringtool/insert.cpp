// ringtool insert: FILE packed into the room of a stream inside IMAGE, the
// greedy stream where it fits, else the smallest; nothing outside the room
// changes, and the new image is checked before it replaces the old one.
#include <ringpack.h>

#include <algorithm>
#include <cstdio>
#include <optional>

#include "commands.hpp"
#include "destinations.hpp"
#include "json.hpp"
#include "outputs.hpp"

namespace ring::tool {
namespace {

constexpr std::uint64_t LARGEST_IMAGE = RP_MAX_SRC_SIZE;
constexpr std::uint64_t LARGEST_FILE = RP_MAX_SRC_SIZE;

struct Packed {
    Bytes stream;
    const char* kind;  // "greedy" or "smallest"
};

// Where the new stream may go: its first byte and its size.
struct Room {
    std::uint64_t at = 0;
    std::uint64_t size = 0;
};

// The greedy stream where it fits the room, else the smallest; nothing when
// neither does, with what the smallest needs in `needed`.
std::optional<Packed> pack_for_room(const Bytes& data, std::uint64_t room, std::uint64_t& needed) {
    Bytes stream(std::max<std::size_t>(static_cast<std::size_t>(room), 1));
    std::size_t size = 0;
    rp_mode mode = RP_GREEDY;
    if (rp_pack_to_fit(data.data(), data.size(), stream.data(), static_cast<std::size_t>(room), &size, &mode) != RP_OK) {
        needed = size;
        return std::nullopt;
    }
    stream.resize(size);
    return Packed{std::move(stream), rp_evidence_name(mode == RP_GREEDY ? RP_EVIDENCE_GREEDY : RP_EVIDENCE_SMALLEST)};
}

// The bytes of the stream now at `at`, read as a sized stream of the size
// its header states; nothing where no such stream starts there.
std::optional<std::uint64_t> stream_now_at(const Bytes& image, std::uint64_t at) {
    rp_stream_info info{};
    const auto start = static_cast<std::size_t>(at);
    if (rp_inspect_sized(image.data() + start, image.size() - start, RP_SIZE_FROM_HEADER, &info) != RP_OK) return std::nullopt;
    return info.stream_size;
}

// The stream at `at` of `image` decodes, as a sized stream of the file's
// size, to exactly `data`.
bool holds(const Bytes& image, std::uint64_t at, const Bytes& data) {
    Bytes back(data.size());
    std::size_t size = 0, stream_size = 0;
    const auto start = static_cast<std::size_t>(at);
    return rp_unpack_sized(image.data() + start, image.size() - start, data.size(), back.data(), back.size(), &size,
                           &stream_size) == RP_OK &&
           size == data.size() && back == data;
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

constexpr const char* ELSEWHERE = "-o OUT writes the new image elsewhere";

// Where an image is edited in place: the file its name leads to, replaced
// beside itself, so that every symbolic link to it still leads to it, with
// its owner and permissions. Nothing, reported, where that is not the
// file read, or it has other names (which would keep the old image) or is
// read-only, unless -f.
std::optional<Output> in_place_output(const Input& image, const Options& options, Reporter& report) {
    const std::string name = image.display_name();
    std::error_code error;
    const auto target = platform::file_a_name_leads_to(name, error);
    if (!target && error == std::errc::not_supported) {
        report.error(name, std::string("leads to an open file, not to a file by its name, so it is not edited in place; ") +
                               ELSEWHERE);
        return std::nullopt;
    }
    if (!target) {
        report.error(name, std::string("the file it leads to cannot be found to be replaced; ") + ELSEWHERE, error);
        return std::nullopt;
    }
    if (platform::identity_of(*target) != image.identity()) {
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
    if (!platform::writable_by_this_user(*target) && !options.force) {
        report.error(name, std::string("is read-only; -f replaces it all the same, ") + ELSEWHERE);
        return std::nullopt;
    }
    return Output::file(*target, true, image.metadata(), name);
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
    if (output && output->is_standard_output() && platform::is_terminal(stdout) && !options.force) {
        report.error(image.display_name(), "an image is not written to a terminal; redirect it, or give -f");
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
    return std::string("is not a regular file, and only a regular file is edited in place; ") + ELSEWHERE;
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
    if (*room > image->size() - at) {
        return report.error(shown, "the room of " + std::to_string(*room) + " bytes at " + offset_text(at) +
                                       " runs past the end of the image (" + std::to_string(image->size()) + " bytes)");
    }
    // A room the user gives may reach past the stream there into the next.
    if (options.room && !options.force) {
        if (const auto other = stream_in_the_room(*image, Room{at, *room})) {
            return report.error(shown, "the room of " + std::to_string(*room) + " bytes at " + offset_text(at) +
                                           " covers the " + std::to_string(other->stream_size) +
                                           "-byte stream that scan finds at " + offset_text(other->offset) +
                                           "; give a smaller --room, or -f to write over it");
        }
    }
    std::uint64_t needed = 0;
    const auto packed = pack_for_room(*data, *room, needed);
    if (!packed) {
        return report.error(shown, printable(file_input->display_name()) + " needs " + std::to_string(needed) +
                                       " bytes (its smallest stream), more than the room of " + std::to_string(*room) +
                                       " bytes at " + offset_text(at) + "; nothing written");
    }

    Bytes edited = *image;
    const auto start = static_cast<std::ptrdiff_t>(at);
    std::copy(packed->stream.begin(), packed->stream.end(), edited.begin() + start);
    if (options.fill) {
        std::fill(edited.begin() + start + static_cast<std::ptrdiff_t>(packed->stream.size()),
                  edited.begin() + start + static_cast<std::ptrdiff_t>(*room), *options.fill);
    }
    if (!holds(edited, at, *data)) {
        return report.error(shown, "internal error: the stream written does not decode to the file; nothing written");
    }

    // The new image takes the old one's owner and permissions; its time is
    // now, as for any edit.
    output->keep_permissions_only();
    if (!output->write(edited) || !output->commit()) {
        return report.error(output->display_name(), output->failure_text(), output->error());
    }
    const std::uint64_t left = *room - packed->stream.size();
    if (options.json) {
        json::Object object;
        object.name("image", shown).number("offset", at).number("room", *room);
        object.number("decoded_size", data->size()).name("file", file_input->display_name());
        object.text("written", packed->kind).number("stream_size", packed->stream.size()).number("left", left);
        if (options.fill) object.number("fill", *options.fill);
        std::fputs((object.str() + "\n").c_str(), stdout);
    }
    report.detail(printable(shown) + ": " + printable(file_input->display_name()) + " as the " + packed->kind +
                  " stream at " + offset_text(at) + ": " + std::to_string(packed->stream.size()) + " bytes of the " +
                  std::to_string(*room) + "-byte room, " + std::to_string(left) + " left" +
                  (options.fill && left > 0 ? " (filled)" : ""));
}

}  // namespace ring::tool
