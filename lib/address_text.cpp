/*
 * Reads maps and addresses from text and writes them back as text. map_from_text tries the named
 * maps first, then the "linear:" and "banked:" forms, and returns a map only once its parts and
 * its reach over the image are checked. parse_address picks a notation by its marks. Both rest on
 * digits_value, which takes a whole text or nothing, and a failure travels up as an empty
 * optional.
 */
#include "address_text.hpp"

#include <charconv>
#include <vector>

namespace ring {
namespace {

constexpr std::string_view LINEAR_PREFIX = "linear:";
constexpr std::string_view BANKED_PREFIX = "banked:";
constexpr int BANK_DIGITS = 2;      // "$C4:..."; more for banks past 0xFF
constexpr int IN_BANK_DIGITS = 4;   // "...:1C00"
constexpr int LINEAR_DIGITS = 8;    // "0x08041C00"
constexpr std::size_t MOST_BANK_DIGITS = 4;  // bank numbers within 32-bit addresses

// from_chars takes no sign, space or 0x for an unsigned value and reports overflow as an error.
// The test of end refuses digits followed by anything else, such as "12z".
std::optional<std::uint64_t> digits_value(std::string_view digits, int base) {
    std::uint64_t value = 0;
    const char* last = digits.data() + digits.size();
    const auto [end, error] = std::from_chars(digits.data(), last, value, base);
    if (digits.empty() || error != std::errc() || end != last) return std::nullopt;
    return value;
}

bool starts_with_hex_mark(std::string_view text) {
    // Needs a character after the mark; a bare "0x" is then read as decimal and fails at the x.
    return text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X');
}

// A map's number: decimal, or hexadecimal after 0x.
std::optional<std::uint64_t> number(std::string_view text) {
    return starts_with_hex_mark(text) ? digits_value(text.substr(2), 16) : digits_value(text, 10);
}

std::vector<std::string_view> fields(std::string_view text) {
    std::vector<std::string_view> parts;
    // Empty fields are kept, so "1::2" gives three parts, and number() refuses the middle one.
    for (std::size_t colon; (colon = text.find(':')) != std::string_view::npos; text.remove_prefix(colon + 1)) {
        parts.push_back(text.substr(0, colon));
    }
    parts.push_back(text);
    return parts;
}

std::optional<AddressMap> map_of_parts(std::string_view text) {
    if (text.starts_with(LINEAR_PREFIX)) {
        const auto base = number(text.substr(LINEAR_PREFIX.size()));
        if (!base) return std::nullopt;
        // Only the syntax is checked here; map_from_text tests whether the values make sense.
        return AddressMap{MapKind::linear, *base, 0, 0, 0, 0};
    }
    if (!text.starts_with(BANKED_PREFIX)) return std::nullopt;
    const auto parts = fields(text.substr(BANKED_PREFIX.size()));
    if (parts.size() != 3) return std::nullopt;
    const auto bank_size = number(parts[0]), window = number(parts[1]), first_bank = number(parts[2]);
    if (!bank_size || !window || !first_bank) return std::nullopt;
    return AddressMap{MapKind::banked, 0, *bank_size, *window, *first_bank, 0};
}

std::string hexadecimal(std::uint64_t value, int least_digits) {
    constexpr char DIGITS[] = "0123456789ABCDEF";
    std::string text;
    // least_digits pads with zeros but never cuts: 0 with least 1 gives "0", and bank 0x100 with
    // least 2 gives "100".
    for (int count = 0; value != 0 || count < least_digits; ++count, value >>= 4) {
        text.insert(text.begin(), DIGITS[value & 0xF]);
    }
    return text;
}

std::optional<std::uint64_t> within_addresses(std::optional<std::uint64_t> value) {
    if (value && *value >= ADDRESS_LIMIT) return std::nullopt;
    return value;
}

// "C4:1C00", its $ taken off: the bank, then exactly four digits in it.
std::optional<std::uint64_t> bank_and_place(std::string_view text) {
    const auto parts = fields(text);
    // Four digits at most on each side keep the joined value within 32 bits. The place needs all
    // four, so "C4:C00" is refused rather than guessed at.
    if (parts.size() != 2 || parts[0].size() > MOST_BANK_DIGITS || parts[1].size() != IN_BANK_DIGITS) return std::nullopt;
    const auto bank = digits_value(parts[0], 16), in_bank = digits_value(parts[1], 16);
    if (!bank || !in_bank) return std::nullopt;
    return *bank << BANK_SHIFT | *in_bank;
}

}  // namespace

std::optional<AddressMap> map_from_text(std::string_view text, std::uint64_t image_size) {
    std::optional<AddressMap> map = named_map(text);
    if (map) {
        map->header = header_by_rule(text, image_size);
    } else {
        map = map_of_parts(text);
    }
    // The order matters: addresses_reach calls address_of, which expects a sensible map. The
    // header is set by now, so the bytes it covers need no address.
    if (!map || !sensible(*map) || !addresses_reach(*map, image_size)) return std::nullopt;
    return map;
}

std::string map_text(const AddressMap& map) {
    if (const auto name = name_of(map)) return std::string(*name);
    if (map.kind == MapKind::linear) return std::string(LINEAR_PREFIX) + "0x" + hexadecimal(map.base, 1);
    return std::string(BANKED_PREFIX) + "0x" + hexadecimal(map.bank_size, 1) + ":0x" + hexadecimal(map.window, 1) +
           ":0x" + hexadecimal(map.first_bank, 1);
}

std::optional<std::uint64_t> parse_address(std::string_view text) {
    const bool dollar = text.starts_with('$');
    if (dollar) text.remove_prefix(1);
    std::optional<std::uint64_t> value;
    // The colon is tested first, so a bank and place read the same with or without the $. The 0x
    // test precedes the h one, so "0x1Ch" fails at its h.
    if (text.find(':') != std::string_view::npos) {
        value = bank_and_place(text);  // "$C4:1C00", "C4:1C00"
    } else if (dollar) {
        value = digits_value(text, 16);  // "$C41C00"
    } else if (starts_with_hex_mark(text)) {
        value = digits_value(text.substr(2), 16);  // "0x08041C00"
    } else if (text.ends_with('h') || text.ends_with('H')) {
        value = digits_value(text.substr(0, text.size() - 1), 16);  // "C41C00h"
    } else {
        value = digits_value(text, 10);
    }
    return within_addresses(value);
}

std::string address_text(const AddressMap& map, std::uint64_t address) {
    if (map.kind == MapKind::linear) return "0x" + hexadecimal(address, LINEAR_DIGITS);
    // Splits the address where bank_and_place joins it: 0xC41C00 becomes "$C4:1C00", which
    // parse_address reads back to the same value.
    return "$" + hexadecimal(address >> BANK_SHIFT, BANK_DIGITS) + ":" +
           hexadecimal(address & (BANK_SPAN - 1), IN_BANK_DIGITS);
}

}  // namespace ring
