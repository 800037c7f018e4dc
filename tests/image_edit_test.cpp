// The image edit engine through its C API: the policy every front end
// shares (sizes no header states, rooms past the end, fills), rooms that
// overlap, kept by content, greedy and smallest, misfits with what they
// need and their slack, rooms grown into their slack, judging only, the
// structs' sizes and strides, the words of every outcome, and the same
// bytes as ringtool's insert and rebuild gave before the engine.
#include <gtest/gtest.h>
#include <ringpack.h>

#include <algorithm>
#include <cstring>
#include <fstream>
#include <iterator>
#include <numeric>
#include <optional>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "generated_inputs.hpp"

namespace ring {
namespace {

using testing::Bytes;

// Reads to the end through stream buffer iterators, so whitespace and zero bytes come through
// unskipped. A file that cannot be opened gives empty Bytes with no failure raised here; the tests
// then fail at their first look at the contents.
Bytes read_file(const char* path) {
    // Binary mode matters on Windows, where text mode would turn CR LF pairs into LF and shift the
    // offsets after them.
    std::ifstream file(path, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(file), {});
}

// Read on the first call and shared by the tests after that. The const reference keeps one test
// from changing what the next one sees; a test that needs a changed image, as Slack does, takes a
// copy.
const Bytes& sample_image() {
    static const Bytes image = read_file(SAMPLE_IMAGE_PATH);
    return image;
}

// The sample's streams, as ringtool scan lists them.
constexpr std::uint64_t TOWN = 0x400, LEVEL = 0x85F, TILES = 0x11C4;
// Each room is the length of the stream at the offset of the same name. The tiles end at 4548 +
// 177 = 4725, which in an image of 5237 bytes leaves the 512 bytes of 0xFF that the slack tests
// count on.
constexpr std::uint64_t TOWN_ROOM = 819, LEVEL_ROOM = 406, TILES_ROOM = 177;

// Allocates the worst case first and cuts the buffer to the size packed afterwards. The check is
// an EXPECT because a gtest ASSERT can only return from a void function.
Bytes packed(const Bytes& data, rp_mode mode) {
    Bytes stream(rp_pack_bound(data.size()));
    std::size_t size = 0;
    EXPECT_EQ(rp_pack(data.data(), data.size(), stream.data(), stream.size(), &size, mode), RP_OK);
    stream.resize(size);
    return stream;
}

// What the stream at `offset` decodes to, of `size` bytes (its header's by default).
std::optional<Bytes> decoded_at(const Bytes& image, std::uint64_t offset, std::size_t size = RP_SIZE_FROM_HEADER,
                                std::size_t room = 0) {
    // A room of 0 means the rest of the image. The offset must not lie past the image's end, since
    // the subtraction is unsigned and would wrap to a huge count.
    const std::size_t available = room != 0 ? room : image.size() - offset;
    rp_stream_info info{};
    // Inspecting comes first because the decoded size is needed to allocate the output. Both calls
    // get the same available bytes and size, so that they judge the same stream.
    if (rp_inspect_sized(image.data() + offset, available, size, &info) != RP_OK) return std::nullopt;
    Bytes data(info.decoded_size);
    std::size_t produced = 0, stream_size = 0;
    // The stream may still fail to decode after its inspection passed; both failures give nullopt,
    // so a caller cannot tell them apart.
    if (rp_unpack_sized(image.data() + offset, available, size, data.data(), data.size(), &produced, &stream_size) != RP_OK) {
        return std::nullopt;
    }
    return data;
}

// The edit holds a pointer into `data`, not a copy, so the vector must outlive each call that
// reads the edit and must not be resized in between. A temporary will do only inside the full
// expression that also makes the call.
rp_edit replacing(std::uint64_t offset, const Bytes& data, std::uint64_t room = RP_ROOM_OF_STREAM,
                  std::uint64_t decoded_size = RP_SIZE_OF_HEADER) {
    rp_edit edit = RP_EDIT_INIT;
    edit.offset = offset;
    edit.room = room;
    edit.decoded_size = decoded_size;
    edit.data = data.data();
    edit.data_size = data.size();
    return edit;
}

// No data is set here: the stream already at the offset is the content, and `keep` says so. With
// the default room, that stream's own length is the room.
rp_edit keeping(std::uint64_t offset, std::uint64_t room = RP_ROOM_OF_STREAM) {
    rp_edit edit = RP_EDIT_INIT;
    edit.offset = offset;
    edit.room = room;
    edit.keep = 1;
    return edit;
}

// The defaults are the engine's plainest behaviour: leftover bytes of a room stay as they were,
// misfits do not grow, and given rooms are not checked against streams found by a scan.
rp_edit_options options_with(int fill = RP_FILL_KEEP, bool use_slack = false, bool check_rooms = false) {
    rp_edit_options options = RP_EDIT_OPTIONS_INIT;
    options.fill = fill;
    options.use_slack = use_slack ? 1 : 0;
    options.check_rooms = check_rooms ? 1 : 0;
    return options;
}

// The stricter rule for sizes no header states, which rebuild holds.
rp_edit_options stating_sizes() {
    rp_edit_options options = options_with();
    options.require_decoded_size = 1;
    return options;
}

// One call of the engine and everything it said.
struct Edited {
    rp_status status = RP_OK;
    // Sized by rp_edit_bound, which can be more than the call makes when free ranges are given;
    // empty when the call only judges.
    Bytes image;  // dst as the call left it
    // How many bytes of `image` the call says it made. It stays 0 where the edit is refused, so it
    // must be read together with `status`.
    std::size_t size = 0;
    std::vector<rp_edit_result> results;
    rp_edit_summary summary = RP_EDIT_SUMMARY_INIT;
    // One text for each edit, at the same index as its result. They are made for refused calls
    // too, which lets assertions print them as the reason.
    std::vector<std::string> texts;

