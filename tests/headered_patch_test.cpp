// Patches of SNES images with a copier header, as users share them: a BPS
// patch is of the image without its header, so that it fits headered and
// unheadered copies alike, unless the edit changes the header or `exact`
// is asked; IPS offsets are file offsets, header and all.
#include <gtest/gtest.h>
#include <ringpack.h>

#include <random>
#include <regex>

#include "generated_inputs.hpp"
#include "patch_calls.hpp"

namespace ring {
namespace {

using testing::Bytes;

constexpr std::size_t HEADERED_SIZE = 2 * RP_COPIER_HEADER_UNIT + RP_COPIER_HEADER_SIZE;

TEST(CopierHeader, ByTheImagesNameAndSize) {
    const struct {
        const char* name;
        std::uint64_t size;
        int has_one;
    } cases[] = {
        {"game.smc", HEADERED_SIZE, 1},
        {"roms/Game (E).SFC", HEADERED_SIZE, 1},
        {"C:\\roms\\game.Smc", 40 * RP_COPIER_HEADER_UNIT + RP_COPIER_HEADER_SIZE, 1},
        {"game.sfc", RP_COPIER_HEADER_SIZE, 1},
        {"game.smc", 2 * RP_COPIER_HEADER_UNIT, 0},
        {"game.smc", HEADERED_SIZE + 1, 0},
        {"game.bin", HEADERED_SIZE, 0},
        {"game.smc.bak", HEADERED_SIZE, 0},
        {"", HEADERED_SIZE, 0},
    };
    for (const auto& image : cases) EXPECT_EQ(rp_copier_header_by_name(image.name, image.size), image.has_one) << image.name;
    EXPECT_EQ(rp_copier_header_by_name(nullptr, HEADERED_SIZE), 0);
}

class HeaderedImage : public ::testing::Test {
protected:
    HeaderedImage() {
        std::mt19937 rng(41);
        image = testing::random_bytes(rng, HEADERED_SIZE, 64);
        edited = image;
        for (std::size_t at = 9000; at < 9100; ++at) edited[at] ^= 0x0F;
    }

    static Bytes without_header(const Bytes& bytes) { return Bytes(bytes.begin() + RP_COPIER_HEADER_SIZE, bytes.end()); }

    static rp_patch_options options(int format, const char* name, bool exact = false) {
        rp_patch_options chosen = RP_PATCH_OPTIONS_INIT;
        chosen.format = format;
        chosen.image_name = name;
        chosen.exact = exact ? 1 : 0;
        return chosen;
    }

