// ringtool rebuild: the edited image built from the untouched one that a
// manifest names, by the library's edit engine, one edit per stream of the
// manifest. A stream whose data file still holds what the untouched image
// decodes to keeps its very bytes, whatever encoder made them; an edited
// one is packed into its room (with --use-slack, grown into the padding
// after it where it does not fit; where it fits there no more and the
// manifest gives its pointers and free space, moved into that space, its
// pointers rewritten). The result goes to -o, or is shared as
// a patch from the untouched image, or both; the image is never written,
// and nothing is unless every stream fits and decodes to its file. What is
// said of each stream is the engine's, with the manifest's names and lines.
#include <ringpack.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <optional>

#include "commands.hpp"
#include "destinations.hpp"
#include "edit_engine.hpp"
#include "game_map.hpp"
#include "json.hpp"
#include "manifest.hpp"
#include "outputs.hpp"
#include "patching.hpp"
#include "project_files.hpp"
#include "sha256.hpp"

namespace ring::tool {
namespace {

// Images and data files are read whole, as rp_scan and rp_pack take them.
constexpr std::uint64_t LARGEST_IMAGE = RP_MAX_SRC_SIZE;
constexpr std::uint64_t LARGEST_FILE = RP_MAX_SRC_SIZE;
constexpr std::uint64_t LARGEST_MANIFEST = std::uint64_t{64} << 20;

// One stream of the manifest and its data.
struct Entry {
    const ManifestStream* stream = nullptr;
    std::string path;  // its data file, from the manifest's folder
    Bytes data;
    bool sound = false;  // its data read
    std::optional<platform::FileMetadata> access;  // its data file's: the outputs are no more open
};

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

// The edit the engine makes: one per stream of the manifest, kept ones too
// (the engine keeps a stream whose data is what it decodes to), each in the
// room the manifest gives it, with its pointers; the image's map and free
// space, for the streams that fit their rooms no more. An entry whose data
// is not sound goes in with none, so that its room is still judged with
// the others. The edits and options point into what it holds: it stays
// where it is made.
class Edit {
public:
    Edit(const std::vector<Entry>& entries, const ManifestImage& image, const GameMap* map, const Options& options) {
        for (const Entry& entry : entries) {
            std::vector<rp_pointer>& pointers = pointers_.emplace_back();
            for (const ManifestPointer& pointer : entry.stream->pointers) pointers.push_back(pointer.pointer);
        }
        for (std::size_t i = 0; i < entries.size(); ++i) {
            const Entry& entry = entries[i];
            rp_edit& one = edits.emplace_back(rp_edit RP_EDIT_INIT);
            one.offset = entry.stream->offset;
            one.room = entry.stream->room;
            one.decoded_size = entry.stream->decoded_size.value_or(RP_SIZE_OF_HEADER);
            if (entry.sound) {
                one.data = entry.data.data();
                one.data_size = entry.data.size();
            }
            one.pointers = pointers_[i].empty() ? nullptr : pointers_[i].data();
            one.pointer_count = pointers_[i].size();
        }
        for (const ManifestFree& free : image.free) free_.push_back(free.range);
        if (options.fill) this->options.fill = *options.fill;
        this->options.use_slack = options.use_slack ? 1 : 0;
        this->options.map = map != nullptr ? &map->map() : nullptr;
        this->options.free_ranges = free_.empty() ? nullptr : free_.data();
        this->options.free_count = free_.size();
        // A manifest states the size of data no header can: a game unpacks it at that size.
        this->options.require_decoded_size = 1;
    }
    Edit(const Edit&) = delete;
    Edit& operator=(const Edit&) = delete;

