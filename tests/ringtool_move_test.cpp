// ringtool addressing an image as the game does, as a translator runs it:
// --at by address, scan's addresses and candidate pointers, and a rebuild
// that moves a stream which fits its room no more into free space and
// rewrites its pointers, under each kind of map, with and without a copier
// header; what rebuild refuses about pointers and free space; and the
// patches of a rebuild that moved a stream. The maps are worked out here
// from their definitions, apart from the library's.
#include <gtest/gtest.h>
#include <ringpack.h>

#include <algorithm>
#include <functional>
#include <random>

#include "cli_harness.hpp"
#include "generated_inputs.hpp"
#include "patch_appliers.hpp"

namespace ring {
namespace {

namespace fs = std::filesystem;
using testing::Bytes;
using testing::hexadecimal;
using testing::offset_text;
using testing::read_file;
using testing::RunResult;
using testing::ScratchDirectory;
using testing::text;
using testing::write_file;
using Arguments = std::vector<std::string>;

Bytes packed(const Bytes& data, rp_mode mode) {
    Bytes stream(rp_pack_bound(data.size()));
    std::size_t size = 0;
    EXPECT_EQ(rp_pack(data.data(), data.size(), stream.data(), stream.size(), &size, mode), RP_OK);
    stream.resize(size);
    return stream;
}

// A map as its definition states it: banked, address = ((first_bank + o /
// bank_size) << 16) | (window + o % bank_size); linear, base + o; o counts
// from the header's end.
struct Map {
    bool banked = false;
    std::uint64_t bank_size = 0, window = 0, first_bank = 0, base = 0;
    std::uint64_t header = 0;

