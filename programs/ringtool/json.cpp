/*
 * Builds JSON text and parses it in one forward pass. For writing, quoted makes a JSON string of
 * arbitrary bytes, and Object gathers finished "key": value pieces that str or lines joins. For
 * reading, Reader keeps one position and line count that its methods all move: each_member and
 * each_item call back into the caller, who must read one value from the same Reader before
 * returning, and end comes last. Reader takes only objects, arrays, strings and whole numbers; the
 * rest goes to fail_here, which the code counts on not to return.
 */
#include "json.hpp"

#include <cstdio>

namespace ring::tool::json {
namespace {

// The escape spelt in six ASCII characters, so it goes into a quoted string as it stands.
constexpr const char* REPLACEMENT_CHARACTER = "\\uFFFD";
constexpr std::string_view BYTE_ORDER_MARK = "\xEF\xBB\xBF";  // some editors start UTF-8 with it

// The length of the UTF-8 sequence that starts at `at`, or 0 where none
// does: a lead byte, as many continuation bytes as it asks for, and none of
// the forms UTF-8 forbids (overlong, surrogates, past U+10FFFF).
std::size_t utf8_sequence_length(const std::string& text, std::size_t at) {
    const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(text[i]); };
    const unsigned char lead = byte(at);
    if (lead < 0x80) return 1;
    std::size_t length = 0;
    unsigned char least = 0x80, most = 0xBF;  // what the second byte may be
    // C0 and C1 could only spell code points below 0x80, which take one byte; they fall through to
    // 0, as do stray continuation bytes and leads from F5 up.
    if (lead >= 0xC2 && lead <= 0xDF) {
        length = 2;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3;
        // E0 80 80 would be an overlong 0; ED A0 80 would be the surrogate U+D800.
        if (lead == 0xE0) least = 0xA0;
        if (lead == 0xED) most = 0x9F;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4;
        // Below F0 90 the code point would fit in three bytes; F4 90 80 80 would be 0x110000, past
        // the last one.
        if (lead == 0xF0) least = 0x90;
        if (lead == 0xF4) most = 0x8F;
    } else {
        return 0;
    }
    // The length is tested first, so a sequence cut off by the end of the text gives 0 before its
    // missing bytes are looked at.
    if (at + length > text.size() || byte(at + 1) < least || byte(at + 1) > most) return 0;
    for (std::size_t i = 2; i < length; ++i) {
        if ((byte(at + i) & 0xC0) != 0x80) return 0;
    }
    return length;
}

// U+20AC takes the third branch: E0 | 2, 80 | 02, 80 | 2C, which is E2 82 AC. Surrogates are not
// checked for here; escaped_code_point never returns one.
void append_utf8(std::string& out, std::uint32_t code_point) {
    const auto put = [&](std::uint32_t bits) { out += static_cast<char>(bits); };
    if (code_point < 0x80) {
        put(code_point);
    } else if (code_point < 0x800) {
        put(0xC0 | code_point >> 6);
        put(0x80 | (code_point & 0x3F));
    } else if (code_point < 0x10000) {
        put(0xE0 | code_point >> 12);
        put(0x80 | (code_point >> 6 & 0x3F));
        put(0x80 | (code_point & 0x3F));
    } else {
        put(0xF0 | code_point >> 18);
        put(0x80 | (code_point >> 12 & 0x3F));
        put(0x80 | (code_point >> 6 & 0x3F));
        put(0x80 | (code_point & 0x3F));
    }
}

}  // namespace

// `replaced` is set afresh on each call; true means the original bytes cannot be had back from the
// result.
std::string quoted(const std::string& text, bool& replaced) {
    std::string quoted = "\"";
    replaced = false;
    for (std::size_t at = 0; at < text.size();) {
        const std::size_t length = utf8_sequence_length(text, at);
        const char c = text[at];
        const auto byte = static_cast<unsigned char>(c);
        if (length == 0) {
            quoted += REPLACEMENT_CHARACTER;
            replaced = true;
            ++at;
            continue;
        }
        if (c == '"' || c == '\\') {
            quoted += '\\';
            quoted += c;
        } else if (byte < 0x20 || byte == 0x7F) {
            char escaped[8];
            std::snprintf(escaped, sizeof escaped, "\\u%04X", byte);
            quoted += escaped;
        } else {
            quoted.append(text, at, length);
        }
        at += length;
    }
    return quoted + "\"";
}

// `value` must be finished JSON, and the key goes in unescaped, so it must hold no quote,
// backslash or control character.
Object& Object::field(std::string_view key, const std::string& value) {
    fields_.push_back("\"" + std::string(key) + "\": " + value);
    return *this;
}

