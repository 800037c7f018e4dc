// Address maps: offsets to addresses and back under each kind of map, with
// and without a copier header; maps and addresses as users write them and
// as messages show them; and the bit arithmetic a move's search relies on,
// against counting one by one.
#include <gtest/gtest.h>

#include <random>
#include <string>

#include "address_bits.hpp"
#include "address_map.hpp"
#include "address_text.hpp"
#include "copier_header.hpp"

namespace ring {
namespace {

constexpr std::uint64_t KIB = 1024;
constexpr std::uint64_t MIB = 1024 * KIB;

// A text that does not parse is recorded as a failure, and the test goes on with a default map.
// EXPECT is used because gtest's ASSERT macros return without a value, which a function returning
// a map cannot do.
AddressMap map_of(const char* text, std::uint64_t image_size) {
    const auto map = map_from_text(text, image_size);
    EXPECT_TRUE(map.has_value()) << text;
    return map.value_or(AddressMap{});
}

// The offset counts from the start of the image, copier header included; the image size matters
// because it decides whether there is such a header.
struct Mapped {
    const char* map;
    std::uint64_t image_size;
    std::uint64_t offset;
    std::uint64_t address;
};

// gtest finds this by argument-dependent lookup, so it must stay in the namespace of Mapped;
// without it a failure would show the struct's raw bytes.
void PrintTo(const Mapped& mapped, std::ostream* out) { *out << mapped.map << " " << std::hex << mapped.offset; }

class OffsetsAndAddresses : public ::testing::TestWithParam<Mapped> {};

TEST_P(OffsetsAndAddresses, MapBothWays) {
    const Mapped& mapped = GetParam();
    const AddressMap map = map_of(mapped.map, mapped.image_size);
    // Both functions return an optional, and an empty one compares unequal to any number, so a
    // missing answer fails here too.
    EXPECT_EQ(address_of(map, mapped.offset), mapped.address);
    EXPECT_EQ(offset_of(map, mapped.address), mapped.offset);
}

// The parts of a banked map are bank size, start within the bank and first bank number. For lorom,
// 0x21C00 is bank 4 of 0x8000 bytes with 0x1C00 left over: bank 0x84, address 0x8000 + 0x1C00, so
// 0x849C00. With a 512-byte header the same address belongs to offset 0x21E00.
INSTANTIATE_TEST_SUITE_P(
    EveryKind, OffsetsAndAddresses,
    ::testing::Values(Mapped{"lorom", MIB, 0, 0x808000}, Mapped{"lorom", MIB, 0x7FFF, 0x80FFFF},
                      Mapped{"lorom", MIB, 0x8000, 0x818000}, Mapped{"lorom", MIB, 0x21C00, 0x849C00},
                      Mapped{"lorom", MIB + 512, 0x200, 0x808000}, Mapped{"lorom", MIB + 512, 0x21E00, 0x849C00},
                      Mapped{"hirom", 4 * MIB, 0, 0xC00000}, Mapped{"hirom", 4 * MIB, 0x41C00, 0xC41C00},
                      Mapped{"hirom", 4 * MIB, 0x3FFFFF, 0xFFFFFF}, Mapped{"hirom", 4 * MIB + 512, 0x41E00, 0xC41C00},
                      Mapped{"gba", 4 * MIB, 0x41C00, 0x08041C00}, Mapped{"gba", MIB + 512, 0x41C00, 0x08041C00},
                      Mapped{"banked:0x4000:0x4000:1", 64 * KIB, 0x4000, 0x24000},
                      Mapped{"banked:16384:16384:1", 64 * KIB, 0x7FFF, 0x27FFF},
                      Mapped{"banked:0x10000:0:0xFFFF", 64 * KIB, 0xFFFF, 0xFFFFFFFF},
                      Mapped{"linear:0", MIB, 0x1234, 0x1234},
                      Mapped{"linear:0xFFFFFF00", 0x100, 0xFF, 0xFFFFFFFF}));

TEST(AddressMap, OffsetsInTheHeaderAndAddressesOutsideTheBanksHaveNone) {
    const AddressMap headered = map_of("lorom", MIB + 512);
    EXPECT_EQ(headered.header, 512u);
    EXPECT_FALSE(address_of(headered, 0).has_value());
    EXPECT_FALSE(address_of(headered, 0x1FF).has_value());

    const AddressMap lorom = map_of("lorom", MIB);
    // In turn: just below the window of the first bank, the last and first window addresses of
    // bank 0x7F, one below the first bank, and a number that needs 33 bits.
    for (const std::uint64_t outside : {0x807FFFull, 0x7FFFFFull, 0x7F8000ull, 0x100000000ull}) {
        EXPECT_FALSE(offset_of(lorom, outside).has_value()) << std::hex << outside;
    }
    // The window is 0x2000 bytes from 0x8000, so 0x809FFF is its last address. The next one has no
    // offset, although the image goes on in bank 0x81.
    const AddressMap narrow = map_of("banked:0x2000:0x8000:0x80", MIB);
    EXPECT_EQ(offset_of(narrow, 0x809FFF), 0x1FFFu);
    EXPECT_FALSE(offset_of(narrow, 0x80A000).has_value());

    // Past 32 bits: the last bank number, the top of a linear map.
    const AddressMap top_bank = map_of("banked:0x10000:0:0xFFFF", 64 * KIB);
    // This offset would need bank 0x10000, that is address 0x100000000.
    EXPECT_FALSE(address_of(top_bank, 0x10000).has_value());
    const AddressMap high = map_of("linear:0xFFFFFF00", 0x100);
    EXPECT_FALSE(address_of(high, 0x100).has_value());
}

// Every size accepted here is a multiple of 32 KiB, zero included, plus exactly 512; one byte more
// or less is refused.
TEST(AddressMap, TheCopierHeaderIsToldBySizeForLoromAndHiromOnly) {
    const std::uint64_t without[] = {0, 511, 513, 32768, 32768 + 511, 4 * MIB};
    for (const std::uint64_t size : without) EXPECT_FALSE(copier_header_by_size(size)) << size;
    const std::uint64_t with[] = {512, 32768 + 512, 4 * MIB + 512};
    for (const std::uint64_t size : with) EXPECT_TRUE(copier_header_by_size(size)) << size;
    EXPECT_EQ(map_of("hirom", 4 * MIB + 512).header, 512u);
    EXPECT_EQ(map_of("hirom", 4 * MIB + 1024).header, 0u);
    EXPECT_EQ(map_of("gba", 4 * MIB + 512).header, 0u);
    // These are lorom's own banks spelled out, at a size where lorom has a header: the header goes
    // with the name, not with the banks.
    EXPECT_EQ(map_of("banked:0x8000:0x8000:0x80", MIB + 512).header, 0u);
}

TEST(AddressMap, AddressesFollowOnByOneUpToTheBanksEnd) {
    for (const auto& [text, size] : {std::pair{"lorom", MIB + 512}, std::pair{"hirom", MIB}, std::pair{"gba", MIB},
                                     std::pair{"banked:0x1000:0x3000:2", MIB}}) {
        const AddressMap map = map_of(text, size);
        // The walk starts after the header, whose offsets have no address. The step is just under
        // 0x1000, the smallest bank here, so no bank is skipped and the place within it drifts by
        // 3 bytes each time.
        for (std::uint64_t offset = map.header; offset < size; offset += 4093) {
            const std::uint64_t end = bank_end(map, offset);
            // bank_end is exclusive and must lie beyond the offset; otherwise end - 1 below would
            // fall before it.
            ASSERT_GT(end, offset) << text;
            const std::uint64_t address = *address_of(map, offset);
            EXPECT_EQ(offset_of(map, address), offset) << text;
            // For headered lorom at offset 0x200 the end is 0x8200 and the address 0x808000, so
            // the last byte is at 0x808000 + 0x7FFF = 0x80FFFF. For gba the last offset lies far
            // beyond the image, and address_of must still answer.
            EXPECT_EQ(address_of(map, end - 1), address + (end - 1 - offset)) << text;
            // Compares bank numbers rather than looking for a gap, since hirom's addresses run
            // straight on from 0xC0FFFF to 0xC10000. A linear map has no next bank, and the last
            // bank may end with the image.
            if (map.kind == MapKind::banked && end < size) {
                EXPECT_NE(*address_of(map, end) >> BANK_SHIFT, address >> BANK_SHIFT) << text;
            }
        }
    }
    EXPECT_EQ(bank_end(map_of("lorom", MIB + 512), 0x8200 - 1), 0x8200u);
    // A linear map ends where addresses pass 32 bits, 0x100000000 - 0x08000000, whatever the image
    // size.
    EXPECT_EQ(bank_end(map_of("gba", MIB), 0), 0xF8000000u);
}

// Parts that match a named map come back as the name: 134217728 is 0x08000000, hence gba. Other
// numbers come back in hex with capital digits and no leading zeros.
TEST(MapText, NamesAndPartsAreReadAndWrittenBack) {
    const struct {
        const char* read;
        const char* written;
    } texts[] = {{"lorom", "lorom"},
                 {"hirom", "hirom"},
                 {"gba", "gba"},
                 {"banked:0x8000:0x8000:0x80", "lorom"},
                 {"linear:134217728", "gba"},
                 {"banked:16384:0x4000:1", "banked:0x4000:0x4000:0x1"},
                 {"banked:0x10000:0:0xC1", "banked:0x10000:0x0:0xC1"},
                 {"linear:0", "linear:0x0"},
                 {"linear:0X8000", "linear:0x8000"}};
    for (const auto& text : texts) {
        const AddressMap map = map_of(text.read, MIB);
        EXPECT_EQ(map_text(map), text.written) << text.read;
        // The size is MIB because lorom has no header there; at MIB + 512 it would get one and its
        // spelled-out form would not.
        EXPECT_EQ(map_of(text.written, MIB), map) << text.read;
    }
}

// Names are exact, in case and spacing. A bank holds 1 to 0x10000 bytes and its window must end
// within 0x10000, so 0x8000 + 0x8001 is one too many. Bank numbers stop at 0xFFFF and linear
// starts at 0xFFFFFFFF.
TEST(MapText, MapsThatMakeNoSenseAreRefused) {
    for (const char* text :
         {"", "LoROM", "lorom ", " lorom", "snes", "banked:0:0x8000:0x80", "banked:0x10001:0:0", "banked:0x8000:0x8001:0",
          "banked:0x10000:1:0", "banked:0x8000:0x8000", "banked:0x8000:0x8000:0x80:1", "banked:0x8000::0x80",
          "banked:0x8000:0x8000:0x10000", "linear:", "linear:0x", "linear:-1", "linear:0x100000000", "linear:12a",
          "linear:0x1 ", "linear", "banked"}) {
        EXPECT_FALSE(map_from_text(text, MIB).has_value()) << '"' << text << '"';
    }
    // An image whose last byte would pass 32 bits.
    EXPECT_TRUE(map_from_text("linear:0xFFFFFF00", 0x100).has_value());
    // The last byte would be at 0xFFFFFF00 + 0x100 = 0x100000000. The two cases below also pass
    // the limit by one byte.
    EXPECT_FALSE(map_from_text("linear:0xFFFFFF00", 0x101).has_value());
    EXPECT_FALSE(map_from_text("gba", 0xF8000001).has_value());
    EXPECT_FALSE(map_from_text("banked:0x10000:0:0xFFFF", 0x10001).has_value());
}

// Hex needs exactly one mark: a dollar sign, 0x, a trailing h, or a colon, which may also follow a
// dollar sign. Unmarked digits are decimal, so C41C00 alone is refused. After a colon there must
// be four digits, before it one to four.
TEST(AddressText, AddressesAreReadAsUsersAndDebuggersWriteThem) {
    const struct {
        const char* text;
        std::uint64_t address;
    } read[] = {{"$C4:1C00", 0xC41C00}, {"C4:1C00", 0xC41C00},    {"$c4:1c00", 0xC41C00},  {"$C41C00", 0xC41C00},
                {"C41C00h", 0xC41C00},  {"c41c00H", 0xC41C00},    {"0x08041C00", 0x08041C00}, {"0X8041c00", 0x08041C00},
                {"12345", 12345},       {"$80:8000", 0x808000},   {"$0:0000", 0},          {"$FFFF:FFFF", 0xFFFFFFFF},
                {"4294967295", 0xFFFFFFFF}};
    for (const auto& each : read) EXPECT_EQ(parse_address(each.text), each.address) << each.text;
    // Signs and spaces are listed because the C library's strtoul would accept them in front of a
    // number.
    for (const char* text : {"", "$", "h", "0x", "C41C00", "1C00x", "$C4:1C0", "$C4:1C000", "C4:", ":1C00", "$C4:1C00h",
                             "$12345:0000", "C4:1C:00", "0x100000000", "4294967296", "$100000000", "-1", " 12", "12 ",
                             "0x-1", "$0x10", "0x1Fh"}) {
        EXPECT_FALSE(parse_address(text).has_value()) << '"' << text << '"';
    }
}

TEST(AddressText, MessagesWriteBankedAndLinearAddressesTheirOwnWay) {
    const AddressMap lorom = map_of("lorom", MIB);
    const AddressMap gba = map_of("gba", MIB);
    const struct {
        // A reference, so both maps must outlive this table, as the locals above do.
        const AddressMap& map;
        std::uint64_t address;
        const char* text;
    } written[] = {{lorom, 0xC41C00, "$C4:1C00"}, {lorom, 0x801234, "$80:1234"}, {lorom, 0x058000, "$05:8000"},
                   {lorom, 0x1008000, "$100:8000"}, {gba, 0x08041C00, "0x08041C00"}, {gba, 0x1234, "0x00001234"}};
    for (const auto& each : written) {
        // The map's kind alone picks the style: 0x058000 is outside lorom's banks and is still
        // written with a colon. Banks take at least two digits and grow when needed; linear
        // addresses take eight.
        EXPECT_EQ(address_text(each.map, each.address), each.text);
        EXPECT_EQ(parse_address(each.text), each.address) << each.text;
    }
}

TEST(AddressBits, CountingAndFindingAgreeWithLookingAtEachNumber) {
    // The fixed seed gives the same 300 rounds on every run, so a failure can be repeated.
    std::mt19937_64 rng(66);
    constexpr std::uint64_t SPAN = 1 << 12;
    for (int round = 0; round < 300; ++round) {
        // Masks as pointers leave them: any bits low, all bits from 12 on.
        const std::uint64_t mask = (rng() & (SPAN - 1)) | ~(SPAN - 1);
        // The value is not cut down to the mask, so it can hold bits the mask leaves out; the fast
        // functions must treat those as agrees does.
        const std::uint64_t value = rng() & (SPAN - 1);
        // The end runs from first, an empty range, up to SPAN itself.
        const std::uint64_t first = rng() % SPAN, end = first + rng() % (SPAN - first + 1);
        std::uint64_t count = 0;
        for (std::uint64_t x = first; x < end; ++x) count += agrees(x, mask, value);
        EXPECT_EQ(count_agreeing(first, end, mask, value), count);
        std::optional<std::uint64_t> next;
        // Stopping at SPAN is enough: the mask holds every bit from 12 up and the value has none
        // of them, so no larger number agrees. An empty result here must therefore be empty for
        // next_agreeing too.
        for (std::uint64_t x = first; x < SPAN && !next; ++x) {
            if (agrees(x, mask, value)) next = x;
        }
        EXPECT_EQ(next_agreeing(first, mask, value), next) << std::hex << first << " " << mask << " " << value;
    }
    // At the top of the numbers: nothing above.
    EXPECT_EQ(next_agreeing(UINT64_MAX - 1, 1, 0), UINT64_MAX - 1);
    // Bit 1 is set in both remaining numbers, and the search must end there rather than wrap round
    // to 0.
    EXPECT_EQ(next_agreeing(UINT64_MAX - 1, 2, 0), std::nullopt);
    // Only 0 to 0xFF agree, as the mask ignores the low eight bits. A range this long can only be
    // counted by arithmetic, not by a loop.
    EXPECT_EQ(count_agreeing(0, UINT64_MAX, ~std::uint64_t{0xFF}, 0), 0x100u);
}

}  // namespace
}  // namespace ring
