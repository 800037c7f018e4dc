// ringtool scan: where streams start in an image, how large they are and
// what says they are streams; with --extract, each one's data as a file.
#include <ringpack.h>

#include <algorithm>
#include <cinttypes>
#include <cstdio>
#include <filesystem>
#include <vector>

#include "commands.hpp"
#include "outputs.hpp"
#include "progress.hpp"
#include "scan_listing.hpp"

namespace ring::tool {
namespace {

// Images are read whole, as rp_scan takes them.
constexpr std::uint64_t LARGEST_IMAGE = RP_MAX_SRC_SIZE;

int collect(void* context, const rp_candidate* candidate) {
    static_cast<std::vector<rp_candidate>*>(context)->push_back(*candidate);
    return 0;
}

std::string file_name_of(const std::string& path) {
    return std::string(std::find_if(path.rbegin(), path.rend(), platform::is_path_separator).base(), path.end());
}

// "0x1C400": the offset in hexadecimal, as messages write offsets; with
// several images, after the image's own file name, so that names never meet.
std::string extracted_name(const std::string& image, std::uint64_t offset, bool several_images) {
    char hexadecimal[32];
    std::snprintf(hexadecimal, sizeof hexadecimal, "0x%" PRIX64, offset);
    return (several_images ? file_name_of(image) + "." : std::string()) + hexadecimal;
}

// Writes each stream's data into the folder, never over a file unless -f.
void extract(const Bytes& image, const std::vector<rp_candidate>& streams, const std::string& image_name,
             const Options& options, bool several_images, Reporter& report) {
    std::error_code error;
    std::filesystem::create_directories(platform::path_of(*options.extract_to), error);
    if (error) return report.error(*options.extract_to, "cannot make the folder", error);
    for (const rp_candidate& stream : streams) {
        Bytes data(static_cast<std::size_t>(stream.decoded_size));
        std::size_t size = 0, stream_size = 0;
        const int status = rp_unpack_sized(image.data() + stream.offset, static_cast<std::size_t>(stream.stream_size),
                                           data.size(), data.data(), data.size(), &size, &stream_size);
        const std::string name = *options.extract_to + "/" + extracted_name(image_name, stream.offset, several_images);
        if (status != RP_OK) {
            report.error(name, std::string("cannot unpack: ") + rp_status_text(status));
            continue;
        }
        Output output = Output::file(name, options.force, std::nullopt);
        if (!options.force && platform::identity_of(name)) {
            report.error(name, "already exists; -f replaces it");
        } else if (!output.write(data) || !output.commit()) {
            report.error(output.display_name(), output.failure_text(), output.error());
        }
    }
}

}  // namespace

void scan_file(const std::string& name, const Options& options, ScanListing& listing, Reporter& report) {
    auto input = open_input(name, report);
    if (!input) return;
    const std::string shown = input->display_name();
    bool too_large = false;
    std::error_code error;
    const auto image = input->read_rest(LARGEST_IMAGE, too_large, error);
    if (too_large) return report.error(shown, "too large to scan: " + size_text(LARGEST_IMAGE) + " at the most");
    if (!image) return report.error(shown, "cannot read", error);

    std::vector<rp_candidate> found;
    LibraryProgress progress{report.progress()};
    rp_scan_options settings{};
    settings.least_evidence = options.least_evidence;
    settings.least_decoded_size = std::max<std::uint64_t>(options.least_decoded_size, 1);
    settings.nested = options.nested ? 1 : 0;
    settings.progress = progress.function();
    settings.progress_context = &progress;
    const int status = rp_scan(image->data(), image->size(), &settings, collect, &found);
    if (status != RP_OK) return report.error(shown, std::string("cannot scan: ") + rp_status_text(status));
    listing.image(shown, found);
    if (options.extract_to) extract(*image, found, name, options, listing.several_images(), report);
    report.detail(printable(shown) + ": " + std::to_string(image->size()) + " bytes, " +
                  std::to_string(found.size()) + (found.size() == 1 ? " stream" : " streams"));
}

}  // namespace ring::tool
