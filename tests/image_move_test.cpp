// Moves in the image edit engine, through its C API: generated images, one
// per map kind (with and without a copier header) and per pointer format,
// split pointers among them, where a stream that fits its room no more
// moves into free space. After each, every stream read back through its
// pointers and the map decodes to its data, no two overlap, none crosses a
// bank, and outside the rooms, the places taken and the pointers not a
// byte changed. Then the refusals (pointers that misread or lie where they
// cannot be rewritten, free space over a room or over free space), misfits
// with the largest place they could use, rooms left to the others, an
// image grown, a room grown into free space, and their words.
#include <gtest/gtest.h>
#include <ringpack.h>

#include <algorithm>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "generated_inputs.hpp"

namespace ring {
namespace {

using testing::Bytes;

Bytes packed(const Bytes& data, rp_mode mode) {
    Bytes stream(rp_pack_bound(data.size()));
    std::size_t size = 0;
    EXPECT_EQ(rp_pack(data.data(), data.size(), stream.data(), stream.size(), &size, mode), RP_OK);
    stream.resize(size);
    return stream;
}

// What the stream at `offset` decodes to, of `size` bytes, ending at `offset + stream_size`.
std::optional<Bytes> decoded_at(const Bytes& image, std::uint64_t offset, std::size_t size, std::uint64_t stream_size) {
    if (offset + stream_size > image.size()) return std::nullopt;
    Bytes data(size);
    std::size_t produced = 0, used = 0;
    if (rp_unpack_sized(image.data() + offset, stream_size, size, data.data(), data.size(), &produced, &used) != RP_OK ||
        used != stream_size) {
        return std::nullopt;
    }
    return data;
}

// The pointer formats' bytes, as the header tells them, read here apart
// from the library's reading.
struct Layout {
    int format;
    int width;
    int lowest_bit;
    bool big_endian;
};

constexpr Layout LAYOUTS[] = {{RP_POINTER_LE16, 2, 0, false}, {RP_POINTER_BE16, 2, 0, true},
                              {RP_POINTER_LE24, 3, 0, false}, {RP_POINTER_BE24, 3, 0, true},
                              {RP_POINTER_LE32, 4, 0, false}, {RP_POINTER_BE32, 4, 0, true},
                              {RP_POINTER_BANK, 1, 16, false}, {RP_POINTER_LO8, 1, 0, false},
                              {RP_POINTER_HI8, 1, 8, false}};

const Layout& layout_of(int format) {
    return *std::find_if(std::begin(LAYOUTS), std::end(LAYOUTS), [&](const Layout& l) { return l.format == format; });
}

std::uint64_t bits_of(int format) {
    const Layout& layout = layout_of(format);
    return ((std::uint64_t{1} << (8 * layout.width)) - 1) << layout.lowest_bit;
}

int shift_of_byte(const Layout& layout, int index) {
    return layout.lowest_bit + 8 * (layout.big_endian ? layout.width - 1 - index : index);
}

std::uint64_t read_bits(const Bytes& image, const rp_pointer& pointer) {
    const Layout& layout = layout_of(pointer.format);
    std::uint64_t bits = 0;
    for (int i = 0; i < layout.width; ++i) bits |= std::uint64_t{image.at(pointer.offset + i)} << shift_of_byte(layout, i);
    return bits;
}

void plant(Bytes& image, const rp_pointer& pointer, std::uint64_t address) {
    const Layout& layout = layout_of(pointer.format);
    for (int i = 0; i < layout.width; ++i) {
        image.at(pointer.offset + i) = static_cast<std::uint8_t>(address >> shift_of_byte(layout, i));
    }
}

std::uint64_t address_of(const rp_address_map& map, std::uint64_t offset) {
    std::uint64_t address = 0;
    EXPECT_EQ(rp_address_of(&map, offset, &address), RP_OK) << offset;
    return address;
}

// An offset as the engine's words write it: "0x1000 (4096)".
std::string at_text(std::uint64_t offset) {
    char text[48];
    std::snprintf(text, sizeof text, "0x%llX (%llu)", static_cast<unsigned long long>(offset),
                  static_cast<unsigned long long>(offset));
    return text;
}

std::vector<rp_pointer> pointers_of(const rp_edit& edit) {
    return edit.pointers == nullptr ? std::vector<rp_pointer>{}
                                    : std::vector<rp_pointer>(edit.pointers, edit.pointers + edit.pointer_count);
}

// ---------------------------------------------------------------- the generated images

constexpr std::uint64_t MAPPED_SIZE = 0x40000;  // 8 banks of lorom, 4 of hirom, 4 blocks of 64 KiB
constexpr std::uint64_t TEXT_AT = 0x1000;        // these from the header on
constexpr std::uint64_t TABLES_AT = 0x4000, TABLE_STRIDE = 0x100, TABLE_ENTRY = 5;
constexpr std::uint64_t OTHER_POINTER_AT = 0x5000;
constexpr std::uint64_t IN_BANK_FREE_AT = 0x6000, IN_BANK_FREE = 0x1800;
constexpr std::uint64_t OTHER_BANK = 3;  // whose free space starts where TEXT_AT stands in its bank

// An image of random bytes with two streams: the text, which the edit
// makes longer, then the other, kept, right after its room; a pointer
// table per pointer of the text, and one for the other; free space in
// the text's bank, and less, but enough, in another bank, at the place in
// it where the text is in its own.
struct Scene {
    Bytes image;
    rp_address_map map = RP_ADDRESS_MAP_INIT;
    std::uint64_t header = 0;
    Bytes text, longer, other;
    std::uint64_t text_at = 0, text_room = 0, other_at = 0, other_room = 0;
    std::vector<rp_pointer> text_pointers, other_pointers;
    std::vector<rp_free_range> free;  // [0] in the text's bank, [1] in another

