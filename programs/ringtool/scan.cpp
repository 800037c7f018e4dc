// ringtool scan: where streams start in an image, how large they are and
// what says they are streams (with --map, their addresses; with --pointers,
// where those stand in the image); with --extract, each one's data as a
// file, and the manifest that rebuild reads.
#include <ringpack.h>

#include <algorithm>
#include <filesystem>
#include <set>
#include <vector>

#include "commands.hpp"
#include "game_map.hpp"
#include "manifest.hpp"
#include "outputs.hpp"
#include "progress.hpp"
#include "scan_listing.hpp"
#include "sha256.hpp"
#include "streams_found.hpp"

namespace ring::tool {
namespace {

// Images are read whole, as rp_scan takes them.
constexpr std::uint64_t LARGEST_IMAGE = RP_MAX_SRC_SIZE;
constexpr int FIRST_NUMBER = 2;  // rom.bin, then rom-2.bin

// The streams of one image as rp_scan finds them, each with its slack once
// it is known, and its address under the map: listed at once where the
// listing takes them so, and kept where the listing or the extraction needs
// them all (a crafted image can hold a stream at every ninth offset).
struct FoundStreams {
    FoundStreams(ScanListing& listing, const std::string& image_name, const Bytes& image, const GameMap* map, bool kept)
        : with_slack(image, [this](const FoundStream& found) { take(found); }),
          listing(listing),
          image_name(image_name),
          map(map),
          kept(kept) {}
    FoundStreams(const FoundStreams&) = delete;
    FoundStreams& operator=(const FoundStreams&) = delete;

    void take(const FoundStream& found) {
        ListedStream listed{found, map ? map->address_of(found.stream.offset) : std::nullopt, {}};
        if (listing.streams_as_found()) listing.stream(image_name, listed, false);
        if (kept) streams.push_back(std::move(listed));
    }