std::string Object::str() const {
    std::string text = "{";
    for (std::size_t i = 0; i < fields_.size(); ++i) text += (i > 0 ? ", " : "") + fields_[i];
    return text + "}";
}

// Without braces or a last line end: the caller writes those around it.
std::string Object::lines(const std::string& indent) const {
    std::string text;
    for (std::size_t i = 0; i < fields_.size(); ++i) text += (i > 0 ? ",\n" : "") + indent + fields_[i];
    return text;
}

Object& Object::number(std::string_view key, std::uint64_t value) { return field(key, std::to_string(value)); }

Object& Object::ratio(std::string_view key, double value) {
    char text[32];
    std::snprintf(text, sizeof text, "%.4f", value);
    return field(key, text);
}

Object& Object::boolean(std::string_view key, bool value) { return field(key, value ? "true" : "false"); }

Object& Object::text(std::string_view key, const std::string& value) {
    bool replaced = false;
    return field(key, quoted(value, replaced));
}

Object& Object::name(std::string_view key, const std::string& value) {
    bool replaced = false;
    field(key, quoted(value, replaced));
    if (!replaced) return *this;
    std::string bytes = "[";
    for (std::size_t i = 0; i < value.size(); ++i) {
        bytes += (i > 0 ? ", " : "") + std::to_string(static_cast<unsigned char>(value[i]));
    }
    return field(std::string(key) + "_bytes", bytes + "]");
}

Object& Object::raw(std::string_view key, const std::string& value) { return field(key, value); }

// `indent` is that of the line the array starts on: items go two spaces deeper and the closing
// bracket returns to it. The opening bracket is not indented, as it follows a key.
std::string array_lines(const std::vector<std::string>& values, const std::string& indent) {
    if (values.empty()) return "[]";
    std::string array = "[";
    for (std::size_t i = 0; i < values.size(); ++i) array += (i > 0 ? ",\n" : "\n") + indent + "  " + values[i];
    return array + "\n" + indent + "]";
}

std::string array_line(const std::vector<std::string>& values) {
    std::string array = "[";
    for (std::size_t i = 0; i < values.size(); ++i) array += (i > 0 ? ", " : "") + values[i];
    return array + "]";
}

const char* kind_name(Kind kind) {
    switch (kind) {
        case Kind::object: return "an object";
        case Kind::array: return "an array";
        case Kind::string: return "a string";
        case Kind::integer: return "a whole number";
    }
    return "a value";
}

Reader::Reader(std::string_view text) : text_(text) {
    if (text_.starts_with(BYTE_ORDER_MARK)) at_ = BYTE_ORDER_MARK.size();
    // Skipped before the test, so that a file of nothing but white space counts as empty too.
    skip_space();
    if (at_ == text_.size()) fail_here("the file is empty: a JSON object was expected");
}

// Bytes outside printable ASCII are shown by number, a line end as "byte 0x0A", so that no message
// holds a raw control byte or part of a character.
std::string Reader::shown_here() const {
    if (at_ >= text_.size()) return "the end of the file";
    const auto c = static_cast<unsigned char>(text_[at_]);
    if (c >= 0x20 && c < 0x7F) return std::string("'") + text_[at_] + "'";
    char code[16];
    std::snprintf(code, sizeof code, "byte 0x%02X", c);
    return code;
}

// Lines are counted here; read_string refuses a raw line end, so none slips by uncounted.
void Reader::skip_space() {
    for (; at_ < text_.size(); ++at_) {
        const char c = text_[at_];
        if (c == '\n') ++line_;
        else if (c != ' ' && c != '\t' && c != '\r') break;
    }
}

// Steps over `c` only when it is there; otherwise just the white space is gone and the character
// is left for the next call or the message.
bool Reader::next_is(char c) {
    skip_space();
    if (at_ < text_.size() && text_[at_] == c) {
        ++at_;
        return true;
    }
    return false;
}

void Reader::expect(char c, const char* where) {
    if (!next_is(c)) fail_here(std::string("expected '") + c + "' " + where + ", found " + shown_here());
}

// Judges by the first character and leaves it unread, so whoever reads the value must step over
// the bracket or quote. true, false and null are refused at the end.
Kind Reader::next_kind() {
    skip_space();
    if (at_ == text_.size()) fail_here("the file ends where a value was expected");
    const char c = text_[at_];
    if (c == '{') return Kind::object;
    if (c == '[') return Kind::array;
    if (c == '"') return Kind::string;
    if (c >= '0' && c <= '9') return Kind::integer;
    if (c == '-') fail_here("a whole number of 0 or more was expected, found a negative one");
    fail_here("an object, an array, a string or a whole number was expected, found " + shown_here());
}

void Reader::expect_kind(Kind kind) {
    if (next_kind() != kind) fail_here(std::string(kind_name(kind)) + " was expected, found " + shown_here());
}