    std::vector<rp_edit> edits() const {
        rp_edit text_edit = RP_EDIT_INIT;
        text_edit.offset = text_at;
        text_edit.room = text_room;
        text_edit.data = longer.data();
        text_edit.data_size = longer.size();
        text_edit.pointers = text_pointers.data();
        text_edit.pointer_count = text_pointers.size();
        rp_edit other_edit = RP_EDIT_INIT;
        other_edit.offset = other_at;
        other_edit.keep = 1;
        other_edit.pointers = other_pointers.data();
        other_edit.pointer_count = other_pointers.size();
        return {text_edit, other_edit};
    }

    rp_edit_options options() const {
        rp_edit_options options = RP_EDIT_OPTIONS_INIT;
        options.map = &map;
        options.free_ranges = free.data();
        options.free_count = free.size();
        return options;
    }
};

Scene make_scene(const char* map, bool copier_header, const std::vector<int>& formats) {
    Scene scene;
    scene.header = copier_header ? RP_COPIER_HEADER_SIZE : 0;
    EXPECT_EQ(rp_map_from_text(map, MAPPED_SIZE + scene.header, &scene.map), RP_OK);
    scene.map.header = scene.header;  // a linear map's header is the user's to state
    const std::uint64_t bank = scene.map.kind == RP_MAP_BANKED ? scene.map.bank_size : 0x10000;

    std::mt19937 rng(66);
    scene.image = testing::random_bytes(rng, MAPPED_SIZE + scene.header);
    scene.text = testing::random_bytes(rng, 400, 12, 'a');
    scene.longer = testing::random_bytes(rng, 800, 12, 'a');
    scene.other = testing::random_bytes(rng, 300, 12, 'a');
    const Bytes text_stream = packed(scene.text, RP_GREEDY), other_stream = packed(scene.other, RP_GREEDY);
    scene.text_at = scene.header + TEXT_AT;
    scene.text_room = text_stream.size();
    scene.other_at = scene.text_at + scene.text_room;
    scene.other_room = other_stream.size();
    std::copy(text_stream.begin(), text_stream.end(), scene.image.begin() + static_cast<std::ptrdiff_t>(scene.text_at));
    std::copy(other_stream.begin(), other_stream.end(), scene.image.begin() + static_cast<std::ptrdiff_t>(scene.other_at));

    for (std::size_t k = 0; k < formats.size(); ++k) {
        const std::uint64_t table = scene.header + TABLES_AT + k * TABLE_STRIDE;
        scene.text_pointers.push_back({table + TABLE_ENTRY * layout_of(formats[k]).width, formats[k]});
        plant(scene.image, scene.text_pointers.back(), address_of(scene.map, scene.text_at));
    }
    scene.other_pointers.push_back({scene.header + OTHER_POINTER_AT, RP_POINTER_LE16});
    plant(scene.image, scene.other_pointers.back(), address_of(scene.map, scene.other_at));
    scene.free = {{scene.header + IN_BANK_FREE_AT, IN_BANK_FREE},
                  {scene.header + OTHER_BANK * bank + TEXT_AT, packed(scene.longer, RP_GREEDY).size() + 16}};
    return scene;
}

// One call of the engine and everything it said.
struct Call {
    rp_status status = RP_OK;
    Bytes image;  // dst as the call left it
    std::size_t size = 0;
    std::vector<rp_edit_result> results;
    rp_edit_summary summary = RP_EDIT_SUMMARY_INIT;
    std::vector<std::string> texts;