    std::vector<rp_edit> edits;
    rp_edit_options options = RP_EDIT_OPTIONS_INIT;

private:
    std::vector<std::vector<rp_pointer>> pointers_;
    std::vector<rp_free_range> free_;
};

// A moved stream's pointers as they were and are: each one's value for its
// stream's address before and after, as the library gives it.
std::string rewritten_pointers(const rp_edit& edit, const rp_edit_result& result) {
    std::vector<std::string> pointers;
    for (std::size_t k = 0; k < edit.pointer_count; ++k) {
        const rp_pointer& pointer = edit.pointers[k];
        json::Object object;
        object.number("offset", pointer.offset).text("format", rp_pointer_format_name(pointer.format));
        object.number("from", rp_pointer_value(pointer.format, result.from_address));
        object.number("to", rp_pointer_value(pointer.format, result.address));
        pointers.push_back(object.str());
    }
    return json::array_line(pointers);
}

// For scripts: every stream under the manifest's keys, its image and file
// as the manifest names them, and what became of it: where a moved stream
// went, its addresses and pointers; what a misfit could have moved into.
std::string json_report(const std::string& image, const std::vector<Entry>& entries, const Edit& edit,
                        const EditedImage& edited, const Options& options, bool written) {
    std::vector<std::string> streams;
    for (std::size_t i = 0; i < entries.size(); ++i) {
        const Entry& entry = entries[i];
        const rp_edit_result& result = edited.results[i];
        json::Object object;
        object.number("offset", entry.stream->offset).number("room", result.room);
        if (result.grown > 0) object.number("grown", result.grown);
        if (result.grown_into_free) object.boolean("grown_into_free", true);
        object.number("decoded_size", entry.data.size()).name("file", entry.stream->file);
        object.text("written", written_name(result.outcome));
        if (result.outcome == RP_EDIT_DOES_NOT_FIT) {
            object.number("needed", result.needed);
            if (edit.options.free_count > 0) object.number("largest_free", result.largest_free);
        } else if (result.moved) {
            object.number("stream_size", result.stream_size).number("moved_to", result.offset);
            object.number("from_address", result.from_address).number("address", result.address);
            object.number("free_run", result.free_run).raw("pointers", rewritten_pointers(edit.edits[i], result));
        } else {
            object.number("stream_size", result.stream_size).number("left", result.room - result.stream_size);
        }
        streams.push_back(object.str());
    }
    json::Object report;
    report.name("image", image).raw("streams", json::array_lines(streams, "  "));
    if (written && options.output) report.name("output", *options.output);
    if (written && options.patch) report.name("patch", *options.patch);
    return "{\n" + report.lines("  ") + "\n}\n";
}

// What rebuild works from: the manifest, and the image it names (read, and
// checked to be the one extracted).
struct Project {
    Project(ProjectFiles project_files, Manifest read) : files(std::move(project_files)), manifest(std::move(read)) {}
    ProjectFiles files;
    Manifest manifest;
    std::size_t chosen = 0;       // the image of the manifest rebuilt
    std::string image_name;       // the image's path from here
    std::optional<Input> image_input;
    Bytes image;
    std::optional<GameMap> map;   // the manifest's for the image, where it names one
    const ManifestImage& entry() const { return manifest.images[chosen]; }
};

// The map the manifest names for the image; nothing, reported, where the
// library refuses it for the image's size.
bool take_map(Project& project, const std::string& manifest_name, Reporter& report) {
    const ManifestImage& entry = project.entry();
    if (!entry.map) return true;
    project.map = GameMap::for_image(entry.map->text(), entry.header, project.image.size());
    if (project.map) return true;
    report.error(manifest_name, "line " + std::to_string(entry.map->line) + ": " + printable(project.image_name) +
                                    " is too large for the map " + entry.map->text() +
                                    ": its addresses would pass 32 bits");
    return false;
}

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
    if (!take_map(project, manifest_name, report)) return std::nullopt;
    const auto format = options.patch ? patch_format(*options.patch) : std::nullopt;
    if (format == RP_PATCH_IPS && project.image.size() > RP_IPS_LARGEST_IMAGE) {
        report.error(project.image_name, "is " + std::to_string(project.image.size()) +
                                             " bytes, and an IPS patch reaches " + size_text(RP_IPS_LARGEST_IMAGE) +
                                             " at the most; write a BPS patch (.bps)");
        return std::nullopt;
    }
    return project;
}

// Reads every data file; what is said of each file that cannot be read,
// kept to be told once the rooms are known to be sound.
std::vector<Reporter> read_all(std::vector<Entry>& entries, const Project& project, const Reporter& report) {
    std::vector<Reporter> said;
    for (Entry& entry : entries) {
        Reporter& of_entry = said.emplace_back(report.for_one_file());
        auto data = project.files.read_data(entry.stream->file, entry.stream->line, LARGEST_FILE, entry.access, of_entry);
        if (!data) continue;
        entry.data = std::move(*data);
        entry.sound = !of_entry.any_failed();
    }
    return said;
}

// What was said of the data files, up to MOST_FAULT_LINES; whether all was sound.
bool tell_data_faults(const std::vector<Reporter>& said, const std::string& manifest_name, Reporter& report) {
    FaultLines faults(report, manifest_name);
    bool sound = true;
    for (const Reporter& of_entry : said) {
        sound = sound && !of_entry.any_failed();
        faults.add(of_entry);
    }
    return sound;
}

// The entries in the order of their offsets (then of the manifest), as the
// faults of their rooms are listed: a walk through the image.
std::vector<std::size_t> by_offset(const std::vector<Entry>& entries) {
    std::vector<std::size_t> order(entries.size());
    for (std::size_t i = 0; i < order.size(); ++i) order[i] = i;
    std::stable_sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) {
        return entries[a].stream->offset < entries[b].stream->offset;
    });
    return order;
}

