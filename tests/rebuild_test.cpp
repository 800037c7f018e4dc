// The image as a project, as a user runs it: scan --extract writes the data
// and a manifest, the user edits data files (and the manifest), and ringtool
// rebuild makes the edited image from the untouched one, and the patches
// that turn one into the other, applied here by the tests' own appliers.
#include <gtest/gtest.h>
#include <ringpack.h>

#include <functional>
#include <random>

#include "cli_harness.hpp"
#include "generated_inputs.hpp"
#include "patch_appliers.hpp"
#include "sha256.hpp"

namespace ring {
namespace {

namespace fs = std::filesystem;
using testing::Bytes;
using testing::read_file;
using testing::RunResult;
using testing::all_literals;
using testing::hexadecimal;
using testing::offset_text;
using testing::ScratchDirectory;
using testing::text;
using testing::write_file;
using Arguments = std::vector<std::string>;

// Calls the library directly to say which bytes and sizes ringtool must arrive at, so no packed
// stream is written out by hand here. The buffer has the size of the bound for the data and is cut
// to what was used. EXPECT stands in place of ASSERT because googletest's ASSERT macros cannot be
// used in a function that returns a value.
Bytes packed(const Bytes& data, rp_mode mode) {
    Bytes stream(rp_pack_bound(data.size()));
    std::size_t size = 0;
    EXPECT_EQ(rp_pack(data.data(), data.size(), stream.data(), stream.size(), &size, mode), RP_OK);
    stream.resize(size);
    return stream;
}

// What the stream at `at` decodes to, read inside `room` bytes as a stream of `size` bytes.
std::optional<Bytes> decoded_at(const Bytes& image, std::uint64_t at, std::uint64_t room, std::size_t size) {
    // The size is passed in, not taken from the stream's header, so this also decodes a stream
    // such as LARGE, whose header cannot state its size.
    Bytes data(size);
    std::size_t got = 0, stream_size = 0;
    // A refusal becomes nullopt, which equals no expected data, so a caller can compare the result
    // with plain bytes in one EXPECT_EQ.
    if (rp_unpack_sized(image.data() + at, static_cast<std::size_t>(room), size, data.data(), data.size(), &got,
                        &stream_size) != RP_OK) {
        return std::nullopt;
    }
    return data;
}

const Bytes TOWN = testing::town_text();
// Each piece of data has a generator and a seed of its own, so changing how one is made leaves the
// bytes of the others as they are.
const Bytes TILES = [] {
    std::mt19937 rng(700);
    return testing::random_bytes(rng, 5000, 3);
}();
// Repetitive text: its all-literal stream is much longer than a greedy one, so its room later
// takes the packed form of longer data.
const Bytes NOTES = testing::periodic(text("notes of another tool; "), 400);
// Decodes to more than a header can state: the manifest keeps its size.
const Bytes LARGE = [] {
    // Fixed like the other seeds, so the size and place of this stream are the same in every run.
    std::mt19937 rng(701);
    const std::vector<std::string> words{"alpha ", "beta ", "gamma ", "delta ", "epsilon "};
    Bytes bytes;
    while (bytes.size() < 70000) {
        const std::string& word = words[rng() % words.size()];
        bytes.insert(bytes.end(), word.begin(), word.end());
    }
    // The loop may overshoot by part of a word. The cut makes the size exactly 70000, the number a
    // later test looks for in the manifest's text.
    bytes.resize(70000);
    return bytes;
}();

// Code, the greedy stream of TOWN, free bytes, the smallest stream of
// TILES, the all-literal stream of NOTES (which scan does not list), the
// greedy stream of LARGE, and more random bytes.
struct ProjectImage {
    Bytes bytes;
    // Where each stream starts, noted while the image is built, so the tests need no search of
    // their own to know it.
    std::uint64_t town_at, tiles_at, notes_at, large_at;
    // Each room is exactly the size of the stream first put there. An edit that packs larger
    // therefore fits only by going into padding, and only the town's stream has some after it.
    std::uint64_t town_room, tiles_room, notes_room, large_room;
};

// Builds the same image on every call, which the parameter lists below rely on when they call it
// again just to learn an offset. The random parts share one generator, so adding or moving a draw
// changes the random bytes after it.
ProjectImage project_image() {
    std::mt19937 rng(702);
    ProjectImage image{};
    const auto add = [&](const Bytes& part) {
        // Taken before the insert, since the size so far is where the new part begins.
        const std::uint64_t at = image.bytes.size();
        image.bytes.insert(image.bytes.end(), part.begin(), part.end());
        return at;
    };
    // The town's stream therefore starts at offset 700.
    add(testing::random_bytes(rng, 700));
    const Bytes town = packed(TOWN, RP_GREEDY), tiles = packed(TILES, RP_SMALLEST), notes = all_literals(NOTES),
                large = packed(LARGE, RP_GREEDY);
    image.town_at = add(town);
    // The town's slack: a run of one value directly between its stream and the tiles' stream,
    // which scan records as 64 bytes.
    add(Bytes(64, 0xFF));
    image.tiles_at = add(tiles);
    add(testing::random_bytes(rng, 300));
    image.notes_at = add(notes);
    add(testing::random_bytes(rng, 200));
    image.large_at = add(large);
    add(testing::random_bytes(rng, 500));
    image.town_room = town.size();
    image.tiles_room = tiles.size();
    image.notes_room = notes.size();
    image.large_room = large.size();
    return image;
}

class Rebuild : public ::testing::Test {
protected:
    // Every test starts with a folder of its own that holds rom.bin and the parts folder scan
    // makes from it. ASSERT cannot be used in a constructor, so a failed scan is recorded here and
    // the test's body still runs.
    Rebuild() {
        write_file(dir / "rom.bin", image.bytes);
        const RunResult result = run({"scan", "-q", "--extract", "parts", "rom.bin"});
        EXPECT_EQ(result.status, 0) << result.errors;
    }
    // Runs ringtool in the test's folder, so relative paths in the arguments, and in the messages
    // expected back, start there.
    RunResult run(const Arguments& arguments, const testing::RunOptions& options = {}) {
        return testing::run_program(RINGTOOL_PATH, arguments, dir.path(), options);
    }
    // Reads the file anew at each call, so it shows what the last scan or set_manifest left there.
    std::string manifest() const {
        const Bytes bytes = read_file(dir / "parts" / "manifest.json");
        return std::string(bytes.begin(), bytes.end());
    }
    // The parameter hides the helper named text, which is why the helper is called with its
    // namespace.
    void set_manifest(const std::string& text) const { write_file(dir / "parts" / "manifest.json", testing::text(text)); }
    // An entry of the user's own, first in the image's list.
    void add_entry(const std::string& entry) const {
        std::string text = manifest();
        const std::string streams = "\"streams\": [\n";
        text.insert(text.find(streams) + streams.size(), "        " + entry + ",\n");
        set_manifest(text);
    }
    // The data file holds what the stream in the image decodes to, so the entry counts as unedited
    // until a test overwrites the file. Only offset, room and file are given, without the
    // decoded_size and evidence that scan writes.
    void add_notes() const {
        write_file(dir / "parts" / "notes", NOTES);
        add_entry("{\"offset\": " + std::to_string(image.notes_at) + ", \"room\": " + std::to_string(image.notes_room) +
                  ", \"file\": \"notes\"}");
    }
    // When a single image is scanned, a data file is named by its stream's offset in hexadecimal,
    // so a test can find it from the image's own figures.
    fs::path part(std::uint64_t offset) const { return dir / "parts" / hexadecimal(offset); }
    // The image with `stream` at `at`, the rest of its room as it was.
    Bytes with_stream(Bytes image_bytes, std::uint64_t at, const Bytes& stream) const {
        // Works on a copy taken by value and keeps its size, so the stream must end inside the
        // image. Bytes behind a shorter stream stay as they were, as rebuild leaves them without
        // --fill.
        std::copy(stream.begin(), stream.end(), image_bytes.begin() + static_cast<std::ptrdiff_t>(at));
        return image_bytes;
    }