    Bytes image, edited;
};

// One patch, made from the headered image, for both copies users have.
TEST_F(HeaderedImage, BpsLeavesTheHeaderOutAndFitsBothCopies) {
    const testing::MadePatch made = testing::make_image_patch(image, edited, options(RP_PATCH_BPS, "game.smc"));
    EXPECT_EQ(made.info.copier_header, RP_COPIER_HEADER_LEFT_OUT);
    EXPECT_EQ(made.info.source_size, image.size() - RP_COPIER_HEADER_SIZE);
    EXPECT_EQ(testing::patch_text(made.info), "leaves out the image's 512-byte copier header, as BPS patches are shared");

    const testing::Applied headered = testing::apply_patch(made.patch, image);
    ASSERT_EQ(headered.status, RP_OK);
    EXPECT_EQ(headered.image, edited);
    EXPECT_EQ(headered.info.copier_header, RP_COPIER_HEADER_LEFT_OUT);
    const testing::Applied bare = testing::apply_patch(made.patch, without_header(image));
    ASSERT_EQ(bare.status, RP_OK);
    EXPECT_EQ(bare.image, without_header(edited));
    EXPECT_EQ(bare.info.copier_header, RP_COPIER_HEADER_NONE);

    // Another image of the same size: its CRC is the one without its header.
    Bytes other = image;
    other[RP_COPIER_HEADER_SIZE] ^= 1;
    const testing::Applied refused = testing::apply_patch(made.patch, other);
    EXPECT_EQ(refused.info.fault, RP_PATCH_WRONG_SOURCE);
    EXPECT_TRUE(std::regex_search(testing::patch_text(refused.info),
                                  std::regex("and this one's, without its 512-byte copier header, is 0x[0-9A-F]{8}")));
}

// Where the edit changes the header, the patch keeps it, and says so; it
// then fits headered copies only, and says that to an unheadered one.
TEST_F(HeaderedImage, BpsKeepsAHeaderTheEditChanges) {
    edited[3] ^= 1;
    const testing::MadePatch made = testing::make_image_patch(image, edited, options(RP_PATCH_BPS, "game.sfc"));
    EXPECT_EQ(made.info.copier_header, RP_COPIER_HEADER_KEPT_EDITED);
    EXPECT_EQ(made.info.source_size, image.size());
    EXPECT_EQ(testing::patch_text(made.info),
              "keeps the image's 512-byte copier header, which the edited image does not keep: it fits headered copies only");
    EXPECT_EQ(testing::apply_patch(made.patch, image).image, edited);
    const testing::Applied bare = testing::apply_patch(made.patch, without_header(image));
    EXPECT_EQ(bare.info.fault, RP_PATCH_WRONG_SOURCE_SIZE);
    EXPECT_TRUE(std::regex_search(testing::patch_text(bare.info),
                                  std::regex("the patch is for an image with a 512-byte copier header, which this one lacks$")));
}

// `exact` patches the header as any other bytes, both ways.
TEST_F(HeaderedImage, ExactKeepsTheHeaderBothWays) {
    const testing::MadePatch exact = testing::make_image_patch(image, edited, options(RP_PATCH_BPS, "game.smc", true));
    EXPECT_EQ(exact.info.copier_header, RP_COPIER_HEADER_KEPT_EXACT);
    EXPECT_EQ(exact.info.source_size, image.size());
    EXPECT_EQ(testing::apply_patch(exact.patch, image, true).image, edited);

    const testing::MadePatch shared = testing::make_image_patch(image, edited, options(RP_PATCH_BPS, "game.smc"));
    const testing::Applied refused = testing::apply_patch(shared.patch, image, true);
    EXPECT_EQ(refused.info.fault, RP_PATCH_WRONG_SOURCE_SIZE);
    const std::string bare = std::to_string(image.size() - RP_COPIER_HEADER_SIZE);
    EXPECT_EQ(testing::patch_text(refused.info), "is for an image of " + bare + " bytes, and this one has " +
                                                     std::to_string(image.size()) +
                                                     "; without its 512-byte copier header it has " + bare +
                                                     " (exact keeps the header)");
}

// IPS offsets are file offsets: the header stays in them.
TEST_F(HeaderedImage, IpsKeepsFileOffsets) {
    const testing::MadePatch made = testing::make_image_patch(image, edited, options(RP_PATCH_IPS, "game.smc"));
    EXPECT_EQ(made.info.copier_header, RP_COPIER_HEADER_KEPT_IPS);
    EXPECT_EQ(made.patch, testing::make_patch(RP_PATCH_IPS, image, edited));
    EXPECT_EQ(testing::apply_patch(made.patch, image).image, edited);
}

// The rule goes by the name: an image of a header's size under another
// name is patched whole. Applying needs no name: the patch's source size
// and CRC tell an image without its header.
TEST_F(HeaderedImage, OtherNamesArePatchedWholeAndApplyingNeedsNoName) {
    const testing::MadePatch whole = testing::make_image_patch(image, edited, options(RP_PATCH_BPS, "game.bin"));
    EXPECT_EQ(whole.info.copier_header, RP_COPIER_HEADER_NONE);
    EXPECT_EQ(whole.info.source_size, image.size());
    EXPECT_EQ(testing::patch_text(whole.info), "");
    EXPECT_EQ(testing::apply_patch(whole.patch, image).image, edited);

    const Bytes bare_patch = testing::make_patch(RP_PATCH_BPS, without_header(image), without_header(edited));
    EXPECT_EQ(testing::apply_patch(bare_patch, image).image, edited);
}

}  // namespace
}  // namespace ring
