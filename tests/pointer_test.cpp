// Pointer formats (the bytes each holds of an address, read and written)
// and the search for pointers: hand-made cases of each rule, and generated
// images of random bytes with tables of pointers planted, where every one
// must be found and few others.
#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <set>
#include <tuple>
#include <vector>

#include "address_text.hpp"
#include "generated_inputs.hpp"
#include "pointer_search.hpp"
#include "pointers.hpp"

namespace ring {
namespace {

using testing::Bytes;

// Sets the size of the generated images and scales the allowance for chance finds, which is
// reckoned per MiB.
constexpr std::uint64_t MIB = 1024 * 1024;

TEST(PointerFormats, HoldTheirBitsInTheirByteOrder) {
    // Four different byte values, so a format that took the wrong byte or the wrong order would
    // show: bank must store 0x34, lo8 0x78 and hi8 0x56.
    constexpr std::uint64_t ADDRESS = 0x12345678;
    const struct {
        PointerFormat format;
        const char* name;
        // The bits stand where the address has them, not where the pointer stores them: bank holds
        // one byte, yet its mask is 0xFF0000, and reading it back gives 0x340000 rather than 0x34.
        std::uint64_t bits;
        Bytes bytes;
    } formats[] = {
        {PointerFormat::le16, "le16", 0xFFFF, {0x78, 0x56}},
        {PointerFormat::be16, "be16", 0xFFFF, {0x56, 0x78}},
        {PointerFormat::le24, "le24", 0xFFFFFF, {0x78, 0x56, 0x34}},
        {PointerFormat::be24, "be24", 0xFFFFFF, {0x34, 0x56, 0x78}},
        {PointerFormat::le32, "le32", 0xFFFFFFFF, {0x78, 0x56, 0x34, 0x12}},
        {PointerFormat::be32, "be32", 0xFFFFFFFF, {0x12, 0x34, 0x56, 0x78}},
        {PointerFormat::bank, "bank", 0xFF0000, {0x34}},
        {PointerFormat::lo8, "lo8", 0xFF, {0x78}},
        {PointerFormat::hi8, "hi8", 0xFF00, {0x56}},
    };
    // Ties this table to the library's own list by count: a format added to POINTER_FORMATS
    // without a row here stops the test before any row is checked.
    ASSERT_EQ(std::size(formats), std::size(POINTER_FORMATS));
    for (const auto& each : formats) {
        SCOPED_TRACE(each.name);
        EXPECT_EQ(name_of(each.format), each.name);
        EXPECT_EQ(pointer_format_by_name(each.name), each.format);
        EXPECT_EQ(pointer_format(static_cast<int>(each.format)), each.format);
        EXPECT_EQ(width_of(each.format), static_cast<int>(each.bytes.size()));
        EXPECT_EQ(bits_of(each.format), each.bits);

        // Written among other bytes, it changes only its own, and reads back its bits.
        Bytes image(8, 0xEE);
        // Offset 3 leaves bytes on both sides of even the widest format: a 4-byte pointer takes
        // bytes 3 to 6 of the 8, so bytes 0 to 2 and 7 must stay 0xEE.
        const Pointer pointer{3, each.format};
        write_pointer(image, pointer, ADDRESS);
        Bytes expected(8, 0xEE);
        std::copy(each.bytes.begin(), each.bytes.end(), expected.begin() + 3);
        EXPECT_EQ(image, expected);
        EXPECT_EQ(read_pointer(image, pointer), ADDRESS & each.bits);
        // The smallest image that holds the pointer ends where the pointer does: for le24 at
        // offset 3, 6 bytes are enough and 5 are not.
        EXPECT_TRUE(within(3 + each.bytes.size(), pointer));
        EXPECT_FALSE(within(2 + each.bytes.size(), pointer));
    }
    // 0 and -1 lie below the formats' numbers, and the last value is the one just after hi8.
    for (const int unknown : {0, -1, RP_POINTER_HI8 + 1}) EXPECT_FALSE(pointer_format(unknown).has_value()) << unknown;
    // Names match exactly: another case, a trailing space or a name that merely resembles a known
    // one gives no format.
    for (const char* unknown : {"", "LE16", "le16 ", "le8", "bank8"}) EXPECT_FALSE(pointer_format_by_name(unknown)) << unknown;
}

TEST(PointerFormats, AStreamsPointersHoldTheUnionOfTheirBits) {
    const struct {
        std::vector<PointerFormat> formats;
        std::uint64_t bits;
    } sets[] = {{{}, 0},
                {{PointerFormat::le16}, 0xFFFF},
                {{PointerFormat::le16, PointerFormat::bank}, 0xFFFFFF},
                {{PointerFormat::lo8, PointerFormat::hi8}, 0xFFFF},
                {{PointerFormat::lo8, PointerFormat::bank}, 0xFF00FF},
                {{PointerFormat::be24, PointerFormat::le32}, 0xFFFFFFFF}};
    for (const auto& set : sets) {
        std::vector<Pointer> pointers;
        // The offsets are all 0, as the union depends on the formats alone. lo8 with bank gives
        // 0xFF | 0xFF0000 = 0xFF00FF, the middle byte being held by neither.
        for (const PointerFormat format : set.formats) pointers.push_back({0, format});
        EXPECT_EQ(bits_held(pointers), set.bits);
    }
}

// --- the search, case by case ---

struct Plant {
    std::uint64_t offset;
    PointerFormat format;
    // An index into the case's streams, not an image offset; the test looks up the offset there
    // and turns it into an address.
    std::size_t stream;  // whose address it holds
};

// One run of the search: an image filled with one byte value, the pointers written into it, and
// the exact list that must come back. A plant missing from found is one that a rule must turn
// down, and found may name another form than the one planted.
struct SearchCase {
    const char* name;
    const char* map;
    std::uint64_t image_size;
    // The value of every byte not planted. The padding case sets 0x00, so that the address 0 of
    // its first stream looks just like the filling.
    std::uint8_t fill;
    std::vector<std::uint64_t> streams;
    std::vector<Plant> plants;
    std::vector<Plant> found;  // in the order the search gives them
};

// googletest finds this overload by argument-dependent lookup and prints the case's name on a
// failure instead of the struct's raw bytes.
void PrintTo(const SearchCase& search, std::ostream* out) { *out << search.name; }

class PointerSearch : public ::testing::TestWithParam<SearchCase> {};

TEST_P(PointerSearch, FindsWhatTheRulesCount) {
    const SearchCase& search = GetParam();
    const AddressMap map = *map_from_text(search.map, search.image_size);
    Bytes image(search.image_size, search.fill);
    for (const Plant& plant : search.plants) {
        // A plant may name only a stream that has an address under the map: in the header case,
        // stream 0 lies in the header and is listed but not planted.
        write_pointer(image, {plant.offset, plant.format}, *address_of(map, search.streams[plant.stream]));
    }
    std::vector<FoundPointer> expected;
    for (const Plant& plant : search.found) expected.push_back({plant.stream, {plant.offset, plant.format}});
    // Comparing whole vectors makes an extra find, a missing one or another order fail. The order
    // is by stream, then offset: the be16 table gives stream 0 at 0x102 before stream 2 at 0x100.
    EXPECT_EQ(find_pointers(image, map, search.streams), expected);
}

// Under lorom without a header: 0x1C10 is $80:9C10, 0x8020 $81:8020, 0x10130
// $82:8130. (A low byte of 0 would make an le16 table read as a be16 one
// a byte on, as it does in an image.)
const std::vector<std::uint64_t> THREE = {0x1C10, 0x8020, 0x10130};
constexpr auto LE16 = PointerFormat::le16, BE16 = PointerFormat::be16, LE24 = PointerFormat::le24,
               BE24 = PointerFormat::be24, LE32 = PointerFormat::le32, BE32 = PointerFormat::be32;

// A whole 24-bit address counts alone; a 16-bit form counts only directly beside another of its
// byte order that holds a different stream. Under gba an address needs 32 bits, so the le24
// planted at 0x300 is not found. Under linear:0 the addresses fit in 24 bits, so the be32 of
// 0x8020 at 0x200 (00 00 80 20) comes back as the be24 at 0x201.
INSTANTIATE_TEST_SUITE_P(
    EachRule, PointerSearch,
    ::testing::Values(
        SearchCase{"le24", "lorom", 0x20000, 0xEE, THREE, {{0x100, LE24, 0}}, {{0x100, LE24, 0}}},
        SearchCase{"be24", "lorom", 0x20000, 0xEE, THREE, {{0x100, BE24, 2}}, {{0x100, BE24, 2}}},
        SearchCase{"a_lone_le16_is_not_one", "lorom", 0x20000, 0xEE, THREE, {{0x100, LE16, 0}}, {}},
        SearchCase{"le16_table",
                   "lorom",
                   0x20000,
                   0xEE,
                   THREE,
                   {{0x100, LE16, 0}, {0x102, LE16, 1}, {0x104, LE16, 2}},
                   {{0x100, LE16, 0}, {0x102, LE16, 1}, {0x104, LE16, 2}}},
        SearchCase{"be16_table", "lorom", 0x20000, 0xEE, THREE, {{0x100, BE16, 2}, {0x102, BE16, 0}},
                   {{0x102, BE16, 0}, {0x100, BE16, 2}}},
        SearchCase{"a_table_holds_one_byte_order", "lorom", 0x20000, 0xEE, THREE, {{0x100, LE16, 0}, {0x102, BE16, 2}},
                   {}},
        SearchCase{"a_table_of_one_stream_is_none", "lorom", 0x20000, 0xEE, THREE, {{0x100, LE16, 0}, {0x102, LE16, 0}},
                   {}},
        SearchCase{"a_table_has_no_gaps", "lorom", 0x20000, 0xEE, THREE, {{0x100, LE16, 0}, {0x104, LE16, 1}}, {}},
        SearchCase{"a_24_bit_table_gives_no_16_bit_forms", "lorom", 0x20000, 0xEE, THREE,
                   {{0x100, LE24, 0}, {0x103, LE24, 1}, {0x106, LE24, 2}},
                   {{0x100, LE24, 0}, {0x103, LE24, 1}, {0x106, LE24, 2}}},
        SearchCase{"be24_table", "lorom", 0x20000, 0xEE, THREE, {{0x100, BE24, 0}, {0x103, BE24, 1}},
                   {{0x100, BE24, 0}, {0x103, BE24, 1}}},
        SearchCase{"at_the_images_edges", "lorom", 0x20000, 0xEE, THREE, {{0, BE24, 1}, {0x20000 - 3, LE24, 2}},
                   {{0, BE24, 1}, {0x20000 - 3, LE24, 2}}},
        SearchCase{"32_bit_addresses_stand_in_32_bits", "gba", 0x20000, 0xEE, THREE,
                   {{0x100, LE32, 0}, {0x200, BE32, 1}, {0x300, LE24, 2}}, {{0x100, LE32, 0}, {0x200, BE32, 1}}},
        SearchCase{"a_gba_le16_table", "gba", 0x20000, 0xEE, THREE, {{0x100, LE16, 1}, {0x102, LE16, 2}},
                   {{0x100, LE16, 1}, {0x102, LE16, 2}}},
        SearchCase{"24_bit_addresses_in_32_bit_pointers", "linear:0", 0x20000, 0xEE, THREE,
                   {{0x100, LE32, 0}, {0x200, BE32, 1}}, {{0x100, LE24, 0}, {0x201, BE24, 1}}},
        SearchCase{"padding_is_not_a_pointer", "linear:0", 0x20000, 0x00, {0, 0x8000}, {{0x100, LE24, 0}}, {}},
        SearchCase{"a_stream_in_the_header_has_none", "lorom", 0x20200, 0xEE, {0x100, 0x8200},
                   {{0x300, LE24, 1}, {0x303, LE24, 1}}, {{0x300, LE24, 1}, {0x303, LE24, 1}}}));

// --- the search on generated images ---

// A stream's index and one of its pointers, ordered for sets.
struct Planted {
    std::size_t stream;
    Pointer pointer;
    // The format is part of the key, so a set can hold one stream's pointers of two formats at the
    // same offset.
    bool operator<(const Planted& other) const {
        return std::tuple(stream, pointer.offset, pointer.format) <
               std::tuple(other.stream, other.pointer.offset, other.pointer.format);
    }
};

// The stream numbers in planted are indices into streams, which stays in the order drawn and is
// not sorted by offset; reordering it would break them.
struct Generated {
    Bytes image;
    std::vector<std::uint64_t> streams;
    std::set<Planted> planted;
};

// Random bytes with `stream_count` streams at random offsets, their 16-bit
// forms all different and no address all one byte value, and for each
// format `tables` tables of 2 to 8 pointers to different streams, each in a
// 256-byte slot of its own.
Generated image_with_tables(std::uint32_t seed, const AddressMap& map, std::size_t size, std::size_t stream_count,
                            std::span<const PointerFormat> formats, int tables) {
    // std::mt19937 gives the same numbers for a seed everywhere, but std::shuffle may use them
    // differently, so an image repeats exactly only with the same standard library.
    std::mt19937 rng(seed);
    Generated generated{testing::random_bytes(rng, size), {}, {}};
    std::set<std::uint64_t> lows;
    while (generated.streams.size() < stream_count) {
        // Drawn from behind the header, since an offset inside it has no address for the next line
        // to take.
        const std::uint64_t offset = map.header + rng() % (size - map.header);
        const std::uint64_t address = *address_of(map, offset);
        // A multiple of 0x10101 covers 24-bit addresses of one repeated byte, such as 0x424242,
        // and 0x1010101 the 32-bit ones. They look like padding, which the search does not count.
        // Some other multiples are skipped as well, at the cost of another draw.
        const bool one_value = address % 0x10101 == 0 || address % 0x1010101 == 0;
        // insert tells whether the low 16 bits are new. Two streams sharing them would have the
        // same 16-bit pointer, and a find could not be laid to one of them.
        if (!one_value && lows.insert(address & 0xFFFF).second) generated.streams.push_back(offset);
    }
    // The longest table is 8 pointers of 4 bytes, 32 bytes in all, so tables that start on
    // different slots neither overlap nor touch.
    std::vector<std::uint64_t> slots(size / 256);
    for (std::size_t i = 0; i < slots.size(); ++i) slots[i] = i * 256;
    std::shuffle(slots.begin(), slots.end(), rng);
    std::size_t next_slot = 0;
    for (const PointerFormat format : formats) {
        for (int table = 0; table < tables; ++table) {
            // The first entries of a shuffled list of all the streams are different streams, which
            // a 16-bit table needs to count as one.
            std::vector<std::size_t> order(stream_count);
            for (std::size_t i = 0; i < stream_count; ++i) order[i] = i;
            std::shuffle(order.begin(), order.end(), rng);
            // This gives 2 to 8 entries, so stream_count must be at least 8, or order[entry] would
            // run past its end.
            const std::size_t entries = 2 + rng() % 7;
            // next_slot runs on across the formats, so there must be a slot for every table: 4
            // formats of 25 tables take 100 of the 16386 slots in an image of 4 MiB and 512 bytes.
            std::uint64_t offset = slots[next_slot++];
            for (std::size_t entry = 0; entry < entries; ++entry, offset += static_cast<std::uint64_t>(width_of(format))) {
                const std::size_t stream = order[entry];
                write_pointer(generated.image, {offset, format}, *address_of(map, generated.streams[stream]));
                generated.planted.insert({stream, {offset, format}});
            }
        }
    }
    return generated;
}

// missed counts planted pointers that came back in none of their accepted forms; others counts
// finds that answer to no planted pointer.
struct Tally {
    std::size_t missed = 0;
    std::size_t others = 0;
};

// A 16-bit pointer planted where the bytes beside it complete its stream's
// whole address is found in that wider form.
std::vector<Planted> forms_of(const Planted& planted) {
    const auto [stream, pointer] = planted;
    // In little-endian order the low bytes come first, so the wider forms start at the same
    // offset.
    if (pointer.format == LE16) return {planted, {stream, {pointer.offset, LE24}}, {stream, {pointer.offset, LE32}}};
    if (pointer.format != BE16) return {planted};
    std::vector<Planted> forms = {planted};
    // In big-endian order the low 16 bits come last, so the wider forms start earlier: a be16 at
    // 0x100 may be found as a be24 at 0xFF or a be32 at 0xFE.
    for (const auto& [back, wide] : {std::pair{1u, BE24}, std::pair{2u, BE32}}) {
        // Offsets are unsigned, so going back from offset 0 or 1 without this check could wrap to
        // a huge one.
        if (pointer.offset >= back) forms.push_back({stream, {pointer.offset - back, wide}});
    }
    return forms;
}

Tally search_and_tally(const Generated& generated, const AddressMap& map) {
    const auto found = find_pointers(generated.image, map, generated.streams);
    EXPECT_TRUE(std::is_sorted(found.begin(), found.end(), [](const FoundPointer& a, const FoundPointer& b) {
        return std::pair(a.stream, a.pointer.offset) < std::pair(b.stream, b.pointer.offset);
    }));
    std::set<Planted> seen;
    for (const FoundPointer& each : found) seen.insert({each.stream, each.pointer});
    Tally tally;
    for (const Planted& planted : generated.planted) {
        const auto forms = forms_of(planted);
        const auto found_as = std::find_if(forms.begin(), forms.end(), [&](const Planted& form) { return seen.contains(form); });
        // A find that matches is taken out of seen, so what is left after the loop was planted by
        // nobody.
        if (found_as == forms.end()) ++tally.missed;
        else seen.erase(*found_as);
    }
    tally.others = seen.size();
    return tally;
}

TEST(PointerSearch, FindsEveryPlantedPointerAndFewOthersInRandomBytes) {
    const struct {
        const char* map;
        std::vector<PointerFormat> formats;
    } images[] = {{"lorom", {LE16, BE16, LE24, BE24}}, {"hirom", {LE16, LE24}}, {"gba", {LE16, BE16, LE32, BE32}}};
    // The bound below allows 12 * 4 = 48 other finds in 4 MiB, where chance gives about 4 * 6.6 =
    // 26 under a 24-bit map.
    constexpr std::size_t SIZE = 4 * MIB, STREAMS = 40;
    for (const auto& each : images) {
        SCOPED_TRACE(each.map);
        // The extra 512 bytes give the lorom image a header, as in the 0x20200-byte case above, so
        // its offsets and addresses are tested with that shift.
        const AddressMap map = *map_from_text(each.map, SIZE + 512);
        const Generated generated = image_with_tables(66, map, SIZE + 512, STREAMS, each.formats, 25);
        const Tally tally = search_and_tally(generated, map);
        EXPECT_EQ(tally.missed, 0u);
        // By chance, per MiB: 2 * 40 / 2^24 * 2^20 = 5 24-bit forms, and
        // 2 * 2 * (40 / 2^16)^2 * 2^20 = 1.6 16-bit forms in a table.
        EXPECT_LE(tally.others, 12 * SIZE / MIB);
    }
}

}  // namespace
}  // namespace ring