    ScratchDirectory dir;
    // The bytes written to rom.bin, kept apart from the file so that a test can tell whether a run
    // has changed it.
    const ProjectImage image = project_image();
};

// The manifest names the image from its folder, with its size and SHA-256,
// and each stream as found: offset, room, decoded size, evidence and file.
TEST_F(Rebuild, ScanWritesTheManifest) {
    // Spells out an entry as scan writes it, so the expected manifest can be built from the
    // figures in image.
    const auto stream = [](std::uint64_t at, std::uint64_t room, std::uint64_t slack, std::size_t size,
                           const char* evidence) {
        return "        {\"offset\": " + std::to_string(at) + ", \"room\": " + std::to_string(room) +
               ", \"slack\": " + std::to_string(slack) + ", \"decoded_size\": " + std::to_string(size) +
               ", \"evidence\": \"" + evidence + "\", \"file\": \"" + hexadecimal(at) + "\"}";
    };
    EXPECT_EQ(manifest(), "{\n"
                          "  \"version\": 2,\n"
                          "  \"images\": [\n"
                          "    {\n"
                          "      \"image\": \"../rom.bin\",\n"
                          "      \"size\": " + std::to_string(image.bytes.size()) + ",\n"
                          "      \"sha256\": \"" + sha256_text(sha256(image.bytes)) + "\",\n"
                          "      \"streams\": [\n" +
                          stream(image.town_at, image.town_room, 64, TOWN.size(), "greedy") + ",\n" +
                          stream(image.tiles_at, image.tiles_room, 0, TILES.size(), "smallest") + ",\n" +
                          stream(image.large_at, image.large_room, 0, LARGE.size(), "greedy") + "\n"
                          "      ]\n"
                          "    }\n"
                          "  ]\n"
                          "}\n");
    // All 70000 bytes come out, although the stream's own header cannot state that many.
    EXPECT_EQ(read_file(part(image.large_at)), LARGE);

    // Replaced only with -f, as every extracted file; and written only when
    // every stream found was taken out.
    for (const std::uint64_t at : {image.town_at, image.tiles_at, image.large_at}) fs::remove(part(at));
    RunResult result = run({"scan", "-q", "--extract", "parts", "rom.bin"});
    EXPECT_EQ(result.status, 1);
    EXPECT_EQ(result.errors, "ringtool: parts/manifest.json: already exists; -f replaces it\n");
    // The data files removed above are back although the run failed: the manifest's refusal does
    // not undo the extraction.
    EXPECT_EQ(read_file(part(image.town_at)), TOWN);
    // Now the manifest is gone but an edited data file stands in the way. Without -f the town
    // cannot be taken out, and a manifest that left a stream out is not written.
    fs::remove(dir / "parts" / "manifest.json");
    write_file(part(image.town_at), text("edited"));
    result = run({"scan", "-q", "--extract", "parts", "rom.bin"});
    EXPECT_EQ(result.status, 1);
    // Searched for rather than compared with the whole output, since the data file in the way may
    // have a line of its own.
    EXPECT_NE(result.errors.find("ringtool: parts/manifest.json: not written: not every stream found was taken out\n"),
              std::string::npos)
        << result.errors;
    EXPECT_FALSE(fs::exists(dir / "parts" / "manifest.json"));
    // An image named by its absolute path is named so; an image of the run is never replaced.
    const std::string absolute = (dir / "rom.bin").string();
    // With -f the edited town file is replaced, so every stream is taken out and the manifest may
    // be written again.
    result = run({"scan", "-q", "-f", "--extract", "parts", absolute});
    EXPECT_EQ(result.status, 0) << result.errors;
    std::string quoted;  // as JSON writes it: a Windows path's backslashes doubled
    for (const char c : absolute) quoted += c == '\\' ? std::string("\\\\") : std::string(1, c);
    EXPECT_NE(manifest().find("\"image\": \"" + quoted + "\",\n"), std::string::npos) << manifest();
    // Puts the image under the very name the manifest would get, so the file to be written is the
    // one being scanned; -f must not override that.
    write_file(dir / "parts" / "manifest.json", image.bytes);
    result = run({"scan", "-q", "-f", "--extract", "parts", "parts/manifest.json"});
    EXPECT_EQ(result.status, 1);
    EXPECT_EQ(result.errors, "ringtool: parts/manifest.json: is an image of this run, which is never replaced\n");
    EXPECT_EQ(read_file(dir / "parts" / "manifest.json"), image.bytes);
}

// With nothing edited, the image comes out as it was, and each patch is
// one that changes nothing; a stream another encoder made, added by hand,
// keeps its bytes too.
TEST_F(Rebuild, NothingEditedGivesTheImageItself) {
    add_notes();
    // Packed again, the notes would give a shorter stream than the all-literal one in the image,
    // so equal bytes show that unedited data is left alone rather than packed anew.
    const RunResult result = run({"rebuild", "-o", "out.bin", "--patch", "out.bps", "parts/manifest.json"});
    EXPECT_EQ(result.status, 0) << result.errors;
    EXPECT_EQ(result.errors, "");
    EXPECT_EQ(read_file(dir / "out.bin"), image.bytes);
    EXPECT_EQ(testing::apply_bps(image.bytes, read_file(dir / "out.bps")), image.bytes);
    // A run may ask for a patch alone, without -o. The kind of patch follows from the ending of
    // its name.
    EXPECT_EQ(run({"rebuild", "--patch", "out.ips", "parts/manifest.json"}).status, 0);
    EXPECT_EQ(testing::apply_ips(image.bytes, read_file(dir / "out.ips")), image.bytes);
    // The image the manifest names is an input and must still be as it was after both runs.
    EXPECT_EQ(read_file(dir / "rom.bin"), image.bytes);
}

// A stream of another encoder, added by hand, is packed like any other
// once its file is edited: here the greedy stream, much smaller.
TEST_F(Rebuild, AStreamAddedByHandIsPackedOnceEdited) {
    add_notes();
    const Bytes notes = testing::periodic(text("notes of ours; "), 450);
    write_file(dir / "parts" / "notes", notes);
    const RunResult result = run({"rebuild", "-q", "-o", "out.bin", "parts/manifest.json"});
    EXPECT_EQ(result.status, 0) << result.errors;
    // with_stream leaves the tail of the old literal stream behind the shorter new one, and
    // rebuild must do the same.
    EXPECT_EQ(read_file(dir / "out.bin"), with_stream(image.bytes, image.notes_at, packed(notes, RP_GREEDY)));
}

// Edited files go into their rooms: greedy where it fits, else the
// smallest; the rest of each room keeps the image's bytes (or --fill's);
// every other byte, the hand-added stream of another encoder included, is
// the image's. A line per changed stream; the patches give the same image.
TEST_F(Rebuild, EditedStreamsGoIntoTheirRooms) {
    add_notes();
    const Bytes town = testing::periodic(text("a new town hall, "), 2000);
    // Data whose greedy stream overflows the tiles' room, while its smallest fits.
    const Bytes tiles = [&] {
        std::mt19937 rng(703);
        const Bytes pool = testing::random_bytes(rng, 8000, 3);
        // Tries growing prefixes of one pool until the two modes fall on either side of the room,
        // so no size that depends on the packer is written down. If no prefix does, the empty
        // result stops the test at the ASSERT below.
        for (std::size_t size = 4000; size < pool.size(); ++size) {
            const Bytes data(pool.begin(), pool.begin() + static_cast<std::ptrdiff_t>(size));
            if (packed(data, RP_GREEDY).size() > image.tiles_room && packed(data, RP_SMALLEST).size() <= image.tiles_room) {
                return data;
            }
        }
        return Bytes();
    }();
    ASSERT_FALSE(tiles.empty());
    Bytes large = LARGE;
    // The length stays 70000, the decoded_size in the manifest; another length of 65,536 bytes or
    // more would be refused before anything is packed.
    std::fill(large.begin() + 40000, large.begin() + 40100, 'z');
    write_file(part(image.town_at), town);
    write_file(part(image.tiles_at), tiles);
    write_file(part(image.large_at), large);

    RunResult result = run({"rebuild", "-o", "out.bin", "--patch", "out.bps", "parts/manifest.json"});
    EXPECT_EQ(result.status, 0) << result.errors;
    // The rooms do not overlap, so the three streams can be laid over the image in any order.
    Bytes expected = with_stream(image.bytes, image.town_at, packed(town, RP_GREEDY));
    expected = with_stream(expected, image.tiles_at, packed(tiles, RP_SMALLEST));
    expected = with_stream(expected, image.large_at, packed(large, RP_GREEDY));
    const Bytes out = read_file(dir / "out.bin");
    EXPECT_EQ(out, expected);
    EXPECT_EQ(decoded_at(out, image.large_at, image.large_room, large.size()), large);
    // The image appears as parts/../rom.bin because the manifest's own name for it, ../rom.bin, is
    // joined to the manifest's folder.
    const auto line = [&](std::uint64_t at, std::uint64_t room, const Bytes& stream, const char* kind) {
        return "parts/../rom.bin: parts/" + hexadecimal(at) + " as the " + kind + " stream at " + offset_text(at) + ": " +
               std::to_string(stream.size()) + " bytes of the " + std::to_string(room) + "-byte room, " +
               std::to_string(room - stream.size()) + " left\n";
    };
    // One line for each changed stream, in the manifest's order. The notes' entry comes first
    // there but is unchanged, and so has no line.
    EXPECT_EQ(result.errors, line(image.town_at, image.town_room, packed(town, RP_GREEDY), "greedy") +
                                 line(image.tiles_at, image.tiles_room, packed(tiles, RP_SMALLEST), "smallest") +
                                 line(image.large_at, image.large_room, packed(large, RP_GREEDY), "greedy"));
    EXPECT_EQ(testing::apply_bps(image.bytes, read_file(dir / "out.bps")), out);

    // --fill sets what is left of each changed room, and nothing else.
    result = run({"rebuild", "-q", "--fill", "0xEA", "-o", "filled.bin", "--patch", "filled.ips", "parts/manifest.json"});
    EXPECT_EQ(result.status, 0) << result.errors;
    EXPECT_EQ(result.errors, "");
    Bytes filled = expected;
    // The notes are left out on purpose: their stream is unchanged, so their room gets no fill.
    // For the others the fill runs from the end of the new stream to the end of the room, which is
    // nothing where the stream takes the whole room.
    for (const auto& [at, room, stream] : {std::tuple(image.town_at, image.town_room, packed(town, RP_GREEDY)),
                                           std::tuple(image.tiles_at, image.tiles_room, packed(tiles, RP_SMALLEST)),
                                           std::tuple(image.large_at, image.large_room, packed(large, RP_GREEDY))}) {
        std::fill(filled.begin() + static_cast<std::ptrdiff_t>(at + stream.size()),
                  filled.begin() + static_cast<std::ptrdiff_t>(at + room), 0xEA);
    }
    EXPECT_EQ(read_file(dir / "filled.bin"), filled);
    EXPECT_EQ(testing::apply_ips(image.bytes, read_file(dir / "filled.ips")), filled);
    EXPECT_EQ(read_file(dir / "rom.bin"), image.bytes);
}

// The rooms stay those the manifest gives, edit after edit: putting the
// original data back gives the original stream, bytes and all, and a room
// the user raises takes what the stream's own could not.
TEST_F(Rebuild, RoomsOutlastEdits) {
    const Bytes smaller = testing::periodic(text("a small town, "), 600);
    write_file(part(image.town_at), smaller);
    // Each run starts from rom.bin and not from the last output, so an earlier edit leaves no
    // trace in a later image.
    ASSERT_EQ(run({"rebuild", "-q", "-o", "one.bin", "parts/manifest.json"}).status, 0);
    write_file(part(image.town_at), testing::periodic(text("a small village, "), 900));
    ASSERT_EQ(run({"rebuild", "-q", "-o", "two.bin", "parts/manifest.json"}).status, 0);
    write_file(part(image.town_at), TOWN);
    ASSERT_EQ(run({"rebuild", "-q", "-o", "three.bin", "parts/manifest.json"}).status, 0);
    EXPECT_EQ(read_file(dir / "three.bin"), image.bytes);

    // Random bytes need more than the town's room; up to the free bytes after it, they fit.
    std::mt19937 rng(704);
    // Data that does not compress is reckoned at 9 bytes of stream for 8 of data, after the
    // header: 900 bytes would take 900 * 8 / 9 - 1 = 799. The result needs more than the town's
    // room and fits once the 64 bytes are added.
    const Bytes noise = testing::random_bytes(rng, (image.town_room + 64 - RP_HEADER_LENGTH) * 8 / 9 - 1);
    write_file(part(image.town_at), noise);
    RunResult result = run({"rebuild", "-q", "-o", "four.bin", "parts/manifest.json"});
    EXPECT_EQ(result.status, 1);
    // The comma belongs to the text searched for, so that a room of 12 could not match the start
    // of 123.
    const std::string room = "\"room\": " + std::to_string(image.town_room) + ",";
    std::string raised = manifest();
    raised.replace(raised.find(room), room.size(), "\"room\": " + std::to_string(image.town_room + 64) + ",");
    set_manifest(raised);
    // The same output name works without -f because the refused run wrote no four.bin.
    result = run({"rebuild", "-q", "-o", "four.bin", "parts/manifest.json"});
    EXPECT_EQ(result.status, 0) << result.errors;
    EXPECT_EQ(decoded_at(read_file(dir / "four.bin"), image.town_at, image.town_room + 64, noise.size()), noise);
}

// --use-slack: the room of a stream that does not fit grows into the
// padding after it (here 64 bytes of 0xFF), as far as its stream needs;
// unasked, the misfit says it would, and nothing is written. More than
// room and padding hold stays a misfit.
TEST_F(Rebuild, UseSlackGrowsARoomIntoItsPadding) {
    std::mt19937 rng(707);
    const Bytes noise = testing::random_bytes(rng, (image.town_room + 64 - RP_HEADER_LENGTH) * 8 / 9 - 1);
    const Bytes smallest = packed(noise, RP_SMALLEST), greedy = packed(noise, RP_GREEDY);
    // The noise must need the padding and must fit with it. If a change to the packer moved its
    // size out of that range, the messages below would be others, so the test stops here.
    ASSERT_GT(smallest.size(), image.town_room);
    ASSERT_LE(smallest.size(), image.town_room + 64);
    write_file(part(image.town_at), noise);
    // The size named is that of the smallest stream, since the greedy one has been given up by
    // then. The beginning is shared; what follows depends on whether the padding would be enough.
    const std::string misfit = "ringtool: parts/../rom.bin: parts/" + hexadecimal(image.town_at) + " needs " +
                               std::to_string(smallest.size()) + " bytes (its smallest stream), more than the room of " +
                               std::to_string(image.town_room) + " bytes at " + offset_text(image.town_at) +
                               "; the 64 bytes after it are 0xFF";
    const std::string nothing = "ringtool: parts/manifest.json: 1 stream does not fit the room the manifest gives; "
                                "nothing written\n";
    RunResult result = run({"rebuild", "-o", "out.bin", "parts/manifest.json"});
    EXPECT_EQ(result.status, 1);
    EXPECT_EQ(result.errors, misfit + ": a room of " + std::to_string(smallest.size()) + " fits; --use-slack takes it\n" +
                                 nothing);
    EXPECT_FALSE(fs::exists(dir / "out.bin"));

    result = run({"rebuild", "--use-slack", "--json", "-o", "out.bin", "parts/manifest.json"});
    ASSERT_EQ(result.status, 0) << result.errors;
    // Greedy is taken when it fits the room with all its padding, else the smallest. The sizes
    // decide which applies to this noise, so the test works it out instead of assuming one.
    const bool is_greedy = greedy.size() <= image.town_room + 64;
    const Bytes& stream = is_greedy ? greedy : smallest;
    // The room grows by just what the stream needs and not by the whole padding: a stream 10 bytes
    // over its room gives 10 and leaves 54 bytes of 0xFF.
    const std::uint64_t grown = stream.size() - image.town_room;
    // The rest of the padding, the tiles' stream after it, and all else as they were.
    EXPECT_EQ(read_file(dir / "out.bin"), with_stream(image.bytes, image.town_at, stream));
    EXPECT_EQ(result.errors, "parts/../rom.bin: parts/" + hexadecimal(image.town_at) + " as the " +
                                 (is_greedy ? "greedy" : "smallest") + " stream at " + offset_text(image.town_at) + ": " +
                                 std::to_string(stream.size()) + " bytes, its room of " +
                                 std::to_string(image.town_room) + " bytes grown by " + std::to_string(grown) +
                                 " into the 64 bytes of 0xFF after it\n");
    // In the JSON the room is the grown one, equal to the stream's size, and the growth stands
    // beside it, so one less the other gives the room in the manifest.
    EXPECT_NE(result.output.find("{\"offset\": " + std::to_string(image.town_at) + ", \"room\": " +
                                 std::to_string(stream.size()) + ", \"grown\": " + std::to_string(grown) + ", "),
              std::string::npos)
        << result.output;

    // Random bytes as many as room and padding together: the header alone would push their stream
    // past that.
    const Bytes more = testing::random_bytes(rng, image.town_room + 64);
    const std::uint64_t reach = image.town_room + 64;
    write_file(part(image.town_at), more);
    // -f is needed now, as the run before left an out.bin.
    result = run({"rebuild", "--use-slack", "-f", "-o", "out.bin", "parts/manifest.json"});
    EXPECT_EQ(result.status, 1);
    EXPECT_EQ(result.errors, "ringtool: parts/../rom.bin: parts/" + hexadecimal(image.town_at) + " needs " +
                                 std::to_string(packed(more, RP_SMALLEST).size()) +
                                 " bytes (its smallest stream), more than the room of " + std::to_string(image.town_room) +
                                 " bytes at " + offset_text(image.town_at) + "; the 64 bytes after it are 0xFF, and a room of " +
                                 std::to_string(reach) + " is still " +
                                 std::to_string(packed(more, RP_SMALLEST).size() - reach) + " bytes short\n" + nothing);
}

// The slack ends at the next stream of the manifest, though the padding's
// value runs on into its header (3072 bytes: 00 0C): data that needs one
// byte more than room and slack does not fit, data that needs them all does,
// and the next stream keeps its bytes.
TEST(RebuildUseSlack, NeverReachesTheNextStream) {
    ScratchDirectory dir;
    std::mt19937 rng(708);
    const Bytes first = packed(testing::periodic(text("the first room, "), 800), RP_GREEDY);
    // The length is chosen so that one byte more of data makes the stream exactly one byte longer,
    // which the ASSERT below confirms.
    const Bytes fitting = testing::random_bytes(rng, 321);
    Bytes one_more = fitting;
    one_more.push_back(0xA7);
    const std::uint64_t needs = packed(fitting, RP_SMALLEST).size();
    ASSERT_EQ(packed(one_more, RP_SMALLEST).size(), needs + 1);
    // Makes the first room and its padding together exactly as long as the stream of fitting, with
    // nothing to spare. The subtraction is unsigned, so the first stream must be the shorter one.
    const std::uint64_t padding = needs - first.size();
    // The padding must be long enough to count as slack, or the messages below would not speak of
    // it.
    ASSERT_GE(padding, RP_LEAST_SLACK);
    const Bytes next = packed(testing::periodic(text("the next room, "), 3072), RP_GREEDY);
    // 3072 is 0x0C00, and its high byte comes first, so the run of zeros goes on for one byte into
    // the header. Slack measured by value alone would be that byte longer, and one_more would seem
    // to fit.
    ASSERT_EQ(next[0], 0x00);
    // Exactly 100 bytes, so the first stream starts at 0x64, which is the name of its data file
    // below.
    Bytes before = testing::random_bytes(rng, 100);
    const Bytes image = testing::concatenate({before, first, Bytes(padding, 0x00), next, testing::random_bytes(rng, 100)});
    const std::uint64_t next_at = before.size() + first.size() + padding;
    write_file(dir / "rom.bin", image);
    const auto run = [&](const Arguments& arguments) { return testing::run_program(RINGTOOL_PATH, arguments, dir.path()); };
    ASSERT_EQ(run({"scan", "-q", "--extract", "parts", "rom.bin"}).status, 0);

    write_file(dir / "parts" / "0x64", fitting);
    RunResult result = run({"rebuild", "-o", "out.bin", "parts/manifest.json"});
    EXPECT_EQ(result.status, 1);
    // Only the end of the message is looked for: the padding it reports must leave out the zero
    // that belongs to the next stream.
    EXPECT_NE(result.errors.find("; the " + std::to_string(padding) + " bytes after it are 0x00: a room of " +
                                 std::to_string(needs) + " fits; --use-slack takes it\n"),
              std::string::npos)
        << result.errors;
    // One byte past what room and slack hold, with --use-slack given: the run must report it 1
    // byte short rather than take the next stream's first byte.
    write_file(dir / "parts" / "0x64", one_more);
    result = run({"rebuild", "--use-slack", "-o", "out.bin", "parts/manifest.json"});
    EXPECT_EQ(result.status, 1);
    EXPECT_NE(result.errors.find("; the " + std::to_string(padding) + " bytes after it are 0x00, and a room of " +
                                 std::to_string(needs) + " is still 1 byte short\n"),
              std::string::npos)
        << result.errors;
    write_file(dir / "parts" / "0x64", fitting);
    result = run({"rebuild", "-q", "--use-slack", "-o", "out.bin", "parts/manifest.json"});
    ASSERT_EQ(result.status, 0) << result.errors;
    const Bytes out = read_file(dir / "out.bin");
    ASSERT_EQ(out.size(), image.size());
    // Everything from the next stream to the end of the image must be as it was, although the
    // grown room now ends directly before it.
    EXPECT_TRUE(std::equal(out.begin() + static_cast<std::ptrdiff_t>(next_at), out.end(),
                           image.begin() + static_cast<std::ptrdiff_t>(next_at)));
    EXPECT_EQ(decoded_at(out, before.size(), needs, fitting.size()), fitting);
}

// A manifest of version 1, written before the slack, rebuilds as it did,
// the same as the version 2 that scan writes now.
TEST_F(Rebuild, AVersionOneManifestRebuildsAsBefore) {
    // An entry as version 1 has it: the same keys as now, without slack.
    const auto entry = [](std::uint64_t at, std::uint64_t room, std::size_t size, const char* evidence) {
        return "        {\"offset\": " + std::to_string(at) + ", \"room\": " + std::to_string(room) +
               ", \"decoded_size\": " + std::to_string(size) + ", \"evidence\": \"" + evidence + "\", \"file\": \"" +
               hexadecimal(at) + "\"}";
    };
    // Put in the parts folder beside the current manifest, so that ../rom.bin and the names of the
    // data files lead to the same files from both.
    write_file(dir / "parts" / "version-1.json",
               text("{\n"
                    "  \"version\": 1,\n"
                    "  \"images\": [\n"
                    "    {\n"
                    "      \"image\": \"../rom.bin\",\n"
                    "      \"size\": " + std::to_string(image.bytes.size()) + ",\n"
                    "      \"sha256\": \"" + sha256_text(sha256(image.bytes)) + "\",\n"
                    "      \"streams\": [\n" +
                    entry(image.town_at, image.town_room, TOWN.size(), "greedy") + ",\n" +
                    entry(image.tiles_at, image.tiles_room, TILES.size(), "smallest") + ",\n" +
                    entry(image.large_at, image.large_room, LARGE.size(), "greedy") + "\n"
                    "      ]\n"
                    "    }\n"
                    "  ]\n"
                    "}\n"));
    const Bytes town = testing::periodic(text("a town of version one, "), 1500);
    write_file(part(image.town_at), town);
    RunResult result = run({"rebuild", "-q", "-o", "one.bin", "parts/version-1.json"});
    ASSERT_EQ(result.status, 0) << result.errors;
    EXPECT_EQ(read_file(dir / "one.bin"), with_stream(image.bytes, image.town_at, packed(town, RP_GREEDY)));
    // The same edited file, rebuilt through the version 2 manifest, must give the same image byte
    // for byte.
    ASSERT_EQ(run({"rebuild", "-q", "-o", "two.bin", "parts/manifest.json"}).status, 0);
    EXPECT_EQ(read_file(dir / "two.bin"), read_file(dir / "one.bin"));
}

// Data of 65,536 bytes or more makes a stream whose header cannot state
// its size: it is packed only where its entry gives that very size as
// decoded_size, at which it is then unpacked; the refusal says what to write.
TEST_F(Rebuild, DataNoHeaderCanSizeNeedsItsDecodedSize) {
    // Repetitive text that packs far below the large room, so a refusal here can only be about the
    // size given.
    const Bytes row = text("a long level map, row after row; ");
    const std::string NONE_GIVEN = "no decoded size is given";
    const auto refused = [&](std::size_t size, const std::string& given) {
        write_file(part(image.large_at), testing::periodic(row, size));
        const RunResult result = run({"rebuild", "-o", "out.bin", "parts/manifest.json"});
        EXPECT_EQ(result.status, 1) << size;
        EXPECT_EQ(result.errors, "ringtool: parts/manifest.json: line 11: parts/" + hexadecimal(image.large_at) +
                                     ": " + std::to_string(size) + " bytes, but " + given + ": a stream of 65536 "
                                     "bytes or more is known by the size given, since no header states it, so " +
                                     (given == NONE_GIVEN ? "it must be given" : "the two must agree") +
                                     "; write \"decoded_size\": " + std::to_string(size) +
                                     " in its entry, the size the stream is to be unpacked at\n");
        // This also sets the order of the calls below: the refused ones must come first, because
        // the first accepted one leaves an out.bin behind.
        EXPECT_FALSE(fs::exists(dir / "out.bin"));
    };
    // Rebuilds, then unpacks the stream from the new image with the extra arguments in how, which
    // are empty when the header is enough. -f lets a second call replace the first one's out.bin.
    const auto unpacked = [&](std::size_t size, const Arguments& how) {
        write_file(part(image.large_at), testing::periodic(row, size));
        RunResult result = run({"rebuild", "-q", "-f", "-o", "out.bin", "parts/manifest.json"});
        // Inside a lambda, ASSERT returns from the lambda alone; the rest of the test goes on.
        ASSERT_EQ(result.status, 0) << size << ": " << result.errors;
        Arguments arguments{"unpack", "--at", std::to_string(image.large_at), "-c", "out.bin"};
        arguments.insert(arguments.end(), how.begin(), how.end());
        result = run(arguments);
        EXPECT_EQ(result.status, 0) << result.errors;
        EXPECT_EQ(text(result.output), testing::periodic(row, size)) << size;
    };
    // The manifest still says 70000, so 66600 bytes disagree with it.
    refused(66'600, "the decoded size given is 70000");
    const std::string original = manifest(), size = "\"decoded_size\": 70000, ";
    std::string edited = original;
    // erase changes edited in place and returns it, so the entry is now without a decoded size.
    // The text must be set back from original before the next change.
    set_manifest(edited.erase(edited.find(size), size.size()));
    refused(66'600, NONE_GIVEN);
    refused(65'536, NONE_GIVEN);  // its header would state 0
    // 65535 is the largest size a header states, so neither the manifest nor unpack needs to be
    // told it.
    unpacked(65'535, {});

    edited = original;
    // With the very size in the entry the data is packed, and unpack is given the same number, as
    // the stream itself cannot tell it.
    set_manifest(edited.replace(edited.find(size), size.size(), "\"decoded_size\": 66600, "));
    unpacked(66'600, {"--size", "66600"});
}

// In a manifest, "-" is a file of that name, never standard input, as the
// image and as a data file; a folder is refused as either, unread.
TEST_F(Rebuild, NamesAreFilesOnly) {
    const fs::path parts = dir / "parts";
    // The image is now also a file called "-", and the manifest is pointed at it below in place of
    // ../rom.bin.
    fs::copy_file(dir / "rom.bin", parts / "-");
    const Bytes town = testing::periodic(text("a town named -, "), 500);
    write_file(parts / "-town", town);
    std::string edited = manifest();
    // 12 is the length of the name with both its quotes; the 7 and 3 further down count "-town"
    // and "-" in the same way.
    edited.replace(edited.find("\"../rom.bin\""), 12, "\"-\"");
    const std::string town_file = "\"file\": \"" + hexadecimal(image.town_at) + "\"";
    edited.replace(edited.find(town_file), town_file.size(), "\"file\": \"-town\"");
    set_manifest(edited);
    std::mt19937 rng(706);
    // Standard input holds 900 random bytes. Had "-" been read from there, the size and hash of
    // the image would not match and the run would fail. It runs inside parts, so the names reach
    // ringtool without a folder before them.
    RunResult result = testing::run_program(RINGTOOL_PATH, {"rebuild", "-q", "-o", "../out.bin", "manifest.json"}, parts,
                                            {.input = testing::random_bytes(rng, 900)});
    EXPECT_EQ(result.status, 0) << result.errors;
    EXPECT_EQ(read_file(dir / "out.bin"), with_stream(image.bytes, image.town_at, packed(town, RP_GREEDY)));

    fs::create_directory(parts / "sub");
    // The town's data file is now a folder, while the image is still the valid file "-".
    edited.replace(edited.find("\"-town\""), 7, "\"sub\"");
    set_manifest(edited);
    result = testing::run_program(RINGTOOL_PATH, {"rebuild", "-o", "../again.bin", "manifest.json"}, parts);
    EXPECT_EQ(result.status, 1);
    EXPECT_EQ(result.errors, "ringtool: sub: is not a regular file (a pipe, a device or a folder), and rebuild reads "
                             "only regular files\n");
    // Now the image is named as the folder too. The message is the same, as one rule covers both
    // uses.
    edited.replace(edited.find("\"-\""), 3, "\"sub\"");
    set_manifest(edited);
    result = testing::run_program(RINGTOOL_PATH, {"rebuild", "-o", "../again.bin", "manifest.json"}, parts);
    EXPECT_EQ(result.errors, "ringtool: sub: is not a regular file (a pipe, a device or a folder), and rebuild reads "
                             "only regular files\n");
    EXPECT_FALSE(fs::exists(dir / "again.bin"));
}

// One way of naming the town's data file in the manifest, and whether it may be read without
// asking for it.
struct DataPath {
    const char* name;
    std::string file;                   // the town's entry's "file"
    // A plain function pointer, so the lambdas given here cannot capture and get the folder as an
    // argument. Null means nothing more is needed.
    void (*make)(const fs::path& dir);  // what the test needs besides
    bool inside;                        // read without --data-anywhere
};

void PrintTo(const DataPath& c, std::ostream* out) { *out << c.name; }

// Adds a parameter to the Rebuild fixture. WithParamInterface is used because Rebuild already
// derives from googletest's Test, and TestWithParam would bring in a second one.
class RebuildDataPaths : public Rebuild, public ::testing::WithParamInterface<DataPath> {};

// Data files are read inside the manifest's folder: an absolute path, a
// ".." above it or a link out of it (a link by an absolute path too) is
// refused, naming the entry's line, unless --data-anywhere.
TEST_P(RebuildDataPaths, StayInsideTheManifestsFolder) {
    const DataPath& c = GetParam();
    // The file outside holds the town's own data, so the image comes out unchanged once it is
    // read. One check at the end then serves both the paths allowed at once and those allowed by
    // --data-anywhere.
    write_file(dir / "outside", TOWN);
    fs::create_directories(dir / "parts" / "sub");
    // Called after parts/sub exists, since some of the links are made inside it.
    if (c.make != nullptr) c.make(dir.path());
    std::string edited = manifest();
    const std::string town_file = "\"file\": \"" + hexadecimal(image.town_at) + "\"";
    // ABSOLUTE stands for a path that is known only once the test has its folder. generic_string
    // writes it with forward slashes, so it goes into JSON without escapes on Windows too.
    const std::string file = c.file == "ABSOLUTE" ? (dir / "outside").generic_string() : c.file;
    edited.replace(edited.find(town_file), town_file.size(), "\"file\": \"" + file + "\"");
    set_manifest(edited);
    RunResult result = run({"rebuild", "-q", "-o", "out.bin", "parts/manifest.json"});
    if (c.inside) {
        EXPECT_EQ(result.status, 0) << result.errors;
    } else {
        EXPECT_EQ(result.status, 1);
        // A relative name is shown joined to the manifest's folder, an absolute one as it is.
        const std::string shown = c.file == "ABSOLUTE" ? file : "parts/" + file;
        EXPECT_EQ(result.errors, "ringtool: parts/manifest.json: line 9: the data file " + shown +
                                     " lies outside the manifest's folder (an absolute path, or a .. or a link that "
                                     "leaves it); --data-anywhere reads it all the same\n");
        EXPECT_FALSE(fs::exists(dir / "out.bin"));
        result = run({"rebuild", "-q", "--data-anywhere", "-o", "out.bin", "parts/manifest.json"});
        EXPECT_EQ(result.status, 0) << result.errors;
    }
    EXPECT_EQ(read_file(dir / "out.bin"), image.bytes);
}

// down_and_back goes through a ".." but ends at the town's own file inside parts, so it is
// allowed: where the path leads decides, not the dots in it. The last argument names each test
// after its case, so the names must be unique and made of letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(
    Paths, RebuildDataPaths,
    ::testing::Values(DataPath{"absolute", "ABSOLUTE", nullptr, false}, DataPath{"above", "../outside", nullptr, false},
                      DataPath{"down_and_up", "sub/../../outside", nullptr, false},
                      DataPath{"down_and_back", "sub/../" + hexadecimal(project_image().town_at), nullptr, true}),
    [](const auto& info) { return std::string(info.param.name); });

#ifndef _WIN32
// The target is stored as given, and a relative one is followed from the folder the link lies in,
// not from the working directory: "../outside" in parts leads to the file beside parts.
void link(const fs::path& target, const fs::path& link) { fs::create_symlink(target, link); }

// The link named up leads from parts/sub to the folder above parts. The path then comes back to
// the town's file, yet it is refused because it left the folder on the way. in is refused for its
// absolute target, although that lies inside; sub/in stays inside by a relative link and is read.
INSTANTIATE_TEST_SUITE_P(
    Links, RebuildDataPaths,
    ::testing::Values(
        DataPath{"out", "out", [](const fs::path& dir) { link("../outside", dir / "parts" / "out"); }, false},
        DataPath{"by_absolute_path", "in",
                 [](const fs::path& dir) { link(dir / "parts" / hexadecimal(project_image().town_at), dir / "parts" / "in"); },
                 false},
        DataPath{"through_a_link_out", "sub/up/parts/" + hexadecimal(project_image().town_at),
                 [](const fs::path& dir) { link("../..", dir / "parts" / "sub" / "up"); }, false},
        DataPath{"within", "sub/in",
                 [](const fs::path& dir) { link("../" + hexadecimal(project_image().town_at), dir / "parts" / "sub" / "in"); },
                 true}),
    [](const auto& info) { return std::string(info.param.name); });
#endif

// A stream that does not fit stops the whole run: each one that does not
// is named with what it needs and its room, and nothing is written.
TEST_F(Rebuild, StreamsThatDoNotFitWriteNothing) {
    std::mt19937 rng(705);
    // Random bytes hardly compress, so neither fits a room made for data that packed well: the
    // town misses by far more than its 64 bytes of padding.
    const Bytes town = testing::random_bytes(rng, 2000), tiles = testing::random_bytes(rng, 4000);
    write_file(part(image.town_at), town);
    write_file(part(image.tiles_at), tiles);
    // This one would fit, and so shows that a single misfit holds back the whole image. Its length
    // need not match the 70000 in the manifest, since a header can state 1000.
    write_file(part(image.large_at), testing::periodic(text("fits easily "), 1000));
    const RunResult result = run({"rebuild", "--json", "-o", "out.bin", "--patch", "out.bps", "parts/manifest.json"});
    EXPECT_EQ(result.status, 1);
    // slack is what the message adds about padding after the room. It is empty for the tiles,
    // whose stream is followed by random bytes.
    const auto misfit = [&](std::uint64_t at, std::uint64_t room, const Bytes& data, const std::string& slack) {
        return "ringtool: parts/../rom.bin: parts/" + hexadecimal(at) + " needs " +
               std::to_string(packed(data, RP_SMALLEST).size()) + " bytes (its smallest stream), more than the room of " +
               std::to_string(room) + " bytes at " + offset_text(at) + slack + "\n";
    };
    // The town's room is followed by 64 bytes of 0xFF, far from enough.
    const std::uint64_t reach = image.town_room + 64;
    const std::string town_slack = "; the 64 bytes after it are 0xFF, and a room of " + std::to_string(reach) +
                                   " is still " + std::to_string(packed(town, RP_SMALLEST).size() - reach) +
                                   " bytes short";
    EXPECT_EQ(result.errors, misfit(image.town_at, image.town_room, town, town_slack) +
                                 misfit(image.tiles_at, image.tiles_room, tiles, "") +
                                 "ringtool: parts/manifest.json: 2 streams do not fit the room the manifest gives; "
                                 "nothing written\n");
    // The JSON still has an entry for a stream that did not fit, with "none" as what was written
    // and the size it would have needed.
    EXPECT_NE(result.output.find("{\"offset\": " + std::to_string(image.town_at) + ", \"room\": " +
                                 std::to_string(image.town_room) + ", \"decoded_size\": 2000, \"file\": \"" +
                                 hexadecimal(image.town_at) + "\", \"written\": \"none\", \"needed\": " +
                                 std::to_string(packed(town, RP_SMALLEST).size()) + "}"),
              std::string::npos)
        << result.output;
    // With nothing written, the JSON must not name an output either.
    EXPECT_EQ(result.output.find("\"output\""), std::string::npos);
    EXPECT_FALSE(fs::exists(dir / "out.bin"));
    EXPECT_FALSE(fs::exists(dir / "out.bps"));
}

// Rooms that overlap, or run past the image, are refused naming both;
// an image that is no longer the one extracted, naming both hashes.
TEST_F(Rebuild, RefusesRoomsThatMeetAndAnotherImage) {
    const std::string original = manifest();
    const std::string town_room = "\"room\": " + std::to_string(image.town_room) + ",";
    std::string overlapping = original;
    // From the town's start to the tiles' first byte inclusive, so the two rooms share exactly one
    // byte.
    const std::uint64_t reaching = image.tiles_at - image.town_at + 1;
    overlapping.replace(overlapping.find(town_room), town_room.size(), "\"room\": " + std::to_string(reaching) + ",");
    set_manifest(overlapping);
    // Comes after set_manifest, as add_entry works on the text in the file. A room of 11 bytes
    // that starts 10 before the end goes one byte past it.
    add_entry("{\"offset\": " + std::to_string(image.bytes.size() - 10) + ", \"room\": 11, \"file\": \"nowhere\"}");
    RunResult result = run({"rebuild", "-o", "out.bin", "parts/manifest.json"});
    EXPECT_EQ(result.status, 1);
    // The overlap is reported before the room past the end, although that one stands on an earlier
    // line. No message speaks of the file "nowhere", which does not exist: the rooms are judged
    // before the data files are read.
    EXPECT_EQ(result.errors, "ringtool: parts/manifest.json: line 10: the room of " + std::to_string(reaching) +
                                 " bytes at " + offset_text(image.town_at) + " overlaps the room of " +
                                 std::to_string(image.tiles_room) + " bytes at " + offset_text(image.tiles_at) +
                                 " (line 11)\n"
                                 "ringtool: parts/manifest.json: line 9: the room of 11 bytes at " +
                                 offset_text(image.bytes.size() - 10) + " runs past the end of the image (" +
                                 std::to_string(image.bytes.size()) + " bytes)\n");
    EXPECT_FALSE(fs::exists(dir / "out.bin"));

    set_manifest(original);
    Bytes changed = image.bytes;
    // One bit is flipped and the size stays the same, so only the hash can tell the images apart.
    changed[5] ^= 1;
    write_file(dir / "rom.bin", changed);
    result = run({"rebuild", "-o", "out.bin", "parts/manifest.json"});
    EXPECT_EQ(result.status, 1);
    EXPECT_EQ(result.errors, "ringtool: parts/../rom.bin: is no longer the image the manifest's streams were taken "
                             "from: its SHA-256 is " + sha256_text(sha256(changed)) + ", the manifest's " +
                                 sha256_text(sha256(image.bytes)) + "; rebuild starts from the untouched image\n");
    EXPECT_FALSE(fs::exists(dir / "out.bin"));
}

// The outputs follow the rules of every output: nothing replaced without
// -f, and never an input of the run (the image, the manifest, a data file).
TEST_F(Rebuild, OutputsFollowTheOutputRules) {
    write_file(dir / "out.bin", text("taken"));
    // Puts "rebuild" before the arguments and the manifest after them, and expects the run to fail
    // with this message and no other.
    const auto refused = [&](const Arguments& arguments, const std::string& message) {
        Arguments full{"rebuild"};
        full.insert(full.end(), arguments.begin(), arguments.end());
        full.push_back("parts/manifest.json");
        const RunResult result = run(full);
        EXPECT_EQ(result.status, 1) << message;
        EXPECT_EQ(result.errors, message);
    };
    refused({"-o", "out.bin"}, "ringtool: out.bin: already exists; -f replaces it\n");
    // The three kinds of input: the image, the manifest and a data file. The data file is an
    // unedited one, so being unchanged does not make it replaceable.
    for (const std::string& input : {std::string("rom.bin"), std::string("parts/manifest.json"), "parts/" + hexadecimal(image.tiles_at)}) {
        refused({"-f", "-o", input}, "ringtool: " + input + ": is an input of this run, which is never replaced\n");
        // With a patch asked for as well, the refusal must come before the patch is written;
        // below, x.bps must not exist.
        refused({"-f", "--patch", "x.bps", "-o", input}, "ringtool: " + input + ": is an input of this run, which is never replaced\n");
    }
    EXPECT_EQ(read_file(dir / "out.bin"), text("taken"));
    EXPECT_EQ(read_file(dir / "rom.bin"), image.bytes);
    EXPECT_FALSE(fs::exists(dir / "x.bps"));
    // out.bin is no input of the run, so here -f may replace it.
    EXPECT_EQ(run({"rebuild", "-f", "-o", "out.bin", "parts/manifest.json"}).status, 0);
    EXPECT_EQ(read_file(dir / "out.bin"), image.bytes);
}

// Usage errors, before anything is read.
TEST_F(Rebuild, CommandLine) {
    // Status 2 marks a command line that cannot be right, while a run that fails on its files
    // gives 1. Only the first line is compared, so that more may follow it.
    const auto usage = [&](const Arguments& arguments, const std::string& first_line) {
        const RunResult result = run(arguments);
        EXPECT_EQ(result.status, 2) << first_line;
        EXPECT_EQ(result.errors.substr(0, result.errors.find('\n')), first_line);
    };
    usage({"rebuild", "parts/manifest.json"},
          "ringtool: rebuild needs -o OUT, --patch PATCH or both: the image itself is never replaced");
    usage({"rebuild", "--patch", "edit.zip", "parts/manifest.json"},
          "ringtool: --patch: 'edit.zip' names no format: end it in .bps (BPS) or .ips (IPS)");
    usage({"rebuild", "-o", "a.bps", "--patch", "a.bps", "parts/manifest.json"}, "ringtool: -o and --patch name one file");
    usage({"rebuild", "-o", "a", "-"}, "ringtool: rebuild reads MANIFEST from a file: the paths in it start at its folder");
    usage({"rebuild", "--json", "-o", "-", "parts/manifest.json"},
          "ringtool: --json prints on standard output, where -o - would write the image");
    // The ending of a patch's name is recognised in capitals too.
    EXPECT_EQ(run({"rebuild", "--patch", "EDIT.BPS", "parts/manifest.json"}).status, 0);
}

// IPS reaches 16 MiB: a larger image is refused, BPS still written.
TEST(RebuildOfALargeImage, RefusesIpsTakesBps) {
    ScratchDirectory dir;
    // One byte more than the largest image IPS can take, which is the 16777217 of the message
    // below.
    const Bytes image(RP_IPS_LARGEST_IMAGE + 1, 0x5A);
    write_file(dir / "large.bin", image);
    // An image without streams is a valid entry: there is nothing to pack, and the patch describes
    // the image as it is.
    write_file(dir / "manifest.json", text("{\"version\": 1, \"images\": [{\"image\": \"large.bin\", \"size\": " +
                                           std::to_string(image.size()) + ", \"sha256\": \"" +
                                           sha256_text(sha256(image)) + "\", \"streams\": []}]}"));
    RunResult result = testing::run_program(RINGTOOL_PATH, {"rebuild", "--patch", "p.ips", "manifest.json"}, dir.path());
    EXPECT_EQ(result.status, 1);
    EXPECT_EQ(result.errors, "ringtool: large.bin: is 16777217 bytes, and an IPS patch reaches 16 MiB at the most; "
                             "write a BPS patch (.bps)\n");
    EXPECT_FALSE(fs::exists(dir / "p.ips"));
    result = testing::run_program(RINGTOOL_PATH, {"rebuild", "--patch", "p.bps", "manifest.json"}, dir.path());
    EXPECT_EQ(result.status, 0) << result.errors;
    EXPECT_EQ(testing::apply_bps(image, read_file(dir / "p.bps")), image);
}

#if defined(__SANITIZE_ADDRESS__)
// Some compilers define __SANITIZE_ADDRESS__, while Clang is asked through __has_feature. The
// second test is nested because a preprocessor that lacks __has_feature could not parse it beside
// the defined() in one condition.
#define RINGPACK_UNDER_ASAN 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define RINGPACK_UNDER_ASAN 1
#endif
#endif

// A manifest over 64 MiB is refused before it is read; below that, reading
// one takes no more memory than its text, whatever it holds: here 32 MiB of
// numbers under a key the manifest does not know, once 1.6 GB.
TEST(RebuildOfALargeManifest, TakesNoMoreMemoryThanItsText) {
    ScratchDirectory dir;
    write_file(dir / "manifest.json", text("{}"));
    // resize_file lengthens the file with zero bytes to one past the limit, so the test need not
    // write 64 MiB. The content is no JSON any more, but the size must be refused first.
    fs::resize_file(dir / "manifest.json", (std::uintmax_t{64} << 20) + 1);
    RunResult result = testing::run_program(RINGTOOL_PATH, {"rebuild", "-o", "out.bin", "manifest.json"}, dir.path());
    EXPECT_EQ(result.status, 1);
    EXPECT_EQ(result.errors, "ringtool: manifest.json: too large for a manifest: 64 MiB at the most\n");
    // The refusal by size is checked before any skip; what follows needs a limit on the address
    // space of the run.
    SKIP_WITHOUT_POSIX_RUNS("address-space limit");
#ifdef RINGPACK_UNDER_ASAN
    GTEST_SKIP() << "AddressSanitizer reserves more address space than any limit would leave";
#else
    // At two characters for each "0," this makes some 16 million numbers. At only 8 bytes each
    // they would fill the whole limit of 128 MiB set below, so a reader that kept them could not
    // get through.
    constexpr std::size_t MANIFEST_SIZE = std::size_t{32} << 20;
    std::string manifest = "{\"version\": 1,\n\"x\": [";
    while (manifest.size() < MANIFEST_SIZE) manifest += "0,";
    write_file(dir / "manifest.json", text(manifest + "0]}"));
    result = testing::run_program(RINGTOOL_PATH, {"rebuild", "-o", "out.bin", "manifest.json"}, dir.path(),
                                  {.address_space_limit = 4 * MANIFEST_SIZE});
    EXPECT_EQ(result.status, 1);
    // The message must be about the key, which shows that the run ended by its own refusal and not
    // for want of memory.
    EXPECT_EQ(result.errors, "ringtool: manifest.json: line 2: \"x\" is not a key of the manifest (version, images)\n");
#endif
}

// However many entries are at fault, 20 lines name the first faults and
// one counts the rest: rooms that overlap (each named with the one before
// it that reaches farthest) and data files that cannot be read.
TEST_F(Rebuild, ManyFaultsAreCountedNotListed) {
    // Writes a manifest whose first line ends where the list of streams opens, so entry i stands
    // on line i + 2. It replaces the manifest of the fixture and gives back the result of
    // rebuilding from it.
    const auto with_entries = [&](int count, const std::function<std::string(int)>& entry) {
        std::string streams;
        for (int i = 0; i < count; ++i) streams += (i > 0 ? ",\n" : "") + entry(i);
        set_manifest("{\"version\": 1, \"images\": [{\"image\": \"../rom.bin\", \"size\": " +
                     std::to_string(image.bytes.size()) + ", \"sha256\": \"" + sha256_text(sha256(image.bytes)) +
                     "\", \"streams\": [\n" + streams + "]}]}");
        return run({"rebuild", "-o", "out.bin", "parts/manifest.json"});
    };
    // Splits the errors into lines without their newlines. Every line must end in one, the last
    // included, which therefore adds no empty line.
    const auto lines_of = [](const std::string& errors) {
        std::vector<std::string> lines;
        for (std::size_t at = 0; at < errors.size();) {
            const std::size_t end = errors.find('\n', at);
            lines.push_back(errors.substr(at, end - at));
            at = end + 1;
        }
        return lines;
    };

    // Each room names the next that starts inside it; the last, the first.
    RunResult result = with_entries(300, [&](int) {
        return "{\"offset\": " + std::to_string(image.town_at) + ", \"room\": 100, \"file\": \"town\"}";
    });
    EXPECT_EQ(result.status, 1);
    std::vector<std::string> lines = lines_of(result.errors);
    // 20 faults and the line that counts the rest. ASSERT stops here if there are fewer, since the
    // checks below index up to 20.
    ASSERT_EQ(lines.size(), 21u) << result.errors.substr(0, 2000);
    const std::string room = "the room of 100 bytes at " + offset_text(image.town_at);
    EXPECT_EQ(lines[0], "ringtool: parts/manifest.json: line 2: " + room + " overlaps " + room + " (line 3)");
    EXPECT_EQ(lines[19], "ringtool: parts/manifest.json: line 21: " + room + " overlaps " + room + " (line 22)");
    // Each of the 300 entries is one fault, and 20 are listed: 300 - 20 = 280.
    EXPECT_EQ(lines[20], "ringtool: parts/manifest.json: 280 more faults not listed");

    // Each room is judged against the one before it that reaches farthest,
    // not merely the one just before.
    result = with_entries(3, [&](int i) {
        const std::uint64_t at[] = {0, 20, 50}, room[] = {10, 80, 10};
        return "{\"offset\": " + std::to_string(at[i]) + ", \"room\": " + std::to_string(room[i]) +
               ", \"file\": \"x\"}";
    });
    EXPECT_EQ(result.errors, "ringtool: parts/manifest.json: line 3: the room of 80 bytes at 0x14 (20) overlaps the "
                             "room of 10 bytes at 0x32 (50) (line 4)\n");

    result = with_entries(25, [](int i) {
        // Rooms of 10 bytes placed end to end touch but do not overlap, and they end at 250, well
        // inside the image. The 25 missing files are thus the only faults, 5 more than are listed.
        return "{\"offset\": " + std::to_string(10 * i) + ", \"room\": 10, \"file\": \"missing-" + std::to_string(i) + "\"}";
    });
    EXPECT_EQ(result.status, 1);
    lines = lines_of(result.errors);
    ASSERT_EQ(lines.size(), 21u) << result.errors;
    EXPECT_EQ(lines[0], "ringtool: parts/missing-0: cannot open: No such file or directory");
    EXPECT_EQ(lines[20], "ringtool: parts/manifest.json: 5 more faults not listed");
    EXPECT_FALSE(fs::exists(dir / "out.bin"));
}

// A manifest of several images rebuilds the one --image names; the project
// folder moves with its images.
TEST_F(Rebuild, SeveralImagesAndAMovedProject) {
    // A second image of plain filling with one stream at offset 100, which gives its data file the
    // ending 0x64.
    Bytes second(3000, 0x11);
    const Bytes stream = packed(TOWN, RP_GREEDY);
    std::copy(stream.begin(), stream.end(), second.begin() + 100);
    fs::create_directory(dir / "b");
    write_file(dir / "b" / "rom.bin", second);
    // -f is needed because parts already holds what the fixture extracted. Both images are called
    // rom.bin, so the data files of the second get the prefix rom-2.bin to keep them apart.
    ASSERT_EQ(run({"scan", "-q", "-f", "--extract", "parts", "rom.bin", "b/rom.bin"}).status, 0);
    write_file(dir / "parts" / "rom-2.bin.0x64", testing::periodic(text("the second town "), 2000));
    RunResult result = run({"rebuild", "-o", "out.bin", "parts/manifest.json"});
    EXPECT_EQ(result.status, 1);
    EXPECT_EQ(result.errors, "ringtool: parts/manifest.json: holds 2 images (../rom.bin, ../b/rom.bin); --image NAME "
                             "picks the one to rebuild\n");
    // A bare file name matches both images, which leaves the choice open; the name as the manifest
    // writes it, ../b/rom.bin, picks one.
    result = run({"rebuild", "--image", "rom.bin", "-o", "out.bin", "parts/manifest.json"});
    EXPECT_EQ(result.status, 1);
    EXPECT_NE(result.errors.find("--image 'rom.bin' names several of its images"), std::string::npos) << result.errors;
    result = run({"rebuild", "-q", "--image", "../b/rom.bin", "-o", "out.bin", "parts/manifest.json"});
    EXPECT_EQ(result.status, 0) << result.errors;
    EXPECT_EQ(read_file(dir / "out.bin"), with_stream(second, 100, packed(testing::periodic(text("the second town "), 2000), RP_GREEDY)));

    fs::create_directory(dir / "moved");
    // The manifest's paths start at its own folder, so the images and parts can move together
    // without a change to it.
    for (const char* name : {"rom.bin", "b", "parts"}) fs::rename(dir / name, dir / "moved" / name);
    // The first image has no edited data. The second town, still edited, must not matter when the
    // other image is picked.
    result = run({"rebuild", "-q", "--image", "../rom.bin", "-o", "again.bin", "moved/parts/manifest.json"});
    EXPECT_EQ(result.status, 0) << result.errors;
    EXPECT_EQ(read_file(dir / "again.bin"), image.bytes);
}

// A manifest with one mistake and the single message it must bring. The whole error output is
// compared, so a second complaint about the same text would fail the case.
struct BadManifest {
    const char* name;
    std::string text;
    std::string error;  // after "ringtool: manifest.json: "
};

void PrintTo(const BadManifest& c, std::ostream* out) { *out << c.name; }

class RebuildManifests : public ::testing::TestWithParam<BadManifest> {};

// What the user may get wrong in the manifest is named with its line.
TEST_P(RebuildManifests, AreRefusedNamingTheLine) {
    // The folder holds the manifest and nothing else, not even the rom.bin that many cases name.
    // The mistakes must therefore be found before the image is opened, or the message would be
    // about a missing file.
    ScratchDirectory dir;
    write_file(dir / "manifest.json", text(GetParam().text));
    const RunResult result = testing::run_program(RINGTOOL_PATH, {"rebuild", "-o", "out.bin", "manifest.json"}, dir.path());
    EXPECT_EQ(result.status, 1);
    EXPECT_EQ(result.errors, "ringtool: manifest.json: " + GetParam().error + "\n");
    EXPECT_FALSE(fs::exists(dir / "out.bin"));
}

const std::string IMAGE_HEAD = "{\"version\": 1, \"images\": [{\"image\": \"rom.bin\", \"size\": 1, \"sha256\": \"" +
                               std::string(64, '0') + "\",\n";

// Some numbers are chosen to catch wrapping. 353 is 97 + 256 and would pass as 97 if cut to a
// byte; a bank of 65537 bytes is one past 65536; and free space of 2 bytes at
// 18446744073709551615, which is 2^64 - 1, would wrap round to end at 1.
INSTANTIATE_TEST_SUITE_P(
    Cases, RebuildManifests,
    ::testing::Values(
        BadManifest{"not_json", "{\"version\": 1,\n \"images\": [}", "line 2: an object, an array, a string or a whole number was expected, found '}'"},
        BadManifest{"misspelt_key", IMAGE_HEAD + "\"streams\": [\n{\"offset\": 0, \"rom\": 5, \"file\": \"a\"}]}]}",
                    "line 3: \"rom\" is not a key of a stream (offset, room, slack, decoded_size, evidence, file, "
                    "file_bytes, pointers, candidates)"},
        BadManifest{"missing_room", IMAGE_HEAD + "\"streams\": [\n{\"offset\": 0, \"file\": \"a\"}]}]}",
                    "line 3: a stream needs \"room\""},
        BadManifest{"text_for_a_number", IMAGE_HEAD + "\"streams\": [\n{\"offset\": \"0x400\", \"room\": 5, \"file\": \"a\"}]}]}",
                    "line 3: \"offset\" must be a whole number"},
        BadManifest{"negative", IMAGE_HEAD + "\"streams\": [\n{\"offset\": -1}]}]}",
                    "line 3: a whole number of 0 or more was expected, found a negative one"},
        BadManifest{"unclosed_string", "{\"version\": 1, \"images\": [\n{\"image\": \"rom.bin}]}",
                    "line 2: a string is not closed"},
        BadManifest{"nul_in_a_name", IMAGE_HEAD + "\"streams\": [{\"offset\": 0, \"room\": 5,\n\"file\": \"a\\u0000b\"}]}]}",
                    "line 3: \"file\" must name a file: not empty, no NUL character"},
        BadManifest{"a_byte_past_255", IMAGE_HEAD + "\"streams\": [{\"offset\": 0, \"room\": 5, \"file\": \"a\",\n\"file_bytes\": [97, 353]}]}]}",
                    "line 3: \"file_bytes\" holds numbers from 0 to 255"},
        BadManifest{"key_given_twice", IMAGE_HEAD + "\"streams\": [{\"offset\": 0, \"room\": 5,\n\"room\": 6, \"file\": \"a\"}]}]}",
                    "line 3: \"room\" is given twice in one object"},
        // Refused at its key: the value, however large, is never read (here it is not even JSON).
        BadManifest{"unknown_key_before_its_value", IMAGE_HEAD + "\"streams\": [],\n\"notes\": [0, 0,\n}",
                    "line 3: \"notes\" is not a key of an image (image, image_bytes, size, sha256, map, header, free, "
                    "streams)"},
        BadManifest{"later_version", "{\"version\": 3, \"images\": []}", "line 1: version 3 is not known here (1 to 2 are)"},
        BadManifest{"no_version_0", "{\"version\": 0, \"images\": []}", "line 1: version 0 is not known here (1 to 2 are)"},
        BadManifest{"room_of_0", IMAGE_HEAD + "\"streams\": [{\"offset\": 0,\n\"room\": 0, \"file\": \"a\"}]}]}",
                    "line 3: \"room\" must be 1 or more: no stream fits in 0 bytes"},
        BadManifest{"no_image", "{\"version\": 1, \"images\": []}", "names no image"},
        // The keys of moves: pointers, maps, free space.
        BadManifest{"a_pointer_of_no_format", IMAGE_HEAD + "\"streams\": [{\"offset\": 0, \"room\": 5, \"file\": \"a\",\n"
                    "\"pointers\": [{\"offset\": 0, \"format\": \"le17\"}]}]}]}",
                    "line 3: \"format\" must be le16, be16, le24, be24, le32, be32, bank, lo8 or hi8, not \"le17\""},
        BadManifest{"a_pointer_without_format", IMAGE_HEAD + "\"streams\": [{\"offset\": 0, \"room\": 5, \"file\": \"a\",\n"
                    "\"candidates\": [{\"offset\": 0}]}]}]}",
                    "line 3: a pointer needs \"format\""},
        BadManifest{"a_misspelt_key_of_a_pointer", IMAGE_HEAD + "\"streams\": [{\"offset\": 0, \"room\": 5, \"file\": \"a\",\n"
                    "\"pointers\": [{\"offset\": 0, \"fromat\": \"le16\"}]}]}]}",
                    "line 3: \"fromat\" is not a key of a pointer (offset, format)"},
        BadManifest{"a_map_of_no_name", IMAGE_HEAD + "\"map\": \"lorum\",\n\"streams\": []}]}",
                    "line 2: \"map\" is not a map: lorom, hirom, gba, banked:SIZE:WINDOW:FIRST or linear:BASE (it gives "
                    "\"lorum\")"},
        BadManifest{"a_map_part_of_another_kind", IMAGE_HEAD + "\"map\": {\"kind\": \"linear\", \"base\": 0,\n\"window\": 5},\n"
                    "\"streams\": []}]}",
                    "line 3: \"window\" is not a key of a map of kind \"linear\" (kind, base)"},
        BadManifest{"a_map_part_missing", IMAGE_HEAD + "\"map\": {\"kind\": \"banked\", \"bank_size\": 32768, \"window\": 32768},\n"
                    "\"streams\": []}]}",
                    "line 2: a map of kind \"banked\" needs \"first_bank\""},
        BadManifest{"a_banked_map_without_its_parts", IMAGE_HEAD + "\"map\": \"banked\", \"streams\": []}]}",
                    "line 2: \"map\": \"banked\" is given by its parts, as an object with \"kind\""},
        BadManifest{"a_bank_too_large", IMAGE_HEAD + "\"map\": {\"kind\": \"banked\", \"bank_size\": 65537, \"window\": 0, "
                    "\"first_bank\": 0}, \"streams\": []}]}",
                    "line 2: \"map\" is not a map: lorom, hirom, gba, banked:SIZE:WINDOW:FIRST or linear:BASE (it gives "
                    "\"banked:65537:0:0\")"},
        BadManifest{"a_header_without_a_map", IMAGE_HEAD + "\"streams\": [],\n\"header\": 512}]}",
                    "line 3: \"header\" goes with \"map\": the bytes before the data the map addresses"},
        BadManifest{"free_space_without_its_size", IMAGE_HEAD + "\"streams\": [], \"free\": [\n{\"offset\": 0}]}]}",
                    "line 3: free space needs \"size\""},
        BadManifest{"free_space_past_64_bits", IMAGE_HEAD + "\"streams\": [], \"free\": [\n{\"offset\": "
                    "18446744073709551615, \"size\": 2}]}]}",
                    "line 3: free space must end within 64-bit offsets"}),
    [](const auto& info) { return std::string(info.param.name); });

#ifndef _WIN32
// Any name goes into the manifest and back: quotes and backslashes
// escaped, bytes that are not UTF-8 as U+FFFD with the name's bytes beside.
TEST(RebuildNames, AnyImageNameGoesThereAndBack) {
    ScratchDirectory dir;
    const ProjectImage image = project_image();
    // One name has characters JSON must escape, the other a byte that is not UTF-8. The \xFF
    // escape ends at the dot, as that is no hexadecimal digit.
    for (const std::string name : {"say \"rom\\1\".bin", "rom\xFF.bin"}) {
        write_file(dir / name, image.bytes);
        // In the second round parts already holds the first round's files, so -f is needed.
        RunResult result = testing::run_program(RINGTOOL_PATH, {"scan", "-q", "-f", "--extract", "parts", name}, dir.path());
        ASSERT_EQ(result.status, 0) << result.errors;
        const Bytes manifest = read_file(dir / "parts" / "manifest.json");
        const std::string written(manifest.begin(), manifest.end());
        // The numbers spell ../rom, the byte 255 and .bin. U+FFFD alone does not say which byte it
        // replaced, so the file could not be found again by the text; the list of bytes keeps the
        // name whole.
        const std::string expected = name[0] == 's' ? "\"image\": \"../say \\\"rom\\\\1\\\".bin\",\n"
                                                    : "\"image\": \"../rom\\uFFFD.bin\",\n      \"image_bytes\": [46, 46, 47, "
                                                      "114, 111, 109, 255, 46, 98, 105, 110],\n";
        EXPECT_NE(written.find(expected), std::string::npos) << written;
        // An edit, so that the result shows both that the image was found by its odd name and that
        // the manifest still leads to its data files.
        write_file(dir / "parts" / hexadecimal(image.town_at), testing::periodic(text("renamed "), 500));
        result = testing::run_program(RINGTOOL_PATH, {"rebuild", "-q", "-f", "-o", "out.bin", "parts/manifest.json"}, dir.path());
        EXPECT_EQ(result.status, 0) << result.errors;
        Bytes expected_image = image.bytes;
        const Bytes stream = packed(testing::periodic(text("renamed "), 500), RP_GREEDY);
        std::copy(stream.begin(), stream.end(), expected_image.begin() + static_cast<std::ptrdiff_t>(image.town_at));
        EXPECT_EQ(read_file(dir / "out.bin"), expected_image);
        // Removed so that the next round's manifest can lead only to the image of that round.
        fs::remove(dir / name);
    }
}
#endif

// The standard test vectors, the padding's edges, and a million bytes.
TEST(Sha256, StandardVectors) {
    const auto digest = [](const Bytes& bytes) { return sha256_text(sha256(bytes)); };
    // No data at all: the one block hashed is padding and the length.
    EXPECT_EQ(digest({}), "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
    EXPECT_EQ(digest(text("abc")), "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
    EXPECT_EQ(digest(text("abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq")),  // 56 bytes: a second block of padding
              "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1");
    // 112 bytes: one full block and 48 more, which leave room for the padding and the length in
    // the second.
    EXPECT_EQ(digest(text("abcdefghbcdefghicdefghijdefghijkefghijklfghijklmghijklmnhijklmnoijklmnopjklmnopqklmnopqrlmnopqrsmnopqrstnopqrstu")),
              "cf5b16a778af8380036ce59e7b0492370b249b11e8f07a51afac45037afee9d1");
    // 1000000 is 15625 * 64, so the data ends exactly on a block and the padding takes a block of
    // its own.
    EXPECT_EQ(digest(Bytes(1000000, 'a')), "cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0");
}

}  // namespace
}  // namespace ring
