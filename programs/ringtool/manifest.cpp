/*
 * Turns manifest text into Manifest values and writes them back as JSON. Reading goes down one
 * json::Reader that is shared by the nested read functions: read_document asks for images,
 * read_image for maps, free ranges and streams, and read_stream for pointers, each taking its own
 * object through a Fields. Faults are thrown as json::Error from whatever depth they are found at,
 * and read_manifest turns them into one message with a line number. Keys may come in any order, so
 * checks that involve two keys wait until the whole object has been read. Writing builds strings
 * from the innermost object outwards and leaves out optional parts that are not set.
 */
#include "manifest.hpp"

#include <algorithm>
#include <functional>
#include <initializer_list>
#include <limits>

#include "json.hpp"

namespace ring::tool {
namespace {

// A SHA-256 digest is 32 bytes, written as two digits each.
constexpr std::size_t SHA256_DIGITS = 64;
// One past the largest byte, so it serves both as the limit and as a value that can't be a byte.
constexpr std::uint64_t BYTE_VALUES = 256;

// Reading one object of the manifest, key by key: each key it knows taken
// once and checked as it is taken; a key it does not know (a misspelt
// "room" must not pass unnoticed) is refused before its value is read, so
// no text the manifest does not hold is kept, and a key given twice is
// found among the few known.
class Fields {
public:
    Fields(json::Reader& reader, const char* what, std::initializer_list<std::string_view> known)
        : reader_(reader), what_(what), known_(known), lines_(known.size(), 0) {
        // next_kind() only looks at the value and moves line() to where it starts; the object
        // itself is consumed later, by read().
        if (reader.next_kind() != json::Kind::object) fail(reader.line(), std::string(what) + " must be an object");
        // Kept now, because the reader's line moves on with the members, and a missing key is
        // reported at the start of its object.
        line_ = reader.line();
    }

    // Reads the object: `take` reads the value of each key, given by its
    // place among the keys known.
    void read(const std::function<void(std::size_t key)>& take) {
        reader_.each_member([&](const std::string& key, int key_line) {
            // A linear search is enough for these short lists, and its position is the number that
            // callers compare with their Key enums.
            const auto found = std::find(known_.begin(), known_.end(), key);
            if (found == known_.end()) {
                std::string keys;
                for (const std::string_view name : known_) keys += (keys.empty() ? "" : ", ") + std::string(name);
                fail(key_line, "\"" + key + "\" is not a key of " + what_ + " (" + keys + ")");
            }
            const auto index = static_cast<std::size_t>(found - known_.begin());
            // Lines count from 1, so anything but 0 means that this key has already been taken
            // from this object.
            if (lines_[index] != 0) fail(key_line, "\"" + key + "\" is given twice in one object");
            // Set before `take` runs, since value(), line_of() and the checks inside `take` name
            // this line in their errors. It is the value's line, which may lie below the key's
            // when the two are on separate lines.
            lines_[index] = value_line();
            take(index);
        });
    }

    int line() const { return line_; }
    // The line of a key's value; 0 where the object gives none.
    int line_of(std::size_t key) const { return lines_[key]; }
    void require(std::size_t key) const {
        // A missing key has no line of its own, so the object's is given. Call this after read():
        // until then no key counts as given.
        if (lines_[key] == 0) fail(line_, std::string(what_) + " needs \"" + std::string(known_[key]) + "\"");
    }

    // The value of the key being read, which must be of `kind`.
    json::Reader& value(std::size_t key, json::Kind kind) const {
        // Checked here rather than left to the reader so that the message can name the key.
        // Nothing is consumed, and the caller then reads the value from the reader returned.
        if (reader_.next_kind() != kind) {
            fail(lines_[key], "\"" + std::string(known_[key]) + "\" must be " + json::kind_name(kind));
        }
        return reader_;
    }
    // The kind of the value of the key being read, for a key that takes more than one.
    json::Kind kind_of_value() const { return reader_.next_kind(); }
    std::uint64_t number(std::size_t key) const { return value(key, json::Kind::integer).integer(); }
    std::string text(std::size_t key) const { return value(key, json::Kind::string).string(); }
    // A name's bytes, as "KEY_bytes" gives them.
    std::string bytes(std::size_t key) const {
        std::string name;
        value(key, json::Kind::array).each_item([&] {
            // Taken before the number is read, while the reader still stands at the item.
            const int line = value_line();
            // An item that is no whole number becomes 256, so the one check below refuses both a
            // wrong kind and a number too large: 255 passes, 256 and "a" do not.
            const std::uint64_t byte = reader_.next_kind() == json::Kind::integer ? reader_.integer() : BYTE_VALUES;
            if (byte >= BYTE_VALUES) fail(line, "\"" + std::string(known_[key]) + "\" holds numbers from 0 to 255");
            name += static_cast<char>(byte);
        });
        return name;
    }
    // A name to open, from its text or, where given, its bytes: never
    // empty, and never with a NUL, at which the system would cut it short
    // and open another file.
    std::string path(std::size_t key, std::string name, const std::optional<std::string>& bytes) const {
        // The bytes win over the text, which holds U+FFFD in place of what was not valid UTF-8 and
        // so may not be the file's real name. An edit to the text alone therefore changes nothing
        // while the bytes are given.
        if (bytes) name = *bytes;
        if (name.empty() || name.find('\0') != std::string::npos) {
            fail(lines_[key], "\"" + std::string(known_[key]) + "\" must name a file: not empty, no NUL character");
        }
        return name;
    }

