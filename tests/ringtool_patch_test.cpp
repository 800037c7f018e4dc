// ringtool apply and diff as users run them: a patch they received applied
// in place or elsewhere, refused with the library's reason and nothing
// written where it is for another image or broken, described without an
// image; patches made between any two files; headered SNES images both
// ways; and the patch of rebuild --patch applied by apply. The tests' own
// appliers check what ringtool makes.
#include <gtest/gtest.h>
#include <ringpack.h>

#ifndef _WIN32
#include <sys/stat.h>
#endif

#include <cinttypes>
#include <random>

#include "cli_harness.hpp"
#include "generated_inputs.hpp"
#include "greedy_encoder.hpp"
#include "patch_appliers.hpp"
#include "patch_builders.hpp"
#include "patch_calls.hpp"

namespace ring {
namespace {

namespace fs = std::filesystem;
using testing::BpsBuilder;
using testing::Bytes;
using testing::IpsBuilder;
using testing::read_file;
using testing::RunResult;
using testing::ScratchDirectory;
using testing::text;
using testing::write_file;
using Arguments = std::vector<std::string>;
using Names = std::vector<std::string>;

// An image, and the same with bytes changed in place and a block inserted,
// everything after it shifted.
const Bytes OLD = [] {
    // The fixed seed gives the same 6000 bytes on every run, so sizes and refusals can be compared
    // exactly. Constants here are built in the order they stand in the file, which matters: NEW
    // reads OLD, and the patches further down read both.
    std::mt19937 rng(900);
    return testing::random_bytes(rng, 6000);
}();
// XOR with a nonzero value changes each of the 40 bytes from 100 to 139, whatever they were. The
// block goes in at 3000, so the last 3000 bytes of OLD move: a BPS patch can copy them from their
// old place, while an IPS patch has to carry them again.
const Bytes NEW = [] {
    Bytes edited = OLD;
    for (std::size_t at = 100; at < 140; ++at) edited[at] ^= 0x5A;
    const Bytes inserted = testing::periodic(text("a block put in, "), 700);
    edited.insert(edited.begin() + 3000, inserted.begin(), inserted.end());
    return edited;
}();

// Eight upper-case digits after a lower-case 0x, padded with zeros, as the messages print a
// checksum: 0x1234 becomes 0x00001234. That is ten characters and the terminator, so 16 bytes are
// enough.
std::string crc_text(std::uint32_t crc) {
    char text[16];
    std::snprintf(text, sizeof text, "0x%08" PRIX32, crc);
    return text;
}

// What the library says of a broken patch.
std::string library_words(const Bytes& patch) {
    // The return value is not needed: the words are made from what the call leaves in info, which
    // has to be set up by the macro first.
    rp_patch_info info = RP_PATCH_INFO_INIT;
    rp_describe_patch(patch.data(), patch.size(), &info);
    return testing::patch_text(info);
}

// Each test gets a fixture object of its own and so a scratch directory of its own; files left by
// one test are not there in the next.
class RingtoolPatches : public ::testing::Test {
protected:
    // Tests write files under dir and name them to the tool without a path, so the program is run
    // with that directory.
    RunResult run(const Arguments& arguments, const testing::RunOptions& options = {}) {
        return testing::run_program(RINGTOOL_PATH, arguments, dir.path(), options);
    }
    ScratchDirectory dir;
};

// --- apply ---------------------------------------------------------------------------

// In place (keeping the image's permissions), with -o (the image untouched,
// an existing OUT replaced only with -f), and through standard input and
// output; for both formats.
TEST_F(RingtoolPatches, ApplyWritesThePatchedImageInPlaceOrElsewhere) {
    for (const rp_patch_format format : {RP_PATCH_BPS, RP_PATCH_IPS}) {
        SCOPED_TRACE(rp_patch_format_name(format));
        // A new directory for each format, in place of the fixture's: the lists of names below are
        // exact, and the first -o run must find no patched.bin left by the format before.
        ScratchDirectory here;
        // The fixture's run would use the wrong directory, so this one passes here's path and puts
        // the subcommand in front.
        const auto apply = [&](const Arguments& arguments, const testing::RunOptions& options = {}) {
            Arguments all{"apply"};
            all.insert(all.end(), arguments.begin(), arguments.end());
            return testing::run_program(RINGTOOL_PATH, all, here.path(), options);
        };
        const Bytes patch = testing::make_patch(format, OLD, NEW);
        write_file(here / "edit.patch", patch);
        write_file(here / "image.bin", OLD);
#ifndef _WIN32
        // 0640 is unlike the mode a new file usually gets, so an image replaced by a freshly made
        // file without its permissions copied would show.
        testing::set_mode(here / "image.bin", 0640);
#endif
        RunResult result = apply({"edit.patch", "image.bin"});
        EXPECT_EQ(result.status, 0) << result.errors;
        EXPECT_EQ(result.errors, "");
        EXPECT_EQ(read_file(here / "image.bin"), NEW);
        // The exact list also proves that no temporary or backup file stays beside the image after
        // an edit in place.
        EXPECT_EQ(here.names(), (Names{"edit.patch", "image.bin"}));
#ifndef _WIN32
        EXPECT_EQ(fs::status(here / "image.bin").permissions(), static_cast<fs::perms>(0640));
#endif

        // The run before turned image.bin into NEW. It has to be OLD again, or the BPS patch would
        // refuse it by its size and checksum.
        write_file(here / "image.bin", OLD);
        result = apply({"-o", "patched.bin", "edit.patch", "image.bin"});
        EXPECT_EQ(result.status, 0) << result.errors;
        EXPECT_EQ(read_file(here / "patched.bin"), NEW);
        EXPECT_EQ(read_file(here / "image.bin"), OLD);
        // The same command once more: what changed is only that patched.bin now exists, so the
        // refusal comes from that and not from the arguments.
        result = apply({"-o", "patched.bin", "edit.patch", "image.bin"});
        EXPECT_EQ(result.status, 1);
        EXPECT_EQ(result.errors, "ringtool: patched.bin: already exists; -f replaces it\n");
        // patched.bin already holds NEW from the first -o run. Other bytes are put there so that
        // the comparison after -f fails if nothing was written.
        write_file(here / "patched.bin", text("older"));
        EXPECT_EQ(apply({"-f", "-o", "patched.bin", "edit.patch", "image.bin"}).status, 0);
        EXPECT_EQ(read_file(here / "patched.bin"), NEW);

        // With "-" as the image there is no file to edit in place, so the result goes to standard
        // output.
        result = apply({"edit.patch", "-"}, {.input = OLD});
        EXPECT_EQ(result.status, 0) << result.errors;
        EXPECT_EQ(text(result.output), NEW);
        // Here the patch comes through standard input and the image from a file, so -o - is needed
        // to keep image.bin from being edited in place.
        result = apply({"-o", "-", "-", "image.bin"}, {.input = patch});
        EXPECT_EQ(result.status, 0) << result.errors;
        EXPECT_EQ(text(result.output), NEW);
        // Neither of the two piped runs may have made a file, for instance one named "-".
        EXPECT_EQ(here.names(), (Names{"edit.patch", "image.bin", "patched.bin"}));
    }
}

#ifndef _WIN32
TEST_F(RingtoolPatches, ApplyWritesNoImageToATerminal) {
    write_file(dir / "edit.bps", testing::make_patch(RP_PATCH_BPS, OLD, NEW));
    RunResult result = run({"apply", "edit.bps", "-"}, {.terminal_output = true, .input = OLD});
    EXPECT_EQ(result.status, 1);
    EXPECT_EQ(result.errors, "ringtool: (standard input): an image is not written to a terminal; redirect it, or give -f\n");
    EXPECT_EQ(result.output, "");
    // The same run with -f is let through; only its status and messages are looked at, not the
    // bytes that reached the terminal.
    result = run({"apply", "-f", "edit.bps", "-"}, {.terminal_output = true, .input = OLD});
    EXPECT_EQ(result.status, 0) << result.errors;
}
#endif

// A patch refused: the library's reason after the patch's name, and
// nothing written, in place or to -o.
struct Refusal {
    const char* name;
    Bytes patch;
    std::string reason;  // after "ringtool: edit.patch: ", before "; nothing written"
};

// GoogleTest finds this by argument-dependent lookup when it prints a parameter. Without it a
// failing case would be shown as a dump of its members' bytes.
void PrintTo(const Refusal& c, std::ostream* out) { *out << c.name; }

// RingtoolPatches brings the directory and run, WithParamInterface brings GetParam; the test below
// runs once for each row of the table.
class ApplyRefusals : public RingtoolPatches, public ::testing::WithParamInterface<Refusal> {};

TEST_P(ApplyRefusals, NameTheReasonAndWriteNothing) {
    write_file(dir / "edit.patch", GetParam().patch);
    write_file(dir / "image.bin", OLD);
    // Taken after both inputs are written and before the first run, so any file the tool adds,
    // out.bin included, makes the lists differ.
    const Names before = dir.names();
    for (const Arguments& arguments : {Arguments{"apply", "edit.patch", "image.bin"},
                                       Arguments{"apply", "-o", "out.bin", "edit.patch", "image.bin"}}) {
        const RunResult result = run(arguments);
        EXPECT_EQ(result.status, 1);
        // The whole of the error output is compared, so an extra warning or a second message fails
        // the case too.
        EXPECT_EQ(result.errors, "ringtool: edit.patch: " + GetParam().reason + "; nothing written\n");
        EXPECT_EQ(read_file(dir / "image.bin"), OLD);
        EXPECT_EQ(dir.names(), before);
    }
}

// One bit differs and the size stays 6000. A size check therefore passes, and only the source
// checksum can tell this image from OLD.
const Bytes OTHER = [] {
    Bytes other = OLD;
    other[5000] ^= 1;
    return other;
}();
const Bytes FOR_OTHER = testing::make_patch(RP_PATCH_BPS, OTHER, NEW);
// NEW is longer than OLD and most of it can be copied, so this patch has copying and writing
// actions, a fuller subject for the cutting and damaging below than an empty edit.
const Bytes SOUND_BPS = testing::make_patch(RP_PATCH_BPS, OLD, NEW);
// A BPS patch ends with three 4-byte checksums, the last being the patch's own. Dropping one byte
// leaves that one with three.
const Bytes CUT_SHORT(SOUND_BPS.begin(), SOUND_BPS.end() - 1);
// Flipping one bit in the middle leaves the length and the ending checksums as they were, so the
// patch no longer agrees with its own checksum.
const Bytes DAMAGED = [] {
    Bytes damaged = SOUND_BPS;
    damaged[damaged.size() / 2] ^= 0x10;
    return damaged;
}();
// Every check passes but the last, which needs the image made.
const Bytes WRONG_TARGET = BpsBuilder(OLD.size(), OLD.size()).source_read(OLD.size()).finish_with(testing::plain_crc32(OLD), 0x1234);
// 0xFFFFFE is 16777214, an offset three bytes can hold, but five bytes from there end at 16777219,
// which is 3 past the 16777216 limit. The record starts at 5 in the patch, right after "PATCH", as
// the expected reason says.
const Bytes PAST_16_MIB = IpsBuilder().record(0xFFFFFE, text("12345")).finish();

// Reasons are written out where their numbers follow from the inputs. For the cut and the damaged
// patch they depend on how the patch was encoded, so the library is asked. The lambda at the end
// names each case; GoogleTest takes only letters, digits and underscores there.
INSTANTIATE_TEST_SUITE_P(
    Patches, ApplyRefusals,
    ::testing::Values(
        Refusal{"for_another_image", FOR_OTHER,
                "was made for another image: it is for an image whose CRC-32 is " + crc_text(testing::plain_crc32(OTHER)) +
                    ", and this one's is " + crc_text(testing::plain_crc32(OLD))},
        Refusal{"for_an_image_of_another_size", testing::make_patch(RP_PATCH_BPS, NEW, OLD),
                "is for an image of " + std::to_string(NEW.size()) + " bytes, and this one has " + std::to_string(OLD.size())},
        Refusal{"cut_short", CUT_SHORT, library_words(CUT_SHORT)},
        Refusal{"damaged", DAMAGED, library_words(DAMAGED)},
        Refusal{"making_another_image", WRONG_TARGET,
                "is damaged: the image it made has CRC-32 " + crc_text(testing::plain_crc32(OLD)) + ", not the 0x00001234 it states"},
        Refusal{"ips_record_past_16_mib", PAST_16_MIB,
                "is damaged: the record at 0x5 (5) reaches 16777219, past the 16777216 bytes IPS offsets address"},
        Refusal{"ips_without_eof", IpsBuilder().record(0, text("12345")).unfinished(),
                "is cut short: its records end without \"EOF\""},
        Refusal{"not_a_patch", text("UPS1, or a text file"),
                "is not a patch: it starts with neither \"BPS1\" (BPS) nor \"PATCH\" (IPS)"}),
    [](const auto& info) { return std::string(info.param.name); });

// The words of the library's that the table takes are the ones that matter.
TEST(ApplyRefusalWords, AreTheFaultsTheTableNames) {
    // In the table these two rows compare the tool's words with the library's, which would agree
    // even if the library named the wrong fault. Here the start of each is held to fixed text.
    EXPECT_TRUE(library_words(CUT_SHORT).starts_with("is cut short: its bytes end inside ")) << library_words(CUT_SHORT);
    EXPECT_TRUE(library_words(DAMAGED).starts_with("is damaged: ")) << library_words(DAMAGED);
}

// -o never names an input: the image says how to edit it in place, the
// patch is never replaced, not even with -f.
TEST_F(RingtoolPatches, ApplyNeverWritesOverItsInputs) {
    write_file(dir / "edit.bps", SOUND_BPS);
    write_file(dir / "image.bin", OLD);
    // -f is given in both runs to show that it lifts the refusal to replace an existing file, but
    // not the refusal to write over an input.
    RunResult result = run({"apply", "-f", "-o", "image.bin", "edit.bps", "image.bin"});
    EXPECT_EQ(result.status, 1);
    EXPECT_EQ(result.errors, "ringtool: image.bin: -o names the image itself; leave out -o to edit it in place\n");
    result = run({"apply", "-f", "-o", "edit.bps", "edit.bps", "image.bin"});
    EXPECT_EQ(result.status, 1);
    EXPECT_EQ(result.errors, "ringtool: edit.bps: is an input of this run, which is never replaced\n");
    EXPECT_EQ(read_file(dir / "edit.bps"), SOUND_BPS);
    EXPECT_EQ(read_file(dir / "image.bin"), OLD);
}

// A full disk (a file-size limit) and a full device fail the run and leave
// the image as it was, with nothing beside it; /dev/null takes the image.
TEST_F(RingtoolPatches, ApplyAndDiffOutputsThatCannotBeWrittenLeaveNothing) {
    SKIP_WITHOUT_POSIX_RUNS("file-size limit");
    write_file(dir / "edit.bps", SOUND_BPS);
    write_file(dir / "image.bin", OLD);
    write_file(dir / "new.bin", NEW);
    const Names before = dir.names();
    // No limit means the run may write files of any size; empty errors means the run is expected
    // to succeed with status 0.
    struct Case {
        Arguments arguments;
        std::optional<std::uint64_t> limit;
        std::string errors;
    };
    // The patched image is longer than OLD, so a limit of exactly OLD's size stops it before its
    // end. The diff writes IPS because that patch must carry the block and the 3000 moved bytes,
    // well over 1000; a BPS patch of the same edit stays under 1000 and would fit.
    std::vector<Case> cases{
        {{"apply", "edit.bps", "image.bin"}, OLD.size(), "ringtool: image.bin: cannot write: File too large\n"},
        {{"diff", "image.bin", "new.bin", "-o", "new.ips"}, 1000, "ringtool: new.ips: cannot write: File too large\n"},
        {{"apply", "-o", "/dev/null", "edit.bps", "image.bin"}, std::nullopt, ""},
    };
    // Linux has this device, which fails each write as a full disk does; other POSIX systems may
    // lack it, and there the case is left out.
    if (fs::exists("/dev/full")) {
        cases.push_back({{"apply", "-o", "/dev/full", "edit.bps", "image.bin"}, std::nullopt,
                         "ringtool: /dev/full: cannot write: No space left on device\n"});
    }
    // Each case must leave the directory as it found it, the successful one included, so the cases
    // can run one after another on the same files.
    for (const Case& c : cases) {
        const RunResult result = run(c.arguments, {.file_size_limit = c.limit});
        EXPECT_EQ(result.status, c.errors.empty() ? 0 : 1) << c.arguments[0];
        EXPECT_EQ(result.errors, c.errors);
        EXPECT_EQ(read_file(dir / "image.bin"), OLD);
        EXPECT_EQ(dir.names(), before);
    }
}

// --info: what a patch holds, without an image; a broken one refused.
TEST_F(RingtoolPatches, ApplyInfoDescribesAPatch) {
    const Bytes target = text("the quick brown fox, the lazy cat");
    const Bytes source = text("the quick brown fox jumps");
    // The first 19 bytes, "the quick brown fox", are the same in both texts and are read from the
    // source; the other 14 are carried in the patch. That makes two actions and a target of 19 +
    // 14 = 33 bytes.
    const Bytes bps =
        BpsBuilder(source.size(), target.size(), "{\"author\": \"x\"}\n").source_read(19).target_read(text(", the lazy cat")).finish(source, target);
    write_file(dir / "edit.bps", bps);
    RunResult result = run({"apply", "--info", "edit.bps"});
    EXPECT_EQ(result.status, 0) << result.errors;
    // The patch's own checksum covers all but its last four bytes, where it is stored, hence the
    // size less 4. The metadata is 15 characters and a line feed, which is printed as \n so that
    // it cannot break the listing.
    EXPECT_EQ(result.output, testing::native_lines("edit.bps\n"
                                                   "  format           BPS: checks the image it is applied to\n"
                                                   "  source           25 bytes, CRC-32 " + crc_text(testing::plain_crc32(source)) + "\n"
                                                   "  target           33 bytes, CRC-32 " + crc_text(testing::plain_crc32(target)) + "\n"
                                                   "  patch CRC-32     " + crc_text(testing::plain_crc32(std::span(bps).first(bps.size() - 4))) + "\n"
                                                   "  metadata         16 bytes: {\"author\": \"x\"}\\n\n"
                                                   "  actions          2\n"));

    // The record ends at 4 + 5 = 9, the runs at 10 + 300 = 310 and 400 + 2 = 402. The furthest end
    // is the reach, 402; the 9 given to finish is the size to truncate to, a separate figure that
    // does not lower it.
    const Bytes ips = IpsBuilder().record(4, text("QUICK")).run(10, 300, '_').run(400, 2, 0).finish(9);
    result = run({"apply", "--info", "-"}, {.input = ips});
    EXPECT_EQ(result.status, 0) << result.errors;
    EXPECT_EQ(result.output, testing::native_lines("(standard input)\n"
                                                   "  format           IPS: no checksum, it applies to any file\n"
                                                   "  records          3, 2 of them runs\n"
                                                   "  reach            402 bytes: a smaller image grows to it\n"
                                                   "  truncates to     9 bytes\n"));

    write_file(dir / "cut.bps", CUT_SHORT);
    result = run({"apply", "--info", "cut.bps"});
    EXPECT_EQ(result.status, 1);
    EXPECT_EQ(result.output, "");
    // The reason stands without "; nothing written" here, as --info has no image to write.
    EXPECT_EQ(result.errors, "ringtool: cut.bps: " + library_words(CUT_SHORT) + "\n");
}

// --- diff ----------------------------------------------------------------------------

// Any two files, the format from PATCH's extension or --format; what it
// makes, the tests' own appliers apply.
TEST_F(RingtoolPatches, DiffMakesAPatchEitherAppliesToGiveTheNewFile) {
    write_file(dir / "old.bin", OLD);
    write_file(dir / "new.bin", NEW);
    // No --format is given: the .bps ending alone chooses the format, and .ips does so further
    // down.
    RunResult result = run({"diff", "old.bin", "new.bin", "-o", "edit.bps"});
    EXPECT_EQ(result.status, 0) << result.errors;
    EXPECT_EQ(result.errors, "");
    const Bytes bps = read_file(dir / "edit.bps");
    EXPECT_EQ(testing::apply_bps(OLD, bps), NEW);
    // The moved 3000 bytes are random and cannot be packed smaller, so a patch under 1000 bytes
    // must have copied them from the old file.
    EXPECT_LT(bps.size(), 1000u) << "the shifted bytes are copied, not written";
    result = run({"diff", "old.bin", "new.bin", "-o", "edit.ips"});
    EXPECT_EQ(result.status, 0) << result.errors;
    EXPECT_EQ(testing::apply_ips(OLD, read_file(dir / "edit.ips")), NEW);
    // "-" has no extension to take a format from, so --format has to name it.
    result = run({"diff", "--format", "ips", "-", "new.bin", "-o", "-"}, {.input = OLD});
    EXPECT_EQ(result.status, 0) << result.errors;
    EXPECT_EQ(testing::apply_ips(OLD, text(result.output)), NEW);
    result = run({"diff", "-v", "old.bin", "new.bin", "-o", "edit.bps"});
    EXPECT_EQ(result.status, 1);
    EXPECT_EQ(result.errors, "ringtool: edit.bps: already exists; -f replaces it\n");
    // The size expected is that of the first patch, so this also asks that the same two files give
    // a patch of the same size again.
    result = run({"diff", "-v", "-f", "old.bin", "new.bin", "-o", "edit.bps"});
    EXPECT_EQ(result.errors, "edit.bps: a " + std::to_string(bps.size()) + "-byte BPS patch from old.bin to new.bin\n");
    // The name begins with an input's name but is another file, so it must not be taken for that
    // input.
    result = run({"diff", "-f", "old.bin", "new.bin", "-o", "old.bin.bps"});
    EXPECT_EQ(result.status, 0) << result.errors;
    // --format is needed because .bin names no format; with it given, what refuses the run is that
    // the output is one of its inputs.
    result = run({"diff", "-f", "old.bin", "new.bin", "--format", "bps", "-o", "new.bin"});
    EXPECT_EQ(result.status, 1);
    EXPECT_EQ(result.errors, "ringtool: new.bin: is an input of this run, which is never replaced\n");
    EXPECT_EQ(read_file(dir / "new.bin"), NEW);
#ifndef _WIN32
    result = run({"diff", "--format", "bps", "old.bin", "new.bin", "-o", "-"}, {.terminal_output = true});
    EXPECT_EQ(result.status, 1);
    EXPECT_EQ(result.errors, "ringtool: (standard output): a patch is not written to a terminal; redirect it, or give -f\n");
#endif
}

#ifndef _WIN32
// The patch holds bytes of both files: it is no more open than either (nor
// than a new file is).
TEST_F(RingtoolPatches, DiffsPatchIsNoMoreOpenThanEitherFile) {
    write_file(dir / "old.bin", OLD);
    write_file(dir / "new.bin", NEW);
    // One file is open to the group and the other to everyone else, so neither mode is the answer:
    // 0640 and 0604 have only 0600 in common. Taking the mode of just one file would fail.
    testing::set_mode(dir / "old.bin", 0640);
    testing::set_mode(dir / "new.bin", 0604);
    const RunResult result = run({"diff", "old.bin", "new.bin", "-o", "edit.bps"});
    ASSERT_EQ(result.status, 0) << result.errors;
    // The mask can be read only by setting a new one, so it is set to 0 and put back at once.
    const mode_t mask = ::umask(0);
    ::umask(mask);
    // A new file loses the bits in the mask as well: with a mask of 022 the patch stays 0600.
    EXPECT_EQ(fs::status(dir / "edit.bps").permissions(), static_cast<fs::perms>(0600 & ~mask));
}
#endif

// IPS offsets reach 16 MiB: a larger file is refused by its size, unread.
TEST_F(RingtoolPatches, DiffRefusesAnIpsPatchOfALargerFile) {
    write_file(dir / "large.bin", {});
    // Growing the empty file by its size alone spares the test from writing 16 MiB. One byte past
    // the limit is the smallest size that must be refused.
    fs::resize_file(dir / "large.bin", RP_IPS_LARGEST_IMAGE + 1);
    write_file(dir / "new.bin", NEW);
    const RunResult result = run({"diff", "large.bin", "new.bin", "-o", "edit.ips"});
    EXPECT_EQ(result.status, 1);
    EXPECT_EQ(result.errors, "ringtool: large.bin: too large for an IPS patch, which reaches 16 MiB at the most; write a "
                             "BPS patch (.bps)\n");
    EXPECT_FALSE(fs::exists(dir / "edit.ips"));
}

// --- headered images -----------------------------------------------------------------

constexpr std::size_t HEADERED_SIZE = 2 * RP_COPIER_HEADER_UNIT + RP_COPIER_HEADER_SIZE;

// The image must have at least 512 bytes, or the start would lie past its end. The tests pass
// images of HEADERED_SIZE or ones made from them.
Bytes without_header(const Bytes& image) { return Bytes(image.begin() + RP_COPIER_HEADER_SIZE, image.end()); }

// It starts with the colon, to follow "ringtool: " and the patch's name, and ends the line, so
// tests can compare it whole or as the end of longer output.
const std::string LEFT_OUT = ": leaves out the image's 512-byte copier header, as BPS patches are shared\n";

class Headered : public RingtoolPatches {
protected:
    Headered() {
        std::mt19937 rng(901);
        game = testing::random_bytes(rng, HEADERED_SIZE);
        edited = game;
        // Bytes 9000 to 9099 lie well past the 512-byte header, so game and edited have the same
        // header and a patch may leave it out.
        for (std::size_t at = 9000; at < 9100; ++at) edited[at] ^= 0x0F;
        write_file(dir / "game.smc", game);
        write_file(dir / "edited.smc", edited);
    }
    // The files on disk are copies made by the constructor: a test that changes game must write
    // game.smc again, as the rebuild test does.
    Bytes game, edited;
};

// The shared patch leaves the header out, so it fits the headered copy and
// the bare one; applied to the headered one, the header stays in front.
TEST_F(Headered, DiffLeavesTheHeaderOutAndApplyKeepsIt) {
    RunResult result = run({"diff", "game.smc", "edited.smc", "-o", "shared.bps"});
    EXPECT_EQ(result.status, 0) << result.errors;
    EXPECT_EQ(result.errors, "ringtool: shared.bps" + LEFT_OUT);
    const Bytes shared = read_file(dir / "shared.bps");
    EXPECT_EQ(testing::apply_bps(without_header(game), shared), without_header(edited));

    // apply edits in place, so it gets a copy, and game.smc stays as it was.
    write_file(dir / "copy.smc", game);
    result = run({"apply", "shared.bps", "copy.smc"});
    EXPECT_EQ(result.status, 0) << result.errors;
    EXPECT_EQ(result.errors, "ringtool: shared.bps" + LEFT_OUT);
    EXPECT_EQ(read_file(dir / "copy.smc"), edited);
    write_file(dir / "bare.sfc", without_header(game));
    result = run({"apply", "shared.bps", "bare.sfc"});
    EXPECT_EQ(result.status, 0) << result.errors;
    // A bare image has no header to leave out, so the same patch is applied without the note.
    EXPECT_EQ(result.errors, "");
    EXPECT_EQ(read_file(dir / "bare.sfc"), without_header(edited));

    // --exact: the header is bytes like any other, so the patch is not for this image.
    write_file(dir / "copy.smc", game);
    // The image was written again just before, since the earlier run had patched it. The patch is
    // for 66048 - 512 = 65536 bytes, and with the header counted the sizes no longer agree.
    result = run({"apply", "--exact", "shared.bps", "copy.smc"});
    EXPECT_EQ(result.status, 1);
    EXPECT_EQ(result.errors, "ringtool: shared.bps: is for an image of 65536 bytes, and this one has 66048; without its "
                             "512-byte copier header it has 65536 (exact keeps the header); nothing written\n");
    EXPECT_EQ(read_file(dir / "copy.smc"), game);
}

// Kept where --exact asks, where the edit changes the header, and in IPS
// offsets; each patch says why.
TEST_F(Headered, DiffKeepsTheHeaderSayingWhy) {
    Bytes header_edited = edited;
    // Byte 3 is inside the header, so the two headers differ, and a patch without them could not
    // give the edited file.
    header_edited[3] ^= 1;
    write_file(dir / "header_edited.smc", header_edited);
    struct Case {
        Arguments arguments;
        std::string why;
        const Bytes* target;
    };
    // The targets are pointers to a local and to a fixture member, both of which outlive the loop;
    // each case names the file its patch must produce.
    for (const Case& c : {Case{{"--exact", "game.smc", "edited.smc", "-o", "p.bps"},
                               "patches the image's 512-byte copier header as any other bytes, as exact asks", &edited},
                          Case{{"game.smc", "header_edited.smc", "-o", "p.bps"},
                               "keeps the image's 512-byte copier header, which the edited image does not keep: it fits "
                               "headered copies only",
                               &header_edited},
                          Case{{"game.smc", "edited.smc", "-o", "p.ips"},
                               "keeps the image's 512-byte copier header in its offsets, as IPS patches do", &edited}}) {
        // Two of the cases write p.bps, so without -f the second would be refused because the file
        // exists.
        Arguments arguments{"diff", "-f"};
        arguments.insert(arguments.end(), c.arguments.begin(), c.arguments.end());
        const RunResult result = run(arguments);
        EXPECT_EQ(result.status, 0) << result.errors;
        const std::string patch = c.arguments[c.arguments.size() - 1];
        EXPECT_EQ(result.errors, "ringtool: " + patch + ": " + c.why + "\n");
        const Bytes made = read_file(dir / patch);
        // The appliers get game with its header on. A BPS patch that had left the header out would
        // be for a smaller source, and an IPS patch would have its offsets 512 too low.
        EXPECT_EQ(patch.ends_with(".bps") ? testing::apply_bps(game, made) : testing::apply_ips(game, made), *c.target);
    }
}

// --- rebuild --patch, applied by apply -----------------------------------------------

// A headered image with a stream in it, taken out, edited and rebuilt: the
// patch rebuild writes leaves the header out, and apply makes the rebuilt
// image of it (and of --exact's patch, which is for the image whole, and
// of an IPS patch).
TEST_F(Headered, RebuildsPatchAppliedGivesTheRebuiltImage) {
    constexpr std::size_t STREAM_AT = 4096;
    const Bytes stream = *pack_greedy(testing::town_text());
    // The stream is written over bytes of game, so its size and header stay the same. 4096 is
    // counted from the start of the file, header included.
    std::copy(stream.begin(), stream.end(), game.begin() + STREAM_AT);
    write_file(dir / "game.smc", game);
    // The rest works on what this run extracts, so the test stops here if it fails.
    ASSERT_EQ(run({"scan", "-q", "--extract", "parts", "game.smc"}).status, 0);
    // The part is a file named after the stream's offset in hexadecimal. Writing new content over
    // it is the edit that rebuild then packs into the image.
    write_file(dir / "parts" / testing::hexadecimal(STREAM_AT), testing::periodic(text("a new town hall, "), 2000));

    RunResult result = run({"rebuild", "-q", "-o", "rebuilt.smc", "--patch", "edit.bps", "parts/manifest.json"});
    EXPECT_EQ(result.status, 0) << result.errors;
    EXPECT_EQ(result.errors, "");
    result = run({"rebuild", "-o", "again.smc", "--patch", "again.bps", "parts/manifest.json"});
    // With -q the note about the header was held back; without it the note comes last, after
    // whatever else rebuild reports, so only the end is compared.
    EXPECT_TRUE(result.errors.ends_with("ringtool: again.bps" + LEFT_OUT)) << result.errors;
    const Bytes rebuilt = read_file(dir / "rebuilt.smc");
    // If rebuild had changed nothing, patches that do nothing would pass the checks below, so the
    // test stops here.
    ASSERT_NE(rebuilt, game);
    EXPECT_EQ(testing::apply_bps(without_header(game), read_file(dir / "edit.bps")), without_header(rebuilt));

    // No -o is given in these two runs: they are there for their patches. game.smc must still hold
    // the original image afterwards, since the loop below applies the patches to it.
    ASSERT_EQ(run({"rebuild", "-q", "--exact", "--patch", "exact.bps", "parts/manifest.json"}).status, 0);
    EXPECT_EQ(testing::apply_bps(game, read_file(dir / "exact.bps")), rebuilt);
    ASSERT_EQ(run({"rebuild", "-q", "--patch", "edit.ips", "parts/manifest.json"}).status, 0);

    for (const char* patch : {"edit.bps", "exact.bps", "edit.ips"}) {
        // The patch's whole name goes into the output's, extension included, so that edit.bps and
        // edit.ips do not share a file: the second would be refused as already existing.
        const std::string out = std::string("applied-") + patch + ".smc";
        result = run({"apply", "-q", "-o", out, patch, "game.smc"});
        EXPECT_EQ(result.status, 0) << patch << ": " << result.errors;
        // All three patches must give the same whole image, header in front, though edit.bps was
        // made without the header and the other two count it.
        EXPECT_EQ(read_file(dir / out), rebuilt) << patch;
    }
}

}  // namespace
}  // namespace ring
