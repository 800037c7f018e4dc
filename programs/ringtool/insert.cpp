// ringtool insert: FILE packed into the room of a stream inside IMAGE, the
// greedy stream where it fits, else the smallest; nothing outside the room
// changes, and the new image is checked before it replaces the old one.
#include <ringpack.h>

#include <algorithm>
#include <optional>

#include "commands.hpp"
#include "destinations.hpp"
#include "outputs.hpp"

namespace ring::tool {
namespace {

constexpr std::uint64_t LARGEST_IMAGE = RP_MAX_SRC_SIZE;
// A stream inside an image ends where its header's size says: that size
// must be the whole size.
constexpr std::uint64_t LARGEST_FILE = RP_HEADER_MODULUS - 1;

struct Packed {
    Bytes stream;
    const char* kind;  // "greedy" or "smallest"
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

// The stream at `at` of `image` decodes, as a sized stream of its header's
// size, to exactly `data`.
bool holds(const Bytes& image, std::uint64_t at, const Bytes& data) {
    Bytes back(data.size());
    std::size_t size = 0, stream_size = 0;
    const auto start = static_cast<std::size_t>(at);
    return rp_unpack_sized(image.data() + start, image.size() - start, RP_SIZE_FROM_HEADER, back.data(), back.size(),
                           &size, &stream_size) == RP_OK &&
           size == data.size() && back == data;
}

std::optional<Bytes> read_whole(const std::string& name, std::uint64_t limit, const std::string& too_large,
                                std::optional<Input>& input, Reporter& report) {
    input = open_input(name, report);
    if (!input) return std::nullopt;
    bool over = false;
    std::error_code error;
    auto bytes = input->read_rest(limit, over, error);
    if (over) report.error(input->display_name(), too_large);
    else if (!bytes) report.error(input->display_name(), "cannot read", error);
    if (!input->is_standard_input()) input->close();
    return over ? std::nullopt : bytes;
}

}  // namespace

void insert_file(const Options& options, Reporter& report) {
    const std::string& image_name = options.files[0];
    const std::string& file_name = options.files[1];
    std::optional<Input> image_input, file_input;
    const auto image = read_whole(image_name, LARGEST_IMAGE, "too large: " + size_text(LARGEST_IMAGE) + " at the most",
                                  image_input, report);
    if (!image) return;
    const auto data = read_whole(file_name, LARGEST_FILE,
                                 "too large to insert: a stream inside an image states its size in its header, " +
                                     std::to_string(LARGEST_FILE) + " bytes at the most",
                                 file_input, report);
    if (!data) return;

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

    // In place, the image is replaced whole. Either way the new image takes
    // the old one's permissions; its time is now, as for any edit.
    std::optional<Output> output;
    if (options.output) {
        output = open_destination(*image_input, options, *options.output, identities_of_inputs(options.files), report);
        if (!output) return;
    } else {
        output = Output::file(image_name, true, image_input->metadata());
    }
    output->keep_permissions_only();
    if (!output->write(edited) || !output->commit()) {
        return report.error(output->display_name(), output->failure_text(), output->error());
    }
    const std::uint64_t left = *room - packed->stream.size();
    report.detail(printable(shown) + ": " + printable(file_input->display_name()) + " as the " + packed->kind +
                  " stream at " + offset_text(at) + ": " + std::to_string(packed->stream.size()) + " bytes of the " +
                  std::to_string(*room) + "-byte room, " + std::to_string(left) + " left" +
                  (options.fill && left > 0 ? " (filled)" : ""));
}

}  // namespace ring::tool