// Whether a refused edit is one of rooms that overlap, naming edits[index].
bool names_back(const rp_edit_result& result, std::size_t index) {
    return result.outcome == RP_EDIT_OVERLAPS && result.other == index;
}

// Whether an outcome refuses one of an edit's pointers.
bool of_a_pointer(int outcome) {
    switch (outcome) {
        case RP_EDIT_POINTER_MISREAD:
        case RP_EDIT_POINTER_PAST_END:
        case RP_EDIT_POINTER_IN_ROOM:
        case RP_EDIT_POINTER_IN_FREE:
        case RP_EDIT_POINTER_SHARED: return true;
        default: return false;
    }
}

// The line of a pointer of an entry, else of the entry.
int line_of_pointer(const ManifestStream& stream, std::size_t pointer) {
    const bool known = pointer < stream.pointers.size() && stream.pointers[pointer].line != 0;
    return known ? stream.pointers[pointer].line : stream.line;
}

// The line a refusal is told at: the pointer's it names, else its entry's.
int refusal_line(const ManifestStream& stream, const rp_edit_result& result) {
    return of_a_pointer(result.outcome) ? line_of_pointer(stream, result.pointer) : stream.line;
}

// The line of the other side a refusal names (another entry's room or
// pointer, or free space), where it is another line; else 0.
int other_line(const rp_edit_result& result, const std::vector<Entry>& entries, const ManifestImage& image) {
    switch (result.outcome) {
        case RP_EDIT_OVERLAPS:
        case RP_EDIT_POINTER_IN_ROOM:
            return result.other < entries.size() ? entries[result.other].stream->line : 0;
        case RP_EDIT_POINTER_SHARED:
            return result.other < entries.size() ? line_of_pointer(*entries[result.other].stream, result.other_pointer) : 0;
        case RP_EDIT_FREE_OVERLAPS:
        case RP_EDIT_POINTER_IN_FREE: return result.other < image.free.size() ? image.free[result.other].line : 0;
        default: return 0;
    }
}

// What is said of a refused entry after its line: the engine's words, for
// data whose size no header states after the data file's name, with what
// to write in the manifest.
std::string refusal_text(const Entry& entry, const Edit& edit, const EditedImage& edited, std::size_t i) {
    const std::string said = edit_text(edit.edits, edit.options, edited.results, i);
    if (edited.results[i].outcome != RP_EDIT_SIZE_UNSTATED) return said;
    const std::string size = std::to_string(entry.data.size());
    return printable(entry.path) + ": " + said + "; write \"decoded_size\": " + size +
           " in its entry, the size the stream is to be unpacked at";
}

// Each entry the engine refused, with its line (and the other side's, for
// rooms that overlap, pointers and free space: a pair of rooms that name
// each other is said once); free ranges that overlap, with both lines.
void report_refusals(const std::vector<Entry>& entries, const Edit& edit, const EditedImage& edited,
                     const ManifestImage& image, const std::string& manifest_name, Reporter& report) {
    FaultLines faults(report, manifest_name);
    const auto told = [&](int line, const std::string& what, int other) {
        const std::string other_text = other != 0 && other != line ? " (line " + std::to_string(other) + ")" : "";
        faults.error(manifest_name, "line " + std::to_string(line) + ": " + what + other_text);
    };
    const rp_edit_summary& summary = edited.summary;
    if (summary.free_fault && std::max(summary.free_index, summary.free_other) < image.free.size()) {
        return told(image.free[summary.free_index].line, summary_text(edit.options, summary),
                    image.free[summary.free_other].line);
    }
    std::vector<bool> said(entries.size(), false);
    bool any = false;
    for (const std::size_t i : by_offset(entries)) {
        const rp_edit_result& result = edited.results[i];
        if (!is_refusal(result.outcome)) continue;
        any = true;
        const bool overlap = result.outcome == RP_EDIT_OVERLAPS && result.other < entries.size();
        if (overlap && said[result.other] && names_back(edited.results[result.other], i)) continue;
        said[i] = true;
        told(refusal_line(*entries[i].stream, result), refusal_text(entries[i], edit, edited, i),
             other_line(result, entries, image));
    }
    if (!any) faults.error(manifest_name, std::string("cannot rebuild: ") + rp_status_text(edited.status));
}