    std::uint64_t address_of(std::uint64_t offset) const {
        const std::uint64_t o = offset - header;
        if (!banked) return base + o;
        return (first_bank + o / bank_size) << 16 | (window + o % bank_size);
    }
    std::uint64_t offset_of(std::uint64_t address) const {
        if (!banked) return header + address - base;
        return header + ((address >> 16) - first_bank) * bank_size + (address & 0xFFFF) - window;
    }
    std::uint64_t bank_of(std::uint64_t offset) const { return banked ? (offset - header) / bank_size : 0; }
    // "$80:9234" or "0x08001234", as debuggers write addresses.
    std::string address_text(std::uint64_t address) const {
        char text[24];
        if (banked) {
            std::snprintf(text, sizeof text, "$%02X:%04X", static_cast<unsigned>(address >> 16),
                          static_cast<unsigned>(address & 0xFFFF));
        } else {
            std::snprintf(text, sizeof text, "0x%08X", static_cast<unsigned>(address));
        }
        return text;
    }
};

// One kind of map, and an image laid out for it: a table of the streams'
// 16-bit (banked) or 32-bit (linear) addresses, for a banked map a table of
// their banks apart, two streams, and free space in the last bank.
struct MapKind {
    const char* name;
    Arguments map_options;  // as scan, unpack and insert take them
    Map map;
    const char* pointer_format;  // of the table of addresses
    std::uint64_t pointer_width;
    const char* image_name;
};

// Where things lie in each image, from the mapped data's start.
constexpr std::uint64_t ADDRESS_TABLE = 0x40, BANK_TABLE = 0x80, MOVING_AT = 0x1234, KEPT_AT = 0x3456;
constexpr std::uint64_t DATA_SIZE = 0x20000, FREE_AT = 0x18100, FREE_SIZE = 0x3000;

const Bytes MOVING = testing::periodic(text("the hero's first words, short in the original; "), 3000);
const Bytes KEPT = testing::periodic(text("a shop's list of wares, as it was; "), 2500);
// The translation: as long as a random text, more than its room holds.
const Bytes TRANSLATED = [] {
    std::mt19937 rng(1100);
    return testing::random_bytes(rng, 1500);
}();

// The image of a kind: random bytes, its header, the tables, the streams
// and 0xFF in the free space.
struct KindImage {
    Bytes bytes;
    std::uint64_t moving_room = 0, kept_room = 0;
};

void put_pointer(Bytes& image, std::uint64_t at, std::uint64_t value, std::uint64_t width) {
    for (std::uint64_t i = 0; i < width; ++i) image[at + i] = static_cast<std::uint8_t>(value >> (8 * i));
}

KindImage image_of(const MapKind& kind) {
    std::mt19937 rng(1101);
    const Map& map = kind.map;
    KindImage image;
    image.bytes = testing::random_bytes(rng, map.header + DATA_SIZE);
    std::fill_n(image.bytes.begin(), map.header, std::uint8_t{0});
    const auto at = [&](std::uint64_t data_offset) { return map.header + data_offset; };
    const Bytes moving = packed(MOVING, RP_GREEDY), kept = packed(KEPT, RP_GREEDY);
    std::copy(moving.begin(), moving.end(), image.bytes.begin() + static_cast<std::ptrdiff_t>(at(MOVING_AT)));
    std::copy(kept.begin(), kept.end(), image.bytes.begin() + static_cast<std::ptrdiff_t>(at(KEPT_AT)));
    image.moving_room = moving.size();
    image.kept_room = kept.size();
    const std::uint64_t mask = kind.pointer_width == 2 ? 0xFFFF : 0xFFFFFFFF;
    put_pointer(image.bytes, at(ADDRESS_TABLE), map.address_of(at(MOVING_AT)) & mask, kind.pointer_width);
    put_pointer(image.bytes, at(ADDRESS_TABLE) + kind.pointer_width, map.address_of(at(KEPT_AT)) & mask,
                kind.pointer_width);
    if (map.banked) {
        image.bytes[at(BANK_TABLE)] = static_cast<std::uint8_t>(map.address_of(at(MOVING_AT)) >> 16);
        image.bytes[at(BANK_TABLE) + 1] = static_cast<std::uint8_t>(map.address_of(at(KEPT_AT)) >> 16);
    }
    std::fill_n(image.bytes.begin() + static_cast<std::ptrdiff_t>(at(FREE_AT)), FREE_SIZE, std::uint8_t{0xFF});
    return image;
}

const Map LOROM{true, 0x8000, 0x8000, 0x80, 0, 0};
const Map HIROM{true, 0x10000, 0, 0xC0, 0, 0};
const Map GBA{false, 0, 0, 0, 0x08000000, 0};

Map with_header(Map map) {
    map.header = RP_COPIER_HEADER_SIZE;
    return map;
}

// lorom and hirom tell the copier header by the image's size; under gba the
// user states it.
const MapKind KINDS[] = {
    {"lorom", {"--map", "lorom"}, LOROM, "le16", 2, "game.bin"},
    {"lorom_headered", {"--map", "lorom"}, with_header(LOROM), "le16", 2, "game.bin"},
    {"hirom", {"--map", "hirom"}, HIROM, "le16", 2, "game.bin"},
    {"hirom_headered", {"--map", "hirom"}, with_header(HIROM), "le16", 2, "game.bin"},
    {"gba", {"--map", "gba"}, GBA, "le32", 4, "game.gba"},
    {"gba_headered", {"--map", "gba", "--header", "512"}, with_header(GBA), "le32", 4, "game.gba"},
};

void PrintTo(const MapKind& kind, std::ostream* out) { *out << kind.name; }

// The number after "KEY": in a line of JSON.
std::uint64_t number_after(const std::string& json, const std::string& key) {
    const std::size_t at = json.find("\"" + key + "\": ");
    EXPECT_NE(at, std::string::npos) << key << " in " << json;
    return at == std::string::npos ? 0 : std::stoull(json.substr(at + key.size() + 4));
}

std::string replaced(std::string text, const std::string& what, const std::string& with) {
    const std::size_t at = text.find(what);
    EXPECT_NE(at, std::string::npos) << what << " in " << text;
    if (at != std::string::npos) text.replace(at, what.size(), with);
    return text;
}

std::string pointer_entry(std::uint64_t offset, const char* format) {
    return "{\"offset\": " + std::to_string(offset) + ", \"format\": \"" + format + "\"}";
}

class RingtoolMoves : public ::testing::TestWithParam<MapKind> {
protected:
    RingtoolMoves() { write_file(dir / kind.image_name, image.bytes); }
    RunResult run(Arguments arguments, const Arguments& after = {}) {
        arguments.insert(arguments.end(), after.begin(), after.end());
        return testing::run_program(RINGTOOL_PATH, arguments, dir.path());
    }
    Arguments mapped(const Arguments& arguments) const {
        Arguments with = arguments;
        with.insert(with.begin() + 1, kind.map_options.begin(), kind.map_options.end());
        return with;
    }
    std::uint64_t at(std::uint64_t data_offset) const { return kind.map.header + data_offset; }
    std::string manifest() const {
        const Bytes bytes = read_file(dir / "parts" / "manifest.json");
        return std::string(bytes.begin(), bytes.end());
    }

