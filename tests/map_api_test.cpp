// The C API of address maps, pointer formats and the pointer search: a C
// caller's walk through it (map_api_from_c.c), statuses for every bad
// argument with nothing written, texts as snprintf writes them, and a
// search the callback stops.
#include <gtest/gtest.h>
#include <ringpack.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

// Exercises the C interface from C++: one table of bad calls runs through a single parameterized
// test, and separate tests cover texts, linear maps, the search and the pointer formats. Each bad
// call gets a fresh map from lorom() and an output preset to UNTOUCHED, and both are compared
// after the call. The searches report through count_pointers, which keeps its tally behind the
// context pointer, so the tests share no changing state. The function declared here is compiled as
// C and needs C linkage, or the linker would look for a mangled C++ name.
extern "C" const char* map_walk_from_c(void);

namespace {

// A null C string equals only another null here, so a failure prints the name of the step that
// map_walk_from_c returned.
TEST(MapApi, WorksFromC) { EXPECT_STREQ(map_walk_from_c(), nullptr); }

constexpr std::uint64_t UNTOUCHED = 12345;  // outputs must keep this on failure

// The initializer must come first, because rp_map_from_text reads struct_size from the map it
// fills. An image of 0x100000 bytes gives a map without a header, so offset 0x1C10 is $80:9C10.
// The check is an EXPECT since ASSERT macros cannot be used in a function that returns a value.
rp_address_map lorom() {
    rp_address_map map = RP_ADDRESS_MAP_INIT;
    EXPECT_EQ(rp_map_from_text("lorom", 0x100000, &map), RP_OK);
    return map;
}

// The context must point to an int. Returning 0 asks the search to go on.
int count_pointers(void* context, size_t, const rp_pointer*) {
    ++*static_cast<int*>(context);
    return 0;
}

struct BadMapCall {
    const char* name;
    std::function<int(rp_address_map*, std::uint64_t*)> call;  // given a map and an output to leave untouched
};

// Found by googletest through the parameter's namespace. It makes a failure show the case's name
// instead of the raw bytes of the struct.
void PrintTo(const BadMapCall& call, std::ostream* out) { *out << call.name; }

class BadMapArguments : public ::testing::TestWithParam<BadMapCall> {};

TEST_P(BadMapArguments, AreRefusedAndTouchNothing) {
    rp_address_map map = lorom();
    // Taken before the call, so that the byte comparison at the end shows a change to any field.
    const rp_address_map before = map;
    std::uint64_t out = UNTOUCHED;
    EXPECT_EQ(GetParam().call(&map, &out), RP_ERROR_ARGUMENT);
    EXPECT_EQ(out, UNTOUCHED);
    EXPECT_EQ(std::memcmp(&map, &before, sizeof map), 0);
}

// Takes the map by value and breaks only that copy. The caller's map stays as it was, which the
// comparison in AreRefusedAndTouchNothing relies on.
rp_address_map broken(rp_address_map map, const std::function<void(rp_address_map&)>& breaking) {
    breaking(map);
    return map;
}

// Ordinary arguments for the find cases, so that a null is what sets each of those calls apart.
const std::uint8_t IMAGE[16] = {};
const std::uint64_t STREAMS[1] = {0};

// Each row becomes a test of its own. The lambdas leave unnamed what they do not use, and a new
// row must return the status of its call and leave the map as it found it.
INSTANTIATE_TEST_SUITE_P(
    EveryFunction, BadMapArguments,
    ::testing::Values(
        BadMapCall{"from_text_null_text", [](auto* map, auto*) { return rp_map_from_text(nullptr, 0, map); }},
        BadMapCall{"from_text_null_map", [](auto*, auto*) { return rp_map_from_text("lorom", 0, nullptr); }},
        BadMapCall{"from_text_unknown", [](auto* map, auto*) { return rp_map_from_text("mmc1", 0, map); }},
        BadMapCall{"from_text_parts_out_of_range",
                   [](auto* map, auto*) { return rp_map_from_text("banked:0x8000:0x9000:0", 0, map); }},
        BadMapCall{"from_text_short_struct_size",
                   [](auto* map, auto*) {
                       map->struct_size = sizeof(rp_address_map) - 1;
                       const int status = rp_map_from_text("hirom", 0, map);
                       // Put back after the status is saved; otherwise the final comparison would
                       // blame the library for the change made here.
                       map->struct_size = sizeof(rp_address_map);
                       return status;
                   }},
        BadMapCall{"address_of_null_map", [](auto*, auto* out) { return rp_address_of(nullptr, 0, out); }},
        BadMapCall{"address_of_null_address", [](auto* map, auto*) { return rp_address_of(map, 0, nullptr); }},
        BadMapCall{"address_of_outside", [](auto* map, auto* out) { return rp_address_of(map, 0xFFFFFFFFFFull, out); }},
        BadMapCall{"address_of_short_struct_size",
                   [](auto* map, auto* out) {
                       const auto copy = broken(*map, [](auto& m) { m.struct_size = 0; });
                       return rp_address_of(&copy, 0, out);
                   }},
        BadMapCall{"address_of_unknown_kind",
                   [](auto* map, auto* out) {
                       const auto copy = broken(*map, [](auto& m) { m.kind = 3; });
                       return rp_address_of(&copy, 0, out);
                   }},
        BadMapCall{"address_of_bank_of_zero",
                   [](auto* map, auto* out) {
                       const auto copy = broken(*map, [](auto& m) { m.bank_size = 0; });
                       return rp_address_of(&copy, 0, out);
                   }},
        BadMapCall{"address_of_window_past_its_bank",
                   [](auto* map, auto* out) {
                       // The banks of lorom hold 0x8000 bytes, so a window at 0x8001 would end at
                       // 0x10001, past the 0x10000 addresses of a bank.
                       const auto copy = broken(*map, [](auto& m) { m.window = 0x8001; });
                       return rp_address_of(&copy, 0, out);
                   }},
        BadMapCall{"address_of_base_past_32_bits",
                   [](auto* map, auto* out) {
                       const auto copy = broken(*map, [](auto& m) {
                           // The kind changes too, because base has to be a part that the map's
                           // kind uses. The value below is 2 to the power 32, the first that does
                           // not fit in 32 bits.
                           m.kind = RP_MAP_LINEAR;
                           m.base = 0x100000000;
                       });
                       return rp_address_of(&copy, 0, out);
                   }},
        BadMapCall{"offset_of_null_map", [](auto*, auto* out) { return rp_offset_of(nullptr, 0x808000, out); }},
        BadMapCall{"offset_of_null_offset", [](auto* map, auto*) { return rp_offset_of(map, 0x808000, nullptr); }},
        BadMapCall{"offset_of_outside_the_window", [](auto* map, auto* out) { return rp_offset_of(map, 0x807FFF, out); }},
        BadMapCall{"parse_null_text", [](auto*, auto* out) { return rp_parse_address(nullptr, out); }},
        BadMapCall{"parse_null_address", [](auto*, auto*) { return rp_parse_address("$80:8000", nullptr); }},
        BadMapCall{"parse_unmarked_hexadecimal", [](auto*, auto* out) { return rp_parse_address("C41C00", out); }},
        BadMapCall{"find_null_map",
                   [](auto*, auto*) {
                       // Gives count_pointers a valid context; the test looks only at the status.
                       int count = 0;
                       return rp_find_pointers(IMAGE, 16, nullptr, STREAMS, 1, count_pointers, &count);
                   }},
        BadMapCall{"find_null_image",
                   [](auto* map, auto*) {
                       int count = 0;
                       return rp_find_pointers(nullptr, 16, map, STREAMS, 1, count_pointers, &count);
                   }},
        BadMapCall{"find_null_streams",
                   [](auto* map, auto*) {
                       int count = 0;
                       return rp_find_pointers(IMAGE, 16, map, nullptr, 1, count_pointers, &count);
                   }},
        BadMapCall{"find_null_callback",
                   [](auto* map, auto*) { return rp_find_pointers(IMAGE, 16, map, STREAMS, 1, nullptr, nullptr); }}));

TEST(MapApi, TextsAreWrittenAsSnprintfWritesThem) {
    const rp_address_map map = lorom();
    // A null buffer of size 0 asks for the length alone, without the terminator.
    EXPECT_EQ(rp_map_text(&map, nullptr, 0), 5u);
    // Filled without a terminator, so the next text check depends on the call writing one. Four
    // bytes hold "lor" and the terminator, while the result is still the full length, 5.
    char text[4] = {'x', 'x', 'x', 'x'};
    EXPECT_EQ(rp_map_text(&map, text, sizeof text), 5u);
    EXPECT_STREQ(text, "lor");
    // Size 1 has room for the terminator only. The full text has 8 characters, and it is formed
    // even though 0x1C00 lies below the window of lorom, where rp_offset_of would refuse the
    // address.
    EXPECT_EQ(rp_address_text(&map, 0xC41C00, text, 1), 8u);
    EXPECT_STREQ(text, "");
    // Not a map: nothing to say.
    rp_address_map none = map;
    none.bank_size = 0;
    // The call before left an empty string, so the buffer is filled again to show that this one
    // writes the terminator itself.
    std::memcpy(text, "xxx", 4);
    EXPECT_EQ(rp_map_text(&none, text, sizeof text), 0u);
    EXPECT_STREQ(text, "");
    EXPECT_EQ(rp_address_text(nullptr, 0, text, sizeof text), 0u);
    EXPECT_STREQ(text, "");
}

TEST(MapApi, AMapsOtherKindsPartsNeedNotBeZero) {
    rp_address_map map = RP_ADDRESS_MAP_INIT;
    ASSERT_EQ(rp_map_from_text("gba", 0x100000, &map), RP_OK);
    map.bank_size = 0x12345678;  // unused by a linear map, as the window and first bank are
    char text[16];
    EXPECT_EQ(rp_map_text(&map, text, sizeof text), 3u);
    EXPECT_STREQ(text, "gba");
    std::uint64_t address = 0;
    EXPECT_EQ(rp_address_of(&map, 0x100, &address), RP_OK);
    // The linear base 0x08000000 plus offset 0x100; the odd bank size plays no part.
    EXPECT_EQ(address, 0x08000100u);
}

TEST(MapApi, TheCallbackStopsTheSearch) {
    // A table of three le16 pointers to three streams.
    std::vector<std::uint8_t> image(0x20000, 0xEE);
    // Read as low byte first: 0x9C10, 0x8020 and 0x8130. No two filler bytes make one of these
    // words, so the count is exact.
    const std::uint8_t table[] = {0x10, 0x9C, 0x20, 0x80, 0x30, 0x81};
    std::memcpy(image.data() + 0x100, table, sizeof table);
    // Offsets in banks of 0x8000 bytes seen at 0x8000. For example, 0x10130 is 0x130 into the
    // third bank, so its address is $82:8130 and its le16 pointer holds 0x8130.
    const std::uint64_t streams[] = {0x1C10, 0x8020, 0x10130};
    const rp_address_map map = lorom();
    int count = 0;
    EXPECT_EQ(rp_find_pointers(image.data(), image.size(), &map, streams, 3, count_pointers, &count), RP_OK);
    EXPECT_EQ(count, 3);
    // Without captures the lambda converts to a plain C function pointer, so its count has to
    // travel through the context.
    const rp_pointer_fn stop_at_second = [](void* context, size_t, const rp_pointer*) {
        return ++*static_cast<int*>(context) == 2 ? 1 : 0;
    };
    count = 0;
    // Stopping early is not an error: the status is still RP_OK, and the count of 2 shows that no
    // call follows the one that returned 1.
    EXPECT_EQ(rp_find_pointers(image.data(), image.size(), &map, streams, 3, stop_at_second, &count), RP_OK);
    EXPECT_EQ(count, 2);
    // No streams, no image: nothing found, and no fault.
    count = 0;
    // Null is accepted here because both sizes are 0; the same nulls with a size of 16 or a count
    // of 1 are refused above.
    EXPECT_EQ(rp_find_pointers(nullptr, 0, &map, nullptr, 0, count_pointers, &count), RP_OK);
    EXPECT_EQ(count, 0);
}

TEST(MapApi, PointerFormatsHaveTheirNames) {
    // Relies on the format constants being consecutive from RP_POINTER_LE16 to RP_POINTER_HI8. A
    // format added after the last needs this bound and the one below moved.
    for (int format = RP_POINTER_LE16; format <= RP_POINTER_HI8; ++format) {
        ASSERT_NE(rp_pointer_format_name(format), nullptr) << format;
        EXPECT_EQ(rp_pointer_format_by_name(rp_pointer_format_name(format)), format);
    }
    EXPECT_EQ(rp_pointer_format_name(0), nullptr);
    EXPECT_EQ(rp_pointer_format_name(RP_POINTER_HI8 + 1), nullptr);
    // 0 is the answer for no such format, and names are matched with their case.
    EXPECT_EQ(rp_pointer_format_by_name(nullptr), 0);
    EXPECT_EQ(rp_pointer_format_by_name("LE16"), 0);
}

// What a pointer holds for an address, as a moved stream's words show it.
TEST(MapApi, PointerValuesAreTheirBitsShiftedDown) {
    // Byte order does not change the value, so le16 and be16 both give 0xF000. From 0x128FF000,
    // bank takes bits 16 to 23, 0x8F, and hi8 takes bits 8 to 15, 0xF0. The last two rows are not
    // formats and give 0.
    const struct {
        int format;
        std::uint64_t value;
    } cases[] = {{RP_POINTER_LE16, 0xF000}, {RP_POINTER_BE16, 0xF000}, {RP_POINTER_LE24, 0x8FF000},
                 {RP_POINTER_BE32, 0x128FF000}, {RP_POINTER_BANK, 0x8F}, {RP_POINTER_LO8, 0x00},
                 {RP_POINTER_HI8, 0xF0}, {0, 0}, {RP_POINTER_HI8 + 1, 0}};
    for (const auto& c : cases) EXPECT_EQ(rp_pointer_value(c.format, 0x128FF000), c.value) << c.format;
}

}  // namespace