    [[noreturn]] static void fail(int line, const std::string& what) { json::Reader::fail(line, what); }

private:
    // Looks at the next value to pass the space before it; without that, line() could still be the
    // line of the key or of the item before.
    int value_line() const {
        reader_.next_kind();
        return reader_.line();
    }

    // Borrowed, like the texts behind what_ and known_: the reader must outlive this object, and
    // the names given are string literals.
    json::Reader& reader_;
    const char* what_;
    std::vector<std::string_view> known_;
    std::vector<int> lines_;  // where each key's value starts; 0 until given
    int line_ = 0;
};

// "le16, be16, le24, be24, le32, be32, bank, lo8 or hi8", as the library names the formats.
std::string pointer_format_choices() {
    std::string text;
    // Formats are numbered from 1 without gaps as far as this loop goes: the first number without
    // a name ends it.
    for (int format = 1; const char* name = rp_pointer_format_name(format); ++format) {
        // Looks one format ahead to tell the last name from the others. With three names a, b and
        // c, the second finds a third and gets ", ", the third finds none and gets " or ", which
        // makes "a, b or c".
        if (format > 1) text += rp_pointer_format_name(format + 1) != nullptr ? ", " : " or ";
        text += name;
    }
    return text;
}

ManifestPointer read_pointer(json::Reader& reader) {
    // The enumerators must stand in the order of the names given to Fields, which passes a key's
    // place in that list; the same holds for the Key enums below.
    enum Key : std::size_t { OFFSET, FORMAT };
    Fields fields(reader, "a pointer", {"offset", "format"});
    ManifestPointer read;
    // Kept with the pointer so that a later complaint about it can still name its line.
    read.line = fields.line();
    fields.read([&](std::size_t key) {
        if (key == OFFSET) {
            read.pointer.offset = fields.number(key);
            return;
        }
        const std::string name = fields.text(key);
        read.pointer.format = rp_pointer_format_by_name(name.c_str());
        // 0 is the answer for a name that is no format, which is why the formats count from 1.
        if (read.pointer.format == 0) {
            Fields::fail(fields.line_of(key), "\"format\" must be " + pointer_format_choices() + ", not \"" + name + "\"");
        }
    });
    for (const Key key : {OFFSET, FORMAT}) fields.require(key);
    return read;
}

std::vector<ManifestPointer> read_pointers(const Fields& fields, std::size_t key, json::Reader& reader) {
    std::vector<ManifestPointer> pointers;
    // `reader` must be the one `fields` was built on: value() leaves it at the array, and
    // read_pointer takes each item from that same place.
    fields.value(key, json::Kind::array).each_item([&] { pointers.push_back(read_pointer(reader)); });
    return pointers;
}

ManifestStream read_stream(json::Reader& reader) {
    enum Key : std::size_t { OFFSET, ROOM, SLACK, DECODED_SIZE, EVIDENCE, FILE, FILE_BYTES, POINTERS, CANDIDATES };
    Fields fields(reader, "a stream",
                  {"offset", "room", "slack", "decoded_size", "evidence", "file", "file_bytes", "pointers", "candidates"});
    ManifestStream stream;
    stream.line = fields.line();
    // Name and bytes wait here until the object ends, since "file_bytes" may come before or after
    // "file".
    std::string file;
    std::optional<std::string> file_bytes;
    fields.read([&](std::size_t key) {
        switch (key) {
            case OFFSET: stream.offset = fields.number(key); break;
            case ROOM: stream.room = fields.number(key); break;
            case SLACK: stream.slack = fields.number(key); break;
            case DECODED_SIZE: stream.decoded_size = fields.number(key); break;
            case EVIDENCE: stream.evidence = fields.text(key); break;
            case FILE: file = fields.text(key); break;
            case FILE_BYTES: file_bytes = fields.bytes(key); break;
            case POINTERS: stream.pointers = read_pointers(fields, key, reader); break;
            case CANDIDATES: stream.candidates = read_pointers(fields, key, reader); break;
        }
    });
    // "file" is needed even where "file_bytes" gives the name; slack, decoded_size, evidence and
    // both lists of pointers may be absent.
    for (const Key key : {OFFSET, ROOM, FILE}) fields.require(key);
    // The engine takes a room of 0 for "the stream's own": a manifest says its rooms.
    if (stream.room == 0) Fields::fail(fields.line_of(ROOM), "\"room\" must be 1 or more: no stream fits in 0 bytes");
    stream.file = fields.path(FILE, std::move(file), file_bytes);
    return stream;
}

ManifestFree read_free(json::Reader& reader) {
    enum Key : std::size_t { OFFSET, SIZE };
    Fields fields(reader, "free space", {"offset", "size"});
    ManifestFree free;
    free.line = fields.line();
    fields.read([&](std::size_t key) { (key == OFFSET ? free.range.offset : free.range.size) = fields.number(key); });
    for (const Key key : {OFFSET, SIZE}) fields.require(key);
    // Compared by subtraction, as offset + size could wrap around to a small number and pass. With
    // an offset 16 below 2^64, the room left is 15, so a size of 15 is accepted and 16 is refused.
    if (free.range.size > std::numeric_limits<std::uint64_t>::max() - free.range.offset) {
        Fields::fail(free.line, "free space must end within 64-bit offsets");
    }
    return free;
}

// The parts of a map of `kind` that its object gives: a named map has none.
std::vector<std::string_view> map_parts(const std::string& kind) {
    if (kind == "banked") return {"bank_size", "window", "first_bank"};
    if (kind == "linear") return {"base"};
    return {};
}

ManifestMap read_map_parts(json::Reader& reader) {
    enum Key : std::size_t { KIND, BANK_SIZE, WINDOW, FIRST_BANK, BASE };
    Fields fields(reader, "a map", {"kind", "bank_size", "window", "first_bank", "base"});
    ManifestMap map;
    map.line = fields.line();
    fields.read([&](std::size_t key) {
        switch (key) {
            case KIND: map.kind = fields.text(key); break;
            case BANK_SIZE: map.bank_size = fields.number(key); break;
            case WINDOW: map.window = fields.number(key); break;
            case FIRST_BANK: map.first_bank = fields.number(key); break;
            case BASE: map.base = fields.number(key); break;
        }
    });
    fields.require(KIND);
    const std::vector<std::string_view> parts = map_parts(map.kind);
    // The names repeat those given to Fields above, and must match the ones map_parts returns, or
    // a part would be refused as foreign to its own kind.
    const std::pair<Key, std::string_view> keys[] = {
        {BANK_SIZE, "bank_size"}, {WINDOW, "window"}, {FIRST_BANK, "first_bank"}, {BASE, "base"}};
    // Runs after the whole object is read, because "kind" may come last. For kind "linear" with a
    // "window", the parts are only "base", so the window is refused with "(kind, base)"; without a
    // "base", the object is refused for lacking it.
    for (const auto& [key, name] : keys) {
        const bool a_part = std::find(parts.begin(), parts.end(), name) != parts.end();
        if (!a_part && fields.line_of(key) != 0) {
            std::string known = "kind";
            for (const std::string_view part : parts) known += ", " + std::string(part);
            Fields::fail(fields.line_of(key), "\"" + std::string(name) + "\" is not a key of a map of kind \"" + map.kind +
                                                  "\" (" + known + ")");
        }
        if (a_part && fields.line_of(key) == 0) {
            Fields::fail(map.line, "a map of kind \"" + map.kind + "\" needs \"" + std::string(name) + "\"");
        }
    }
    return map;
}

ManifestMap read_map(const Fields& fields, std::size_t key, json::Reader& reader) {
    ManifestMap map;
    if (fields.kind_of_value() == json::Kind::string) {
        map.kind = fields.text(key);
        map.line = fields.line_of(key);
        // A bare "banked" or "linear" would leave its numbers at their defaults, so it is refused
        // here instead of being taken for a map nobody described.
        if (!map_parts(map.kind).empty()) {
            Fields::fail(map.line, "\"map\": \"" + map.kind + "\" is given by its parts, as an object with \"kind\"");
        }
    } else if (fields.kind_of_value() == json::Kind::object) {
        map = read_map_parts(reader);
    } else {
        Fields::fail(fields.line_of(key), "\"map\" must be a map's name or an object of its parts");
    }
    // Both forms meet here: the map is turned into its text form and put to one test, which also
    // catches an unknown kind.
    if (!is_map_text(map.text())) {
        Fields::fail(map.line, "\"map\" is not a map: " + std::string(MAP_CHOICES) + " (it gives \"" + map.text() + "\")");
    }
    return map;
}

// 64 hexadecimal digits, kept in lower case.
std::string digest_of(const Fields& fields, std::size_t key) {
    std::string digest = fields.text(key);
    // Spelt out for A to F so that the result does not depend on the locale, as std::tolower's
    // would.
    std::transform(digest.begin(), digest.end(), digest.begin(),
                   [](char c) { return c >= 'A' && c <= 'F' ? static_cast<char>(c - 'A' + 'a') : c; });
    const bool hexadecimal = std::all_of(digest.begin(), digest.end(),
                                         [](char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'); });
    // The length must be checked as well, since all_of holds for an empty string.
    if (digest.size() != SHA256_DIGITS || !hexadecimal) {
        Fields::fail(fields.line_of(key), "\"sha256\" must be " + std::to_string(SHA256_DIGITS) + " hexadecimal digits");
    }
    return digest;
}

ManifestImage read_image(json::Reader& reader) {
    enum Key : std::size_t { IMAGE, IMAGE_BYTES, SIZE, SHA256, MAP, HEADER, FREE, STREAMS };
    Fields fields(reader, "an image", {"image", "image_bytes", "size", "sha256", "map", "header", "free", "streams"});
    ManifestImage image;
    image.line = fields.line();
    std::string name;
    std::optional<std::string> name_bytes;
    fields.read([&](std::size_t key) {
        switch (key) {
            case IMAGE: name = fields.text(key); break;
            case IMAGE_BYTES: name_bytes = fields.bytes(key); break;
            case SIZE: image.size = fields.number(key); break;
            case SHA256: image.sha256 = digest_of(fields, key); break;
            case MAP: image.map = read_map(fields, key, reader); break;
            case HEADER: image.header = fields.number(key); break;
            case FREE:
                fields.value(key, json::Kind::array).each_item([&] { image.free.push_back(read_free(reader)); });
                break;
            case STREAMS:
                fields.value(key, json::Kind::array).each_item([&] { image.streams.push_back(read_stream(reader)); });
                break;
        }
    });
    for (const Key key : {IMAGE, SIZE, SHA256, STREAMS}) fields.require(key);
    image.header_line = fields.line_of(HEADER);
    // Waits for the end of the object, as "map" may follow "header". The line is 0 where no header
    // is given, but then this check does not fail.
    if (image.header && !image.map) {
        Fields::fail(image.header_line, "\"header\" goes with \"map\": the bytes before the data the map addresses");
    }
    image.image = fields.path(IMAGE, std::move(name), name_bytes);
    return image;
}

Manifest read_document(json::Reader& reader) {
    enum Key : std::size_t { VERSION, IMAGES };
    Fields fields(reader, "the manifest", {"version", "images"});
    Manifest manifest;
    fields.read([&](std::size_t key) {
        if (key == IMAGES) {
            fields.value(key, json::Kind::array).each_item([&] { manifest.images.push_back(read_image(reader)); });
            return;
        }
        const std::uint64_t version = fields.number(key);
        // Checked when the key is met, so a version placed first is refused before any image is
        // read, while one placed after "images" is judged only once they are. The number is not
        // kept.
        if (version < OLDEST_MANIFEST_VERSION || version > MANIFEST_VERSION) {
            Fields::fail(fields.line_of(key), "version " + std::to_string(version) + " is not known here (" +
                                                  std::to_string(OLDEST_MANIFEST_VERSION) + " to " +
                                                  std::to_string(MANIFEST_VERSION) + " are)");
        }
    });
    for (const Key key : {VERSION, IMAGES}) fields.require(key);
    return manifest;
}

// Drops the line numbers, which matter only for messages about the text that was read.
std::string pointers_of(const std::vector<ManifestPointer>& read) {
    std::vector<rp_pointer> pointers;
    for (const ManifestPointer& one : read) pointers.push_back(one.pointer);
    return pointer_array(pointers);
}

std::string stream_line(const ManifestStream& stream) {
    json::Object object;
    object.number("offset", stream.offset).number("room", stream.room);
    // Slack and size are tested for being set, not for being 0, so a given 0 is written back;
    // empty evidence and empty lists are left out.
    if (stream.slack) object.number("slack", *stream.slack);
    if (stream.decoded_size) object.number("decoded_size", *stream.decoded_size);
    if (!stream.evidence.empty()) object.text("evidence", stream.evidence);
    // Writes "file" and, for a name that is not valid UTF-8, "file_bytes" as well: the pair that
    // Fields::path joins again on reading.
    object.name("file", stream.file);
    if (!stream.pointers.empty()) object.raw("pointers", pointers_of(stream.pointers));
    if (!stream.candidates.empty()) object.raw("candidates", pointers_of(stream.candidates));
    return object.str();
}

std::string map_value(const ManifestMap& map) {
    const std::vector<std::string_view> parts = map_parts(map.kind);
    if (parts.empty()) {
        // quoted() needs somewhere to report replaced bytes; the answer is not used here.
        bool replaced = false;
        return json::quoted(map.kind, replaced);
    }
    json::Object object;
    object.text("kind", map.kind);
    // Only the parts of the map's own kind are written, since read_map_parts refuses the others.
    if (map.kind == "linear") return object.number("base", map.base).str();
    return object.number("bank_size", map.bank_size).number("window", map.window).number("first_bank", map.first_bank).str();
}

std::string free_array(const std::vector<ManifestFree>& free) {
    std::vector<std::string> ranges;
    for (const ManifestFree& one : free) {
        json::Object object;
        object.number("offset", one.range.offset).number("size", one.range.size);
        ranges.push_back(object.str());
    }
    return json::array_line(ranges);
}

std::string image_text(const ManifestImage& image) {
    const std::string indent = "      ";
    std::vector<std::string> streams;
    for (const ManifestStream& stream : image.streams) streams.push_back(stream_line(stream));
    json::Object fields;
    fields.name("image", image.image).number("size", image.size).text("sha256", image.sha256);
    if (image.map) fields.raw("map", map_value(*image.map));
    if (image.header) fields.number("header", *image.header);
    if (!image.free.empty()) fields.raw("free", free_array(image.free));
    fields.raw("streams", json::array_lines(streams, indent));
    // The opening brace has no indent because array_lines places it when manifest_text lays out
    // the images.
    return "{\n" + fields.lines(indent) + "\n    }";
}

}  // namespace

std::string ManifestMap::text() const {
    // Parts joined by colons in a fixed order: a bank size of 16384, a window of 32768 and a first
    // bank of 0 give "banked:16384:32768:0". A named map is its name alone.
    if (kind == "banked") {
        return kind + ":" + std::to_string(bank_size) + ":" + std::to_string(window) + ":" + std::to_string(first_bank);
    }
    if (kind == "linear") return kind + ":" + std::to_string(base);
    return kind;
}

ManifestMap manifest_map(const GameMap& map) {
    ManifestMap made;
    // A named map keeps only its name; the numbers stay at their defaults, and neither text() nor
    // map_value reads them for such a kind.
    if (map.is_named()) {
        made.kind = map.text();
        return made;
    }
    const rp_address_map& parts = map.map();
    made.kind = parts.kind == RP_MAP_BANKED ? "banked" : "linear";
    // All four numbers are copied whatever the kind, as the writers pick those that belong to it.
    made.bank_size = parts.bank_size;
    made.window = parts.window;
    made.first_bank = parts.first_bank;
    made.base = parts.base;
    return made;
}

std::string pointer_array(const std::vector<rp_pointer>& pointers) {
    std::vector<std::string> objects;
    for (const rp_pointer& pointer : pointers) {
        json::Object object;
        // The format must be one the library names: for others the name is null, from which no
        // string can be made.
        object.number("offset", pointer.offset).text("format", rp_pointer_format_name(pointer.format));
        objects.push_back(object.str());
    }
    return json::array_line(objects);
}

std::string manifest_text(const Manifest& manifest) {
    std::vector<std::string> images;
    for (const ManifestImage& image : manifest.images) images.push_back(image_text(image));
    // The version written is the current one, even for a manifest that was read from an older
    // version.
    return "{\n  \"version\": " + std::to_string(MANIFEST_VERSION) + ",\n  \"images\": " + json::array_lines(images, "  ") +
           "\n}\n";
}

ManifestReading read_manifest(std::string_view text) {
    try {
        json::Reader reader(text);
        Manifest manifest = read_document(reader);
        // Refuses text after the manifest's closing brace, which read_document by itself would
        // leave unread.
        reader.end();
        return {std::move(manifest), ""};
    } catch (const json::Error& error) {
        // Gives no manifest at all, not the part read before the fault. Only json::Error is
        // caught, so a failure of memory passes on to the caller.
        return {std::nullopt, "line " + std::to_string(error.line) + ": " + error.what};
    }
}

}  // namespace ring::tool