    const MapKind& kind = GetParam();
    const KindImage image = image_of(kind);
    ScratchDirectory dir;
};

// --at takes the game's address under the map: the stream it names there
// unpacks, is described and is replaced as by its offset.
TEST_P(RingtoolMoves, AtTakesTheGamesAddress) {
    const std::string address = kind.map.address_text(kind.map.address_of(at(MOVING_AT)));
    RunResult result = run(mapped({"unpack", "--at", address, "-c", kind.image_name}));
    ASSERT_EQ(result.status, 0) << result.errors;
    EXPECT_EQ(text(result.output), MOVING);
    EXPECT_EQ(result.errors, std::string(kind.image_name) + ": the stream at " + offset_text(at(MOVING_AT)) +
                                 " " + address + " ends at " + offset_text(at(MOVING_AT) + image.moving_room) + ": " +
                                 std::to_string(image.moving_room) + " bytes, decoding to 3000 bytes\n");
    result = run(mapped({"info", "--json", "--at", address, kind.image_name}));
    EXPECT_NE(result.output.find("{\"offset\": " + std::to_string(at(MOVING_AT)) + ", \"address\": " +
                                 std::to_string(kind.map.address_of(at(MOVING_AT))) + ", \"stream_size\": "),
              std::string::npos)
        << result.output;

    write_file(dir / "words.txt", KEPT);
    ASSERT_EQ(run(mapped({"insert", "--at", address, "-o", "by_address.bin", kind.image_name, "words.txt"})).status, 0);
    ASSERT_EQ(run({"insert", "--at", std::to_string(at(MOVING_AT)), "-o", "by_offset.bin", kind.image_name, "words.txt"})
                  .status,
              0);
    EXPECT_EQ(read_file(dir / "by_address.bin"), read_file(dir / "by_offset.bin"));
}

// scan lists each stream's address beside its offset, and with --pointers
// the table entries planted for each; --extract writes the map, the
// header and those candidates into the manifest.
TEST_P(RingtoolMoves, ScanGivesAddressesAndFindsThePointers) {
    const std::uint64_t moving = kind.map.address_of(at(MOVING_AT)), kept = kind.map.address_of(at(KEPT_AT));
    RunResult result = run(mapped({"scan", kind.image_name}));
    ASSERT_EQ(result.status, 0) << result.errors;
    EXPECT_NE(result.output.find(kind.map.address_text(moving)), std::string::npos) << result.output;
    EXPECT_NE(result.output.find(kind.map.address_text(kept)), std::string::npos) << result.output;

    result = run(mapped({"scan", "--json", "--pointers", kind.image_name}));
    ASSERT_EQ(result.status, 0) << result.errors;
    for (const auto& [offset, address] : {std::pair(at(MOVING_AT), moving), std::pair(at(KEPT_AT), kept)}) {
        const std::string row = "{\"offset\": " + std::to_string(offset) + ", \"address\": " + std::to_string(address) +
                                ", \"stream_size\": ";
        EXPECT_NE(result.output.find(row), std::string::npos) << row << "\n" << result.output;
    }
    const std::string moving_candidates = "\"candidates\": [" + pointer_entry(at(ADDRESS_TABLE), kind.pointer_format) + "]";
    const std::string kept_candidates =
        "\"candidates\": [" + pointer_entry(at(ADDRESS_TABLE) + kind.pointer_width, kind.pointer_format) + "]";
    EXPECT_NE(result.output.find(moving_candidates + "}"), std::string::npos) << result.output;
    EXPECT_NE(result.output.find(kept_candidates + "}"), std::string::npos) << result.output;

    ASSERT_EQ(run(mapped({"scan", "-q", "--pointers", "--extract", "parts", kind.image_name})).status, 0);
    const std::string written = manifest();
    EXPECT_NE(written.find("\"map\": \"" + std::string(kind.map_options[1]) + "\""), std::string::npos) << written;
    EXPECT_EQ(written.find("\"header\": 512") != std::string::npos, kind.map.header > 0) << written;
    EXPECT_NE(written.find("\"file\": \"" + hexadecimal(at(MOVING_AT)) + "\", " + moving_candidates), std::string::npos)
        << written;
}

// The whole edit with a move: the candidates confirmed as pointers (a
// banked map's split in two tables: the 16-bit address in one, the bank in
// another), free space declared, the translation longer than its room.
TEST_P(RingtoolMoves, RebuildMovesAStreamAndRewritesItsPointers) {
    ASSERT_EQ(run(mapped({"scan", "-q", "--pointers", "--extract", "parts", kind.image_name})).status, 0);
    std::string edited = manifest();
    for (int i = 0; i < 2; ++i) edited = replaced(edited, "\"candidates\"", "\"pointers\"");
    const std::uint64_t moving_pointer = at(ADDRESS_TABLE), kept_pointer = at(ADDRESS_TABLE) + kind.pointer_width;
    if (kind.map.banked) {
        edited = replaced(edited, pointer_entry(moving_pointer, "le16"),
                          pointer_entry(moving_pointer, "le16") + ", " + pointer_entry(at(BANK_TABLE), "bank"));
        edited = replaced(edited, pointer_entry(kept_pointer, "le16"),
                          pointer_entry(kept_pointer, "le16") + ", " + pointer_entry(at(BANK_TABLE) + 1, "bank"));
    }
    edited = replaced(edited, "\"streams\": [", "\"free\": [{\"offset\": " + std::to_string(at(FREE_AT)) +
                                                    ", \"size\": " + std::to_string(FREE_SIZE) + "}],\n      \"streams\": [");
    write_file(dir / "parts" / "manifest.json", text(edited));
    write_file(dir / "parts" / hexadecimal(at(MOVING_AT)), TRANSLATED);

    RunResult result = run({"rebuild", "--json", "-o", "out.bin", "--patch", "out.bps", "parts/manifest.json"});
    ASSERT_EQ(result.status, 0) << result.errors;
    const std::uint64_t moved_to = number_after(result.output, "moved_to");
    const std::uint64_t stream_size = number_after(result.output, "stream_size");
    const Bytes out = read_file(dir / "out.bin");
    ASSERT_EQ(out.size(), image.bytes.size());

    // The pointers, read back through the map, lead to the stream, which decodes to its file.
    std::uint64_t address = 0;
    for (std::uint64_t i = 0; i < kind.pointer_width; ++i) address |= std::uint64_t{out[moving_pointer + i]} << (8 * i);
    if (kind.map.banked) address |= std::uint64_t{out[at(BANK_TABLE)]} << 16;
    EXPECT_EQ(kind.map.offset_of(address), moved_to);
    Bytes decoded(TRANSLATED.size());
    std::size_t size = 0, used = 0;
    ASSERT_EQ(rp_unpack_sized(out.data() + moved_to, out.size() - moved_to, decoded.size(), decoded.data(),
                              decoded.size(), &size, &used),
              RP_OK);
    EXPECT_EQ(decoded, TRANSLATED);
    EXPECT_EQ(used, stream_size);
    // Inside the free space, in one bank, apart from the stream kept.
    EXPECT_GE(moved_to, at(FREE_AT));
    EXPECT_LE(moved_to + stream_size, at(FREE_AT) + FREE_SIZE);
    EXPECT_EQ(kind.map.bank_of(moved_to), kind.map.bank_of(moved_to + stream_size - 1));
    EXPECT_TRUE(moved_to + stream_size <= at(KEPT_AT) || moved_to >= at(KEPT_AT) + image.kept_room);
    // The room left is filled; outside it, the free space used and the pointer bytes, nothing changed.
    for (std::uint64_t i = at(MOVING_AT); i < at(MOVING_AT) + image.moving_room; ++i) EXPECT_EQ(out[i], 0xFF) << i;
    const auto changeable = [&](std::uint64_t i) {
        const auto in = [&](std::uint64_t from, std::uint64_t count) { return i >= from && i < from + count; };
        return in(at(MOVING_AT), image.moving_room) || in(moved_to, stream_size) ||
               in(moving_pointer, kind.pointer_width) || (kind.map.banked && i == at(BANK_TABLE));
    };
    std::size_t changed_outside = 0;
    for (std::uint64_t i = 0; i < out.size(); ++i) changed_outside += !changeable(i) && out[i] != image.bytes[i];
    EXPECT_EQ(changed_outside, 0u);

    // Said as the library words it: from, to, the bytes, each pointer rewritten.
    const std::uint64_t from = kind.map.address_of(at(MOVING_AT)), to = kind.map.address_of(moved_to);
    EXPECT_NE(result.errors.find("parts/" + hexadecimal(at(MOVING_AT)) + " moved from " + offset_text(at(MOVING_AT)) +
                                 " " + kind.map.address_text(from) + " to " + offset_text(moved_to) + " " +
                                 kind.map.address_text(to) + ": the greedy stream, " + std::to_string(stream_size) +
                                 " bytes of "),
              std::string::npos)
        << result.errors;
    EXPECT_NE(result.output.find("\"from_address\": " + std::to_string(from) + ", \"address\": " + std::to_string(to)),
              std::string::npos)
        << result.output;
    const std::uint64_t mask = kind.pointer_width == 2 ? 0xFFFF : 0xFFFFFFFF;
    EXPECT_NE(result.output.find("{\"offset\": " + std::to_string(moving_pointer) + ", \"format\": \"" +
                                 kind.pointer_format + "\", \"from\": " + std::to_string(from & mask) + ", \"to\": " +
                                 std::to_string(to & mask) + "}"),
              std::string::npos)
        << result.output;

    // The patches give the rebuilt image, applied by ringtool and by the tests' own appliers.
    ASSERT_EQ(run({"rebuild", "-q", "--patch", "out.ips", "parts/manifest.json"}).status, 0);
    EXPECT_EQ(testing::apply_bps(image.bytes, read_file(dir / "out.bps")), out);
    EXPECT_EQ(testing::apply_ips(image.bytes, read_file(dir / "out.ips")), out);
    for (const char* patch : {"out.bps", "out.ips"}) {
        result = run({"apply", "-o", std::string("applied-") + patch + ".bin", patch, kind.image_name});
        ASSERT_EQ(result.status, 0) << result.errors;
        EXPECT_EQ(read_file(dir / (std::string("applied-") + patch + ".bin")), out) << patch;
    }
}

INSTANTIATE_TEST_SUITE_P(Kinds, RingtoolMoves, ::testing::ValuesIn(KINDS),
                         [](const auto& info) { return std::string(info.param.name); });

// A project of the lorom image with both streams' pointers confirmed (the
// 16-bit address and the bank) and free space in its last bank, each range
// on a line of its own.
class MoveProject : public ::testing::Test {
public:
    MoveProject() {
        write_file(dir / "game.bin", image.bytes);
        EXPECT_EQ(run({"scan", "-q", "--map", "lorom", "--pointers", "--extract", "parts", "game.bin"}).status, 0);
        const Bytes bytes = read_file(dir / "parts" / "manifest.json");
        std::string edited(bytes.begin(), bytes.end());
        for (int i = 0; i < 2; ++i) edited = replaced(edited, "\"candidates\"", "\"pointers\"");
        edited = replaced(edited, pointer_entry(ADDRESS_TABLE, "le16"), MOVING_POINTERS);
        edited = replaced(edited, pointer_entry(ADDRESS_TABLE + 2, "le16"), KEPT_POINTERS);
        manifest = replaced(edited, "\"streams\": [", "\"free\": [\n" + FREE_RANGE + "\n      ],\n      \"streams\": [");
        write_file(dir / "parts" / "manifest.json", text(manifest));
    }
    RunResult run(const Arguments& arguments) { return testing::run_program(RINGTOOL_PATH, arguments, dir.path()); }
    // The line of the manifest that holds `what`.
    int line_of(const std::string& what) const {
        const std::size_t at = manifest.find(what);
        EXPECT_NE(at, std::string::npos) << what;
        return 1 + static_cast<int>(std::count(manifest.begin(), manifest.begin() + static_cast<std::ptrdiff_t>(at), '\n'));
    }

