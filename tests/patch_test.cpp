// Patches as users apply them: each one, applied to the untouched image by
// an applier written apart from the writer, gives the edited image exactly.
#include <gtest/gtest.h>
#include <ringpack.h>

#include <functional>
#include <random>

#include "generated_inputs.hpp"
#include "patch_appliers.hpp"
#include "patches.hpp"

namespace ring {
namespace {

using testing::Bytes;

// Asks twice: the call with no buffer and capacity 0 fails but still sets `size`, and the second
// call writes into a buffer of exactly that size. The checks are EXPECT, so a failure is recorded
// and the test runs on with whatever the buffer holds.
Bytes make_patch(rp_patch_format format, const Bytes& source, const Bytes& target) {
    std::size_t size = 0;
    EXPECT_EQ(rp_make_patch(format, source.data(), source.size(), target.data(), target.size(), nullptr, 0, &size),
              RP_ERROR_DST_TOO_SMALL);  // a patch has a header at least
    Bytes patch(size);
    EXPECT_EQ(rp_make_patch(format, source.data(), source.size(), target.data(), target.size(), patch.data(), patch.size(), &size),
              RP_OK);
    return patch;
}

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

// googletest finds this by argument-dependent lookup; without it a failing case would be printed
// as raw bytes.
void PrintTo(const Edit& edit, std::ostream* out) { *out << edit.name; }

class PatchOf : public ::testing::TestWithParam<Edit> {};

TEST_P(PatchOf, AppliedToTheUntouchedImageGivesTheEditedOne) {
    std::mt19937 rng(99);
    const Bytes image = testing::random_bytes(rng, 20'000, 4);
    // The edit draws on the same generator after the image has, so the fixed seed settles both.
    const Bytes edited = GetParam().edit(image, rng);
    const Bytes bps = make_patch(RP_PATCH_BPS, image, edited);
    EXPECT_EQ(testing::apply_bps(image, bps), edited);
    const Bytes ips = make_patch(RP_PATCH_IPS, image, edited);
    EXPECT_EQ(testing::apply_ips(image, ips), edited);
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
             // Starts where the 900 random bytes end (3000 + 900), so the two writes form one
             // edited range of 1,000 bytes.
             return overwrite(image, 3900, Bytes(100, 0xFF));
         }},
        Edit{"bytes_changed_here_and_there", [](Bytes image, std::mt19937& rng) {
             std::uniform_int_distribution<std::size_t> at(0, image.size() - 1);
             // The mask runs from 1 to 255 and is never 0, so each step changes its byte, though a
             // position may be drawn more than once.
             for (int i = 0; i < 300; ++i) image[at(rng)] ^= static_cast<std::uint8_t>(1 + i % 255);
             return image;
         }},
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

// IPS: no record starts where its offset reads "EOF", none holds more than
// 65,535 bytes, and images over 16 MiB are refused.
TEST(Patch, IpsAvoidsTheEofOffsetSplitsLongRecordsAndRefusesLargeImages) {
    // The bytes 45 4F 46 are "EOF" in ASCII, so an applier would take a record at this offset for
    // the end marker.
    constexpr std::size_t EOF_OFFSET = 0x454F46;
    std::mt19937 rng(5);
    Bytes image(EOF_OFFSET + 200'000, 0);
    Bytes edited = overwrite(image, EOF_OFFSET, testing::random_bytes(rng, 40));
    // Values start at 1, so every byte differs from the zero image and the range is one unbroken
    // change: 65,535 + 65,535 + 8,930 bytes.
    edited = overwrite(edited, 100'000, testing::random_bytes(rng, 140'000, 255, 1));
    const Bytes patch = make_patch(RP_PATCH_IPS, image, edited);
    EXPECT_EQ(testing::apply_ips(image, patch), edited);
    std::size_t records = 0;
    for (std::size_t at = 5; !(patch[at] == 'E' && patch[at + 1] == 'O' && patch[at + 2] == 'F');) {
        const std::size_t offset = std::size_t{patch[at]} << 16 | std::size_t{patch[at + 1]} << 8 | patch[at + 2];
        const std::size_t size = std::size_t{patch[at + 3]} << 8 | patch[at + 4];
        EXPECT_NE(offset, EOF_OFFSET);
        // Steps over a plain record, 5 header bytes and its data; a run-length record, whose size
        // reads 0, is laid out differently.
        at += 5 + size;
        ++records;
    }
    EXPECT_EQ(records, 4u);  // 140,000 bytes in three records, the "EOF" one started a byte early

    const Bytes largest(RP_IPS_LARGEST_IMAGE, 0);
    Bytes over(RP_IPS_LARGEST_IMAGE + 1, 0);
    std::size_t size = 0;
    // With no buffer, "too small" shows that the images were accepted, without a patch being
    // written.
    EXPECT_EQ(rp_make_patch(RP_PATCH_IPS, largest.data(), largest.size(), largest.data(), largest.size(), nullptr, 0, &size),
              RP_ERROR_DST_TOO_SMALL);
    EXPECT_EQ(rp_make_patch(RP_PATCH_IPS, largest.data(), largest.size(), over.data(), over.size(), nullptr, 0, &size),
              RP_ERROR_ARGUMENT);
    EXPECT_EQ(rp_make_patch(RP_PATCH_BPS, largest.data(), largest.size(), over.data(), over.size(), nullptr, 0, &size),
              RP_ERROR_DST_TOO_SMALL);
}

// A BPS patch carries the checksums an applier checks: it refuses to patch
// another image, and the known CRC-32 value holds.
TEST(Patch, BpsChecksumsBindThePatchToItsImage) {
    EXPECT_EQ(crc32(testing::text("123456789")), 0xCBF43926u);
    std::mt19937 rng(8);
    const Bytes image = testing::random_bytes(rng, 5000);
    Bytes edited = image, other = image;
    edited[10] ^= 1;
    // Lies far from the edit at 10, so a single flipped bit the edit never touches must be enough
    // for a refusal, which the applier reports as nullopt.
    other[4000] ^= 1;
    const Bytes patch = make_patch(RP_PATCH_BPS, image, edited);
    EXPECT_EQ(testing::apply_bps(image, patch), edited);
    EXPECT_EQ(testing::apply_bps(other, patch), std::nullopt);
    std::size_t size = 0;
    // A known format would give "too small" here, so the argument error comes from the format
    // value alone.
    EXPECT_EQ(rp_make_patch(static_cast<rp_patch_format>(2), image.data(), image.size(), edited.data(), edited.size(),
                            nullptr, 0, &size),
              RP_ERROR_ARGUMENT);
}

}  // namespace
}  // namespace ring
