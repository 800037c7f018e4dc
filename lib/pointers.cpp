/*
 * Reads, writes and describes the address fields of an image, with each format's width, lowest bit
 * and byte order taken from its row in one table. bit_of_byte turns byte order into a shift, so
 * reading and writing run the same loop in opposite directions. A read leaves the bits at their
 * places in the address; pointer_value shifts them down.
 */
#include "pointers.hpp"

#include "checks.hpp"

namespace ring {
namespace {

struct Layout {
    PointerFormat format;
    std::string_view name;
    int width;         // bytes
    int lowest_bit;    // of the address, in its least significant byte
    bool big_endian;   // its most significant byte first
};

constexpr Layout LAYOUTS[] = {
    {PointerFormat::le16, "le16", 2, 0, false}, {PointerFormat::be16, "be16", 2, 0, true},
    {PointerFormat::le24, "le24", 3, 0, false}, {PointerFormat::be24, "be24", 3, 0, true},
    {PointerFormat::le32, "le32", 4, 0, false}, {PointerFormat::be32, "be32", 4, 0, true},
    {PointerFormat::bank, "bank", 1, 16, false}, {PointerFormat::lo8, "lo8", 1, 0, false},
    {PointerFormat::hi8, "hi8", 1, 8, false},
};

// The table follows the formats' numbers, so a format's layout is found by its number.
constexpr bool in_number_order() {
    for (std::size_t i = 0; i < std::size(LAYOUTS); ++i) {
        if (static_cast<int>(LAYOUTS[i].format) != static_cast<int>(i) + RP_POINTER_LE16) return false;
    }
    // Equal counts keep layout_of from indexing past the table for a format listed in
    // POINTER_FORMATS.
    return std::size(LAYOUTS) == std::size(POINTER_FORMATS);
}
static_assert(in_number_order());

// Indexes without a range check, so `format` must be one of the enum's values; pointer_format
// compares instead, and so can take any int.
const Layout& layout_of(PointerFormat format) {
    return LAYOUTS[static_cast<std::size_t>(static_cast<int>(format) - RP_POINTER_LE16)];
}

}  // namespace

std::optional<PointerFormat> pointer_format(int value) {
    for (const Layout& layout : LAYOUTS) {
        if (static_cast<int>(layout.format) == value) return layout.format;
    }
    return std::nullopt;
}

std::optional<PointerFormat> pointer_format_by_name(std::string_view name) {
    for (const Layout& layout : LAYOUTS) {
        if (layout.name == name) return layout.format;
    }
    return std::nullopt;
}

std::string_view name_of(PointerFormat format) { return layout_of(format).name; }

int width_of(PointerFormat format) { return layout_of(format).width; }

std::uint64_t bits_of(PointerFormat format) {
    const Layout& layout = layout_of(format);
    // For hi8, 0xFF shifted up by 8 gives 0xFF00. The one is 64 bits wide because a four-byte
    // format shifts it by 32.
    return ((std::uint64_t{1} << (8 * layout.width)) - 1) << layout.lowest_bit;
}

int bit_of_byte(PointerFormat format, int index) {
    const Layout& layout = layout_of(format);
    RING_EXPECT(index >= 0 && index < layout.width);
    // Byte 0 of be24 gives 8 * (3 - 1 - 0) = 16, that of le24 gives 0.
    return layout.lowest_bit + 8 * (layout.big_endian ? layout.width - 1 - index : index);
}

std::uint64_t pointer_value(PointerFormat format, std::uint64_t address) {
    return (address & bits_of(format)) >> layout_of(format).lowest_bit;
}

// le16 with bank gives 0xFFFFFF; no pointers give 0.
std::uint64_t bits_held(std::span<const Pointer> pointers) {
    std::uint64_t bits = 0;
    for (const Pointer& pointer : pointers) bits |= bits_of(pointer.format);
    return bits;
}

bool within(std::uint64_t image_size, const Pointer& pointer) {
    // Testing the offset first keeps the subtraction from wrapping, and no sum can overflow.
    return pointer.offset <= image_size && image_size - pointer.offset >= static_cast<std::uint64_t>(width_of(pointer.format));
}

std::uint64_t read_pointer(std::span<const std::uint8_t> image, const Pointer& pointer) {
    RING_EXPECT(within(image.size(), pointer));
    std::uint64_t bits = 0;
    for (int i = 0; i < width_of(pointer.format); ++i) {
        // A bank byte 0x8F comes back as 0x8F0000.
        bits |= std::uint64_t{image[pointer.offset + static_cast<std::uint64_t>(i)]} << bit_of_byte(pointer.format, i);
    }
    return bits;
}

void write_pointer(std::span<std::uint8_t> image, const Pointer& pointer, std::uint64_t address) {
    RING_EXPECT(within(image.size(), pointer));
    for (int i = 0; i < width_of(pointer.format); ++i) {
        // The cast drops the higher bits: be16 stores 0x8FF012 as F0, 12.
        image[pointer.offset + static_cast<std::uint64_t>(i)] =
            static_cast<std::uint8_t>(address >> bit_of_byte(pointer.format, i));
    }
}

}  // namespace ring
