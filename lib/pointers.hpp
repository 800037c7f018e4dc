// Pointers: where a game keeps some bytes of a stream's address. Each
// format holds a run of the address's bits in 1 to 4 bytes, either byte
// order: le16/be16 bits 0-15, le24/be24 0-23, le32/be32 0-31, bank 16-23,
// lo8 0-7, hi8 8-15. The bits none of a stream's pointers hold are the
// ones a move must keep.
#pragma once

#include <ringpack.h>

#include <cstdint>
#include <optional>
#include <span>
#include <string_view>

namespace ring {

enum class PointerFormat {
    le16 = RP_POINTER_LE16,
    be16 = RP_POINTER_BE16,
    le24 = RP_POINTER_LE24,
    be24 = RP_POINTER_BE24,
    le32 = RP_POINTER_LE32,
    be32 = RP_POINTER_BE32,
    bank = RP_POINTER_BANK,
    lo8 = RP_POINTER_LO8,
    hi8 = RP_POINTER_HI8,
};

inline constexpr PointerFormat POINTER_FORMATS[] = {
    PointerFormat::le16, PointerFormat::be16, PointerFormat::le24, PointerFormat::be24, PointerFormat::le32,
    PointerFormat::be32, PointerFormat::bank, PointerFormat::lo8,  PointerFormat::hi8};

struct Pointer {
    std::uint64_t offset = 0;  // of its first byte in the image
    PointerFormat format = PointerFormat::le16;
    bool operator==(const Pointer&) const = default;
};

// The format of a C caller's int, or of a name ("le16"); none for others.
std::optional<PointerFormat> pointer_format(int value);
std::optional<PointerFormat> pointer_format_by_name(std::string_view name);
std::string_view name_of(PointerFormat format);

int width_of(PointerFormat format);  // bytes
// The address bits it holds, as a mask.
std::uint64_t bits_of(PointerFormat format);
// The lowest address bit that its byte `index` (0 first in the image) holds.
int bit_of_byte(PointerFormat format, int index);
// The value it holds for `address`: its bits, shifted down (a bank
// pointer's 0x8F for $8F:F000), as messages show it.
std::uint64_t pointer_value(PointerFormat format, std::uint64_t address);
// The address bits some pointer of `pointers` holds.
std::uint64_t bits_held(std::span<const Pointer> pointers);

// Its bytes lie within an image of `image_size` bytes.
bool within(std::uint64_t image_size, const Pointer& pointer);
// The address bits its bytes hold, the others clear (bytes within the image).
std::uint64_t read_pointer(std::span<const std::uint8_t> image, const Pointer& pointer);
// Its bytes made to hold `address`'s bits (bytes within the image).
void write_pointer(std::span<std::uint8_t> image, const Pointer& pointer, std::uint64_t address);

}  // namespace ring