std::uint64_t Reader::integer() {
    expect_kind(Kind::integer);
    std::uint64_t value = 0;
    for (; at_ < text_.size() && text_[at_] >= '0' && text_[at_] <= '9'; ++at_) {
        const auto digit = static_cast<std::uint64_t>(text_[at_] - '0');
        // Tested before multiplying, which would wrap: after 1844674407370955161 a digit 5 gives
        // exactly UINT64_MAX and passes, a 6 is refused.
        if (value > (UINT64_MAX - digit) / 10) fail_here("a number too large");
        value = value * 10 + digit;
    }
    // Otherwise 1.5 would be read as 1 and the caller would stumble over ".5".
    if (at_ < text_.size() && (text_[at_] == '.' || text_[at_] == 'e' || text_[at_] == 'E')) {
        fail_here("numbers here are whole: no fraction or exponent");
    }
    return value;
}

std::string Reader::string() {
    expect_kind(Kind::string);
    return read_string();
}

void Reader::each_member(const std::function<void(const std::string& key, int line)>& member) {
    expect_kind(Kind::object);
    ++at_;  // '{'
    if (next_is('}')) return;
    // A comma must be followed by another key, so {"a": 1,} fails at the brace. A repeated key is
    // handed on each time; refusing it is up to `member`.
    do {
        skip_space();
        if (at_ == text_.size() || text_[at_] != '"') fail_here("a key in quotes was expected, found " + shown_here());
        // Taken before the value is read, which may run over many lines.
        const int key_line = line_;
        const std::string key = read_string();
        expect(':', "after a key");
        member(key, key_line);
    } while (next_is(','));
    expect('}', "or ',' in an object");
}

void Reader::each_item(const std::function<void()>& item) {
    expect_kind(Kind::array);
    ++at_;  // '['
    if (next_is(']')) return;
    do {
        item();
    } while (next_is(','));
    expect(']', "or ',' in an array");
}

// Call it after the outermost value, or text following that would go unnoticed.
void Reader::end() {
    skip_space();
    if (at_ < text_.size()) fail_here("more after the end of the JSON value: " + shown_here());
}

unsigned Reader::hex_digits(std::size_t count) {
    unsigned value = 0;
    for (std::size_t i = 0; i < count; ++i, ++at_) {
        // The end of the text stands in as a zero byte, which is no digit and so fails like any
        // other.
        const char c = at_ < text_.size() ? text_[at_] : '\0';
        const int digit = c >= '0' && c <= '9'   ? c - '0'
                          : c >= 'a' && c <= 'f' ? c - 'a' + 10
                          : c >= 'A' && c <= 'F' ? c - 'A' + 10
                                                 : -1;
        if (digit < 0) fail_here("\\u takes four hexadecimal digits");
        value = value << 4 | static_cast<unsigned>(digit);
    }
    return value;
}

// \uD83D\uDE00 is one character; a lone half of a pair is U+FFFD.
std::uint32_t Reader::escaped_code_point() {
    const unsigned first = hex_digits(4);
    if (first < 0xD800 || first > 0xDFFF) return first;
    if (first <= 0xDBFF && text_.substr(at_, 2) == "\\u") {
        const std::size_t before = at_;
        at_ += 2;
        const unsigned second = hex_digits(4);
        if (second >= 0xDC00 && second <= 0xDFFF) return 0x10000 + ((first - 0xD800) << 10) + (second - 0xDC00);
        at_ = before;
    }
    return 0xFFFD;
}

// Starts on the opening quote and ends just past the closing one. Bytes outside escapes are copied
// unchanged, with no check that they are UTF-8.
std::string Reader::read_string() {
    ++at_;  // '"'
    std::string out;
    for (;;) {
        if (at_ == text_.size()) fail_here("a string is not closed");
        const char c = text_[at_++];
        if (c == '"') return out;
        if (static_cast<unsigned char>(c) < 0x20) {
            --at_;
            fail_here("a control character (a line end, a tab) inside a string; write it as \\n, \\t, ...");
        }
        if (c != '\\') {
            out += c;
            continue;
        }
        // A backslash that ends the text yields a zero byte and so lands in the default case.
        const char escape = at_ < text_.size() ? text_[at_++] : '\0';
        switch (escape) {
            case '"': out += '"'; break;
            case '\\': out += '\\'; break;
            case '/': out += '/'; break;
            case 'b': out += '\b'; break;
            case 'f': out += '\f'; break;
            case 'n': out += '\n'; break;
            case 'r': out += '\r'; break;
            case 't': out += '\t'; break;
            case 'u': append_utf8(out, escaped_code_point()); break;
            default: fail_here("an unknown escape in a string: a backslash is written \\\\");
        }
    }
}

}  // namespace ring::tool::json
