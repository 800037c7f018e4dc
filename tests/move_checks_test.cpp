// The checks an edit with moves passes before anything is written:
// pointers that read their stream's address, pointers in bytes of their
// own, and free space apart from the rooms and from itself.
#include <gtest/gtest.h>

#include <vector>

#include "address_text.hpp"
#include "move_checks.hpp"

namespace ring {
namespace {

using Bytes = std::vector<std::uint8_t>;

constexpr auto LE16 = PointerFormat::le16, BE16 = PointerFormat::be16, LE24 = PointerFormat::le24,
               BANK = PointerFormat::bank, LO8 = PointerFormat::lo8, HI8 = PointerFormat::hi8;

TEST(MoveChecks, EveryPointerMustReadItsStreamsAddress) {
    const AddressMap map = *map_from_text("lorom", 0x20200);  // a copier header: 0x21E00 is $84:9C00
    Bytes image(0x400, 0xEE);
    const std::vector<Pointer> pointers = {{0x100, LE16}, {0x110, BE16}, {0x120, BANK}, {0x130, LE24},
                                           {0x140, LO8},  {0x150, HI8}};
    for (const Pointer& pointer : pointers) write_pointer(image, pointer, 0x849C00);
    EXPECT_EQ(first_misread(image, map, 0x21E00, pointers), std::nullopt);

    // Each reads its bits only: an le16 of the right bank's neighbour still reads.
    EXPECT_EQ(first_misread(image, map, 0x21E00 + 0x8000, std::vector<Pointer>{{0x100, LE16}}), std::nullopt);
    EXPECT_EQ(first_misread(image, map, 0x21E00 + 0x8000, pointers), (Misread{2, 0x840000}));
    image[0x131] = 0x9D;
    EXPECT_EQ(first_misread(image, map, 0x21E00, pointers), (Misread{3, 0x849D00}));
    // An offset without an address (in the copier header): the first pointer misreads.
    EXPECT_EQ(first_misread(image, map, 0x100, pointers), (Misread{0, 0x9C00}));
    // Past the image's end it is not read; misplaced_pointers tells it.
    EXPECT_EQ(first_misread(image, map, 0x21E00, std::vector<Pointer>{{0x3FF, LE16}}), std::nullopt);
}

struct PlaceCase {
    const char* name;
    std::vector<std::vector<Pointer>> pointers;  // per stream; the rooms are fixed below
    std::vector<MisplacedPointer> expected;
};

void PrintTo(const PlaceCase& place, std::ostream* out) { *out << place.name; }

class PointerPlaces : public ::testing::TestWithParam<PlaceCase> {};

// Three streams with rooms at 0x100, 0x200 and 0x300 (0x80 bytes each), free
// space at 0x400 and 0x500 (0x40 each) and none at 0x210, in an image of
// 0x1000 bytes.
TEST_P(PointerPlaces, AreRefusedWhereTheyCannotBeRewritten) {
    const PlaceCase& place = GetParam();
    const std::vector<ByteRange> rooms = {{0x100, 0x80}, {0x200, 0x80}, {0x300, 0x80}};
    const std::vector<ByteRange> free = {{0x500, 0x40}, {0x400, 0x40}, {0x210, 0}};
    std::vector<StreamPointers> streams;
    for (std::size_t i = 0; i < rooms.size(); ++i) {
        streams.push_back({rooms[i], i < place.pointers.size() ? place.pointers[i] : std::span<const Pointer>{}});
    }
    EXPECT_EQ(misplaced_pointers(0x1000, streams, free), place.expected);
}

using F = PointerFault;

INSTANTIATE_TEST_SUITE_P(
    EachFault, PointerPlaces,
    ::testing::Values(
        PlaceCase{"apart", {{{0x10, LE16}, {0x12, BANK}}, {{0x20, LE24}}, {{0x23, LE16}}}, {}},
        PlaceCase{"up_to_the_end", {{{0xFFE, LE16}, {0x17E + 2, LE16}}}, {}},
        PlaceCase{"past_the_end", {{{0x10, LE16}}, {{0xFFF, LE16}}, {{0x1000, LO8}}},
                  {{1, 0, F::past_end, 0}, {2, 0, F::past_end, 0}}},
        PlaceCase{"in_its_own_room", {{{0x10, LE16}, {0x17F, LE16}}}, {{0, 1, F::in_room, 0}}},
        PlaceCase{"in_another_room", {{}, {{0xFF, LE16}}}, {{1, 0, F::in_room, 0}}},
        PlaceCase{"in_a_room_after_an_empty_free_range_in_it", {{{0x410, LE16}}, {{0x220, LE16}}},
                  {{0, 0, F::in_free_space, 1}, {1, 0, F::in_room, 1}}},
        PlaceCase{"in_free_space", {{{0x43F, LE24}}, {{0x50F, HI8}}}, {{0, 0, F::in_free_space, 1}, {1, 0, F::in_free_space, 0}}},
        PlaceCase{"on_another_streams_pointer", {{{0x10, LE24}}, {{0x12, BANK}}, {{0x11, LE16}, {0x30, LE16}}},
                  {{1, 0, F::on_pointer, 0}, {2, 0, F::on_pointer, 0}}},
        PlaceCase{"one_stream_may_hold_the_same_bits_twice", {{{0x10, LE24}, {0x10, LE16}, {0x12, BANK}, {0x10, LO8}}},
                  {}},
        PlaceCase{"but_not_other_bits_on_one_byte", {{{0x10, LE16}, {0x11, LO8}}}, {{0, 1, F::on_pointer, 0}}},
        PlaceCase{"the_pointer_it_shares_a_byte_with", {{{0x10, LE16}, {0x20, LE16}}, {{0x30, LE16}, {0x21, HI8}}},
                  {{1, 1, F::on_pointer, 0, 1}}},
        PlaceCase{"in_a_room_before_on_a_pointer", {{{0x110, LE16}}, {{0x110, LE16}}},
                  {{0, 0, F::in_room, 0}, {1, 0, F::in_room, 0}}},
        PlaceCase{"the_first_pointer_of_each_stream", {{{0x10, LE16}, {0x1000, LE16}, {0x100, LE16}}},
                  {{0, 1, F::past_end, 0}}}));

TEST(MoveChecks, FreeRangesThatOverlapAreNamedFirstByOffset) {
    const struct {
        std::vector<ByteRange> free;
        std::optional<OverlappingFree> expected;
    } cases[] = {
        {{}, std::nullopt},
        {{{0x100, 0x100}, {0x200, 0x100}, {0, 0x100}}, std::nullopt},  // touching is apart
        {{{0x300, 0x10}, {0x180, 0x10}, {0x100, 0x100}}, OverlappingFree{2, 1}},
        {{{0x100, 0x1000}, {0x300, 0}, {0x200, 0x10}}, OverlappingFree{0, 2}},  // an empty range overlaps nothing
        {{{0x400, 0x10}, {0x100, 0x400}, {0x200, 0x10}}, OverlappingFree{1, 2}},
        {{{0x100, 0x10}, {0x100, 0x10}}, OverlappingFree{0, 1}},
        {{{0x10, 0x10}, {0x30, 0x10}, {0x50, 0x10}, {0x5F, 0x10}}, OverlappingFree{2, 3}},
    };
    for (const auto& each : cases) EXPECT_EQ(overlapping_free(each.free), each.expected);
}

TEST(MoveChecks, FreeSpaceOverARoomIsNamedForTheRoom) {
    const std::vector<ByteRange> rooms = {{0x100, 0x80}, {0x200, 0x80}, {0x300, 0x80}, {0x400, 0}};
    const std::vector<ByteRange> free = {{0x37F, 0x100}, {0x280, 0x80}, {0x240, 0x10}, {0x180, 0x10}, {0x480, 0x10}};
    EXPECT_EQ(free_over_rooms(rooms, free), (std::vector<FreeOverRoom>{{1, 2}, {2, 0}}));
    EXPECT_EQ(free_over_rooms(rooms, std::vector<ByteRange>{{0x180, 0x80}, {0x280, 0x80}}), std::vector<FreeOverRoom>{});
}

}  // namespace
}  // namespace ring