// Every stream that does not fit, with what it needs, its room and the
// slack after it; then how many.
void report_misfits(const std::vector<Entry>& entries, const Edit& edit, const EditedImage& edited,
                    const Project& project, const std::string& manifest_name, const Options& options,
                    Reporter& report) {
    std::size_t misfits = 0;
    {
        FaultLines faults(report, manifest_name);
        for (std::size_t i = 0; i < entries.size(); ++i) {
            const rp_edit_result& result = edited.results[i];
            if (result.outcome != RP_EDIT_DOES_NOT_FIT) continue;
            ++misfits;
            const std::string hint = slack_would_hold(result) && !options.use_slack ? "; --use-slack takes it" : "";
            faults.error(project.image_name, printable(entries[i].path) + " " +
                                                 edit_text(edit.edits, edit.options, edited.results, i) + hint);
        }
    }
    const char* where = edit.options.free_count > 0 ? " not fit the room or the free space the manifest gives"
                                                    : " not fit the room the manifest gives";
    report.error(manifest_name, std::to_string(misfits) + (misfits == 1 ? " stream does" : " streams do") + where +
                                    "; nothing written");
}

// Why nothing was made, where no room was refused: streams that do not
// fit, or a fault.
void report_failure(const std::vector<Entry>& entries, const Edit& edit, const EditedImage& edited,
                    const Project& project, const std::string& manifest_name, const Options& options,
                    Reporter& report) {
    switch (edited.status) {
        case RP_ERROR_DST_TOO_SMALL:
            return report_misfits(entries, edit, edited, project, manifest_name, options, report);
        case RP_ERROR_MALFORMED:
            for (std::size_t i = 0; i < entries.size(); ++i) {
                if (edited.results[i].outcome == RP_EDIT_NOT_READ_BACK) {
                    return report.error(project.image_name, edit_text(edit.edits, edit.options, edited.results, i));
                }
            }
            [[fallthrough]];
        default: report.error(project.image_name, std::string("cannot rebuild: ") + rp_status_text(edited.status));
    }
}

// A line per changed stream (-v: and one for the image).
void say_what_changed(const std::vector<Entry>& entries, const Edit& edit, const EditedImage& edited,
                      const Project& project, const Destinations& written, Reporter& report) {
    std::size_t changed = 0;
    for (std::size_t i = 0; i < entries.size(); ++i) {
        const int outcome = edited.results[i].outcome;
        if (outcome != RP_EDIT_GREEDY && outcome != RP_EDIT_SMALLEST) continue;
        ++changed;
        report.note(printable(project.image_name) + ": " + printable(entries[i].path) + " " +
                    edit_text(edit.edits, edit.options, edited.results, i));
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
    if (!destinations) return;
    const std::vector<Reporter> data_said = read_all(entries, *project, report);

    const Edit edit(entries, project->entry(), project->map ? &*project->map : nullptr, options);
    const EditedImage edited = edit_image(project->image, edit.edits, edit.options);
    // The rooms first: they are the manifest's own, whatever its data files hold.
    if (edited.status == RP_ERROR_ARGUMENT) {
        return report_refusals(entries, edit, edited, project->entry(), manifest_name, report);
    }
    if (!tell_data_faults(data_said, manifest_name, report)) return;
    if (edited.status != RP_OK) {
        report_failure(entries, edit, edited, *project, manifest_name, options, report);
        if (options.json && edited.status == RP_ERROR_DST_TOO_SMALL) {
            std::fputs(json_report(project->entry().image, entries, edit, edited, options, false).c_str(), stdout);
        }
        return;
    }
    // By the untouched image's name: a headered .smc or .sfc image's BPS
    // patch leaves its copier header out, as users share them.
    std::optional<Bytes> patch;
    std::string header_words;
    if (options.patch) {
        Patching made = make_patch(project->image, edited.image, *patch_format(*options.patch), project->image_name,
                                   options.exact);
        if (made.status != RP_OK) {
            return report.error(*options.patch, std::string("cannot make the patch: ") + rp_status_text(made.status));
        }
        patch = std::move(made.bytes);
        header_words = patch_words(made.info);
    }
    if (!write_out(*destinations, entries, edited.image, patch, report)) return;
    say_what_changed(entries, edit, edited, *project, *destinations, report);
    if (!header_words.empty()) report.note("ringtool: " + printable(*options.patch) + ": " + header_words);
    if (options.json) std::fputs(json_report(project->entry().image, entries, edit, edited, options, true).c_str(), stdout);
}

}  // namespace ring::tool