    Bytes made() const { return Bytes(image.begin(), image.begin() + static_cast<std::ptrdiff_t>(size)); }
};

constexpr std::uint8_t UNTOUCHED = 0xA5;  // what dst holds before a call

std::string text_of(const std::vector<rp_edit>& edits, const rp_edit_options& options,
                    const std::vector<rp_edit_result>& results, std::size_t index) {
    std::string text(rp_edit_text(edits.data(), edits.size(), &options, results.data(), index, nullptr, 0) + 1, '\0');
    text.resize(rp_edit_text(edits.data(), edits.size(), &options, results.data(), index, text.data(), text.size()));
    return text;
}

std::string summary_text(const rp_edit_options& options, const rp_edit_summary& summary) {
    char text[256];
    rp_edit_summary_text(&options, &summary, text, sizeof text);
    return text;
}

Call edit_image(const Bytes& image, const std::vector<rp_edit>& edits, const rp_edit_options& options,
                bool judge_only = false) {
    Call call;
    call.image.assign(judge_only ? 0 : rp_edit_bound(image.size(), &options), UNTOUCHED);
    call.results.assign(edits.size(), RP_EDIT_RESULT_INIT);
    call.status = rp_edit_image(image.data(), image.size(), edits.data(), edits.size(), &options,
                                judge_only ? nullptr : call.image.data(), call.image.size(), &call.size,
                                call.results.data(), &call.summary);
    for (std::size_t i = 0; i < edits.size(); ++i) call.texts.push_back(text_of(edits, options, call.results, i));
    return call;
}

bool untouched(const Call& call) {
    return std::all_of(call.image.begin(), call.image.end(), [](std::uint8_t b) { return b == UNTOUCHED; });
}

// The bytes a stream of an edit takes in the new image.
struct Extent {
    std::uint64_t offset, size;
};

Extent extent_of(const rp_edit_result& result) { return {result.offset, result.stream_size}; }

// Everything a sound edit with moves holds: each stream, found by what
// its pointers read (the bits they do not hold as they were), decodes to
// its data and ends where its result says; no two overlap; none crosses a
// bank; the bytes outside the rooms, the places moved to and the pointers
// are those of the image, and a room left is the fill byte but where a
// stream took it.
void expect_sound(const Bytes& image, const std::vector<rp_edit>& edits, const rp_edit_options& options,
                  const Call& call) {
    ASSERT_EQ(call.status, RP_OK) << call.texts[0];
    const Bytes made = call.made();
    const rp_address_map map = *options.map;
    std::vector<bool> may_change(made.size(), false);
    for (std::uint64_t at = image.size(); at < made.size(); ++at) may_change[at] = true;
    std::vector<std::uint64_t> owner(made.size(), UINT64_MAX);
    for (std::size_t i = 0; i < edits.size(); ++i) {
        SCOPED_TRACE("edit " + std::to_string(i));
        const rp_edit& edit = edits[i];
        const rp_edit_result& result = call.results[i];
        std::uint64_t address = result.from_address;
        for (const rp_pointer& pointer : pointers_of(edit)) {
            address = (address & ~bits_of(pointer.format)) | read_bits(made, pointer);
            for (int b = 0; b < layout_of(pointer.format).width; ++b) may_change[pointer.offset + b] = result.moved != 0;
        }
        std::uint64_t found = 0;
        ASSERT_EQ(rp_offset_of(&map, address, &found), RP_OK);
        EXPECT_EQ(found, result.offset);
        const Extent extent = extent_of(result);
        for (std::uint64_t at = extent.offset; at < extent.offset + extent.size; ++at) {
            ASSERT_EQ(owner[at], UINT64_MAX) << "two streams at " << at;
            owner[at] = i;
        }
        if (edit.keep) continue;  // its bytes stay, as the loop at the end finds
        EXPECT_EQ(decoded_at(made, result.offset, edit.data_size, result.stream_size),
                  Bytes(edit.data, edit.data + edit.data_size));
        for (std::uint64_t at = extent.offset; at < extent.offset + extent.size; ++at) may_change[at] = true;
        for (std::uint64_t at = edit.offset; at < edit.offset + result.room; ++at) may_change[at] = true;
        if (map.kind == RP_MAP_BANKED) {
            const std::uint64_t first = address_of(map, extent.offset), last = address_of(map, extent.offset + extent.size - 1);
            EXPECT_EQ(first >> 16, last >> 16) << "crosses a bank";
            EXPECT_EQ(last - first, extent.size - 1) << "crosses a bank";
        }
    }
    for (std::size_t i = 0; i < edits.size(); ++i) {
        const rp_edit_result& result = call.results[i];
        if (!result.moved) continue;
        const int fill = options.fill == RP_FILL_KEEP ? RP_FILL_OF_FREED_SPACE : options.fill;
        for (std::uint64_t at = edits[i].offset; at < edits[i].offset + result.room; ++at) {
            if (owner[at] == UINT64_MAX) {
                ASSERT_EQ(made[at], fill) << "the room left, at " << at;
            }
        }
    }
    for (std::uint64_t at = 0; at < image.size(); ++at) {
        if (!may_change[at]) {
            ASSERT_EQ(made[at], image[at]) << "byte " << at;
        }
    }
}

struct MoveCase {
    const char* name;
    const char* map;
    bool copier_header;
    std::vector<int> formats;  // the text's pointers, each in a table of its own
    bool keeps_its_bank;       // its pointers hold none of the bank's bits
};

void PrintTo(const MoveCase& c, std::ostream* out) { *out << c.name; }

class Moves : public ::testing::TestWithParam<MoveCase> {};

TEST_P(Moves, LeaveEveryStreamWhereItsPointersLead) {
    const MoveCase& c = GetParam();
    const Scene scene = make_scene(c.map, c.copier_header, c.formats);
    const std::vector<rp_edit> edits = scene.edits();
    const rp_edit_options options = scene.options();
    const Call call = edit_image(scene.image, edits, options);
    expect_sound(scene.image, edits, options, call);
    const rp_edit_result& text = call.results[0];
    EXPECT_EQ(text.moved, 1);
    EXPECT_EQ(text.outcome, RP_EDIT_GREEDY) << "the greedy stream fits either place";
    const rp_free_range& expected = scene.free[c.keeps_its_bank ? 0 : 1];
    EXPECT_EQ(text.offset, expected.offset) << call.texts[0];
    EXPECT_EQ(text.free_run, expected.size);
    EXPECT_EQ(text.address, address_of(scene.map, text.offset));
    EXPECT_EQ(call.results[1].outcome, RP_EDIT_KEPT);
    EXPECT_EQ(call.summary.moved, 1u);
    EXPECT_EQ(call.size, scene.image.size());

    // Judged alone, the same.
    const Call judged = edit_image(scene.image, edits, options, true);
    EXPECT_EQ(judged.status, RP_OK);
    EXPECT_EQ(judged.texts, call.texts);
}

constexpr int LE16 = RP_POINTER_LE16, BE16 = RP_POINTER_BE16, LE24 = RP_POINTER_LE24, BE24 = RP_POINTER_BE24,
              LE32 = RP_POINTER_LE32, BE32 = RP_POINTER_BE32, BANK = RP_POINTER_BANK, LO8 = RP_POINTER_LO8,
              HI8 = RP_POINTER_HI8;

INSTANTIATE_TEST_SUITE_P(
    EachMapAndFormat, Moves,
    ::testing::Values(MoveCase{"lorom_le16", "lorom", false, {LE16}, true},
                      MoveCase{"lorom_headered_be16_from_two_tables", "lorom", true, {BE16, LE16}, true},
                      MoveCase{"lorom_le24", "lorom", false, {LE24}, false},
                      MoveCase{"lorom_headered_le16_and_bank_apart", "lorom", true, {LE16, BANK}, false},
                      MoveCase{"hirom_be24", "hirom", false, {BE24}, false},
                      MoveCase{"hirom_headered_bank_alone", "hirom", true, {BANK}, false},
                      MoveCase{"hirom_lo8_hi8_and_bank_apart", "hirom", false, {LO8, HI8, BANK}, false},
                      MoveCase{"gba_le32", "gba", false, {LE32}, false},
                      MoveCase{"gba_headered_be32", "gba", true, {BE32}, false},
                      MoveCase{"gba_headered_le16", "gba", true, {LE16}, true},
                      MoveCase{"linear_le16", "linear:0", false, {LE16}, true},
                      MoveCase{"linear_headered_lo8_and_hi8_apart", "linear:0", true, {LO8, HI8}, true},
                      MoveCase{"linear_headered_le24", "linear:0", true, {LE24}, false}),
    [](const auto& info) { return std::string(info.param.name); });

// ---------------------------------------------------------------- refusals

const Scene& split_scene() {
    static const Scene scene = make_scene("lorom", false, {LE16, BANK});
    return scene;
}

struct Refusal {
    const char* name;
    std::size_t changed;  // the edit whose first pointer is this one
    rp_pointer pointer;
    bool plant;           // written to read its address
    std::size_t refused;  // the edit refused
    int outcome;
    std::size_t other;
    const char* text;     // where it depends on no generated size
};

void PrintTo(const Refusal& r, std::ostream* out) { *out << r.name; }

class PointerRefusals : public ::testing::TestWithParam<Refusal> {};

// In the split scene: the text's room at 0x1000, its pointers at 0x400A
// (le16) and 0x4105 (bank); the other's room after it, its pointer at
// 0x5000 (le16); free space at 0x6000 and 0x19000.
TEST_P(PointerRefusals, NameThePointerAndWhatItIsAbout) {
    const Refusal& r = GetParam();
    Scene scene = split_scene();
    (r.changed == 0 ? scene.text_pointers : scene.other_pointers)[0] = r.pointer;
    if (r.plant) plant(scene.image, r.pointer, address_of(scene.map, r.changed == 0 ? scene.text_at : scene.other_at));
    const Call call = edit_image(scene.image, scene.edits(), scene.options());
    ASSERT_EQ(call.status, RP_ERROR_ARGUMENT) << call.texts[r.refused];
    EXPECT_TRUE(untouched(call));
    const rp_edit_result& result = call.results[r.refused];
    EXPECT_EQ(result.outcome, r.outcome) << call.texts[r.refused];
    EXPECT_EQ(result.pointer, 0u);
    EXPECT_EQ(result.other, r.other);
    if (r.text != nullptr) {
        EXPECT_EQ(call.texts[r.refused], r.text);
    }
    EXPECT_EQ(call.results[1 - r.refused].outcome, RP_EDIT_UNJUDGED);
}

INSTANTIATE_TEST_SUITE_P(
    EachPlace, PointerRefusals,
    ::testing::Values(
        Refusal{"reads_another_address", 0, {0x4050, LE16}, false, 0, RP_EDIT_POINTER_MISREAD, 0, nullptr},
        Refusal{"of_a_kept_stream_reads_another_address", 1, {0x5010, LE16}, false, 1, RP_EDIT_POINTER_MISREAD, 0,
                nullptr},
        Refusal{"runs_past_the_end", 0, {MAPPED_SIZE - 1, LE16}, false, 0, RP_EDIT_POINTER_PAST_END, 0,
                "its le16 pointer at 0x3FFFF (262143) runs past the end of the image (262144 bytes)"},
        Refusal{"in_its_own_room", 0, {0x1010, LE16}, false, 0, RP_EDIT_POINTER_IN_ROOM, 0, nullptr},
        Refusal{"in_another_room", 1, {0x1010, LE16}, false, 1, RP_EDIT_POINTER_IN_ROOM, 0, nullptr},
        Refusal{"in_free_space", 0, {0x6100, LE16}, true, 0, RP_EDIT_POINTER_IN_FREE, 0,
                "its le16 pointer at 0x6100 (24832) lies in the free space of 6144 bytes at 0x6000 (24576)"},
        Refusal{"on_another_streams_pointer", 0, {0x5001, BANK}, true, 1, RP_EDIT_POINTER_SHARED, 0,
                "its le16 pointer at 0x5000 (20480) shares a byte with the bank pointer at 0x5001 (20481) of the "
                "stream at 0x1000 (4096): a byte can hold one stream's address only"}),
    [](const auto& info) { return std::string(info.param.name); });

// The texts that depend on the generated sizes.
TEST(PointerRefusals, WordsNameBothSides) {
    const Scene& scene = split_scene();
    const auto refused = [&](std::size_t edit, rp_pointer pointer) {
        Scene changed = scene;
        (edit == 0 ? changed.text_pointers : changed.other_pointers)[0] = pointer;
        return edit_image(changed.image, changed.edits(), changed.options()).texts[edit];
    };
    Bytes misread = scene.image;
    misread[0x400A] = 0x34;
    misread[0x400B] = 0x12;
    Scene changed = scene;
    changed.image = misread;
    EXPECT_EQ(edit_image(changed.image, changed.edits(), changed.options()).texts[0],
              "its le16 pointer at 0x400A (16394) holds 0x1234, not 0x9000: under lorom the stream at 0x1000 (4096) is "
              "at $80:9000");
    const std::string text_room = std::to_string(scene.text_room) + " bytes at 0x1000 (4096)";
    EXPECT_EQ(refused(0, {0x1010, LE16}), "its le16 pointer at 0x1010 (4112) lies in its own room of " + text_room);
    EXPECT_EQ(refused(1, {0x1010, LE16}), "its le16 pointer at 0x1010 (4112) lies in the room of " + text_room);
    // Of two streams' pointers on one byte, the later stream's is refused.
    const Call shared = [&] {
        Scene other = scene;
        other.other_pointers[0] = {scene.text_pointers[0].offset + 1, HI8};
        return edit_image(other.image, other.edits(), other.options());
    }();
    EXPECT_EQ(shared.results[1].outcome, RP_EDIT_POINTER_SHARED);
    EXPECT_EQ(shared.results[1].other, 0u);
    EXPECT_EQ(shared.results[1].other_pointer, 0u);
    // One stream's own pointers may share a byte where they hold the same bits there.
    Scene own = scene;
    own.text_pointers.push_back({scene.text_pointers[0].offset + 1, HI8});
    EXPECT_EQ(edit_image(own.image, own.edits(), own.options()).status, RP_OK);
    own.text_pointers.back() = {scene.text_pointers[0].offset + 1, LO8};
    const Call other_bits = edit_image(own.image, own.edits(), own.options());
    EXPECT_EQ(other_bits.texts[0], "its lo8 pointer at 0x400B (16395) shares a byte with its le16 pointer at 0x400A "
                                   "(16394), which holds other bits there");
    EXPECT_EQ(other_bits.results[0].other_pointer, 0u);
    EXPECT_EQ(other_bits.results[0].pointer, 2u);
}

// A stream in a copier header has no address, so no pointer can read it.
TEST(PointerRefusals, AStreamWithNoAddressHasNoPointerThatReadsIt) {
    Scene scene = make_scene("lorom", true, {LE16});
    std::vector<rp_edit> edits = {scene.edits()[0]};
    const Bytes stream = packed(scene.text, RP_GREEDY);
    std::copy(stream.begin(), stream.end(), scene.image.begin() + 0x10);
    edits[0].offset = 0x10;
    edits[0].room = stream.size();
    const Call call = edit_image(scene.image, edits, scene.options());
    ASSERT_EQ(call.status, RP_ERROR_ARGUMENT);
    EXPECT_EQ(call.results[0].outcome, RP_EDIT_POINTER_MISREAD);
    EXPECT_EQ(call.results[0].address, RP_NO_ADDRESS);
    EXPECT_EQ(call.texts[0], "its le16 pointer at 0x420A (16906) holds 0x9000, but under lorom the stream at 0x10 (16) "
                             "has no address");
}

TEST(FreeSpace, OverARoomOrOtherFreeSpaceIsRefused) {
    const Scene& scene = split_scene();
    Scene over_room = scene;
    over_room.free.push_back({scene.other_at + 10, 20});
    const Call room = edit_image(over_room.image, over_room.edits(), over_room.options());
    ASSERT_EQ(room.status, RP_ERROR_ARGUMENT);
    EXPECT_TRUE(untouched(room));
    EXPECT_EQ(room.results[1].outcome, RP_EDIT_FREE_OVERLAPS);
    EXPECT_EQ(room.results[1].other, 2u);
    EXPECT_EQ(room.texts[1], "the free space of 20 bytes at " + at_text(scene.other_at + 10) + " overlaps the room of " +
                                 std::to_string(scene.other_room) + " bytes at " + at_text(scene.other_at));

    Scene over_free = scene;
    over_free.free.push_back({IN_BANK_FREE_AT + 0x100, 0x10});
    const rp_edit_options options = over_free.options();
    const Call free = edit_image(over_free.image, over_free.edits(), options);
    ASSERT_EQ(free.status, RP_ERROR_ARGUMENT);
    EXPECT_TRUE(untouched(free));
    EXPECT_EQ(free.summary.free_fault, 1);
    EXPECT_EQ(free.summary.free_index, 2u);
    EXPECT_EQ(free.summary.free_other, 0u);
    EXPECT_EQ(free.results[0].outcome, RP_EDIT_UNJUDGED);
    EXPECT_EQ(summary_text(options, free.summary),
              "the free space of 16 bytes at 0x6100 (24832) overlaps the free space of 6144 bytes at 0x6000 (24576)");
}

// ---------------------------------------------------------------- where none fits

TEST(Moves, AStreamBoundToItsBankWithNoRoomThereDoesNotFit) {
    Scene scene = make_scene("lorom", false, {LE16});
    scene.free.erase(scene.free.begin());  // only the other bank's
    const Call none = edit_image(scene.image, scene.edits(), scene.options());
    ASSERT_EQ(none.status, RP_ERROR_DST_TOO_SMALL);
    EXPECT_TRUE(untouched(none));
    EXPECT_EQ(none.results[0].outcome, RP_EDIT_DOES_NOT_FIT);
    EXPECT_EQ(none.results[0].largest_free, scene.text_room) << "its own room, which it left";
    const std::string needs = "needs " + std::to_string(none.results[0].needed) + " bytes (its smallest stream), more "
                              "than the room of " + std::to_string(scene.text_room) + " bytes at 0x1000 (4096)";
    EXPECT_EQ(none.texts[0], needs + "; no free space lies where its pointers can reach");

    scene.free.push_back({IN_BANK_FREE_AT, 500});
    const Call small = edit_image(scene.image, scene.edits(), scene.options());
    EXPECT_EQ(small.results[0].outcome, RP_EDIT_DOES_NOT_FIT);
    EXPECT_EQ(small.results[0].largest_free, 500u);
    EXPECT_EQ(small.texts[0], needs + "; the largest free place its pointers can reach holds 500 bytes");

    // No free space given: said so, and nothing about places.
    rp_edit_options no_free = scene.options();
    no_free.free_count = 0;
    no_free.free_ranges = nullptr;
    EXPECT_EQ(edit_image(scene.image, scene.edits(), no_free).texts[0],
              needs + "; no free space is given for it to move to");
}

// Nothing is written while any stream does not fit; the one that would
// move says where.
TEST(Moves, NothingIsWrittenWhileAnyStreamDoesNotFit) {
    const Scene& scene = split_scene();
    std::mt19937 rng(3);
    const Bytes huge = testing::random_bytes(rng, 8000);  // more than the free space of its bank
    std::vector<rp_edit> edits = scene.edits();
    edits[1].keep = 0;
    edits[1].data = huge.data();
    edits[1].data_size = huge.size();
    const Call call = edit_image(scene.image, edits, scene.options());
    ASSERT_EQ(call.status, RP_ERROR_DST_TOO_SMALL);
    EXPECT_TRUE(untouched(call));
    EXPECT_EQ(call.results[0].outcome, RP_EDIT_GREEDY);
    EXPECT_EQ(call.results[0].moved, 1);
    EXPECT_EQ(call.results[0].offset, scene.free[1].offset);
    EXPECT_EQ(call.results[1].outcome, RP_EDIT_DOES_NOT_FIT);
    EXPECT_EQ(call.results[1].largest_free, IN_BANK_FREE);
    EXPECT_EQ(call.summary.moved, 1u);
    EXPECT_EQ(call.summary.failed, 1u);
}

// ---------------------------------------------------------------- rooms left, images grown, rooms grown

// Both streams grow: the other, bound to its bank, where there is no free
// space, takes the room the text leaves; the text, free to go, moves to
// another bank. The rest of the text's room is the fill byte.
TEST(Moves, ARoomLeftIsFreeForTheOthers) {
    Scene scene = make_scene("lorom", false, {LE24});
    scene.free = {scene.free[1]};
    std::mt19937 rng(5);
    Bytes other_longer = scene.other;
    while (packed(other_longer, RP_SMALLEST).size() <= scene.other_room + 20) other_longer.push_back('a' + rng() % 12);
    ASSERT_LT(packed(other_longer, RP_GREEDY).size(), scene.text_room);
    std::vector<rp_edit> edits = scene.edits();
    edits[1].keep = 0;
    edits[1].data = other_longer.data();
    edits[1].data_size = other_longer.size();
    for (const int fill : {RP_FILL_KEEP, 0x00}) {
        rp_edit_options options = scene.options();
        options.fill = fill;
        const Call call = edit_image(scene.image, edits, options);
        expect_sound(scene.image, edits, options, call);
        EXPECT_EQ(call.results[0].offset, scene.free[0].offset);
        EXPECT_EQ(call.results[1].offset, scene.text_at);
        EXPECT_EQ(call.results[1].moved, 1);
        EXPECT_EQ(call.results[1].free_run, scene.text_room + scene.other_room) << "both rooms, which touch";
        EXPECT_EQ(call.summary.moved, 2u);
    }
}

// A free range past the image's end: the image grows to its end when a
// stream goes there, the new bytes the fill byte.
TEST(Moves, AnImageGrowsToHoldTheFreeSpaceAStreamMovedTo) {
    Scene scene = make_scene("lorom", false, {LE16, BANK});
    scene.free = {{MAPPED_SIZE, 0x8000}};
    for (const int fill : {RP_FILL_KEEP, 0x00}) {
        rp_edit_options options = scene.options();
        options.fill = fill;
        ASSERT_EQ(rp_edit_bound(scene.image.size(), &options), MAPPED_SIZE + 0x8000);
        const Call call = edit_image(scene.image, scene.edits(), options);
        expect_sound(scene.image, scene.edits(), options, call);
        ASSERT_EQ(call.size, MAPPED_SIZE + 0x8000);
        EXPECT_EQ(call.summary.image_size, MAPPED_SIZE + 0x8000);
        EXPECT_EQ(call.results[0].offset, MAPPED_SIZE);
        EXPECT_EQ(call.results[0].address, 0x888000u);
        const Bytes made = call.made();
        const int expected = fill == RP_FILL_KEEP ? RP_FILL_OF_FREED_SPACE : fill;
        EXPECT_TRUE(std::all_of(made.begin() + static_cast<std::ptrdiff_t>(MAPPED_SIZE + call.results[0].stream_size),
                                made.end(), [&](std::uint8_t b) { return b == expected; }));
        const Call judged = edit_image(scene.image, scene.edits(), options, true);
        EXPECT_EQ(judged.size, MAPPED_SIZE + 0x8000);
    }
    // Where no stream goes there, the image keeps its size.
    const Call fitting = edit_image(scene.image, {scene.edits()[1]}, scene.options());
    ASSERT_EQ(fitting.status, RP_OK);
    EXPECT_EQ(fitting.size, scene.image.size());
}

// Free space right after a room: the stream grows into it, its address
// and so its pointers as they were; one without pointers may grow so, and
// only so.
TEST(Moves, ARoomGrowsIntoTheFreeSpaceAfterIt) {
    for (const bool with_pointers : {true, false}) {
        SCOPED_TRACE(with_pointers);
        Scene scene = make_scene("lorom", false, {LE16});
        if (!with_pointers) scene.text_pointers.clear();
        scene.free = {{scene.other_at, 0x800}};  // over the other stream, which this edit leaves out
        const std::vector<rp_edit> edits = {scene.edits()[0]};
        const Call call = edit_image(scene.image, edits, scene.options());
        expect_sound(scene.image, edits, scene.options(), call);
        const rp_edit_result& result = call.results[0];
        EXPECT_EQ(result.moved, 0);
        EXPECT_EQ(result.grown_into_free, 1);
        EXPECT_EQ(result.offset, scene.text_at);
        EXPECT_EQ(result.room, result.stream_size);
        EXPECT_EQ(result.grown, result.stream_size - scene.text_room);
        EXPECT_EQ(call.summary.written, 1u);
        EXPECT_EQ(call.texts[0], "as the greedy stream at 0x1000 (4096): " + std::to_string(result.stream_size) +
                                     " bytes, its room of " + std::to_string(scene.text_room) + " bytes grown by " +
                                     std::to_string(result.grown) + " into the free space after it");
    }
    Scene scene = make_scene("lorom", false, {});
    const std::vector<rp_edit> edits = {scene.edits()[0]};
    const Call apart = edit_image(scene.image, edits, scene.options());
    ASSERT_EQ(apart.status, RP_ERROR_DST_TOO_SMALL);
    EXPECT_EQ(apart.results[0].largest_free, scene.text_room);
    EXPECT_NE(apart.texts[0].find("; without pointers it cannot move"), std::string::npos) << apart.texts[0];
}

// ---------------------------------------------------------------- words

TEST(Moves, AMovedStreamSaysWhereFromAndToAndEachPointerRewritten) {
    Scene scene = make_scene("lorom", false, {LE16, BANK, LE16});
    const Call split = edit_image(scene.image, scene.edits(), scene.options());
    ASSERT_EQ(split.status, RP_OK);
    const rp_edit_result& result = split.results[0];
    EXPECT_EQ(split.texts[0], "moved from 0x1000 (4096) $80:9000 to 0x19000 (102400) $83:9000: the greedy stream, " +
                                  std::to_string(result.stream_size) + " bytes of " + std::to_string(result.free_run) +
                                  " free there; pointers rewritten: 0x400A le16 0x9000 -> 0x9000, 0x4105 bank 0x80 -> "
                                  "0x83, 0x420A le16 0x9000 -> 0x9000");
    const rp_edit_options options = scene.options();
    EXPECT_EQ(summary_text(options, split.summary), "1 kept, 0 written, 1 moved");

    scene = make_scene("lorom", false, {LE16});
    const Call in_bank = edit_image(scene.image, scene.edits(), scene.options());
    EXPECT_EQ(in_bank.texts[0], "moved from 0x1000 (4096) $80:9000 to 0x6000 (24576) $80:E000: the greedy stream, " +
                                    std::to_string(in_bank.results[0].stream_size) +
                                    " bytes of 6144 free there; pointers rewritten: 0x400A le16 0x9000 -> 0xE000");

    // With no map given, addresses are offsets: linear from 0.
    scene = make_scene("linear:0", false, {LE32});
    rp_edit_options no_map = scene.options();
    no_map.map = nullptr;
    const Call linear = edit_image(scene.image, scene.edits(), no_map);
    ASSERT_EQ(linear.status, RP_OK);
    const std::string from_to = "moved from 0x1000 (4096) 0x00001000 to 0x31000 (200704) 0x00031000: ";
    EXPECT_EQ(linear.texts[0].substr(0, from_to.size()), from_to);
    EXPECT_NE(linear.texts[0].find("0x4014 le32 0x00001000 -> 0x00031000"), std::string::npos) << linear.texts[0];
}

// ---------------------------------------------------------------- slack and arguments

// The slack after a room ends where a free range or a pointer starts: a
// room grown into it would take what a move may need or must rewrite.
TEST(Moves, SlackEndsAtFreeSpaceAndAtPointers) {
    Scene scene = make_scene("lorom", false, {LE16});
    const std::uint64_t padding = scene.text_at + scene.text_room;
    constexpr std::uint8_t BANK_OF_THE_TEXT = 0x80;  // padding that a bank pointer to the text is one byte of
    std::fill(scene.image.begin() + static_cast<std::ptrdiff_t>(padding),
              scene.image.begin() + static_cast<std::ptrdiff_t>(padding + 200), BANK_OF_THE_TEXT);
    std::vector<rp_edit> edits = {scene.edits()[0]};
    edits[0].data = scene.text.data();  // fits: only its slack is judged
    edits[0].data_size = scene.text.size();
    rp_edit_options options = scene.options();
    options.free_count = 0;
    EXPECT_EQ(edit_image(scene.image, edits, options).results[0].slack, 200u);
    const rp_free_range free{padding + 60, 100};
    options.free_ranges = &free;
    options.free_count = 1;
    EXPECT_EQ(edit_image(scene.image, edits, options).results[0].slack, 60u);
    const rp_pointer pointers[] = {scene.text_pointers[0], {padding + 30, BANK}};
    edits[0].pointers = pointers;
    edits[0].pointer_count = 2;
    const Call call = edit_image(scene.image, edits, options);
    ASSERT_EQ(call.status, RP_OK) << call.texts[0];
    EXPECT_EQ(call.results[0].slack, 30u);
}

TEST(Moves, ArgumentsOutOfRangeAreRefused) {
    const Scene& scene = split_scene();
    const auto status_of = [&](const std::vector<rp_edit>& edits, const rp_edit_options& options) {
        return edit_image(scene.image, edits, options, true).status;
    };
    std::vector<rp_edit> edits = scene.edits();
    const rp_pointer unknown{0x400A, 0};
    edits[0].pointers = &unknown;
    edits[0].pointer_count = 1;
    EXPECT_EQ(status_of(edits, scene.options()), RP_ERROR_ARGUMENT);
    edits[0].pointers = nullptr;
    EXPECT_EQ(status_of(edits, scene.options()), RP_ERROR_ARGUMENT);
    edits = scene.edits();
    rp_edit_options options = scene.options();
    options.free_ranges = nullptr;
    EXPECT_EQ(status_of(edits, options), RP_ERROR_ARGUMENT);
    const rp_free_range past_64_bits{UINT64_MAX - 5, 10};
    options.free_ranges = &past_64_bits;
    options.free_count = 1;
    EXPECT_EQ(rp_edit_bound(scene.image.size(), &options), SIZE_MAX);
    EXPECT_EQ(status_of(edits, options), RP_ERROR_ARGUMENT);
    rp_address_map not_a_map = scene.map;
    not_a_map.kind = 0;
    options = scene.options();
    options.map = &not_a_map;
    EXPECT_EQ(status_of(edits, options), RP_ERROR_ARGUMENT);
    // An empty range far away asks for no memory.
    const rp_free_range empty{1u << 30, 0};
    options = scene.options();
    options.free_ranges = &empty;
    options.free_count = 1;
    EXPECT_EQ(rp_edit_bound(scene.image.size(), &options), scene.image.size());
}

}  // namespace
}  // namespace ring
