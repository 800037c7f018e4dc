// The little JSON ringtool speaks: written for scripts (scan, info, insert
// and rebuild --json) and for the manifest of scan --extract, and read back
// from the manifest, which users edit. The reader takes what the manifest
// needs (objects, arrays, strings with their escapes, whole numbers of 0 or
// more) and names the line of anything else.
#pragma once

#include <cstdint>
#include <optional>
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

// What the reader gives: one of four kinds, with the line it starts on.
struct Member;
struct Value {
    enum class Kind { object, array, string, integer };
    Kind kind = Kind::object;
    int line = 1;
    std::uint64_t integer = 0;
    std::string string;  // bytes: escapes decoded, \u as UTF-8
    std::vector<Value> items;
    std::vector<Member> members;  // in the order written; no key twice

    const Value* member(std::string_view key) const;
};
struct Member {
    std::string key;
    Value value;
};

// "object", "array", ... for messages.
const char* kind_name(Value::Kind kind);

struct Parsed {
    std::optional<Value> value;
    std::string error;  // "line 3: ..." when there is no value
};
Parsed parse(std::string_view text);

}  // namespace ring::tool::json