    const std::string MOVING_POINTERS = pointer_entry(ADDRESS_TABLE, "le16") + ", " + pointer_entry(BANK_TABLE, "bank");
    const std::string KEPT_POINTERS = pointer_entry(ADDRESS_TABLE + 2, "le16") + ", " + pointer_entry(BANK_TABLE + 1, "bank");
    const std::string FREE_RANGE =
        "        {\"offset\": " + std::to_string(FREE_AT) + ", \"size\": " + std::to_string(FREE_SIZE) + "}";
    const KindImage image = image_of(KINDS[0]);
    ScratchDirectory dir;
    std::string manifest;
};

// What rebuild refuses of pointers and free space, each before anything
// is written, named with its line and the other side's.
struct MoveRefusal {
    const char* name;
    std::function<std::string(const MoveProject&)> manifest;  // as the user edits it
    bool translated;  // the moving stream's file holds the translation
    std::function<std::string(const MoveProject&)> errors;
};

void PrintTo(const MoveRefusal& c, std::ostream* out) { *out << c.name; }

class MoveRefusals : public MoveProject, public ::testing::WithParamInterface<MoveRefusal> {};

TEST_P(MoveRefusals, NameWhatIsWrongAndWriteNothing) {
    const std::string edited = GetParam().manifest(*this);
    write_file(dir / "parts" / "manifest.json", text(edited));
    manifest = edited;
    if (GetParam().translated) write_file(dir / "parts" / hexadecimal(MOVING_AT), TRANSLATED);
    const RunResult result = run({"rebuild", "-o", "out.bin", "--patch", "out.bps", "parts/manifest.json"});
    EXPECT_EQ(result.status, 1);
    EXPECT_EQ(result.errors, GetParam().errors(*this));
    EXPECT_FALSE(fs::exists(dir / "out.bin"));
    EXPECT_FALSE(fs::exists(dir / "out.bps"));
}

const std::string MANIFEST_SAYS = "ringtool: parts/manifest.json: ";
constexpr std::uint64_t ELSEWHERE = 0x100;  // random bytes, no pointer's

std::string line_text(int line) { return "line " + std::to_string(line) + ": "; }

INSTANTIATE_TEST_SUITE_P(
    Cases, MoveRefusals,
    ::testing::Values(
        // The stream kept as it is has its pointers checked too; a pointer on a line of its own is named by it.
        MoveRefusal{"a_pointer_that_does_not_read_its_address",
                    [](const MoveProject& p) {
                        return replaced(p.manifest, p.KEPT_POINTERS,
                                        pointer_entry(BANK_TABLE + 1, "bank") + ",\n          " +
                                            pointer_entry(ELSEWHERE, "le16"));
                    },
                    false,
                    [](const MoveProject& p) {
                        char holds[8];
                        std::snprintf(holds, sizeof holds, "0x%04X", p.image.bytes[ELSEWHERE] | p.image.bytes[ELSEWHERE + 1] << 8);
                        return MANIFEST_SAYS + line_text(p.line_of(pointer_entry(ELSEWHERE, "le16"))) +
                               "its le16 pointer at 0x100 (256) holds " + holds + ", not 0xB456: under lorom the stream at " +
                               offset_text(KEPT_AT) + " is at $80:B456\n";
                    }},
        MoveRefusal{"le16_pointers_and_no_room_left_in_their_bank",
                    [](const MoveProject& p) { return replaced(p.manifest, p.MOVING_POINTERS, pointer_entry(ADDRESS_TABLE, "le16")); },
                    true,
                    [](const MoveProject& p) {
                        return "ringtool: parts/../game.bin: parts/" + hexadecimal(MOVING_AT) + " needs " +
                               std::to_string(packed(TRANSLATED, RP_SMALLEST).size()) +
                               " bytes (its smallest stream), more than the room of " + std::to_string(p.image.moving_room) +
                               " bytes at " + offset_text(MOVING_AT) + "; no free space lies where its pointers can reach\n" +
                               MANIFEST_SAYS + "1 stream does not fit the room or the free space the manifest gives; "
                               "nothing written\n";
                    }},
        MoveRefusal{"free_space_over_a_stream",
                    [](const MoveProject& p) {
                        return replaced(p.manifest, p.FREE_RANGE, p.FREE_RANGE + ",\n        {\"offset\": " +
                                                                      std::to_string(KEPT_AT - 10) + ", \"size\": 20}");
                    },
                    true,
                    [](const MoveProject& p) {
                        return MANIFEST_SAYS + line_text(p.line_of(p.KEPT_POINTERS)) + "the free space of 20 bytes at " +
                               offset_text(KEPT_AT - 10) + " overlaps the room of " + std::to_string(p.image.kept_room) +
                               " bytes at " + offset_text(KEPT_AT) + " (line " +
                               std::to_string(p.line_of(std::to_string(KEPT_AT - 10))) + ")\n";
                    }},
        MoveRefusal{"free_space_over_free_space",
                    [](const MoveProject& p) {
                        return replaced(p.manifest, p.FREE_RANGE, p.FREE_RANGE + ",\n        {\"offset\": " +
                                                                      std::to_string(FREE_AT + 16) + ", \"size\": 16}");
                    },
                    true,
                    [](const MoveProject& p) {
                        return MANIFEST_SAYS + line_text(p.line_of(std::to_string(FREE_AT + 16))) +
                               "the free space of 16 bytes at " + offset_text(FREE_AT + 16) + " overlaps the free space of " +
                               std::to_string(FREE_SIZE) + " bytes at " + offset_text(FREE_AT) + " (line " +
                               std::to_string(p.line_of(p.FREE_RANGE)) + ")\n";
                    }},
        MoveRefusal{"pointers_of_two_streams_at_the_same_bytes",
                    [](const MoveProject& p) {
                        return replaced(p.manifest, p.KEPT_POINTERS,
                                        pointer_entry(ADDRESS_TABLE + 2, "le16") + ", " + pointer_entry(BANK_TABLE, "bank"));
                    },
                    true,
                    [](const MoveProject& p) {
                        const std::string kept = pointer_entry(ADDRESS_TABLE + 2, "le16") + ", " + pointer_entry(BANK_TABLE, "bank");
                        return MANIFEST_SAYS + line_text(p.line_of(kept)) +
                               "its bank pointer at 0x80 (128) shares a byte with the bank pointer at 0x80 (128) of the "
                               "stream at " + offset_text(MOVING_AT) + ": a byte can hold one stream's address only (line " +
                               std::to_string(p.line_of(p.MOVING_POINTERS)) + ")\n";
                    }}),
    [](const auto& info) { return std::string(info.param.name); });

// Pointers, a map and free space change nothing of a stream that fits its
// room: the image is the one rebuilt without them.
TEST_F(MoveProject, AStreamThatFitsIsBuiltAsWithoutThem) {
    write_file(dir / "parts" / hexadecimal(KEPT_AT), testing::periodic(text("fewer wares; "), 900));
    ASSERT_EQ(run({"rebuild", "-q", "-o", "with.bin", "parts/manifest.json"}).status, 0);
    std::string bare = manifest;
    for (const std::string& part : {MOVING_POINTERS, KEPT_POINTERS}) bare = replaced(bare, ", \"pointers\": [" + part + "]", "");
    bare = replaced(bare, "\"free\": [\n" + FREE_RANGE + "\n      ],\n", "");
    bare = replaced(bare, "\"map\": \"lorom\",\n", "");
    write_file(dir / "parts" / "manifest.json", text(bare));
    ASSERT_EQ(run({"rebuild", "-q", "-o", "without.bin", "parts/manifest.json"}).status, 0);
    EXPECT_EQ(read_file(dir / "with.bin"), read_file(dir / "without.bin"));
    EXPECT_NE(read_file(dir / "with.bin"), image.bytes);
}

// What the command line refuses of maps and addresses, before any file is
// read; and an address no byte of the image has.
TEST_F(MoveProject, MapsAndAddressesOnTheCommandLine) {
    const auto usage = [&](const Arguments& arguments, const std::string& first_line) {
        const RunResult result = run(arguments);
        EXPECT_EQ(result.status, 2) << first_line;
        EXPECT_EQ(result.errors.substr(0, result.errors.find('\n')), first_line);
    };
    usage({"scan", "--header", "512", "game.bin"},
          "ringtool: --header goes with --map: the bytes before the data the map addresses");
    usage({"scan", "--pointers", "game.bin"}, "ringtool: --pointers needs --map: a pointer holds the game's address of a stream");
    usage({"info", "--map", "lorom", "game.bin"}, "ringtool: --map goes with --at: it makes --at an address");
    usage({"unpack", "--map", "lorum", "--at", "0", "-c", "game.bin"},
          "ringtool: --map: 'lorum' is not a map: lorom, hirom, gba, banked:SIZE:WINDOW:FIRST or linear:BASE");
    usage({"unpack", "--at", "$80:9", "--map", "lorom", "-c", "game.bin"},
          "ringtool: --at: '$80:9' is not an address ($C4:1C00, C41C00h, 0x08041C00, or decimal)");
    usage({"unpack", "--at", "$80:9234", "-c", "game.bin"},
          "ringtool: --at: '$80:9234' is not a number (decimal, or hexadecimal after 0x)");

    RunResult result = run({"unpack", "--map", "lorom", "--at", "$01:9234", "-c", "game.bin"});
    EXPECT_EQ(result.status, 1);
    EXPECT_EQ(result.errors, "ringtool: game.bin: no byte has the address $01:9234 under lorom\n");
    // Standard input from a file tells its size, as the map needs.
    testing::RunOptions from_file;
    from_file.input = image.bytes;
    result = testing::run_program(RINGTOOL_PATH, {"info", "--map", "lorom", "--at", "$80:9234"}, dir.path(), from_file);
    EXPECT_EQ(result.status, 0) << result.errors;
    EXPECT_NE(result.output.find("at 0x1234 (4660) $80:9234"), std::string::npos) << result.output;
#ifndef _WIN32
    // A pipe does not: the copier header is then the user's to state.
    const std::string piped = "cat game.bin | '" + std::string(RINGTOOL_PATH) + "' info --map lorom --at '$80:9234'";
    result = testing::run_program("/bin/sh", {"-c", piped}, dir.path());
    EXPECT_EQ(result.status, 1);
    EXPECT_EQ(result.errors, "ringtool: (standard input): --map lorom needs the image's size, which standard input does "
                             "not tell: name the image's file, or give --header N\n");
    result = testing::run_program("/bin/sh", {"-c", piped + " --header 0"}, dir.path());
    EXPECT_EQ(result.status, 0) << result.errors;
#endif
}

}  // namespace
}  // namespace ring
