// Patches applied as users receive them: made by hand from the formats'
// descriptions (every BPS action, IPS records, runs and truncation) and
// applied exactly as the tests' own appliers apply them; and every kind of
// broken patch refused with its reason, nothing written.
#include <gtest/gtest.h>
#include <ringpack.h>

#include <functional>
#include <random>
#include <regex>

#include "generated_inputs.hpp"
#include "patch_appliers.hpp"
#include "patch_builders.hpp"
#include "patch_calls.hpp"

namespace ring {
namespace {

using testing::BpsBuilder;
using testing::Bytes;
using testing::IpsBuilder;

Bytes bytes_of(std::string_view text) { return testing::text(text); }

// --- sound patches ---

struct Sound {
    // Becomes the last part of the GoogleTest name, so it must be unique in its table and hold
    // only letters, digits and underscores.
    const char* name;
    Bytes image;
    Bytes patch;
    // Written out by hand and not taken from an applier, so that the two appliers cannot agree on
    // the same mistake unnoticed.
    Bytes expected;
};

// GoogleTest finds this by argument-dependent lookup and prints the case's name in a failure,
// where it would otherwise dump the struct's contents.
void PrintTo(const Sound& sound, std::ostream* out) { *out << sound.name; }

// Its 43 bytes are counted on throughout: the copy offsets, the action addresses and the sizes in
// the expected fault texts (43, 39, 45) all follow from them, so changing its length breaks both
// tables.
const Bytes SOURCE = bytes_of("the quick brown fox jumps over the lazy dog");

// Builds a patch from SOURCE whose stated sizes and checksums fit the target. The actions are
// taken as given: should they make something else, it is the tests applying the patch that notice.
Bytes bps_of(const Bytes& target, const std::function<void(BpsBuilder&)>& actions, std::string_view metadata = "") {
    BpsBuilder builder(SOURCE.size(), target.size(), metadata);
    actions(builder);
    return builder.finish(SOURCE, target);
}

// Each row pairs a hand-made patch with its result. For BPS rows the action lengths must add up to
// the target's length, and copy offsets are relative to where the previous copy of the same kind
// ended.
std::vector<Sound> sound_patches() {
    const Bytes moved = bytes_of("the lazy dog jumps over the quick brown fox");
    const Bytes runs = bytes_of("the the the the the dog!!!!!!!!");
    return {
        {"bps_source_and_target_reads", SOURCE, bps_of(bytes_of("the quick BROWN fox jumps over the lazy dog"), [](BpsBuilder& b) {
             // A source read takes the bytes at the current output position, so the second one
             // resumes at 15, after BROWN, not at 10: 10 + 5 + 28 = 43.
             b.source_read(10).target_read(bytes_of("BROWN")).source_read(28);
         }),
         bytes_of("the quick BROWN fox jumps over the lazy dog")},
        {"bps_source_copies_both_ways", SOURCE, bps_of(moved, [](BpsBuilder& b) {
             // The first copy ends at 43, so -24 leads to 19; the second ends at 35, so -31 leads
             // to 4. Together 12 + 16 + 15 make the 43 bytes.
             b.source_copy(31, 12)       // "the lazy dog", from 31 on
                 .source_copy(-24, 16)   // " jumps over the ", from 19 on
                 .source_copy(-31, 15);  // "quick brown fox", from 4 on
         }),
         moved},
        {"bps_target_copies_overlapping_their_output", SOURCE, bps_of(runs, [](BpsBuilder& b) {
             // The first target copy starts at 0 with only 4 bytes made, so it must go byte by
             // byte, reading what it has just written. It leaves the target position at 16, and 7
             // more is 23, where the "!" stands; the output ends at 4 + 16 + 3 + 1 + 7 = 31 bytes.
             b.source_read(4)          // "the "
                 .target_copy(0, 16)   // four more, each from the last
                 .source_copy(40, 3)   // "dog"
                 .target_read(bytes_of("!"))
                 .target_copy(7, 7);  // a run of one byte, from 23 on
         }),
         runs},
        {"bps_with_metadata", SOURCE, bps_of(SOURCE, [](BpsBuilder& b) { b.source_read(SOURCE.size()); }, "{\"author\":\"x\"}"),
         SOURCE},
        {"bps_to_nothing", SOURCE, bps_of(Bytes{}, [](BpsBuilder&) {}), Bytes{}},
        {"ips_records_and_runs", SOURCE,
         IpsBuilder().record(4, bytes_of("QUICK")).run(10, 5, '_').record(40, bytes_of("cat")).finish(),
         bytes_of("the QUICK _____ fox jumps over the lazy cat")},
        {"ips_growing_the_image_zero_filled", SOURCE, IpsBuilder().record(50, bytes_of("end")).finish(), [] {
             // The image ends at 43 and the record starts at 50, so bytes 43 to 49 belong to
             // neither and must come out as zeros, for 53 bytes in all.
             Bytes grown = SOURCE;
             grown.resize(50, 0);
             grown.insert(grown.end(), {'e', 'n', 'd'});
             return grown;
         }()},
        {"ips_cutting_the_image", SOURCE, IpsBuilder().record(0, bytes_of("THE")).finish(9), bytes_of("THE quick")},
        {"ips_of_nothing", Bytes{}, IpsBuilder().run(0, 3, 'z').finish(), bytes_of("zzz")},
    };
}

class SoundPatch : public ::testing::TestWithParam<Sound> {};

// The library makes what the tests' own applier makes, and what the patch
// was built to make.
TEST_P(SoundPatch, AppliesAsTheFormatsDescriptionSays) {
    const Sound& sound = GetParam();
    // The first byte is enough to choose the applier: BPS patches open with "BPS1", IPS ones with
    // "PATCH".
    const bool bps = sound.patch[0] == 'B';
    const auto theirs = bps ? testing::apply_bps(sound.image, sound.patch) : testing::apply_ips(sound.image, sound.patch);
    // Must stop the test here, since the optional is dereferenced from the next line on.
    ASSERT_TRUE(theirs.has_value());
    EXPECT_EQ(*theirs, sound.expected);
    const testing::Applied applied = testing::apply_patch(sound.patch, sound.image);
    ASSERT_EQ(applied.status, RP_OK) << testing::patch_text(applied.info);
    EXPECT_EQ(applied.image, *theirs);
    EXPECT_EQ(applied.info.format, bps ? RP_PATCH_BPS : RP_PATCH_IPS);
    EXPECT_EQ(applied.info.fault, RP_PATCH_SOUND);
    EXPECT_EQ(applied.info.target_size, theirs->size());
}

// The generated name ends in the row's name, as in
// Patches/SoundPatch.AppliesAsTheFormatsDescriptionSays/bps_to_nothing, so a single row can be run
// with a filter.
INSTANTIATE_TEST_SUITE_P(Patches, SoundPatch, ::testing::ValuesIn(sound_patches()),
                         [](const auto& info) { return std::string(info.param.name); });

// A description without the image: sizes, CRCs and metadata as the patch
// states them, records and truncation.
TEST(PatchDescription, TellsSizesCrcsMetadataAndRecords) {
    const Bytes target = bytes_of("the quick brown cat");
    const std::string metadata = "<patch>a cat</patch>";
    // 16 bytes kept, "the quick brown ", and 3 new ones make the 19 of the target, in two actions.
    const Bytes bps = bps_of(target, [](BpsBuilder& b) { b.source_read(16).target_read(bytes_of("cat")); }, metadata);
    rp_patch_info info = RP_PATCH_INFO_INIT;
    ASSERT_EQ(rp_describe_patch(bps.data(), bps.size(), &info), RP_OK);
    EXPECT_EQ(info.format, RP_PATCH_BPS);
    EXPECT_EQ(info.source_size, SOURCE.size());
    EXPECT_EQ(info.target_size, target.size());
    EXPECT_EQ(info.source_crc, testing::plain_crc32(SOURCE));
    EXPECT_EQ(info.target_crc, testing::plain_crc32(target));
    // The patch's own CRC-32 is its last four bytes and covers everything before them, the
    // source's and target's CRCs included.
    EXPECT_EQ(info.patch_crc, testing::plain_crc32(std::span(bps).first(bps.size() - 4)));
    // The description gives the metadata as a place within the patch, so the text is read back
    // from the patch's bytes.
    EXPECT_EQ(std::string(bps.begin() + static_cast<std::ptrdiff_t>(info.metadata_offset),
                          bps.begin() + static_cast<std::ptrdiff_t>(info.metadata_offset + info.metadata_size)),
              metadata);
    EXPECT_EQ(info.records, 2u);
    EXPECT_EQ(info.actions_offset, info.metadata_offset + info.metadata_size);

    // The same info is used again, so the second description also has to replace what the first
    // one left in it.
    const Bytes ips = IpsBuilder().record(2, bytes_of("ab")).run(0x10000, 300, 1).finish(7);
    ASSERT_EQ(rp_describe_patch(ips.data(), ips.size(), &info), RP_OK);
    EXPECT_EQ(info.format, RP_PATCH_IPS);
    // A run counts as a record too: one plain record and one run give 2 here and 1 in runs.
    EXPECT_EQ(info.records, 2u);
    EXPECT_EQ(info.runs, 1u);
    // The end of the furthest record, 65,536 + 300 = 65,836, told apart from the 7 bytes the
    // truncation leaves.
    EXPECT_EQ(info.reach, 0x10000u + 300);
    EXPECT_TRUE(info.truncates);
    EXPECT_EQ(info.truncated_size, 7u);
    EXPECT_EQ(testing::patch_text(info), "");  // nothing to say of a sound patch
}

// --- broken patches ---

struct Broken {
    // Also the test's name, under the same rules as in Sound.
    const char* name;
    Bytes image;
    Bytes patch;
    int fault;
    const char* says;  // a regular expression the text matches
};

void PrintTo(const Broken& broken, std::ostream* out) { *out << broken.name; }

// The count must not exceed the size: the subtraction is unsigned and would wrap to a huge length.
Bytes without_last(Bytes bytes, std::size_t count) {
    bytes.resize(bytes.size() - count);
    return bytes;
}

// Each row breaks one thing and names the fault expected for it. Addresses in the texts follow
// from the header: 4 bytes of magic and one byte each for source size, target size and metadata
// size put the first action at 0x7.
std::vector<Broken> broken_patches() {
    const Bytes target = bytes_of("the quick brown cat");
    const Bytes sound = bps_of(target, [](BpsBuilder& b) { b.source_read(16).target_read(bytes_of("cat")); });
    Bytes damaged = sound;
    // The actions are at 7 and 8, so 9 is the "c" of "cat". Lengths and structure stay valid, and
    // the image given is still the right one.
    damaged[9] ^= 0x20;  // a byte a target read copies: only the patch's own CRC tells
    Bytes other = SOURCE;
    // Same length as SOURCE, so the size check passes and the CRC has to tell them apart.
    other[0] = 'T';
    // States any target size, whatever the actions make, with SOURCE's true CRC so that the patch
    // is not refused as made for another image. The target's CRC can be 0, as each row built with
    // this expects a fault found before that CRC matters.
    const auto bps = [&](std::uint64_t target_size, const std::function<void(BpsBuilder&)>& actions) {
        BpsBuilder builder(SOURCE.size(), target_size);
        actions(builder);
        return builder.finish_with(testing::plain_crc32(SOURCE), 0);
    };
    // Fills exactly bytes 0 to 4, so in the target copy rows offset 5 is the first byte not yet
    // made.
    const Bytes five_bytes = bytes_of("12345");
    // Some numbers traced: the raw byte after source_read(5) is a target read of 10 with no data
    // behind it, at 0x8. An IPS record at 0xFFFFFE with 5 bytes reaches 16777214 + 5 = 16777219.
    // Nine bytes of 0x01 never end a number, because its last byte has the top bit set. The 39$
    // pins the end of the text, while the other patterns may match anywhere in theirs.
    return {
        {"not_a_patch", SOURCE, bytes_of("UPS1 or something else"), RP_PATCH_NOT_A_PATCH, "is not a patch"},
        {"bps_cut_inside_its_header", SOURCE, Bytes(sound.begin(), sound.begin() + 14), RP_PATCH_CUT_SHORT,
         "is cut short: its bytes end inside its header"},
        {"bps_cut_at_its_end", SOURCE, without_last(sound, 1), RP_PATCH_CUT_SHORT, "is cut short: its bytes end inside the action"},
        {"bps_damaged", SOURCE, damaged, RP_PATCH_DAMAGED, "is damaged: its own CRC-32"},
        {"bps_for_another_image", other, sound, RP_PATCH_WRONG_SOURCE,
         "was made for another image: it is for an image whose CRC-32 is 0x[0-9A-F]{8}, and this one's is 0x[0-9A-F]{8}"},
        {"bps_for_an_image_of_another_size", without_last(SOURCE, 4), sound, RP_PATCH_WRONG_SOURCE_SIZE,
         "is for an image of 43 bytes, and this one has 39$"},
        {"bps_target_read_past_its_end", SOURCE, bps(15, [&](BpsBuilder& b) { b.source_read(5).raw(Bytes{static_cast<std::uint8_t>(0x80 | (9 << 2 | 1))}); }),
         RP_PATCH_CUT_SHORT, "bytes end inside the action at 0x8 \\(8\\)"},
        {"bps_source_read_past_the_source", SOURCE, bps(50, [](BpsBuilder& b) { b.source_read(50); }), RP_PATCH_OUTSIDE_SOURCE,
         "the action at 0x7 \\(7\\) reads the source up to 50, past its 43 bytes"},
        {"bps_source_copy_before_the_source", SOURCE, bps(5, [](BpsBuilder& b) { b.source_copy(-1, 5); }), RP_PATCH_OUTSIDE_SOURCE,
         "reads before the source's start"},
        {"bps_source_copy_past_the_source", SOURCE, bps(5, [](BpsBuilder& b) { b.source_copy(40, 5); }), RP_PATCH_OUTSIDE_SOURCE,
         "reads the source up to 45, past its 43 bytes"},
        {"bps_target_copy_before_any_output", SOURCE, bps(5, [](BpsBuilder& b) { b.target_copy(0, 5); }),
         RP_PATCH_COPY_BEFORE_OUTPUT, "the target copy at 0x7 \\(7\\) comes before any byte is made"},
        {"bps_target_copy_of_bytes_not_made", SOURCE, bps(10, [&](BpsBuilder& b) { b.target_read(five_bytes).target_copy(5, 5); }),
         RP_PATCH_OUTSIDE_TARGET, "reads from 5, where only 5 bytes are made"},
        {"bps_target_copy_before_the_target", SOURCE, bps(10, [&](BpsBuilder& b) { b.target_read(five_bytes).target_copy(-1, 5); }),
         RP_PATCH_OUTSIDE_TARGET, "reads before the target's start"},
        {"bps_action_past_the_target", SOURCE, bps(5, [](BpsBuilder& b) { b.source_read(6); }), RP_PATCH_OVERRUNS_TARGET,
         "makes bytes up to 6, past the 5 bytes of the target"},
        {"bps_actions_short_of_the_target", SOURCE, bps(9, [](BpsBuilder& b) { b.source_read(6); }), RP_PATCH_SHORT_OF_TARGET,
         "its actions make 6 of the 9 bytes of the target"},
        {"bps_target_of_4_gib", SOURCE, BpsBuilder(SOURCE.size(), std::uint64_t{1} << 32).finish_with(0, 0), RP_PATCH_TOO_LARGE,
         "states an image of 4294967296 bytes"},
        {"bps_number_too_long", SOURCE, BpsBuilder(SOURCE.size(), 5).raw(Bytes(9, 0x01)).finish_with(0, 0),
         RP_PATCH_NUMBER_TOO_LONG, "the number at 0x7 \\(7\\) takes more than 8 bytes"},
        {"ips_without_eof", SOURCE, IpsBuilder().record(0, five_bytes).unfinished(), RP_PATCH_NO_EOF,
         "its records end without \"EOF\""},
        {"ips_cut_inside_a_record", SOURCE, without_last(IpsBuilder().record(0, five_bytes).unfinished(), 1), RP_PATCH_CUT_SHORT,
         "bytes end inside the record at 0x5 \\(5\\)"},
        {"ips_record_past_16_mib", SOURCE, IpsBuilder().record(0xFFFFFE, five_bytes).finish(), RP_PATCH_PAST_IPS_LIMIT,
         "reaches 16777219, past the 16777216 bytes"},
        {"ips_bytes_after_eof", SOURCE, IpsBuilder().raw(bytes_of("EOFab")).unfinished(), RP_PATCH_AFTER_EOF,
         "2 bytes follow its \"EOF\""},
    };
}

class BrokenPatch : public ::testing::TestWithParam<Broken> {};

TEST_P(BrokenPatch, IsRefusedWithItsReasonAndNothingWritten) {
    const Broken& broken = GetParam();
    const testing::Applied applied = testing::apply_patch(broken.patch, broken.image);
    EXPECT_EQ(applied.status, RP_ERROR_MALFORMED);
    // The helper compares its buffer only when the second, writing call refuses; a refusal by the
    // sizing call had no buffer to write to, and the flag keeps its initial true.
    EXPECT_TRUE(applied.untouched);
    EXPECT_EQ(applied.info.fault, broken.fault) << rp_patch_fault_name(applied.info.fault);
    EXPECT_TRUE(std::regex_search(testing::patch_text(applied.info), std::regex(broken.says))) << testing::patch_text(applied.info);
    // Rows whose patch starts otherwise, the IPS ones and the one that is no patch, are not put to
    // the BPS applier.
    if (broken.patch[0] == 'B') {
        EXPECT_EQ(testing::apply_bps(broken.image, broken.patch), std::nullopt);  // as a user's tool refuses it
    }
}

INSTANTIATE_TEST_SUITE_P(Patches, BrokenPatch, ::testing::ValuesIn(broken_patches()),
                         [](const auto& info) { return std::string(info.param.name); });

// The one check that needs the patch applied: the target's CRC. The image
// made is cleared, not left looking whole.
TEST(BrokenPatch, WhoseTargetDisagreesWithItsCrcLeavesNothingUsable) {
    const Bytes target = bytes_of("the quick brown cat");
    BpsBuilder builder(SOURCE.size(), target.size());
    builder.source_read(16).target_read(bytes_of("cat"));
    // One flipped bit in the stated target CRC, with everything else right, so that the actions
    // run to their end before the fault shows.
    const Bytes patch = builder.finish_with(testing::plain_crc32(SOURCE), testing::plain_crc32(target) ^ 1);
    // Called directly and not through the helper, which looks for untouched bytes: here the buffer
    // has been written and must end as zeros, neither the 0xA5 fill nor the image.
    Bytes out(target.size(), 0xA5);
    std::size_t size = 0;
    rp_patch_info info = RP_PATCH_INFO_INIT;
    EXPECT_EQ(rp_apply_patch(patch.data(), patch.size(), SOURCE.data(), SOURCE.size(), nullptr, out.data(), out.size(), &size, &info),
              RP_ERROR_MALFORMED);
    EXPECT_EQ(info.fault, RP_PATCH_WRONG_TARGET);
    EXPECT_EQ(out, Bytes(target.size(), 0));
    EXPECT_TRUE(std::regex_search(testing::patch_text(info), std::regex("the image it made has CRC-32 0x[0-9A-F]{8}, not")));
}

// A patch cut anywhere, or with any one byte changed, is never taken for a
// whole one.
TEST(BrokenPatch, CutOrChangedAnywhereIsRefused) {
    std::mt19937 rng(12);
    const Bytes image = testing::random_bytes(rng, 3000, 16);
    Bytes edited = image;
    // A repeated block of 100 bytes and a changed byte at every 97th place give the patch moved,
    // kept and new data, so that the cuts and changes below fall in varied places.
    edited.insert(edited.begin() + 1000, image.begin() + 2000, image.begin() + 2100);
    for (std::size_t i = 0; i < edited.size(); i += 97) edited[i] ^= 0x40;
    const Bytes patch = testing::make_patch(RP_PATCH_BPS, image, edited);
    // The whole patch has to work first, or the refusals below would prove nothing.
    ASSERT_EQ(testing::apply_patch(patch, image).image, edited);
    // Starts with the empty patch and stops one byte short of the whole one.
    for (std::size_t size = 0; size < patch.size(); ++size) {
        const testing::Applied applied = testing::apply_patch(Bytes(patch.begin(), patch.begin() + static_cast<std::ptrdiff_t>(size)), image);
        ASSERT_EQ(applied.status, RP_ERROR_MALFORMED) << size;
        ASSERT_TRUE(applied.untouched) << size;
    }
    for (std::size_t at = 0; at < patch.size(); ++at) {
        Bytes changed = patch;
        // The mask runs from 1 to 255 and is never 0, so the byte really changes: position 254
        // gets 255, and 255 gets 1 again.
        changed[at] ^= static_cast<std::uint8_t>(1 + at % 255);
        ASSERT_EQ(testing::apply_patch(changed, image).status, RP_ERROR_MALFORMED) << at;
    }
}

// --- the call itself ---

TEST(PatchApplying, SizesItsOutputAsPatchMakingDoesAndChecksTheSourceFirst) {
    const Bytes target = bytes_of("the quick brown cat");
    const Bytes patch = bps_of(target, [](BpsBuilder& b) { b.source_read(16).target_read(bytes_of("cat")); });
    std::size_t size = 0;
    // No buffer and no capacity asks for the size alone; options and info may be null as well.
    EXPECT_EQ(rp_apply_patch(patch.data(), patch.size(), SOURCE.data(), SOURCE.size(), nullptr, nullptr, 0, &size, nullptr),
              RP_ERROR_DST_TOO_SMALL);
    EXPECT_EQ(size, target.size());
    Bytes other = SOURCE;
    // The patch reads just the first 16 bytes of its source, so this last byte would not alter the
    // result; the image is refused all the same, by its CRC.
    other.back() = '!';
    // Cleared so that the 19 from the call before cannot pass for an answer of the next one.
    size = 0;
    EXPECT_EQ(rp_apply_patch(patch.data(), patch.size(), other.data(), other.size(), nullptr, nullptr, 0, &size, nullptr),
              RP_ERROR_MALFORMED);  // refused before the caller makes room
    EXPECT_EQ(size, 0u);
}

TEST(PatchApplying, RefusesArgumentsItCannotWorkWith) {
    const Bytes patch = IpsBuilder().record(0, bytes_of("x")).finish();
    Bytes buffer = SOURCE;
    // Room for the 43-byte image and, right behind it, an output of 100 bytes, up to 143.
    buffer.resize(200);
    std::size_t size = 0;
    rp_patch_info small = RP_PATCH_INFO_INIT;
    // One byte short of the struct this test was compiled with; the options below state no size at
    // all.
    small.struct_size = sizeof(rp_patch_info) - 1;
    rp_patch_options options = RP_PATCH_OPTIONS_INIT;
    options.struct_size = 0;
    // Holds the patch and the size pointer fixed, so that each call below differs from the
    // accepted one in what it tests.
    const auto apply = [&](const std::uint8_t* image, std::size_t image_size, std::uint8_t* dst, std::size_t capacity,
                           const rp_patch_options* with, rp_patch_info* info) {
        return rp_apply_patch(patch.data(), patch.size(), image, image_size, with, dst, capacity, &size, info);
    };
    // The image takes bytes 0 to 42 and the output would start at 40, sharing three of them.
    EXPECT_EQ(apply(buffer.data(), 43, buffer.data() + 40, 100, nullptr, nullptr), RP_ERROR_ARGUMENT);  // overlaps the image
    // The accepted call, showing that the others fail for their one bad argument. It writes behind
    // the image and leaves the image as it was for the calls after it.
    EXPECT_EQ(apply(buffer.data(), 43, buffer.data() + 43, 100, nullptr, nullptr), RP_OK);            // right after it
    // A null buffer is a question about the size only with capacity 0; with 10 it is an error.
    EXPECT_EQ(apply(buffer.data(), 43, nullptr, 10, nullptr, nullptr), RP_ERROR_ARGUMENT);
    EXPECT_EQ(apply(buffer.data(), 43, buffer.data() + 43, 100, nullptr, &small), RP_ERROR_ARGUMENT);
    EXPECT_EQ(apply(buffer.data(), 43, buffer.data() + 43, 100, &options, nullptr), RP_ERROR_ARGUMENT);
    // Made without the lambda, which always passes a size pointer.
    EXPECT_EQ(rp_apply_patch(patch.data(), patch.size(), buffer.data(), 43, nullptr, buffer.data() + 43, 100, nullptr, nullptr),
              RP_ERROR_ARGUMENT);
    EXPECT_EQ(rp_describe_patch(patch.data(), patch.size(), nullptr), RP_ERROR_ARGUMENT);
}

// The texts, as snprintf gives them, and every fault named.
TEST(PatchText, IsCutAsSnprintfAndEveryFaultHasAName) {
    rp_patch_info info = RP_PATCH_INFO_INIT;
    info.fault = RP_PATCH_NO_EOF;
    const std::string whole = testing::patch_text(info);
    char cut[8];
    // The return value is the length of the whole text without its terminator, however little
    // fits: here 7 characters and the terminator.
    EXPECT_EQ(rp_patch_text(&info, cut, sizeof cut), whole.size());
    EXPECT_EQ(std::string(cut), whole.substr(0, sizeof cut - 1));
    // Without a description the text is empty but still terminated, which overwrites the cut text
    // from the call before.
    EXPECT_EQ(rp_patch_text(nullptr, cut, sizeof cut), 0u);
    EXPECT_EQ(std::string(cut), "");
    EXPECT_STREQ(rp_patch_fault_name(RP_PATCH_SOUND), "sound");
    EXPECT_STREQ(rp_patch_fault_name(RP_PATCH_WRONG_SOURCE), "wrong_source");
    EXPECT_STREQ(rp_patch_fault_name(RP_PATCH_AFTER_EOF), "after_eof");
    // Takes RP_PATCH_AFTER_EOF for the last fault, as the loop below does; a fault added behind it
    // needs both moved on.
    EXPECT_EQ(rp_patch_fault_name(RP_PATCH_AFTER_EOF + 1), nullptr);
    EXPECT_EQ(rp_patch_fault_name(-1), nullptr);
    // Only the fault is set, the other fields keeping their initial values, and each fault must
    // still give some text.
    for (int fault = RP_PATCH_NOT_A_PATCH; fault <= RP_PATCH_AFTER_EOF; ++fault) {
        info.fault = fault;
        EXPECT_NE(testing::patch_text(info), "") << rp_patch_fault_name(fault);
    }
    EXPECT_STREQ(rp_patch_format_name(RP_PATCH_IPS), "ips");
    EXPECT_EQ(rp_patch_format_by_name("bps"), RP_PATCH_BPS);
    // -1 stands for no such format, for an unknown name and for null alike.
    EXPECT_EQ(rp_patch_format_by_name("ups"), -1);
    EXPECT_EQ(rp_patch_format_by_name(nullptr), -1);
}

}  // namespace
}  // namespace ring
