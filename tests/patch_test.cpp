// Patches as users apply them: each one, applied to the untouched image by
// an applier written apart from the writer and by the library's own, gives
// the edited image exactly; a BPS patch copies what moved, so that it is
// small wherever the edit is, and never larger than the positional one.
#include <gtest/gtest.h>
#include <ringpack.h>

#include <functional>
#include <random>

#include "generated_inputs.hpp"
#include "patch_appliers.hpp"
#include "patch_calls.hpp"
#include "patches.hpp"

namespace ring {
namespace {

using testing::Bytes;
using testing::make_patch;

// `name` becomes the test's name suffix, so googletest needs it unique and made of letters, digits
// and underscores. `edit` gets its own copy of the image, so the test's original stays usable as
// the patch source.
struct Edit {
    const char* name;
    std::function<Bytes(Bytes, std::mt19937&)> edit;
};

// Grows the image with zeros when the written range passes its end, and never shrinks it.
Bytes overwrite(Bytes image, std::size_t at, const Bytes& with) {
    if (image.size() < at + with.size()) image.resize(at + with.size());
    std::copy(with.begin(), with.end(), image.begin() + static_cast<std::ptrdiff_t>(at));
    return image;
}

Bytes inserted(Bytes image, std::size_t at, const Bytes& block) {
    image.insert(image.begin() + static_cast<std::ptrdiff_t>(at), block.begin(), block.end());
    return image;
}

Bytes erased(Bytes image, std::size_t at, std::size_t count) {
    image.erase(image.begin() + static_cast<std::ptrdiff_t>(at), image.begin() + static_cast<std::ptrdiff_t>(at + count));
    return image;
}

// googletest finds this by argument-dependent lookup; without it a failing case would be printed
// as raw bytes.
void PrintTo(const Edit& edit, std::ostream* out) { *out << edit.name; }

class PatchOf : public ::testing::TestWithParam<Edit> {};

TEST_P(PatchOf, AppliedToTheUntouchedImageGivesTheEditedOne) {
    std::mt19937 rng(99);
    const Bytes image = testing::random_bytes(rng, 20'000, 4);
    const Bytes edited = GetParam().edit(image, rng);
    const Bytes bps = make_patch(RP_PATCH_BPS, image, edited);
    EXPECT_EQ(testing::apply_bps(image, bps), edited);
    EXPECT_EQ(testing::apply_patch(bps, image).image, edited);
    EXPECT_LE(bps.size(), positional_bps_patch(image, edited).size());
    const Bytes ips = make_patch(RP_PATCH_IPS, image, edited);
    EXPECT_EQ(testing::apply_ips(image, ips), edited);
    EXPECT_EQ(testing::apply_patch(ips, image).image, edited);
}

INSTANTIATE_TEST_SUITE_P(
    Edits, PatchOf,
    ::testing::Values(
        Edit{"nothing", [](Bytes image, std::mt19937&) { return image; }},
        Edit{"first_and_last_byte", [](Bytes image, std::mt19937&) {
             image.front() ^= 0xFF;
             image.back() ^= 0xFF;
             return image;
         }},
        Edit{"a_stream_room_and_its_fill", [](Bytes image, std::mt19937& rng) {
             image = overwrite(image, 3000, testing::random_bytes(rng, 900));
             return overwrite(image, 3900, Bytes(100, 0xFF));
         }},
        Edit{"bytes_changed_here_and_there", [](Bytes image, std::mt19937& rng) {
             std::uniform_int_distribution<std::size_t> at(0, image.size() - 1);
             for (int i = 0; i < 300; ++i) image[at(rng)] ^= static_cast<std::uint8_t>(1 + i % 255);
             return image;
         }},
        Edit{"a_block_inserted", [](Bytes image, std::mt19937& rng) { return inserted(image, 7000, testing::random_bytes(rng, 500)); }},
        Edit{"a_block_removed", [](Bytes image, std::mt19937&) { return erased(image, 7000, 500); }},
        Edit{"a_block_moved_back", [](Bytes image, std::mt19937&) {
             const Bytes block(image.begin() + 15'000, image.begin() + 18'000);
             return inserted(erased(image, 15'000, 3000), 2000, block);
         }},
        Edit{"a_run_written", [](Bytes image, std::mt19937&) { return overwrite(image, 500, Bytes(5000, 0x33)); }},
        Edit{"longer", [](Bytes image, std::mt19937& rng) {
             const Bytes tail = testing::random_bytes(rng, 777);
             image.insert(image.end(), tail.begin(), tail.end());
             return image;
         }},
        Edit{"shorter", [](Bytes image, std::mt19937&) {
             image.resize(12'345);
             image[100] ^= 1;
             return image;
         }},
        Edit{"empty", [](Bytes, std::mt19937&) { return Bytes{}; }}),
    [](const auto& info) { return std::string(info.param.name); });

// An edit of a few bytes in a large image makes a patch of a few bytes.
TEST(Patch, SmallEditsMakeSmallPatches) {
    Bytes image(1 << 20, 0x11), edited = image;
    edited[500'000] = 0x22;
    // At most 32 bytes pass: 4 of magic and 12 for three CRC-32s leave 16 for the sizes and
    // actions.
    EXPECT_LT(make_patch(RP_PATCH_BPS, image, edited).size(), 4u + 9 + 12 + 8);
    // Exactly 14 bytes: "PATCH", a 3-byte offset with a 2-byte size, the one changed byte, and
    // "EOF".
    EXPECT_EQ(make_patch(RP_PATCH_IPS, image, edited).size(), 5u + 5 + 1 + 3);
}

// Data that moved costs a patch the moves, not the data: each of these is
// a few dozen bytes beyond the new bytes, where a patch of the source's
// bytes in place would hold most of the image.
TEST(Patch, DataThatMovedIsCopied) {
    std::mt19937 rng(3);
    const Bytes image = testing::random_bytes(rng, 200'000);
    const Bytes block = testing::random_bytes(rng, 300);
    const Bytes period = testing::periodic(testing::random_bytes(rng, 200), 200'000);
    struct Moved {
        const char* name;
        Bytes source, target;
        std::size_t new_bytes;
    };
    const Moved cases[] = {
        {"a block inserted", image, inserted(image, 1000, block), block.size()},
        {"a block removed", image, erased(image, 1000, 300), 0},
        {"the halves swapped", image, [&] {
             Bytes swapped(image.begin() + 100'000, image.end());
             swapped.insert(swapped.end(), image.begin(), image.begin() + 100'000);
             return swapped;
         }(), 0},
        {"a block repeated", image, inserted(image, 150'000, Bytes(image.begin() + 10'000, image.begin() + 12'000)), 0},
        {"a pattern shifted by a byte", period, erased(period, 0, 1), 0},
        {"a run after a byte", Bytes(200'000, 0), overwrite(Bytes(200'000, 0), 0, Bytes(200'000, 7)), 1},
    };
    for (const Moved& moved : cases) {
        const Bytes patch = make_patch(RP_PATCH_BPS, moved.source, moved.target);
        EXPECT_LE(patch.size(), moved.new_bytes + 64) << moved.name;
        EXPECT_EQ(testing::apply_bps(moved.source, patch), moved.target) << moved.name;
    }
}

// Blocks from anywhere, at any alignment: each costs its copy's action and
// move (four or five bytes), however the chains found it.
TEST(Patch, ShuffledBlocksCostTheirCopiesOnly) {
    std::mt19937 rng(9);
    const Bytes image = testing::random_bytes(rng, 100'000);
    std::uniform_int_distribution<std::size_t> from(0, image.size() - 40);
    Bytes shuffled;
    for (int block = 0; block < 300; ++block) {
        const std::size_t at = from(rng);
        shuffled.insert(shuffled.end(), image.begin() + static_cast<std::ptrdiff_t>(at), image.begin() + static_cast<std::ptrdiff_t>(at + 40));
    }
    const Bytes patch = make_patch(RP_PATCH_BPS, image, shuffled);
    EXPECT_EQ(testing::apply_bps(image, patch), shuffled);
    EXPECT_LE(patch.size(), 300u * 5 + 64);  // 1,473 today
}

// All four BPS actions where each is the cheapest: bytes kept in place,
// new bytes, bytes moved, and a run the target repeats.
TEST(Patch, BpsUsesEveryActionWhereItCostsLeast) {
    std::mt19937 rng(4);
    const Bytes image = testing::random_bytes(rng, 50'000);
    Bytes edited = overwrite(image, 1000, testing::random_bytes(rng, 40));
    edited = overwrite(edited, 20'000, Bytes(image.begin() + 40'000, image.begin() + 41'000));
    edited = overwrite(edited, 30'000, Bytes(3000, 0xEE));
    const Bytes patch = make_patch(RP_PATCH_BPS, image, edited);
    testing::BpsActionCounts counts{};
    EXPECT_EQ(testing::apply_bps(image, patch, &counts), edited);
    for (const std::size_t count : counts) EXPECT_GT(count, 0u);
    EXPECT_LT(patch.size(), 40u + 100);
}

// Where copies gain nothing, the patch is the positional one, byte for
// byte: an edit inside its rooms gets the patch it got before copies.
TEST(Patch, EditsInPlaceKeepThePositionalPatch) {
    std::mt19937 rng(6);
    const Bytes image = testing::random_bytes(rng, 30'000);
    Bytes edited = image;
    for (std::size_t at = 100; at + 3 < edited.size(); at += 1500) {
        edited[at] ^= 0x5A;
        edited[at + 3] ^= 0x5A;  // two bytes apart: one target read of four, or two and a source read, alike in size
    }
    EXPECT_EQ(make_patch(RP_PATCH_BPS, image, edited), positional_bps_patch(image, edited));
}

// A large image of one byte and its edits: chains of one key are walked a
// bounded length, so this is as quick as any image (the benchmark times it).
TEST(Patch, OneByteRepeatedThroughALargeImage) {
    const Bytes zeros(16 << 20, 0);
    Bytes edited = zeros;
    for (std::size_t at = 1; at < edited.size(); at += 1 << 20) edited[at] = 1;
    const Bytes patch = make_patch(RP_PATCH_BPS, zeros, edited);
    EXPECT_EQ(testing::apply_bps(zeros, patch), edited);
    EXPECT_LT(patch.size(), 200u);
    EXPECT_LT(make_patch(RP_PATCH_BPS, zeros, Bytes(zeros.size(), 0xFF)).size(), 40u);
}

// IPS: no record starts where its offset reads "EOF", none holds more than
// 65,535 bytes, and images over 16 MiB are refused.
TEST(Patch, IpsAvoidsTheEofOffsetSplitsLongRecordsAndRefusesLargeImages) {
    constexpr std::size_t EOF_OFFSET = 0x454F46;
    std::mt19937 rng(5);
    Bytes image(EOF_OFFSET + 200'000, 0);
    Bytes edited = overwrite(image, EOF_OFFSET, testing::random_bytes(rng, 40));
    edited = overwrite(edited, 100'000, testing::random_bytes(rng, 140'000, 255, 1));
    const Bytes patch = make_patch(RP_PATCH_IPS, image, edited);
    EXPECT_EQ(testing::apply_ips(image, patch), edited);
    std::size_t records = 0;
    for (std::size_t at = 5; !(patch[at] == 'E' && patch[at + 1] == 'O' && patch[at + 2] == 'F');) {
        const std::size_t offset = std::size_t{patch[at]} << 16 | std::size_t{patch[at + 1]} << 8 | patch[at + 2];
        const std::size_t size = std::size_t{patch[at + 3]} << 8 | patch[at + 4];
        EXPECT_NE(offset, EOF_OFFSET);
        at += 5 + size;
        ++records;
    }
    EXPECT_EQ(records, 4u);  // 140,000 bytes in three records, the "EOF" one started a byte early

    const Bytes largest(RP_IPS_LARGEST_IMAGE, 0);
    Bytes over(RP_IPS_LARGEST_IMAGE + 1, 0);
    std::size_t size = 0;
    EXPECT_EQ(rp_make_patch(RP_PATCH_IPS, largest.data(), largest.size(), largest.data(), largest.size(), nullptr, 0, &size),
              RP_ERROR_DST_TOO_SMALL);
    EXPECT_EQ(rp_make_patch(RP_PATCH_IPS, largest.data(), largest.size(), over.data(), over.size(), nullptr, 0, &size),
              RP_ERROR_ARGUMENT);
    EXPECT_EQ(rp_make_patch(RP_PATCH_BPS, largest.data(), largest.size(), over.data(), over.size(), nullptr, 0, &size),
              RP_ERROR_DST_TOO_SMALL);
    EXPECT_EQ(rp_patch_bound(RP_PATCH_IPS, 0, over.size()), 0u);
}

// rp_patch_bound holds every patch, the worst edits included: every byte
// changed, and changes just far enough apart to need records of their own.
TEST(Patch, TheBoundHoldsTheLargestPatches) {
    std::mt19937 rng(7);
    const Bytes image = testing::random_bytes(rng, 300'000);
    Bytes every_byte = image, spaced = image;
    for (auto& byte : every_byte) byte ^= 0xFF;
    for (std::size_t at = 0; at < spaced.size(); at += 7) spaced[at] ^= 0xFF;
    for (const Bytes* edited : {&every_byte, &spaced}) {
        for (const rp_patch_format format : {RP_PATCH_BPS, RP_PATCH_IPS}) {
            std::size_t size = 0;
            rp_make_patch(format, image.data(), image.size(), edited->data(), edited->size(), nullptr, 0, &size);
            EXPECT_LE(size, rp_patch_bound(format, image.size(), edited->size())) << format;
        }
    }
    EXPECT_EQ(rp_patch_bound(2, 1, 1), 0u);
}

// A BPS patch carries the checksums an applier checks: it refuses to patch
// another image, and the known CRC-32 value holds.
TEST(Patch, BpsChecksumsBindThePatchToItsImage) {
    EXPECT_EQ(crc32(testing::text("123456789")), 0xCBF43926u);
    std::mt19937 rng(8);
    const Bytes long_input = testing::random_bytes(rng, 100'003);
    EXPECT_EQ(crc32(long_input), testing::plain_crc32(long_input));
    const Bytes image = testing::random_bytes(rng, 5000);
    Bytes edited = image, other = image;
    edited[10] ^= 1;
    other[4000] ^= 1;
    const Bytes patch = make_patch(RP_PATCH_BPS, image, edited);
    EXPECT_EQ(testing::apply_bps(image, patch), edited);
    EXPECT_EQ(testing::apply_bps(other, patch), std::nullopt);
    std::size_t size = 0;
    EXPECT_EQ(rp_make_patch(static_cast<rp_patch_format>(2), image.data(), image.size(), edited.data(), edited.size(),
                            nullptr, 0, &size),
              RP_ERROR_ARGUMENT);
}

}  // namespace
}  // namespace ring