    StreamsFound with_slack;
    ScanListing& listing;
    const std::string& image_name;
    const GameMap* map;
    bool kept;
    std::vector<ListedStream> streams;
    std::uint64_t count = 0;
};

int take(void* context, const rp_candidate* candidate) {
    auto& found = *static_cast<FoundStreams*>(context);
    found.with_slack.add(*candidate);
    ++found.count;
    return 0;
}

int take_pointer(void* context, std::size_t stream_index, const rp_pointer* pointer) {
    auto& streams = *static_cast<std::vector<ListedStream>*>(context);
    streams[stream_index].candidates.push_back(*pointer);
    return 0;
}

// Where each stream's address stands in the image, as the library finds
// candidate pointers.
rp_status find_candidates(const Bytes& image, const GameMap& map, std::vector<ListedStream>& streams) {
    std::vector<std::uint64_t> offsets;
    for (const ListedStream& listed : streams) offsets.push_back(listed.found.stream.offset);
    return rp_find_pointers(image.data(), image.size(), &map.map(), offsets.data(), offsets.size(), take_pointer,
                            &streams);
}

// "rom.bin" as the `number`th image of that file name: "rom-2.bin" (a name
// without an extension: "rom-2").
std::string numbered(const std::string& file_name, int number) {
    const std::size_t dot = file_name.rfind('.');
    const std::string suffix = "-" + std::to_string(number);
    if (dot == std::string::npos || dot == 0) return file_name + suffix;
    return file_name.substr(0, dot) + suffix + file_name.substr(dot);
}

// Names that differ only in the case of ASCII letters are one file on some
// systems, so they are taken as one everywhere, and the names are the same
// on every system.
std::string folded(const std::string& name) {
    std::string lower = name;
    for (char& c : lower) {
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    }
    return lower;
}

// What each image's extracted names begin with: nothing for one image; for
// several, its file name and a dot, where an image whose file name an
// earlier image has takes the first number that makes it a name of its own.
// So no two streams of a run are ever given one name.
std::vector<std::string> extracted_prefixes(const std::vector<std::string>& images) {
    if (images.size() < 2) return std::vector<std::string>(images.size());
    std::vector<std::string> prefixes;
    std::set<std::string> taken;
    for (const std::string& image : images) {
        const std::string file_name = platform::file_name_of(image);
        std::string chosen = file_name;
        for (int number = FIRST_NUMBER; !taken.insert(folded(chosen)).second; ++number) {
            chosen = numbered(file_name, number);
        }
        prefixes.push_back(chosen + ".");
    }
    return prefixes;
}

// Where the extraction of one run writes, and what it must not replace: the
// folder, held open once made, the images it reads, and the files it has
// made itself, by identity (another spelling, a hard link or a name that
// differs only in case on some systems is the same file).
struct Extraction {
    std::shared_ptr<const platform::Folder> folder;
    RunInputs inputs;
    std::set<platform::FileIdentity> made;
};

std::optional<std::string> why_not_extracted_to(const std::string& file, const Options& options,
                                                const Extraction& extraction) {
    const auto existing = extraction.folder->identity_of(file);
    if (!existing) return std::nullopt;
    if (extraction.inputs.contains(*existing)) return "is an image of this run, which is never replaced";
    if (extraction.made.contains(*existing)) return "was extracted earlier in this run, which never replaces its own files";
    if (!options.force) return "already exists; -f replaces it";
    return std::nullopt;
}

// Writes `bytes` to `file` in the folder, never over an image of the run or
// a file the run made, nor over another file unless -f, and no more open
// than the images it comes from; whether it did.
bool write_new_file(const std::string& file, const Bytes& bytes, std::span<const platform::FileMetadata> sources,
                    const Options& options, Extraction& extraction, Reporter& report) {
    const std::string name = *options.extract_to + "/" + file;
    if (const auto why = why_not_extracted_to(file, options, extraction)) {
        report.error(name, *why);
        return false;
    }
    Output output = Output::file(extraction.folder, file, name, options.force, std::nullopt);
    for (const platform::FileMetadata& source : sources) output.no_more_open_than(source);
    if (!output.write(bytes) || !output.commit()) {
        report.error(output.display_name(), output.failure_text(), output.error());
        return false;
    }
    if (const auto made = extraction.folder->identity_of(file)) extraction.made.insert(*made);
    return true;
}

// Writes each stream's data into the folder; the streams written, as the
// manifest lists them.
std::vector<ManifestStream> extract(const Bytes& image, const std::optional<platform::FileMetadata>& image_access,
                                    const std::vector<ListedStream>& streams, const std::string& prefix,
                                    const Options& options, Extraction& extraction, Reporter& report) {
    std::vector<ManifestStream> written;
    const auto sources = image_access ? std::span(&*image_access, 1) : std::span<const platform::FileMetadata>();
    for (const ListedStream& listed : streams) {
        const FoundStream& found = listed.found;
        const rp_candidate& stream = found.stream;
        Bytes data(static_cast<std::size_t>(stream.decoded_size));
        std::size_t size = 0, stream_size = 0;
        const int status = rp_unpack_sized(image.data() + stream.offset, static_cast<std::size_t>(stream.stream_size),
                                           data.size(), data.data(), data.size(), &size, &stream_size);
        const std::string file = prefix + hexadecimal_text(stream.offset);
        if (status != RP_OK) {
            report.error(*options.extract_to + "/" + file, std::string("cannot unpack: ") + rp_status_text(status));
            continue;
        }
        if (!write_new_file(file, data, sources, options, extraction, report)) continue;
        ManifestStream& entry = written.emplace_back();
        entry.offset = stream.offset;
        entry.room = stream.stream_size;
        entry.slack = found.slack;
        entry.decoded_size = stream.decoded_size;
        entry.evidence = evidence_name(stream.evidence);
        entry.file = file;
        for (const rp_pointer& pointer : listed.candidates) entry.candidates.push_back({pointer, 0});
    }
    return written;
}

// "path" as the manifest in `folder` names it: as given where absolute;
// else from the folder, through the folders as they really are (a folder
// reached through a link included), so that both may move together. The
// image's own name stays as given, a link to it included.
std::string image_seen_from(const std::string& image, const std::string& folder) {
    namespace fs = std::filesystem;
    const fs::path path = platform::path_of(image);
    if (path.is_absolute()) return image;
    std::error_code error;
    const fs::path image_folder = fs::weakly_canonical(fs::absolute(path, error).parent_path(), error);
    const fs::path base = error ? fs::path() : fs::weakly_canonical(platform::path_of(folder), error);
    fs::path relative = error ? fs::path() : image_folder.lexically_relative(base);
    if (relative.empty()) relative = image_folder;  // no way between them (another drive): the whole path
    relative = relative == "." ? path.filename() : relative / path.filename();
    const std::u8string text = relative.generic_u8string();  // '/' between names on every system
    return std::string(text.begin(), text.end());
}

// The manifest of the run, once every image is extracted: replaced only
// with -f, never an image of the run, and no more open than any image.
void write_manifest(const Manifest& manifest, std::span<const platform::FileMetadata> sources, const Options& options,
                    Extraction& extraction, Reporter& report) {
    const std::string text = manifest_text(manifest);
    write_new_file(MANIFEST_NAME, Bytes(text.begin(), text.end()), sources, options, extraction, report);
}

// What the extraction of a run gathers for its manifest, which is written
// only when every stream found was taken out: one that lacks some would
// send rebuild to work on less than the image holds.
struct ManifestSoFar {
    Manifest manifest;
    std::vector<platform::FileMetadata> sources;  // of the images it names
    bool whole = true;
};

void scan_file(const std::string& name, const std::string& prefix, const Options& options, ScanListing& listing,
               Extraction& extraction, ManifestSoFar& manifest, Reporter& report) {
    auto input = open_input(name, report);
    if (!input) return;
    const std::string shown = input->display_name();
    bool too_large = false;
    std::error_code error;
    const auto image = input->read_rest(LARGEST_IMAGE, too_large, error);
    if (too_large) return report.error(shown, "too large to scan: " + size_text(LARGEST_IMAGE) + " at the most");
    if (!image) return report.error(shown, "cannot read", error);

    std::optional<GameMap> map;
    if (options.map && !(map = map_for_image(options, image->size(), shown, report))) return;
    const GameMap* mapped = map ? &*map : nullptr;
    FoundStreams found(listing, shown, *image, mapped, listing.whole_images() || options.extract_to.has_value());
    LibraryProgress progress{report.progress()};
    rp_scan_options settings{};
    settings.least_evidence = options.least_evidence;
    settings.least_decoded_size = std::max<std::uint64_t>(options.least_decoded_size, 1);
    settings.nested = options.nested ? 1 : 0;
    settings.progress = progress.function();
    settings.progress_context = &progress;
    const int status = rp_scan(image->data(), image->size(), &settings, take, &found);
    if (status != RP_OK) return report.error(shown, std::string("cannot scan: ") + rp_status_text(status));
    found.with_slack.finish();
    if (options.pointers) {
        const rp_status looked = find_candidates(*image, *map, found.streams);
        if (looked != RP_OK) return report.error(shown, std::string("cannot look for pointers: ") + rp_status_text(looked));
    }
    listing.image(shown, found.streams, mapped, options.pointers);
    if (options.extract_to) {
        auto streams = extract(*image, input->metadata(), found.streams, prefix, options, extraction, report);
        manifest.whole = manifest.whole && streams.size() == found.streams.size();
        if (input->is_standard_input()) {
            report.note("ringtool: " + shown + ": not in the manifest, which names images by their files");
        } else {
            ManifestImage& entry = manifest.manifest.images.emplace_back();
            entry.image = image_seen_from(name, *options.extract_to);
            entry.size = image->size();
            entry.sha256 = sha256_text(sha256(*image));
            if (map) entry.map = manifest_map(*map);
            if (map && map->map().header > 0) entry.header = map->map().header;
            entry.streams = std::move(streams);
            if (const auto access = input->metadata()) manifest.sources.push_back(*access);
        }
    }
    report.detail(printable(shown) + ": " + std::to_string(image->size()) + " bytes, " +
                  std::to_string(found.count) + (found.count == 1 ? " stream" : " streams"));
}

}  // namespace

void scan_files(const Options& options, Reporter& report) {
    const auto form = options.json                              ? ScanListing::Form::json
                      : options.verbosity == Verbosity::quiet ? ScanListing::Form::nothing
                                                              : ScanListing::Form::table;
    ScanListing listing(form, options.files.size() > 1, options.pointers, report.progress());
    const std::vector<std::string> prefixes = extracted_prefixes(options.files);
    Extraction extraction{nullptr, identities_of_inputs(options.files), {}};
    // Without its folder, nothing is extracted; the images are still scanned.
    Options scanning = options;
    if (options.extract_to) {
        std::error_code error;
        std::filesystem::create_directories(platform::path_of(*options.extract_to), error);
        if (!error) extraction.folder = platform::Folder::open(*options.extract_to, error);
        if (!extraction.folder) {
            report.error(*options.extract_to, "cannot make the folder", error);
            scanning.extract_to.reset();
        }
    }
    ManifestSoFar manifest;
    for (std::size_t i = 0; i < options.files.size(); ++i) {
        scan_file(options.files[i], prefixes[i], scanning, listing, extraction, manifest, report);
        if (ProgressLine* line = report.progress()) line->add_file();
    }
    if (manifest.manifest.images.empty()) return;
    if (!manifest.whole) {
        return report.error(*options.extract_to + "/" + MANIFEST_NAME,
                            "not written: not every stream found was taken out");
    }
    write_manifest(manifest.manifest, manifest.sources, scanning, extraction, report);
}

}  // namespace ring::tool