    // Uses at(), so an index past the results throws and fails the test instead of reading stray
    // memory.
    int outcome(std::size_t i = 0) const { return results.at(i).outcome; }
};

constexpr std::uint8_t UNTOUCHED = 0xA5;  // what dst holds before a call

// Calls the text function twice, as with snprintf: once with no buffer to learn the length, then
// into a buffer of that length. The second call must report the same length, so measuring and
// writing are checked against each other.
std::string text_of(const std::vector<rp_edit>& edits, const rp_edit_options& options,
                    const std::vector<rp_edit_result>& results, std::size_t index) {
    const std::size_t length = rp_edit_text(edits.data(), edits.size(), &options, results.data(), index, nullptr, 0);
    // One more than the length, for the NUL that the library writes; the resize below takes it off
    // again, so that comparisons see the words alone.
    std::string text(length + 1, '\0');
    EXPECT_EQ(rp_edit_text(edits.data(), edits.size(), &options, results.data(), index, text.data(), text.size()), length);
    text.resize(length);
    return text;
}

// Runs the engine once and gathers what it reports. The destination is filled with UNTOUCHED
// beforehand, which is how untouched() can later tell that a refused call wrote nothing.
Edited edit_image(const Bytes& image, const std::vector<rp_edit>& edits, const rp_edit_options& options = options_with(),
                  bool judge_only = false) {
    Edited edited;
    edited.image.assign(judge_only ? 0 : rp_edit_bound(image.size(), &options), UNTOUCHED);
    // There must be as many results as edits, each begun from the initializer, because the engine
    // is given only the edits' count and takes the results to be as many.
    edited.results.assign(edits.size(), RP_EDIT_RESULT_INIT);
    // When only judging, the destination is passed as an explicit null with a capacity of 0. An
    // empty vector's data() is not promised to be null, and a null with any other capacity is
    // refused.
    edited.status = rp_edit_image(image.data(), image.size(), edits.data(), edits.size(), &options,
                                  judge_only ? nullptr : edited.image.data(), edited.image.size(), &edited.size,
                                  edited.results.data(), &edited.summary);
    // Has to follow the call, since the words are made from the results it filled in.
    for (std::size_t i = 0; i < edits.size(); ++i) edited.texts.push_back(text_of(edits, options, edited.results, i));
    return edited;
}

// Only the rooms' bytes may differ, and each room holds a stream that
// decodes, in the room, to its data.
void expect_only_rooms_changed(const Bytes& image, const Edited& edited, const std::vector<rp_edit>& edits) {
    // In a helper, an ASSERT leaves the helper only: the calling test goes on, though it is marked
    // as failed.
    ASSERT_EQ(edited.status, RP_OK);
    // Equal sizes are also what lets one index walk the old image, the new one and the marks
    // below.
    ASSERT_EQ(edited.size, image.size());
    std::vector<bool> in_room(image.size(), false);
    for (std::size_t i = 0; i < edits.size(); ++i) {
        const rp_edit_result& result = edited.results[i];
        // The range comes from the result, not from the edit: the edit may have asked for the
        // stream's own room, and use_slack may have grown the room given.
        for (std::uint64_t at = result.offset; at < result.offset + result.room; ++at) in_room[at] = true;
        // A keep edit carries no data, so there is nothing to compare its stream with.
        if (edits[i].keep) continue;
        // Passing the data's size lets streams of 65536 bytes or more be read back, which no
        // header can state. Passing the room stops the decoder at the room's end, so a stream that
        // ran over would fail here.
        const auto back = decoded_at(edited.image, result.offset, edits[i].data_size, result.room);
        ASSERT_TRUE(back) << "edit " << i;
        EXPECT_EQ(*back, Bytes(edits[i].data, edits[i].data + edits[i].data_size)) << "edit " << i;
    }
    // Stops at the first byte that differs; going on could print thousands of failures for one
    // misplaced write.
    for (std::size_t at = 0; at < image.size(); ++at) {
        if (!in_room[at]) {
            ASSERT_EQ(edited.image[at], image[at]) << "byte " << at << " outside the rooms";
        }
    }
}

// Holds for an empty image as well, so it says something only about calls that were given a
// destination.
bool untouched(const Edited& edited) {
    return std::all_of(edited.image.begin(), edited.image.end(), [](std::uint8_t b) { return b == UNTOUCHED; });
}

// ---------------------------------------------------------------- the policy

// An image with a stream of 65,535 bytes at STREAM_AT, between random bytes.
constexpr std::uint64_t STREAM_AT = 0x100;

// Built once from a fixed seed. The 8000 bytes after the stream guarantee that a room of 6000
// bytes at STREAM_AT lies inside the image, however long the packed stream turns out.
const Bytes& policy_image() {
    static const Bytes image = [] {
        std::mt19937 rng(65);
        const Bytes stream = packed(testing::random_bytes(rng, RP_HEADER_MODULUS - 1, 4), RP_GREEDY);
        // The stream must start exactly STREAM_AT bytes in, hence the leading run of that length.
        // Braced lists are evaluated from left to right, so the generator's draws come in a fixed
        // order too.
        return testing::concatenate({testing::random_bytes(rng, STREAM_AT), stream, testing::random_bytes(rng, 8000)});
    }();
    return image;
}

// One row of the table below. The data is given by its size alone, and `offset` and `room` may
// hold markers that the test replaces once it knows the image's size.
struct PolicyCase {
    const char* name;
    std::uint64_t offset;
    std::size_t data_size;  // zeros, which any room here holds
    std::uint64_t room;     // RP_ROOM_OF_STREAM, or given
    std::uint64_t decoded_size;
    rp_status status;
    int outcome;
    // Last and with a default, so that the rows that do not need the stricter rule can leave it
    // out.
    bool require_decoded_size = false;  // rebuild's stricter rule
};

// Found by gtest through the argument's namespace, so it must stay beside PolicyCase. Without it a
// failure would print the struct's raw bytes.
void PrintTo(const PolicyCase& c, std::ostream* out) { *out << c.name; }

// Adds nothing of its own; TEST_P needs a fixture class that carries the parameter.
class Policy : public ::testing::TestWithParam<PolicyCase> {};

// Large enough for the packed zeros of all the sizes in the table, 70000 bytes included, so that
// rows with this room fail for policy and not for want of space.
constexpr std::uint64_t ROOM = 6000;
constexpr std::uint64_t OF_STREAM = RP_ROOM_OF_STREAM, OF_HEADER = RP_SIZE_OF_HEADER;
constexpr std::size_t MODULUS = RP_HEADER_MODULUS;
// Offsets and rooms that depend on the image's size.
constexpr std::uint64_t AT_END = UINT64_MAX, LAST_BYTE = UINT64_MAX - 1;
// TO_END may share its value with AT_END because one is read from `room` and the other from
// `offset`. In `room`, both markers must differ from RP_ROOM_OF_STREAM, or the test would replace
// that value too.
constexpr std::uint64_t TO_END = UINT64_MAX, PAST_END_BY_ONE = UINT64_MAX - 1;

// Turns a row into one edit and expects both its status and its outcome. An accepted edit is read
// back from the image made; a refused one must have left the destination alone.
TEST_P(Policy, IsTheSameForEveryFrontEnd) {
    const PolicyCase& c = GetParam();
    const Bytes& image = policy_image();
    const std::uint64_t offset = c.offset == AT_END ? image.size() : c.offset == LAST_BYTE ? image.size() - 1 : c.offset;
    // Worked out after the offset, on which it depends. At 0x100, TO_END gives the image's size
    // less 256, the largest room that still fits, and PAST_END_BY_ONE gives one byte more, the
    // smallest that does not.
    const std::uint64_t room = c.room == TO_END            ? image.size() - offset
                               : c.room == PAST_END_BY_ONE ? image.size() - offset + 1
                                                           : c.room;
    const Bytes data(c.data_size, 0);
    // Holds a pointer to `data`, which therefore has to stay alive to the end of the test, where
    // the edit's data is compared with what was written.
    const std::vector<rp_edit> edits{replacing(offset, data, room, c.decoded_size)};
    const Edited edited = edit_image(image, edits, c.require_decoded_size ? stating_sizes() : options_with());
    ASSERT_EQ(edited.status, c.status) << edited.texts[0];
    EXPECT_EQ(edited.outcome(), c.outcome) << edited.texts[0];
    if (c.status != RP_OK) {
        EXPECT_TRUE(untouched(edited));
        return;
    }
    expect_only_rooms_changed(image, edited, edits);  // read back with the data's size
}

// The rows sit on both sides of 65536. Up to 65535 bytes a differing decoded size is let through,
// as 1000 is here; from 65536 on, a room must be given and a decoded size, if given, must equal
// the data's: 70000 stated as 65536 is refused. The last argument makes test names from the rows'
// names, which gtest wants unique and made of letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(
    DataSizesAndRooms, Policy,
    ::testing::Values(
        PolicyCase{"largest_size_a_header_states_in_the_room_of_the_stream", STREAM_AT, MODULUS - 1, OF_STREAM,
                   OF_HEADER, RP_OK, RP_EDIT_GREEDY},
        PolicyCase{"largest_size_a_header_states_with_another_decoded_size", STREAM_AT, MODULUS - 1, ROOM, 1000, RP_OK,
                   RP_EDIT_GREEDY},
        PolicyCase{"65536_bytes_in_the_room_of_the_stream", STREAM_AT, MODULUS, OF_STREAM, OF_HEADER,
                   RP_ERROR_ARGUMENT, RP_EDIT_SIZE_UNSTATED},
        PolicyCase{"65536_bytes_stated_but_in_the_room_of_the_stream", STREAM_AT, MODULUS, OF_STREAM, MODULUS,
                   RP_ERROR_ARGUMENT, RP_EDIT_SIZE_UNSTATED},
        PolicyCase{"65536_bytes_in_a_room_given", STREAM_AT, MODULUS, ROOM, OF_HEADER, RP_OK, RP_EDIT_GREEDY},
        PolicyCase{"65536_bytes_stated_in_a_room_given", STREAM_AT, MODULUS, ROOM, MODULUS, RP_OK, RP_EDIT_GREEDY},
        PolicyCase{"70000_bytes_in_the_room_of_the_stream", STREAM_AT, 70000, OF_STREAM, OF_HEADER, RP_ERROR_ARGUMENT,
                   RP_EDIT_SIZE_UNSTATED},
        PolicyCase{"70000_bytes_in_a_room_given", STREAM_AT, 70000, ROOM, OF_HEADER, RP_OK, RP_EDIT_GREEDY},
        PolicyCase{"70000_bytes_stated_in_a_room_given", STREAM_AT, 70000, ROOM, 70000, RP_OK, RP_EDIT_GREEDY},
        PolicyCase{"70000_bytes_stated_otherwise", STREAM_AT, 70000, ROOM, MODULUS, RP_ERROR_ARGUMENT,
                   RP_EDIT_SIZE_UNSTATED},
        PolicyCase{"largest_size_a_header_states_where_sizes_must_be_stated", STREAM_AT, MODULUS - 1, OF_STREAM,
                   OF_HEADER, RP_OK, RP_EDIT_GREEDY, true},
        PolicyCase{"65536_bytes_in_a_room_given_where_sizes_must_be_stated", STREAM_AT, MODULUS, ROOM, OF_HEADER,
                   RP_ERROR_ARGUMENT, RP_EDIT_SIZE_UNSTATED, true},
        PolicyCase{"65536_bytes_stated_where_sizes_must_be_stated", STREAM_AT, MODULUS, ROOM, MODULUS, RP_OK,
                   RP_EDIT_GREEDY, true},
        PolicyCase{"70000_bytes_in_a_room_given_where_sizes_must_be_stated", STREAM_AT, 70000, ROOM, OF_HEADER,
                   RP_ERROR_ARGUMENT, RP_EDIT_SIZE_UNSTATED, true},
        PolicyCase{"70000_bytes_stated_otherwise_where_sizes_must_be_stated", STREAM_AT, 70000, ROOM, MODULUS,
                   RP_ERROR_ARGUMENT, RP_EDIT_SIZE_UNSTATED, true},
        PolicyCase{"offset_at_the_end", AT_END, 100, OF_STREAM, OF_HEADER, RP_ERROR_ARGUMENT, RP_EDIT_PAST_END},
        PolicyCase{"offset_past_the_end", 1u << 20, 100, ROOM, OF_HEADER, RP_ERROR_ARGUMENT, RP_EDIT_PAST_END},
        PolicyCase{"no_stream_at_the_last_byte", LAST_BYTE, 100, OF_STREAM, OF_HEADER, RP_ERROR_ARGUMENT,
                   RP_EDIT_NO_STREAM},
        PolicyCase{"room_to_the_end", STREAM_AT, 100, TO_END, OF_HEADER, RP_OK, RP_EDIT_GREEDY},
        PolicyCase{"room_one_byte_past_the_end", STREAM_AT, 100, PAST_END_BY_ONE, OF_HEADER, RP_ERROR_ARGUMENT,
                   RP_EDIT_PAST_END}),
    [](const auto& info) { return std::string(info.param.name); });

// A fill is a byte: anything else is refused before any work, and the
// results say nothing.
TEST(ImageEdit, AFillThatIsNotAByteIsRefused) {
    const Bytes data = testing::town_text();
    const std::vector<rp_edit> edits{replacing(TOWN, data)};
    // 256 is the first value above a byte's range. RP_FILL_KEEP is not in the list, since it is
    // the value that asks for no fill and is accepted elsewhere.
    for (const int fill : {-2, 256, 1 << 20}) {
        const Edited edited = edit_image(sample_image(), edits, options_with(fill));
        EXPECT_EQ(edited.status, RP_ERROR_ARGUMENT) << fill;
        EXPECT_TRUE(untouched(edited));
        // The result still reads as the initializer left it, so no stream was packed before the
        // refusal.
        EXPECT_EQ(edited.results[0].stream_size, 0u);
    }
    // Both ends of the byte range. 255 also checks that the fill is not taken for a negative
    // number on its way through.
    for (const int fill : {0, 255}) {
        // The room is 1594 bytes, from 2143 to 3737: long enough to leave bytes after the packed
        // text for the fill, and ending before the tiles at 4548.
        const Edited edited = edit_image(sample_image(), {replacing(LEVEL, data, 2000 - LEVEL_ROOM)}, options_with(fill));
        ASSERT_EQ(edited.status, RP_OK) << fill;
        const rp_edit_result& result = edited.results[0];
        // Only the tail between the stream's end and the room's end is filled; the stream itself
        // is not part of the check.
        for (std::uint64_t at = result.offset + result.stream_size; at < result.offset + result.room; ++at) {
            ASSERT_EQ(edited.image[at], fill) << at;
        }
    }
}

// ---------------------------------------------------------------- rooms

TEST(ImageEdit, OverlappingRoomsNameEachOtherAndNothingElseIsJudged) {
    // The content is of no account here, since overlaps are refused before anything is packed.
    const Bytes data(100, 'x');
    // As half-open ranges the rooms are 1000 to 1050, 1020 to 1030, 1040 to 1070, 3000 to 3100 and
    // 3000 to 3010. The second and third each overlap the first but not one another, and the last
    // two share their start.
    const std::vector<rp_edit> edits{replacing(1000, data, 50), replacing(1020, data, 10), replacing(1040, data, 30),
                                     replacing(3000, data, 100), replacing(3000, data, 10)};
    const Edited edited = edit_image(sample_image(), edits);
    ASSERT_EQ(edited.status, RP_ERROR_ARGUMENT);
    // Each pair is an outcome and the index of the edit it names. The first room overlaps two
    // others and names edit 1; the third must name edit 0, not its neighbour in the list.
    const std::vector<std::pair<int, std::size_t>> expected{
        {RP_EDIT_OVERLAPS, 1}, {RP_EDIT_OVERLAPS, 0}, {RP_EDIT_OVERLAPS, 0}, {RP_EDIT_OVERLAPS, 4}, {RP_EDIT_OVERLAPS, 3}};
    for (std::size_t i = 0; i < edits.size(); ++i) {
        EXPECT_EQ(edited.outcome(i), expected[i].first) << i;
        EXPECT_EQ(edited.results[i].other, expected[i].second) << i;
    }
    EXPECT_EQ(edited.texts[2], "the room of 30 bytes at 0x410 (1040) overlaps the room of 50 bytes at 0x3E8 (1000)");
    EXPECT_TRUE(untouched(edited));

    // The first room ends at 1050, just where the second starts, which is no overlap. It is still
    // not judged, because the other two share the bytes from 1055 to 1060 and one refusal stops
    // the whole call.
    const Edited apart = edit_image(sample_image(), {replacing(1000, data, 50), replacing(1050, data, 10),
                                                     replacing(1055, data, 5)});
    EXPECT_EQ(apart.outcome(0), RP_EDIT_UNJUDGED);
    EXPECT_EQ(apart.outcome(1), RP_EDIT_OVERLAPS);
    EXPECT_EQ(apart.outcome(2), RP_EDIT_OVERLAPS);
    EXPECT_EQ(apart.texts[0], "not judged: another edit was refused");
    // The unjudged edit counts as failed as well: nothing was written for it.
    EXPECT_EQ(apart.summary.failed, 3u);
}

// check_rooms: a room given may reach past the stream there into the next
// one; the room of the stream there never does.
TEST(ImageEdit, ARoomGivenThatCoversAStreamFoundIsRefusedWhenAsked) {
    const Bytes data = testing::town_text();
    // 2143 + 10 - 1024 = 1129 bytes, a room that ends ten bytes into the level's stream.
    const std::vector<rp_edit> over_level{replacing(TOWN, data, LEVEL + 10 - TOWN)};
    const Edited checked = edit_image(sample_image(), over_level, options_with(RP_FILL_KEEP, false, true));
    ASSERT_EQ(checked.status, RP_ERROR_ARGUMENT);
    EXPECT_EQ(checked.outcome(), RP_EDIT_COVERS_STREAM);
    // The result names the stream that the room runs into, not the one at the edit's own offset,
    // which a room is meant to cover.
    EXPECT_EQ(checked.results[0].found, LEVEL);
    EXPECT_EQ(checked.results[0].found_size, LEVEL_ROOM);
    EXPECT_EQ(checked.texts[0],
              "the room of 1129 bytes at 0x400 (1024) covers the 406-byte stream that a scan finds at 0x85F (2143)");
    EXPECT_EQ(edit_image(sample_image(), over_level).status, RP_OK);  // not asked: the caller's word stands
    // Here the check is on, but the room is the length of the stream there, so it cannot reach the
    // next one.
    EXPECT_EQ(edit_image(sample_image(), {replacing(TOWN, data)}, options_with(RP_FILL_KEEP, false, true)).status, RP_OK);
    // A room that ends where the next stream starts covers nothing.
    EXPECT_EQ(edit_image(sample_image(), {replacing(TOWN, data, LEVEL - TOWN)}, options_with(RP_FILL_KEEP, false, true)).status,
              RP_OK);
}

// ---------------------------------------------------------------- judging

// Data that is what the stream there decodes to keeps that stream's bytes,
// though they are the smallest stream's and packing would give others.
TEST(ImageEdit, KeptByContentNotByAFlag) {
    const Bytes level = *decoded_at(sample_image(), LEVEL);
    // Guards the test's premise. If greedy packing gave 406 bytes too, the size checked at the end
    // could not tell a kept stream from one packed again.
    ASSERT_NE(packed(level, RP_GREEDY).size(), LEVEL_ROOM);
    // The edits built from `level` point into it, so the cases must not outlive it.
    struct Case {
        const char* name;
        rp_edit edit;
        int outcome;
    };
    // The stream is 406 bytes long, so a room of 406 keeps it and one of 405 does not. Giving the
    // stream's own data and asking to keep it must come to the same outcome in both situations.
    for (const Case& c : {Case{"its data", replacing(LEVEL, level), RP_EDIT_KEPT},
                          Case{"its data in a room given", replacing(LEVEL, level, 500), RP_EDIT_KEPT},
                          Case{"keep", keeping(LEVEL), RP_EDIT_KEPT},
                          Case{"keep in a room given", keeping(LEVEL, 406), RP_EDIT_KEPT},
                          Case{"its data in a smaller room", replacing(LEVEL, level, 405), RP_EDIT_KEPT_PAST_ROOM},
                          Case{"keep in a smaller room", keeping(LEVEL, 300), RP_EDIT_KEPT_PAST_ROOM},
                          Case{"keep where no stream is", keeping(LEVEL + 1, 300), RP_EDIT_NO_STREAM}}) {
        // The fill is set on purpose. In the room of 500 bytes, 94 lie after the kept stream, and
        // they would turn to zeros if a kept edit were filled like a written one.
        const Edited edited = edit_image(sample_image(), {c.edit}, options_with(0x00));
        EXPECT_EQ(edited.outcome(), c.outcome) << c.name << ": " << edited.texts[0];
        if (c.outcome != RP_EDIT_KEPT) {
            EXPECT_EQ(edited.status, RP_ERROR_ARGUMENT) << c.name;
            continue;
        }
        ASSERT_EQ(edited.status, RP_OK) << c.name;
        EXPECT_EQ(edited.image, sample_image()) << c.name << ": not a byte changed, the room after it not filled";
        // The length reported is that of the stream found, whatever room was given.
        EXPECT_EQ(edited.results[0].stream_size, LEVEL_ROOM) << c.name;
        EXPECT_EQ(edited.summary.kept, 1u);
    }
}

// The greedy stream where it fits, else the smallest, else what the
// smallest needs.
TEST(ImageEdit, GreedyWhereItFitsElseSmallestElseWhatItNeeds) {
    std::mt19937 rng(23);
    // A short pattern repeated to 6000 bytes, chosen to give the two packers different sizes; the
    // assertion below makes sure that it does.
    const Bytes data = testing::periodic(testing::random_bytes(rng, 300, 3), 6000);
    const Bytes greedy = packed(data, RP_GREEDY), smallest = packed(data, RP_SMALLEST);
    // Without a difference there would be no room in which the greedy stream fails and the
    // smallest still fits.
    ASSERT_LT(smallest.size(), greedy.size());
    // Holds no stream at the offset used, which is allowed because each edit below gives its room.
    // The 100 spare bytes cover the offset of 10 plus the largest room.
    const Bytes image(greedy.size() + 100, 0x33);
    struct Case {
        std::uint64_t room;
        int outcome;
        const Bytes* stream;
    };
    // The rooms lie on both sides of each threshold: the greedy size and one byte less, then the
    // smallest size and one byte less. The last case has no stream to compare, hence the null.
    for (const Case& c : {Case{greedy.size(), RP_EDIT_GREEDY, &greedy}, Case{greedy.size() - 1, RP_EDIT_SMALLEST, &smallest},
                          Case{smallest.size(), RP_EDIT_SMALLEST, &smallest},
                          Case{smallest.size() - 1, RP_EDIT_DOES_NOT_FIT, nullptr}}) {
        const Edited edited = edit_image(image, {replacing(10, data, c.room)});
        ASSERT_EQ(edited.outcome(), c.outcome) << c.room;
        if (c.stream == nullptr) {
            EXPECT_EQ(edited.status, RP_ERROR_DST_TOO_SMALL);
            // What is reported as needed is the smallest stream's size, not the greedy one's, so a
            // caller can take it as the least room that will do.
            EXPECT_EQ(edited.results[0].needed, smallest.size());
            EXPECT_TRUE(untouched(edited));
            continue;
        }
        EXPECT_EQ(edited.results[0].stream_size, c.stream->size());
        // Compares the very bytes, since two different streams could have the same length.
        EXPECT_TRUE(std::equal(c.stream->begin(), c.stream->end(), edited.image.begin() + 10)) << c.room;
        EXPECT_EQ(edited.summary.written, 1u);
    }
    // Bytes that do not compress (no three repeat) take their bound, all
    // literals, in any room that holds it.
    Bytes noise(200);
    // The values 0 to 199 are all different, so no sequence occurs twice and there is nothing to
    // refer back to.
    std::iota(noise.begin(), noise.end(), std::uint8_t{0});
    const Bytes wide(20000, 0x33);
    // First the exact bound, then far more than is needed: the size of the room must not change
    // the stream chosen.
    for (const std::uint64_t room : {rp_pack_bound(noise.size()), std::uint64_t{15000}}) {
        const Edited edited = edit_image(wide, {replacing(10, noise, room)});
        ASSERT_EQ(edited.outcome(), RP_EDIT_GREEDY) << room;
        EXPECT_EQ(edited.results[0].stream_size, rp_pack_bound(noise.size())) << room;
    }
}

// ---------------------------------------------------------------- slack

// The sample's image ends in 512 bytes of 0xFF after its tiles.
TEST(Slack, IsTheRunOfOneValueUpToTheLimit) {
    // A copy, because one byte of the padding is changed further down.
    Bytes image = sample_image();
    struct Case {
        const char* name;
        std::uint64_t from, limit;
        std::uint64_t slack;
        int value;
    };
    const std::uint64_t end = image.size();
    // From 4725 to 5237 there are 512 bytes of one value. A nearer limit cuts the count, as 100
    // does, and a farther one is held to the image's end. A run one byte under RP_LEAST_SLACK
    // counts as none, reported as a slack of 0 and a value of -1.
    for (const Case& c : {Case{"after a stream, to the image's end", TILES + TILES_ROOM, end, 512, 0xFF},
                          Case{"none: a table follows", TOWN + TOWN_ROOM, end, 0, -1},
                          Case{"up to the next stream", TILES + TILES_ROOM, TILES + TILES_ROOM + 100, 100, 0xFF},
                          Case{"a limit past the end", TILES + TILES_ROOM, UINT64_MAX, 512, 0xFF},
                          Case{"a run too short to be padding", TILES + TILES_ROOM, TILES + TILES_ROOM + RP_LEAST_SLACK - 1,
                               0, -1},
                          Case{"the shortest run that is", end - RP_LEAST_SLACK, end, RP_LEAST_SLACK, 0xFF},
                          Case{"at the image's end", end, end + 10, 0, -1},
                          Case{"past the image's end", end + 5, end + 10, 0, -1}}) {
        // Starts at values that no case expects. Beginning with 0 would hide a call that succeeded
        // but left its outputs unset.
        std::uint64_t slack = 99;
        int value = 99;
        ASSERT_EQ(rp_slack(image.data(), image.size(), c.from, c.limit, &slack, &value), RP_OK) << c.name;
        EXPECT_EQ(slack, c.slack) << c.name;
        EXPECT_EQ(value, c.value) << c.name;
    }
    image[TILES + TILES_ROOM + 40] = 0x00;  // a run broken by one other byte
    std::uint64_t slack = 0;
    int value = 0;
    ASSERT_EQ(rp_slack(image.data(), image.size(), TILES + TILES_ROOM, end, &slack, &value), RP_OK);
    // The byte changed lies 40 past the start, so the run stops just before it, although 0xFF goes
    // on behind it.
    EXPECT_EQ(slack, 40u);
    // The image and both outputs are required; each of the three calls leaves out one of them.
    EXPECT_EQ(rp_slack(nullptr, 10, 0, 10, &slack, &value), RP_ERROR_ARGUMENT);
    EXPECT_EQ(rp_slack(image.data(), image.size(), 0, 10, nullptr, &value), RP_ERROR_ARGUMENT);
    EXPECT_EQ(rp_slack(image.data(), image.size(), 0, 10, &slack, nullptr), RP_ERROR_ARGUMENT);
}

// An image of three streams: the level's room is followed by 263 bytes of
// 0xFF, then the tiles'.
struct PaddedImage {
    Bytes bytes;
    // `level_room` is the length of the level's packed stream, without the padding after it.
    std::uint64_t level = 0, level_room = 0, tiles = 0;
    Bytes level_data, tiles_data;
};

// The expected texts below spell out 263, so they change together with this number.
constexpr std::uint64_t PADDING = 263;

// Builds the image once and hands out the same one after that; level_data_needing depends on it
// for the level's data and room.
const PaddedImage& padded_image() {
    static const PaddedImage image = [] {
        PaddedImage made;
        std::mt19937 rng(69);
        made.level_data = *decoded_at(sample_image(), LEVEL);
        made.tiles_data = *decoded_at(sample_image(), TILES);
        // Greedy, so the room may be larger than the level's smallest stream. That is why data has
        // to be measured against the room and not against the level's own smallest size.
        const Bytes level = packed(made.level_data, RP_GREEDY);
        // Appears in the expected texts as 0x12C (300). The random bytes put before the level are
        // exactly this many.
        made.level = 300;
        made.level_room = level.size();
        made.tiles = made.level + level.size() + PADDING;
        // The same order as the offsets above were added up in. The random bytes at the end keep
        // the tiles from having slack of their own.
        made.bytes = testing::concatenate({testing::random_bytes(rng, made.level), level, Bytes(PADDING, 0xFF),
                                           packed(made.tiles_data, RP_GREEDY), testing::random_bytes(rng, 200)});
        return made;
    }();
    return image;
}

// Level data that needs `more` bytes than the level's room, as its smallest stream.
Bytes level_data_needing(std::uint64_t more) {
    // Starts from the level's data and appends random bytes, packing the whole again each time,
    // until the smallest stream is at least `more` bytes over the room. It can end up over by more
    // than asked, so the tests measure the need themselves.
    const PaddedImage& image = padded_image();
    // Seeded anew on each call, so equal arguments give equal data, and a larger `more` extends
    // the same bytes.
    std::mt19937 rng(7);
    Bytes data = image.level_data;
    while (packed(data, RP_SMALLEST).size() < image.level_room + more) data.push_back(static_cast<std::uint8_t>(rng()));
    return data;
}

TEST(ImageEdit, AMisfitNamesItsSlackAndTheRoomThatWouldFit) {
    const PaddedImage& image = padded_image();
    // About 20 bytes too long: more than the room holds, yet far less than the 263 bytes of
    // padding could take in.
    const Bytes longer = level_data_needing(20);
    const std::uint64_t needed = packed(longer, RP_SMALLEST).size();
    // Keeping the tiles adds an edit that is in order, which shows that one misfit is enough for
    // nothing to be written.
    const std::vector<rp_edit> edits{replacing(image.level, longer, image.level_room), keeping(image.tiles)};
    const Edited edited = edit_image(image.bytes, edits);
    ASSERT_EQ(edited.status, RP_ERROR_DST_TOO_SMALL);
    EXPECT_EQ(edited.outcome(0), RP_EDIT_DOES_NOT_FIT);
    EXPECT_EQ(edited.results[0].needed, needed);
    // Slack is reported although its use was not asked for; the caller can then decide to give a
    // larger room.
    EXPECT_EQ(edited.results[0].slack, PADDING);
    EXPECT_EQ(edited.results[0].slack_value, 0xFF);
    EXPECT_EQ(edited.texts[0], "needs " + std::to_string(needed) + " bytes (its smallest stream), more than the room of " +
                                   std::to_string(image.level_room) + " bytes at 0x12C (300); the 263 bytes after it are "
                                   "0xFF: a room of " + std::to_string(needed) + " fits");
    EXPECT_EQ(edited.results[1].slack, 0u);  // random bytes after the tiles
    EXPECT_TRUE(untouched(edited));

    // At least 293 bytes over the room, 30 more than the padding holds, so that even the whole
    // slack is not enough and the text has to say by how much.
    const Bytes far_longer = level_data_needing(PADDING + 30);
    const std::uint64_t far_needed = packed(far_longer, RP_SMALLEST).size();
    const Edited too_far = edit_image(image.bytes, {replacing(image.level, far_longer, image.level_room), keeping(image.tiles)});
    // The farthest that the room could grow. The shortfall in the text is counted from here, not
    // from the room given.
    const std::uint64_t reach = image.level_room + PADDING;
    EXPECT_EQ(too_far.texts[0], "needs " + std::to_string(far_needed) + " bytes (its smallest stream), more than the room of " +
                                    std::to_string(image.level_room) + " bytes at 0x12C (300); the 263 bytes after it are "
                                    "0xFF, and a room of " + std::to_string(reach) + " is still " +
                                    std::to_string(far_needed - reach) + " bytes short");
}

// After one edit in place, the stream there is the edit's, shorter than the
// room was; the next, larger edit is held to it, and says so.
TEST(ImageEdit, ARoomTakenFromTheStreamThereSaysSo) {
    const Bytes& image = sample_image();
    const Bytes level = *decoded_at(image, LEVEL);
    // The first 600 bytes of the level, which pack to less than 406. Their stream replaces the
    // level's, and the room read from the stream there shrinks with it.
    const Bytes shorter(level.begin(), level.begin() + 600);
    const Edited first = edit_image(image, {replacing(LEVEL, shorter)});
    ASSERT_EQ(first.status, RP_OK);
    ASSERT_LT(first.results[0].stream_size, LEVEL_ROOM);

    // Cut to the size the call reported, so that the second edit works on just the image that was
    // made.
    const Bytes second_image(first.image.begin(), first.image.begin() + static_cast<std::ptrdiff_t>(first.size));
    const Edited second = edit_image(second_image, {replacing(LEVEL, level)});
    ASSERT_EQ(second.outcome(), RP_EDIT_DOES_NOT_FIT);
    // The first edit's stream now defines the room; nothing in the image records that 406 bytes
    // were once there.
    EXPECT_EQ(second.results[0].room, first.results[0].stream_size);
    EXPECT_NE(second.texts[0].find("; that room is the size of the stream there now, and after an earlier edit it may "
                                   "be less than the room was: a room given keeps the room"),
              std::string::npos)
        << second.texts[0];
    // With the old room given, the level fits again. It takes the smallest stream to do so,
    // because the greedy one is longer than 406 bytes.
    const Edited given = edit_image(second_image, {replacing(LEVEL, level, LEVEL_ROOM)});
    EXPECT_EQ(given.status, RP_OK) << given.texts[0];
    EXPECT_EQ(given.outcome(), RP_EDIT_SMALLEST);
}

// use_slack: a misfit's room grows into the padding after it, as far as
// its stream needs; never past the next edit's offset, and only when asked.
TEST(ImageEdit, UseSlackGrowsAMisfitsRoomIntoItsSlackOnly) {
    const PaddedImage& image = padded_image();
    const Bytes longer = level_data_needing(20);
    const std::vector<rp_edit> edits{replacing(image.level, longer, image.level_room), keeping(image.tiles)};
    // A fill of zero is set so that any write to the padding beyond the grown room would show
    // against its 0xFF.
    const Edited grown = edit_image(image.bytes, edits, options_with(0x00, true));
    ASSERT_EQ(grown.status, RP_OK) << grown.texts[0];
    const rp_edit_result& result = grown.results[0];
    // The room grows to the stream's end and no farther, so none of it is left to fill.
    EXPECT_EQ(result.room, result.stream_size);
    EXPECT_EQ(result.grown, result.stream_size - image.level_room);
    EXPECT_GT(result.grown, 0u);
    expect_only_rooms_changed(image.bytes, grown, edits);
    for (std::uint64_t at = image.level + result.room; at < image.tiles; ++at) ASSERT_EQ(grown.image[at], 0xFF) << at;
    // The greedy stream may fit once the slack is counted in, and otherwise the smallest is used.
    // Either is right here, so the expected words follow the outcome.
    EXPECT_EQ(grown.texts[0], std::string("as the ") + (result.outcome == RP_EDIT_GREEDY ? "greedy" : "smallest") +
                                  " stream at 0x12C (300): " + std::to_string(result.stream_size) + " bytes, its room of " +
                                  std::to_string(image.level_room) + " bytes grown by " + std::to_string(result.grown) +
                                  " into the 263 bytes of 0xFF after it");

    // A fitting edit does not grow; nor does a misfit unasked.
    const Edited fitting = edit_image(image.bytes, {replacing(image.level, image.tiles_data, image.level_room)},
                                      options_with(RP_FILL_KEEP, true));
    EXPECT_EQ(fitting.results[0].grown, 0u);
    EXPECT_EQ(edit_image(image.bytes, edits).outcome(0), RP_EDIT_DOES_NOT_FIT);

    // Another edit's room inside the padding ends the slack there.
    const std::uint64_t other = image.level + image.level_room + 10;
    // The second edit starts there, which leaves 10 bytes of slack where at least 20 are needed.
    // Its data is a temporary that lives until the end of this statement, long enough for the call
    // and its texts.
    const Edited bounded = edit_image(image.bytes, {edits[0], replacing(other, Bytes(5, 1), 100)},
                                      options_with(RP_FILL_KEEP, true));
    EXPECT_EQ(bounded.results[0].slack, 10u);
    EXPECT_EQ(bounded.outcome(0), RP_EDIT_DOES_NOT_FIT);
    EXPECT_EQ(bounded.status, RP_ERROR_DST_TOO_SMALL);
}

// ---------------------------------------------------------------- the call

// With no dst the edit is judged alone: the same results, nothing made.
TEST(ImageEdit, JudgingOnlyGivesTheSameResults) {
    const PaddedImage& image = padded_image();
    const Bytes longer = level_data_needing(20);
    // Without slack the edit is a misfit and with it a success, so judging alone is compared with
    // a full call on both paths.
    for (const bool use_slack : {false, true}) {
        const std::vector<rp_edit> edits{replacing(image.level, longer, image.level_room), keeping(image.tiles)};
        const Edited made = edit_image(image.bytes, edits, options_with(RP_FILL_KEEP, use_slack));
        const Edited judged = edit_image(image.bytes, edits, options_with(RP_FILL_KEEP, use_slack), true);
        EXPECT_EQ(judged.status, made.status);
        EXPECT_EQ(judged.texts, made.texts);
        EXPECT_EQ(judged.summary.image_size, image.bytes.size());
        // A judged edit that would succeed reports the size of the image it would make, which a
        // caller can allocate; one that fails reports 0.
        EXPECT_EQ(judged.size, use_slack ? image.bytes.size() : 0u);
    }
}

// A caller built against a later version passes larger structs: this
// version reads and writes its own fields only, at the caller's stride.
TEST(ImageEdit, StructsAreReadAndWrittenAtTheCallersSize) {
    // The known struct comes first, followed by fields the library has never heard of, which is
    // how a later version would grow it.
    struct LaterEdit {
        rp_edit edit;
        std::uint64_t later[3];
    };
    struct LaterResult {
        rp_edit_result result;
        std::uint64_t later[2];
    };
    const Bytes data = testing::town_text();
    std::vector<LaterEdit> edits(2);
    edits[0].edit = replacing(TOWN, data);
    edits[1].edit = keeping(LEVEL);
    // The stride is read from the elements themselves. With the plain struct's size, the second
    // edit would be looked for inside the first one's `later` fields.
    for (LaterEdit& edit : edits) edit.edit.struct_size = sizeof(LaterEdit);
    std::vector<LaterResult> results(2);
    for (LaterResult& result : results) {
        result.result = RP_EDIT_RESULT_INIT;
        result.result.struct_size = sizeof(LaterResult);
        // A pattern to find again after the call: a library that cleared or wrote by the caller's
        // full size would wipe it out.
        result.later[0] = result.later[1] = 0x5A5A;
    }
    Bytes dst(sample_image().size());
    std::size_t size = 0;
    const rp_edit_options options = options_with();
    // Pointers to the inner structs go in, with a count of 2. The second result can only come out
    // right if edits and results were both stepped by their stated sizes.
    ASSERT_EQ(rp_edit_image(sample_image().data(), sample_image().size(), &edits[0].edit, 2, &options, dst.data(), dst.size(),
                            &size, &results[0].result, nullptr),
              RP_OK);
    EXPECT_EQ(results[0].result.outcome, RP_EDIT_GREEDY);
    EXPECT_EQ(results[1].result.outcome, RP_EDIT_KEPT);
    EXPECT_EQ(results[1].result.offset, LEVEL);
    for (const LaterResult& result : results) {
        // The size is the caller's field and must come back as it was set, or the next call with
        // the same results would step wrongly.
        EXPECT_EQ(result.result.struct_size, sizeof(LaterResult));
        EXPECT_EQ(result.later[0], 0x5A5Au);
        EXPECT_EQ(result.later[1], 0x5A5Au);
    }
    char text[128];
    // The text function has to walk both arrays at the same stride; index 1 shows that it does.
    rp_edit_text(&edits[0].edit, 2, &options, &results[0].result, 1, text, sizeof text);
    EXPECT_STREQ(text, "kept as it is at 0x85F (2143): 406 bytes of the 406-byte room, 0 left");

    // Smaller than this version's structs, or a stride that misaligns them: refused.
    const auto call = [&](const rp_edit* e, const rp_edit_options* o, rp_edit_result* r, rp_edit_summary* s) {
        return rp_edit_image(sample_image().data(), sample_image().size(), e, 1, o, dst.data(), dst.size(), &size, r, s);
    };
    rp_edit small_edit = replacing(TOWN, data);
    // Eight bytes less than the struct needs, so its last fields would be read from beyond what
    // the caller vouches for.
    small_edit.struct_size = sizeof(rp_edit) - 8;
    rp_edit_result result = RP_EDIT_RESULT_INIT;
    EXPECT_EQ(call(&small_edit, &options, &result, nullptr), RP_ERROR_ARGUMENT);
    // Large enough for the fields, but four bytes more is not a multiple of the struct's alignment
    // where its 64-bit fields are aligned to 8, so the second element of an array would be
    // misaligned.
    small_edit.struct_size = sizeof(rp_edit) + 4;
    EXPECT_EQ(call(&small_edit, &options, &result, nullptr), RP_ERROR_ARGUMENT);
    const rp_edit edit = replacing(TOWN, data);
    rp_edit_options small_options = options;
    small_options.struct_size = sizeof(rp_edit_options) - 8;
    EXPECT_EQ(call(&edit, &small_options, &result, nullptr), RP_ERROR_ARGUMENT);
    rp_edit_result small_result = RP_EDIT_RESULT_INIT;
    small_result.struct_size = 8;
    EXPECT_EQ(call(&edit, &options, &small_result, nullptr), RP_ERROR_ARGUMENT);
    rp_edit_summary small_summary = RP_EDIT_SUMMARY_INIT;
    small_summary.struct_size = 8;
    EXPECT_EQ(call(&edit, &options, &result, &small_summary), RP_ERROR_ARGUMENT);
    EXPECT_EQ(call(&edit, nullptr, nullptr, nullptr), RP_OK);  // the defaults, no results wanted
}

TEST(ImageEdit, BuffersAndSizesOutOfRangeAreRefused) {
    const Bytes& image = sample_image();
    Bytes data = testing::town_text();
    const rp_edit edit = replacing(TOWN, data);
    Bytes dst(image.size());
    std::size_t size = 0;
    // Passes no options, results or summary, so a refusal here can only come from the buffers, the
    // sizes or the edits.
    const auto call = [&](const std::uint8_t* from, std::size_t from_size, const rp_edit* e, std::size_t count, std::uint8_t* to,
                          std::size_t capacity, std::size_t* made) {
        return rp_edit_image(from, from_size, e, count, nullptr, to, capacity, made, nullptr, nullptr);
    };
    EXPECT_EQ(call(image.data(), image.size(), &edit, 1, dst.data(), dst.size(), nullptr), RP_ERROR_ARGUMENT);
    EXPECT_EQ(call(nullptr, image.size(), &edit, 1, dst.data(), dst.size(), &size), RP_ERROR_ARGUMENT);
    EXPECT_EQ(call(image.data(), image.size(), nullptr, 1, dst.data(), dst.size(), &size), RP_ERROR_ARGUMENT);
    // One byte under the bound. The capacity is checked as a whole, although this edit changes
    // only bytes near the image's start.
    EXPECT_EQ(call(image.data(), image.size(), &edit, 1, dst.data(), dst.size() - 1, &size), RP_ERROR_ARGUMENT);
    // A null destination asks for judging only, and then the capacity must be 0; any other pair
    // contradicts itself.
    EXPECT_EQ(call(image.data(), image.size(), &edit, 1, nullptr, 10, &size), RP_ERROR_ARGUMENT);
    // One buffer of twice the image's size, in which the destination below starts at the image's
    // last byte: a single shared byte is enough to be refused.
    Bytes both = image;
    both.resize(image.size() * 2);
    EXPECT_EQ(call(both.data(), image.size(), &edit, 1, both.data() + image.size() - 1, image.size(), &size),
              RP_ERROR_ARGUMENT);  // dst over the image
    // An edit's data may not lie in the destination either, where writing the image could change
    // the data before it is packed.
    rp_edit in_dst = edit;
    in_dst.data = dst.data() + 10;
    in_dst.data_size = 100;
    EXPECT_EQ(call(image.data(), image.size(), &in_dst, 1, dst.data(), dst.size(), &size), RP_ERROR_ARGUMENT);
    rp_edit missing = edit;
    missing.data = nullptr;
    EXPECT_EQ(call(image.data(), image.size(), &missing, 1, dst.data(), dst.size(), &size), RP_ERROR_ARGUMENT);
    // After all the refusals above, the size has never been written.
    EXPECT_EQ(size, 0u);
    // No edits: the image as it is.
    ASSERT_EQ(call(image.data(), image.size(), nullptr, 0, dst.data(), dst.size(), &size), RP_OK);
    // With a count of 0 the edits' pointer may be null, and the result is a plain copy of the
    // image.
    EXPECT_EQ(dst, image);
    EXPECT_EQ(size, image.size());
}

// The image grows only to hold free space; the bound says how far.
TEST(ImageEdit, BoundIsTheImageOrTheFarthestFreeRange) {
    // The ranges are held by pointer, so the arrays set below must live as long as the options are
    // in use.
    rp_edit_options options = options_with();
    EXPECT_EQ(rp_edit_bound(5000, nullptr), 5000u);
    EXPECT_EQ(rp_edit_bound(5000, &options), 5000u);
    const rp_free_range free[] = {{4000, 500}, {6000, 1000}, {100, 10}};
    options.free_ranges = free;
    options.free_count = 3;
    // The ranges end at 4500, 7000 and 110. Only the second passes the image's end at 5000, and
    // the farthest end counts, not the last one listed.
    EXPECT_EQ(rp_edit_bound(5000, &options), 7000u);
    const rp_free_range huge[] = {{UINT64_MAX - 1, 10}};
    options.free_ranges = huge;
    options.free_count = 1;
    // UINT64_MAX - 1 + 10 would wrap round to 8. The bound goes to its largest value instead, so
    // the overflow cannot pass for a small image.
    EXPECT_EQ(rp_edit_bound(5000, &options), SIZE_MAX);
}

// ---------------------------------------------------------------- words

// Every outcome has its words; those the engine does not give yet are made
// up here, as the relocation will give them.
TEST(ImageEdit, TextsForEveryOutcome) {
    const Bytes& image = sample_image();
    const Bytes town = *decoded_at(image, TOWN), tiles = *decoded_at(image, TILES);
    // 70000 zeros: past the 65535 bytes that a header can state, yet small when packed.
    const Bytes big(70000, 0);
    struct Case {
        rp_edit edit;
        rp_edit_options options;
        const char* text;
    };
    // The numbers in the texts follow from the sample. The town's 817 bytes against the tiles' 177
    // plus 512 of slack, 689, leave 128 short. A room filled to its last byte is not called
    // filled, even with a fill set. The advice to give the room appears only where it was taken
    // from the stream there.
    const std::vector<Case> cases{
        {replacing(TOWN, town), options_with(), "kept as it is at 0x400 (1024): 819 bytes of the 819-byte room, 0 left"},
        {replacing(TOWN, tiles, TOWN_ROOM), options_with(0),
         "as the greedy stream at 0x400 (1024): 177 bytes of the 819-byte room, 642 left (filled)"},
        {replacing(TOWN, tiles, TILES_ROOM), options_with(0),
         "as the greedy stream at 0x400 (1024): 177 bytes of the 177-byte room, 0 left"},
        {replacing(TILES, town), options_with(),
         "needs 817 bytes (its smallest stream), more than the room of 177 bytes at 0x11C4 (4548); the 512 bytes after it "
         "are 0xFF, and a room of 689 is still 128 bytes short; that room is the size of the stream there now, and after "
         "an earlier edit it may be less than the room was: a room given keeps the room"},
        {replacing(image.size(), town), options_with(), "offset 0x1475 (5237) lies past the end of the image (5237 bytes)"},
        {replacing(TILES, town, 1000), options_with(),
         "the room of 1000 bytes at 0x11C4 (4548) runs past the end of the image (5237 bytes)"},
        {replacing(TILES + 1, town), options_with(),
         "no stream at 0x11C5 (4549) decodes to the size its header states, so the room is not known"},
        {keeping(TILES + 1, 10), options_with(),
         "no stream at 0x11C5 (4549) decodes to the size its header states, so there is nothing to keep"},
        {replacing(TILES, town, RP_ROOM_OF_STREAM, 2000), options_with(),
         "no stream at 0x11C4 (4548) decodes to 2000 bytes (the decoded size given), so the room is not known"},
        {replacing(TILES, big), options_with(),
         "70000 bytes: a stream of 65536 bytes or more needs its room given, since no header states its size"},
        {replacing(TILES, big, 600, 2048), options_with(),
         "70000 bytes, but the decoded size given is 2048: a stream of 65536 bytes or more is known by the size given, "
         "since no header states it, so the two must agree"},
        {keeping(LEVEL, 400), options_with(),
         "the stream at 0x85F (2143) takes 406 bytes, more than its room of 400 bytes"},
        {replacing(TILES, big, 600), stating_sizes(),
         "70000 bytes, but no decoded size is given: a stream of 65536 bytes or more is known by the size given, since "
         "no header states it, so it must be given"},
    };
    for (const Case& c : cases) {
        // One edit to a call, so that no text can turn into the one for an edit held up by
        // another's refusal.
        const Edited edited = edit_image(image, {c.edit}, c.options);
        EXPECT_EQ(edited.texts[0], c.text);
    }
    // One byte: its count says "byte".
    const Edited one = edit_image(Bytes(1, 0), {replacing(1, town)});
    EXPECT_EQ(one.texts[0], "offset 0x1 (1) lies past the end of the image (1 byte)");

    // The outcomes no call gives unless the library is at fault, or no version gives.
    const rp_edit edit = replacing(LEVEL, town, 406);
    const rp_edit_options options = options_with();
    struct Made {
        int outcome;
        const char* text;
    };
    for (const Made& m : {Made{RP_EDIT_NOT_READ_BACK, "internal error: the stream written at 0x85F (2143) does not decode "
                                                      "back to its data; nothing written"},
                          Made{99, "unknown outcome 99"}}) {
        // Filled in by hand, since the text depends only on the edits, options and results passed
        // in, not on an engine call having made them.
        rp_edit_result result = RP_EDIT_RESULT_INIT;
        result.outcome = m.outcome;
        result.offset = LEVEL;
        result.room = 406;
        EXPECT_EQ(text_of({edit}, options, {result}, 0), m.text);
    }
}

// As snprintf: cut to the capacity with its NUL, the whole length returned.
TEST(ImageEdit, TextsAreCutAsSnprintfCutsThem) {
    const rp_edit edit = keeping(LEVEL);
    rp_edit_result result = RP_EDIT_RESULT_INIT;
    result.outcome = RP_EDIT_UNJUDGED;
    const std::string whole = "not judged: another edit was refused";
    char text[8];
    // Filled with a visible byte so that a missing NUL would show up as extra characters in the
    // comparison.
    std::memset(text, 'x', sizeof text);
    // The whole text has 36 characters; the buffer takes the first 7 and the NUL, and the return
    // value still tells how much was wanted.
    EXPECT_EQ(rp_edit_text(&edit, 1, nullptr, &result, 0, text, sizeof text), whole.size());
    EXPECT_STREQ(text, whole.substr(0, 7).c_str());
    EXPECT_EQ(rp_edit_text(&edit, 1, nullptr, &result, 0, nullptr, 0), whole.size());
    // An index equal to the count is already out of range. The buffer is still ended, so a caller
    // who ignores the 0 prints nothing rather than old bytes.
    EXPECT_EQ(rp_edit_text(&edit, 1, nullptr, &result, 1, text, sizeof text), 0u);  // past count
    EXPECT_STREQ(text, "");
    EXPECT_EQ(rp_edit_text(nullptr, 1, nullptr, &result, 0, text, sizeof text), 0u);
}

TEST(ImageEdit, SummaryTexts) {
    rp_edit_summary summary = RP_EDIT_SUMMARY_INIT;
    summary.kept = 2;
    summary.written = 1;
    char text[160];
    // The options may be null here, because without a fault in the free space no range has to be
    // looked up.
    rp_edit_summary_text(nullptr, &summary, text, sizeof text);
    EXPECT_STREQ(text, "2 kept, 1 written, 0 moved");
    summary.failed = 1;
    rp_edit_summary_text(nullptr, &summary, text, sizeof text);
    EXPECT_STREQ(text, "2 kept, 1 written, 0 moved; 1 failed: nothing written");
    // The first range runs from 0x7F00 to 0x8000, and the second, 0x7F10 to 0x7F20, lies wholly
    // inside it.
    const rp_free_range free[] = {{0x7F00, 256}, {0x7F10, 16}};
    rp_edit_options options = options_with();
    options.free_ranges = free;
    options.free_count = 2;
    // The fault takes the place of the counts: `failed` is still 1 from above, but the text speaks
    // only of the two ranges. The indexes point into the options' ranges, so those must be the
    // ones the call was given.
    summary.free_fault = 1;
    summary.free_index = 1;
    summary.free_other = 0;
    rp_edit_summary_text(&options, &summary, text, sizeof text);
    EXPECT_STREQ(text, "the free space of 16 bytes at 0x7F10 (32528) overlaps the free space of 256 bytes at 0x7F00 (32512)");
}

// ---------------------------------------------------------------- the same bytes as before

// FNV-1a, enough to pin an image's bytes.
std::uint64_t digest(const Bytes& bytes) {
    std::uint64_t hash = 0xCBF29CE484222325u;
    // The order, first the exclusive or and then the product, is what makes it FNV-1a; the other
    // way round would change all the digests below. The product wraps at 64 bits, which is well
    // defined for unsigned numbers.
    for (const std::uint8_t byte : bytes) hash = (hash ^ byte) * 0x100000001B3u;
    return hash;
}

// An image of generated data: a greedy stream, 64 zeros, a smallest
// stream, random bytes, an all-literals stream (as no encoder of ours
// makes it), 0xFF to the end.
struct GeneratedImage {
    Bytes bytes;
    // These and `data` run in parallel: index i is the same stream in all three.
    std::vector<std::uint64_t> offsets, rooms;
    std::vector<Bytes> data;
};

const GeneratedImage& generated_image() {
    static const GeneratedImage image = [] {
        GeneratedImage made;
        std::mt19937 rng(66);
        // The digests below depend on these draws. The elements of a braced list are evaluated in
        // order, so the 6000 bytes are drawn before the 300; reordering them, or adding a draw,
        // changes the image.
        made.data = {testing::town_text(), testing::random_bytes(rng, 6000, 2, 'a'), testing::random_bytes(rng, 300)};
        const std::vector<Bytes> streams{packed(made.data[0], RP_GREEDY), packed(made.data[1], RP_SMALLEST),
                                         testing::all_literals(made.data[2])};
        // Drawn from the same generator after the data, so this line has to stay below it for the
        // bytes to remain the same.
        const std::vector<Bytes> between{testing::random_bytes(rng, 700), Bytes(64, 0), testing::random_bytes(rng, 333)};
        for (std::size_t i = 0; i < streams.size(); ++i) {
            made.bytes.insert(made.bytes.end(), between[i].begin(), between[i].end());
            // Noted after the gap has been appended and before the stream is, when the image's
            // size is the stream's offset.
            made.offsets.push_back(made.bytes.size());
            made.rooms.push_back(streams[i].size());
            made.bytes.insert(made.bytes.end(), streams[i].begin(), streams[i].end());
        }
        made.bytes.insert(made.bytes.end(), 100, 0xFF);
        return made;
    }();
    return image;
}

// Edits as a manifest gives them (every stream, a room each) or as insert
// gives one; the digests are of the images ringtool rebuild and insert
// wrote for the same edits before the engine took them over.
TEST(ImageEdit, TheSameBytesAsRingtoolGaveBefore) {
    const Bytes& sample = sample_image();
    Bytes level = *decoded_at(sample, LEVEL);
    // Three rows of 41 bytes each, 123 bytes in all. Only characters are exchanged, so the data
    // keeps its length.
    for (std::size_t at = 0; at < 3 * 41; ++at) {  // the README's edit: the water of the first three rows drained
        if (level[at] == '~') level[at] = '.';
    }
    const Bytes town = *decoded_at(sample, TOWN), tiles = *decoded_at(sample, TILES);
    Bytes tiles_edited = tiles;
    // Reversing the first 700 bytes keeps their values and number but changes the stream, so the
    // edit is written and not kept.
    std::reverse(tiles_edited.begin(), tiles_edited.begin() + 700);

    const GeneratedImage& generated = generated_image();
    Bytes text_edited = generated.data[0];
    text_edited.resize(2500);
    Bytes symbols_edited = generated.data[1];
    // Twenty bytes shorter than the original, whose room was cut to its smallest stream. The
    // greedy stream is still too long for it, which is what brings about the SMALLEST outcome
    // below.
    symbols_edited.resize(5980);

    struct Case {
        const char* name;
        const Bytes* image;
        std::vector<rp_edit> edits;
        rp_edit_options options;
        std::vector<int> outcomes;
        std::uint64_t digest;
    };
    constexpr int KEPT = RP_EDIT_KEPT, GREEDY = RP_EDIT_GREEDY, SMALLEST = RP_EDIT_SMALLEST;
    // The first two cases share a digest: giving all three streams, two of them unchanged, must
    // make the same bytes as giving the changed one alone. In the last case the room reaches 10
    // bytes into the zeros after the first stream, so the fill of 0xEE lands on them as well.
    const std::vector<Case> cases{
        {"rebuild of the README's edit", &sample,
         {replacing(TOWN, town, TOWN_ROOM), replacing(LEVEL, level, LEVEL_ROOM), replacing(TILES, tiles, TILES_ROOM)},
         options_with(), {KEPT, GREEDY, KEPT}, 1897704290843510044u},
        {"insert of the README's edit", &sample, {replacing(LEVEL, level)}, options_with(), {GREEDY}, 1897704290843510044u},
        {"insert into a room given, filled", &sample, {replacing(TILES, tiles_edited, 400)}, options_with(0), {GREEDY},
         18015380256192718263u},
        {"rebuild of generated data", &generated.bytes,
         {replacing(generated.offsets[0], text_edited, generated.rooms[0]),
          replacing(generated.offsets[1], symbols_edited, generated.rooms[1]),
          replacing(generated.offsets[2], generated.data[2], generated.rooms[2])},
         options_with(), {GREEDY, SMALLEST, KEPT}, 12533145404390488172u},
        {"rebuild of generated data, filled", &generated.bytes,
         {replacing(generated.offsets[0], text_edited, generated.rooms[0] + 10),
          replacing(generated.offsets[1], generated.data[1], generated.rooms[1])},
         options_with(0xEE), {GREEDY, KEPT}, 14680565072003713225u},
    };
    for (const Case& c : cases) {
        const Edited edited = edit_image(*c.image, c.edits, c.options);
        ASSERT_EQ(edited.status, RP_OK) << c.name << ": " << edited.texts[0];
        // The outcomes are checked beside the digest, so that a mismatch tells which edit went
        // another way.
        for (std::size_t i = 0; i < c.outcomes.size(); ++i) EXPECT_EQ(edited.outcome(i), c.outcomes[i]) << c.name << ", " << i;
        // Hashes only the bytes the call says it made, so unused capacity could not enter the
        // digest.
        const Bytes made(edited.image.begin(), edited.image.begin() + static_cast<std::ptrdiff_t>(edited.size));
        EXPECT_EQ(digest(made), c.digest) << c.name;
    }
}

// The bindings take the outcomes' names from the library: one each, distinct.
TEST(EditOutcomes, EachHasOneNameOfItsOwn) {
    std::set<std::string> names;
    int outcome = RP_EDIT_KEPT;
    // Walks up from the first outcome until a number has no name, so the outcomes have to be
    // numbered without gaps.
    for (; rp_edit_outcome_name(outcome) != nullptr; ++outcome) names.insert(rp_edit_outcome_name(outcome));
    EXPECT_EQ(outcome, RP_EDIT_NOT_READ_BACK + 1);
    // The set drops duplicates, so the two numbers agree only if the names are all different and
    // the numbering starts at 0.
    EXPECT_EQ(names.size(), static_cast<std::size_t>(outcome));
    EXPECT_STREQ(rp_edit_outcome_name(RP_EDIT_DOES_NOT_FIT), "does_not_fit");
    EXPECT_EQ(rp_edit_outcome_name(-1), nullptr);
}

// Which outcomes refuse an edit as given is the library's to say: a call
// with one of them gives RP_ERROR_ARGUMENT, one without never does.
TEST(EditOutcomes, RefusalsAreThoseOfTheArgumentStatus) {
    // A misfit is not a refusal: it has a status of its own, RP_ERROR_DST_TOO_SMALL. An unjudged
    // edit is not one either, since it is another edit that was refused. The last two values are
    // no outcomes at all, one on each side of the range.
    const std::initializer_list<int> not_refused{RP_EDIT_KEPT,     RP_EDIT_GREEDY,        RP_EDIT_SMALLEST,
                                                 RP_EDIT_DOES_NOT_FIT, RP_EDIT_UNJUDGED, RP_EDIT_NOT_READ_BACK,
                                                 -1,               RP_EDIT_NOT_READ_BACK + 1};
    // Together with the list above these should cover the whole range, so a new outcome belongs in
    // one of the two.
    const std::initializer_list<int> refused{RP_EDIT_PAST_END,        RP_EDIT_OVERLAPS,       RP_EDIT_NO_STREAM,
                                             RP_EDIT_SIZE_UNSTATED,   RP_EDIT_POINTER_MISREAD, RP_EDIT_POINTER_SHARED,
                                             RP_EDIT_FREE_OVERLAPS,   RP_EDIT_KEPT_PAST_ROOM, RP_EDIT_COVERS_STREAM};
    for (const int outcome : not_refused) EXPECT_EQ(rp_edit_refused(outcome), 0) << outcome;
    for (const int outcome : refused) EXPECT_EQ(rp_edit_refused(outcome), 1) << outcome;
}

}  // namespace
}  // namespace ring

