// The little JSON ringtool speaks: written for scripts (scan, info, insert
// and rebuild --json) and for the manifest of scan --extract, and read back
// from the manifest, which users edit. The reader takes what the manifest
// needs (objects, arrays, strings with their escapes, whole numbers of 0 or
// more) and names the line of anything else.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace ring::tool::json {

// A JSON string: quotes, backslashes and control characters escaped, each
// byte outside valid UTF-8 as U+FFFD; other characters as they are (UTF-8
// names stay readable). `replaced` tells whether any byte was.
std::string quoted(const std::string& text, bool& replaced);

// An object: {"offset": 1024, "file": "0x400"}.
class Object {
public:
    Object& number(std::string_view key, std::uint64_t value);
    Object& ratio(std::string_view key, double value);  // four decimals
    Object& boolean(std::string_view key, bool value);
    Object& text(std::string_view key, const std::string& value);
    // A name, valid whatever its bytes: "KEY" as text, where each byte that
    // is not part of valid UTF-8 becomes U+FFFD; and, for such a name only,
    // "KEY_bytes", its bytes as numbers, from which it can be rebuilt.
    Object& name(std::string_view key, const std::string& value);
    // A value already in JSON (an array, an object).
    Object& raw(std::string_view key, const std::string& value);
    std::string str() const;
    // The fields without braces, one to a line after `indent`, each line
    // but the last ended by a comma: for objects laid out over lines.
    std::string lines(const std::string& indent) const;

private:
    Object& field(std::string_view key, const std::string& value);
    std::vector<std::string> fields_;  // "key": value
};

// An array of values already in JSON, one to a line after `indent`:
// "[]" when empty.
std::string array_lines(const std::vector<std::string>& values, const std::string& indent);
// The same on one line: [{"offset": 16}, {"offset": 18}].
std::string array_line(const std::vector<std::string>& values);

// The reader: a value at a time, as the caller asks for it, so that
// nothing is kept but what the caller takes. A manifest's reader knows
// each key it takes and refuses any other at once, so text it does not
// want (a key it does not know holding 64 MiB of numbers) is never read
// into memory, and no object holds more keys than the caller knows.
// Every fault throws Error, naming the line.
struct Error {
    int line;
    std::string what;
};

enum class Kind { object, array, string, integer };

// "an object", "an array", ... for messages.
const char* kind_name(Kind kind);

class Reader {
public:
    explicit Reader(std::string_view text);

    // The kind of the next value, which starts on line(); refuses what is
    // no value (the end, a stray character, a negative number).
    Kind next_kind();
    int line() const { return line_; }

    // The next value, of the kind named, else refused as not being one;
    // a string's bytes with its escapes decoded (\u as UTF-8).
    std::uint64_t integer();
    std::string string();
    // An object: `member` is called with each key and its line, and must
    // read the key's value. An array: `item` reads each item.
    void each_member(const std::function<void(const std::string& key, int line)>& member);
    void each_item(const std::function<void()>& item);
    // Nothing but space after the value read.
    void end();

    [[noreturn]] static void fail(int line, const std::string& what) { throw Error{line, what}; }

private:
    [[noreturn]] void fail_here(const std::string& what) const { fail(line_, what); }
    std::string shown_here() const;
    void skip_space();
    bool next_is(char c);
    void expect(char c, const char* where);
    void expect_kind(Kind kind);
    unsigned hex_digits(std::size_t count);
    std::uint32_t escaped_code_point();
    std::string read_string();

    std::string_view text_;
    std::size_t at_ = 0;
    int line_ = 1;
};

}  // namespace ring::tool::json
