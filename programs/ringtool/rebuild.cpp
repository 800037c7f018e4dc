// ringtool rebuild: the edited image built from the untouched one that a
// manifest names. A stream whose data file still holds what the untouched
// image decodes to keeps its very bytes, whatever encoder made them; an
// edited one is packed into its room. The result goes to -o, or is shared
// as a patch from the untouched image, or both; the image is never written,
// and nothing is unless every stream fits and decodes to its file.
#include <ringpack.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <optional>

#include "commands.hpp"
#include "destinations.hpp"
#include "json.hpp"
#include "manifest.hpp"
#include "outputs.hpp"
#include "patching.hpp"
#include "project_files.hpp"
#include "room.hpp"
#include "sha256.hpp"

namespace ring::tool {
namespace {

// Images and data files are read whole, as rp_scan and rp_pack take them.
constexpr std::uint64_t LARGEST_IMAGE = RP_MAX_SRC_SIZE;
constexpr std::uint64_t LARGEST_FILE = RP_MAX_SRC_SIZE;
constexpr std::uint64_t LARGEST_MANIFEST = std::uint64_t{64} << 20;

// One stream of the manifest, as rebuild judges it.
struct Entry {
    enum class Outcome { kept, packed, too_large };
    const ManifestStream* stream = nullptr;
    std::string path;  // its data file, from the manifest's folder
    Bytes data;
    Outcome outcome = Outcome::kept;
    Bytes packed;                // the new stream, when packed
    rp_mode mode = RP_GREEDY;    // the mode it was packed in
    std::uint64_t used = 0;      // bytes of the room the stream takes
    std::uint64_t needed = 0;    // too_large: what its smallest stream needs
    std::optional<platform::FileMetadata> access;  // its data file's: the outputs are no more open
    Room room() const { return {stream->offset, stream->room}; }
};

// "line 7: " before what is said of an entry of the manifest.
std::string line_of(const ManifestStream& stream) { return "line " + std::to_string(stream.line) + ": "; }

// At most this many lines on the faults of a manifest's entries, then one
// counting the rest: 3,000 rooms that overlap must not make millions.
constexpr int MOST_FAULT_LINES = 20;

// The faults of a manifest's entries, reported up to MOST_FAULT_LINES.
class FaultLines {
public:
    FaultLines(Reporter& report, const std::string& manifest_name) : report_(report), manifest_name_(manifest_name) {}
    FaultLines(const FaultLines&) = delete;
    FaultLines& operator=(const FaultLines&) = delete;
    ~FaultLines() {
        if (count_ <= MOST_FAULT_LINES) return;
        const int more = count_ - MOST_FAULT_LINES;
        report_.error(manifest_name_, std::to_string(more) + (more == 1 ? " more fault" : " more faults") +
                                          " not listed");
    }
    void error(const std::string& name, const std::string& what) {
        if (++count_ <= MOST_FAULT_LINES) report_.error(name, what);
    }
    // What a reporter kept for one entry said: a fault, where it failed.
    void add(const Reporter& entry) {
        if (!entry.any_failed() || ++count_ <= MOST_FAULT_LINES) report_.print_kept(entry);
    }

private:
    Reporter& report_;
    const std::string& manifest_name_;
    int count_ = 0;
};

std::string names_of(const Manifest& manifest) {
    std::string names;
    for (const ManifestImage& image : manifest.images) names += (names.empty() ? "" : ", ") + printable(image.image);
    return names;
}

// The image --image names (as the manifest writes it, or by its file name),
// or the manifest's only one.
const ManifestImage* chosen_image(const Manifest& manifest, const Options& options, const std::string& manifest_name,
                                  Reporter& report) {
    const std::size_t count = manifest.images.size();
    if (count == 0) {
        report.error(manifest_name, "names no image");
        return nullptr;
    }
    if (!options.image_name) {
        if (count == 1) return &manifest.images[0];
        report.error(manifest_name, "holds " + std::to_string(count) + " images (" + names_of(manifest) +
                                        "); --image NAME picks the one to rebuild");
        return nullptr;
    }
    const std::string& wanted = *options.image_name;
    std::vector<const ManifestImage*> matches;
    for (const ManifestImage& image : manifest.images) {
        if (image.image == wanted) return &image;
        if (platform::file_name_of(image.image) == wanted) matches.push_back(&image);
    }
    if (matches.size() == 1) return matches[0];
    report.error(manifest_name, "--image '" + printable(wanted) + "' " +
                                    (matches.empty() ? "names none of its images (" : "names several of its images; give it as the manifest writes it (") +
                                    names_of(manifest) + ")");
    return nullptr;
}

// The image must be the one its streams were taken from: any other bytes
// would be rebuilt into something no one extracted.
bool is_the_image_extracted(const Bytes& image, const ManifestImage& entry, const std::string& shown, Reporter& report) {
    const std::string digest = sha256_text(sha256(image));
    if (image.size() == entry.size && digest == entry.sha256) return true;
    std::string sizes;
    if (image.size() != entry.size) {
        sizes = " (" + std::to_string(image.size()) + " bytes; the manifest's, " + std::to_string(entry.size) + " bytes)";
    }
    report.error(shown, "is no longer the image the manifest's streams were taken from: its SHA-256 is " + digest +
                            ", the manifest's " + entry.sha256 + sizes +
                            "; rebuild starts from the untouched image");
    return false;
}

// Every room lies inside the image, and none overlaps another: each room
// that does is named with the one before it that reaches farthest, so the
// rooms are gone through once, however many overlap.
bool rooms_are_apart(const ManifestImage& entry, std::uint64_t image_size, const std::string& manifest_name,
                     Reporter& report) {
    std::vector<const ManifestStream*> rooms;
    for (const ManifestStream& stream : entry.streams) rooms.push_back(&stream);
    std::stable_sort(rooms.begin(), rooms.end(), [](const auto* a, const auto* b) { return a->offset < b->offset; });
    FaultLines faults(report, manifest_name);
    const auto room_of = [](const ManifestStream& s) { return room_text(Room{s.offset, s.room}); };
    const auto end_of = [](const ManifestStream& s) { return s.offset + std::min(s.room, UINT64_MAX - s.offset); };
    bool apart = true;
    const ManifestStream* farthest = nullptr;  // of the rooms before
    for (const ManifestStream* room : rooms) {
        if (farthest != nullptr && room->offset < end_of(*farthest)) {
            faults.error(manifest_name, line_of(*farthest) + room_of(*farthest) + " overlaps " + room_of(*room) +
                                            " (line " + std::to_string(room->line) + ")");
            apart = false;
        }
        if (room->offset > image_size || room->room > image_size - room->offset) {
            faults.error(manifest_name, line_of(*room) + room_of(*room) + " runs past the end of the image (" +
                                            std::to_string(image_size) + " bytes)");
            apart = false;
        }
        if (farthest == nullptr || end_of(*room) > end_of(*farthest)) farthest = room;
    }
    return apart;
}

// What the untouched image holds at a stream's offset: what the stream
// there decodes to (of the size the manifest gives, else its header's) and
// the bytes it takes; nothing where no such stream starts there.
struct Original {
    Bytes data;
    std::uint64_t stream_size = 0;
};
std::optional<Original> original_at(const Bytes& image, const ManifestStream& stream) {
    if (stream.offset >= image.size()) return std::nullopt;
    const std::uint8_t* start = image.data() + stream.offset;
    const std::size_t available = image.size() - static_cast<std::size_t>(stream.offset);
    const std::size_t size = stream.decoded_size ? static_cast<std::size_t>(*stream.decoded_size) : RP_SIZE_FROM_HEADER;
    rp_stream_info info{};
    if (rp_inspect_sized(start, available, size, &info) != RP_OK) return std::nullopt;
    Original original{Bytes(static_cast<std::size_t>(info.decoded_size)), 0};
    std::size_t decoded = 0, stream_size = 0;
    if (rp_unpack_sized(start, available, size, original.data.data(), original.data.size(), &decoded, &stream_size) != RP_OK) {
        return std::nullopt;
    }
    original.stream_size = stream_size;
    return original;
}

// A new stream's header states its decoded size modulo 65,536: for data of
// that size or more, only the manifest's entry can say it, and whoever
// unpacks the stream (a game's code, unpack --at with --size) must be told.
// So such data is packed only where its entry gives its very size as
// "decoded_size" (insert asks for --room instead). Nothing where it may be.
std::optional<std::string> unstated_size_refusal(const Entry& entry) {
    const std::uint64_t size = entry.data.size();
    const auto& given = entry.stream->decoded_size;
    if (size < RP_HEADER_MODULUS || given == size) return std::nullopt;
    return line_of(*entry.stream) + printable(entry.path) + " holds " + std::to_string(size) + " bytes, and no stream " +
           "header states a size of " + std::to_string(RP_HEADER_MODULUS) + " or more: write \"decoded_size\": " +
           std::to_string(size) + " in its entry" + (given ? " (it gives " + std::to_string(*given) + ")" : "") +
           ", the size the stream is to be unpacked at";
}

// Keeps a stream whose file holds its original data; else packs the file
// into the room. False, reported, for what makes the manifest wrong.
bool judge(Entry& entry, const Bytes& image, rp_packer* packer, const std::string& manifest_name, Reporter& report) {
    const ManifestStream& stream = *entry.stream;
    if (const auto original = original_at(image, stream); original && original->data == entry.data) {
        if (original->stream_size > stream.room) {
            report.error(manifest_name, line_of(stream) + "the stream at " + offset_text(stream.offset) + " takes " +
                                            std::to_string(original->stream_size) + " bytes, more than its room of " +
                                            std::to_string(stream.room) + " bytes");
            return false;
        }
        entry.outcome = Entry::Outcome::kept;
        entry.used = original->stream_size;
        return true;
    }
    if (const auto refusal = unstated_size_refusal(entry)) {
        report.error(manifest_name, *refusal);
        return false;
    }
    RoomPacking packed = pack_for_room(packer, entry.data, stream.room);
    if (packed.status == RP_ERROR_DST_TOO_SMALL) {
        entry.outcome = Entry::Outcome::too_large;
        entry.needed = packed.needed;
        return true;
    }
    if (packed.status != RP_OK) {
        report.error(entry.path, std::string("cannot pack: ") + rp_status_text(packed.status));
        return false;
    }
    entry.packed = std::move(packed.stream);
    entry.mode = packed.mode;
    entry.outcome = Entry::Outcome::packed;
    entry.used = entry.packed.size();
    return true;
}

// The image with every packed stream in its room (the rest of the room as
// it was, or --fill's byte); checked: every stream of the manifest decodes,
// inside its room, to its file.
std::optional<Bytes> edited_image(const Bytes& image, const std::vector<Entry>& entries, const Options& options) {
    Bytes edited = image;
    for (const Entry& entry : entries) {
        if (entry.outcome == Entry::Outcome::packed) place_in_room(edited, entry.room(), entry.packed, options.fill);
    }
    for (const Entry& entry : entries) {
        if (!room_holds(edited, entry.room(), entry.data)) return std::nullopt;
    }
    return edited;
}

// Where -o and --patch go, checked before any work: never over an input of
// the run (the manifest, the image, a data file), nor over an existing file
// unless -f; an image never to a terminal unless -f; the two never one file
// (found by identity, not by name), and neither where --json prints. The
// patch is a new file, no more open than the image.
struct Destinations {
    std::optional<Output> image;
    std::optional<Output> patch;
};
std::optional<Destinations> open_destinations(const Options& options, const Input& image, const RunInputs& inputs,
                                              Reporter& report) {
    Destinations destinations;
    if (options.output) {
        destinations.image = open_file_destination(*options.output, options.force, image.metadata(), inputs, report);
        if (!destinations.image) return std::nullopt;
        destinations.image->keep_permissions_only();  // new content: its time is now
        if (destinations.image->is_standard_output() && platform::is_terminal(stdout) && !options.force) {
            report.error(STANDARD_OUTPUT_NAME, IMAGE_NOT_TO_A_TERMINAL);
            return std::nullopt;
        }
    }
    if (options.patch) {
        destinations.patch = open_file_destination(*options.patch, options.force, std::nullopt, inputs, report);
        if (!destinations.patch) return std::nullopt;
        if (image.metadata()) destinations.patch->no_more_open_than(*image.metadata());
        if (destinations.image && destinations.image->is_one_file_with(*destinations.patch)) {
            report.error(*options.patch, "is the file -o names too (" + printable(*options.output) +
                                             "): the image and its patch need a file each");
            return std::nullopt;
        }
    }
    const auto beside_json = [&](const std::optional<Output>& output, const std::optional<std::string>& name) {
        const auto why = options.json && output ? why_not_beside_json(*output) : std::nullopt;
        if (why) report.error(*name, *why);
        return why.has_value();
    };
    if (beside_json(destinations.image, options.output) || beside_json(destinations.patch, options.patch)) {
        return std::nullopt;
    }
    return destinations;
}

// Both outputs written, each no more open than every data file, then moved
// into place together: both, or neither.
bool write_out(Destinations& destinations, const std::vector<Entry>& entries, const Bytes& edited,
               const std::optional<Bytes>& patch, Reporter& report) {
    std::vector<std::pair<Output*, const Bytes*>> writes;
    if (destinations.image) writes.emplace_back(&*destinations.image, &edited);
    if (destinations.patch) writes.emplace_back(&*destinations.patch, &*patch);
    std::vector<Output*> outputs;
    Output* failed = nullptr;
    for (const auto& [output, bytes] : writes) {
        for (const Entry& entry : entries) {
            if (entry.access) output->no_more_open_than(*entry.access);
        }
        outputs.push_back(output);
        if (failed == nullptr && !output->write(*bytes)) failed = output;
    }
    if (failed == nullptr) failed = commit_together(outputs);
    if (failed == nullptr) return true;
    for (Output* output : outputs) output->abandon();
    report.error(failed->display_name(), failed->failure_text(), failed->error());
    return false;
}

// For scripts: every stream under the manifest's keys, its image and file
// as the manifest names them, and what became of it.
std::string json_report(const std::string& image, const std::vector<Entry>& entries, const Options& options,
                        bool written) {
    std::vector<std::string> streams;
    for (const Entry& entry : entries) {
        json::Object object;
        object.number("offset", entry.stream->offset).number("room", entry.stream->room);
        object.number("decoded_size", entry.data.size()).name("file", entry.stream->file);
        switch (entry.outcome) {
            case Entry::Outcome::kept: object.text("written", "original"); break;
            case Entry::Outcome::packed: object.text("written", mode_name(entry.mode)); break;
            case Entry::Outcome::too_large: object.text("written", "none").number("needed", entry.needed); break;
        }
        if (entry.outcome != Entry::Outcome::too_large) {
            object.number("stream_size", entry.used).number("left", entry.stream->room - entry.used);
        }
        streams.push_back(object.str());
    }
    json::Object report;
    report.name("image", image).raw("streams", json::array_lines(streams, "  "));
    if (written && options.output) report.name("output", *options.output);
    if (written && options.patch) report.name("patch", *options.patch);
    return "{\n" + report.lines("  ") + "\n}\n";
}

// What rebuild works from: the manifest, the image it names (read, and
// checked to be the one extracted), and its streams, whose rooms lie apart.
struct Project {
    Project(ProjectFiles project_files, Manifest read) : files(std::move(project_files)), manifest(std::move(read)) {}
    ProjectFiles files;
    Manifest manifest;
    std::size_t chosen = 0;       // the image of the manifest rebuilt
    std::string image_name;       // the image's path from here
    std::optional<Input> image_input;
    Bytes image;
    const ManifestImage& entry() const { return manifest.images[chosen]; }
};

std::optional<Project> open_project(const Options& options, Reporter& report) {
    const std::string& manifest_name = options.files[0];
    auto files = ProjectFiles::open(manifest_name, LARGEST_MANIFEST, options.data_anywhere, report);
    if (!files) return std::nullopt;
    const Bytes& text = files->manifest_text();
    ManifestReading reading = read_manifest(std::string_view(reinterpret_cast<const char*>(text.data()), text.size()));
    if (!reading.manifest) {
        report.error(manifest_name, reading.error);
        return std::nullopt;
    }
    Project project(std::move(*files), std::move(*reading.manifest));
    const ManifestImage* chosen = chosen_image(project.manifest, options, manifest_name, report);
    if (chosen == nullptr) return std::nullopt;
    project.chosen = static_cast<std::size_t>(chosen - project.manifest.images.data());
    project.image_name = project.files.shown(chosen->image);
    auto image = project.files.read_image(chosen->image, LARGEST_IMAGE, project.image_input, report);
    if (!image || !is_the_image_extracted(*image, *chosen, project.image_name, report)) return std::nullopt;
    project.image = std::move(*image);
    const auto format = options.patch ? patch_format(*options.patch) : std::nullopt;
    if (format == RP_PATCH_IPS && project.image.size() > RP_IPS_LARGEST_IMAGE) {
        report.error(project.image_name, "is " + std::to_string(project.image.size()) +
                                             " bytes, and an IPS patch reaches " + size_text(RP_IPS_LARGEST_IMAGE) +
                                             " at the most; write a BPS patch (.bps)");
        return std::nullopt;
    }
    if (!rooms_are_apart(*chosen, project.image.size(), manifest_name, report)) return std::nullopt;
    return project;
}

// Reads every data file and judges its stream; false, reported, where a
// file cannot be read or the manifest is wrong.
bool judge_all(std::vector<Entry>& entries, const Project& project, const std::string& manifest_name,
               Reporter& report) {
    Packer packer;
    FaultLines faults(report, manifest_name);
    bool sound = true;
    for (Entry& entry : entries) {
        Reporter said = report.for_one_file();
        auto data = project.files.read_data(entry.stream->file, entry.stream->line, LARGEST_FILE, entry.access, said);
        if (data) {
            entry.data = std::move(*data);
            judge(entry, project.image, packer.get(), manifest_name, said);
        }
        sound = sound && !said.any_failed();
        faults.add(said);
    }
    return sound;
}

// Every stream that does not fit, with what it needs and its room; whether
// there was none.
bool all_fit(const std::vector<Entry>& entries, const Project& project, const std::string& manifest_name,
             Reporter& report) {
    const auto misfits = std::count_if(entries.begin(), entries.end(),
                                       [](const Entry& e) { return e.outcome == Entry::Outcome::too_large; });
    if (misfits == 0) return true;
    {
        FaultLines faults(report, manifest_name);
        for (const Entry& entry : entries) {
            if (entry.outcome == Entry::Outcome::too_large) {
                faults.error(project.image_name, misfit_text(entry.path, entry.needed, entry.room()));
            }
        }
    }
    report.error(manifest_name, std::to_string(misfits) + (misfits == 1 ? " stream does" : " streams do") +
                                    " not fit the room the manifest gives; nothing written");
    return false;
}

// A line per changed stream (-v: and one for the image).
void say_what_changed(const std::vector<Entry>& entries, const Project& project, const Destinations& written,
                      const Options& options, Reporter& report) {
    std::size_t changed = 0;
    for (const Entry& entry : entries) {
        if (entry.outcome != Entry::Outcome::packed) continue;
        ++changed;
        report.note(placed_text(project.image_name, entry.path, entry.mode, entry.room(), entry.used,
                                options.fill.has_value()));
    }
    std::string files = written.image ? printable(written.image->display_name()) : "";
    if (written.patch) files += (files.empty() ? "" : " and ") + printable(written.patch->display_name());
    report.detail(printable(project.image_name) + ": " + std::to_string(changed) + " of " +
                  std::to_string(entries.size()) + (entries.size() == 1 ? " stream" : " streams") + " changed; " +
                  files + " written");
}

}  // namespace

void rebuild_image(const Options& options, Reporter& report) {
    const std::string& manifest_name = options.files[0];
    auto project = open_project(options, report);
    if (!project) return;
    std::vector<Entry> entries;
    std::vector<std::string> inputs{manifest_name, project->image_name};
    for (const ManifestStream& stream : project->entry().streams) {
        Entry& entry = entries.emplace_back();
        entry.stream = &stream;
        entry.path = project->files.shown(stream.file);
        inputs.push_back(entry.path);
    }
    auto destinations = open_destinations(options, *project->image_input, identities_of_inputs(inputs), report);
    if (!destinations || !judge_all(entries, *project, manifest_name, report)) return;
    if (!all_fit(entries, *project, manifest_name, report)) {
        if (options.json) std::fputs(json_report(project->entry().image, entries, options, false).c_str(), stdout);
        return;
    }

    const auto edited = edited_image(project->image, entries, options);
    if (!edited) {
        return report.error(project->image_name,
                            "internal error: a stream written does not decode to its file; nothing written");
    }
    // By the untouched image's name: a headered .smc or .sfc image's BPS
    // patch leaves its copier header out, as users share them.
    std::optional<Bytes> patch;
    std::string header_words;
    if (options.patch) {
        Patching made = make_patch(project->image, *edited, *patch_format(*options.patch), project->image_name,
                                   options.exact);
        if (made.status != RP_OK) {
            return report.error(*options.patch, std::string("cannot make the patch: ") + rp_status_text(made.status));
        }
        patch = std::move(made.bytes);
        header_words = patch_words(made.info);
    }
    if (!write_out(*destinations, entries, *edited, patch, report)) return;
    say_what_changed(entries, *project, *destinations, options, report);
    if (!header_words.empty()) report.note("ringtool: " + printable(*options.patch) + ": " + header_words);
    if (options.json) std::fputs(json_report(project->entry().image, entries, options, true).c_str(), stdout);
}

}  // namespace ring::tool
