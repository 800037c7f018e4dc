/*
 * Turns a manifest into JSON text and back. Reading goes top down: json::parse gives a tree, and
 * read_document, read_image and read_stream each wrap one object of it in a Fields that checks its
 * keys. The first mistake is thrown as a ManifestReading, which read_manifest catches and returns
 * as its result. Writing goes bottom up, from stream_line through image_text to manifest_text,
 * joining pieces already in JSON. Both directions spell out the keys, so a key added to the writer
 * must also join its reader's known list, or the reader refuses the new text.
 */
#include "manifest.hpp"

#include <algorithm>
#include <initializer_list>

#include "json.hpp"

namespace ring::tool {
namespace {

constexpr std::size_t SHA256_DIGITS = 64;

// Reading one object of the manifest: each key it takes, checked as it is
// taken, and no key it does not know (a misspelt "room" must not pass
// unnoticed).
class Fields {
public:
    // Keeps a reference to the object and the bare pointer `what`, so both must outlive this.
    Fields(const json::Value& object, const char* what, std::initializer_list<std::string_view> known)
        : object_(object), what_(what) {
        if (object.kind != json::Value::Kind::object) fail(object, std::string(what) + " must be an object");
        for (const json::Member& member : object.members) {
            if (std::find(known.begin(), known.end(), member.key) != known.end()) continue;
            std::string keys;
            for (const std::string_view key : known) keys += (keys.empty() ? "" : ", ") + std::string(key);
            // A Member has no line of its own, so the message gives the line its value starts on.
            fail(member.value, "\"" + member.key + "\" is not a key of " + what + " (" + keys + ")");
        }
    }

    // Null means the key is absent. A key that is present with the wrong kind fails, so a mistyped
    // optional field is not taken for a missing one.
    const json::Value* optional(std::string_view key, json::Value::Kind kind) const {
        const json::Value* value = object_.member(key);
        if (value != nullptr && value->kind != kind) {
            fail(*value, "\"" + std::string(key) + "\" must be " + json::kind_name(kind));
        }
        return value;
    }
    const json::Value& required(std::string_view key, json::Value::Kind kind) const {
        const json::Value* value = optional(key, kind);
        // An absent key has no line, so the message points to where the object starts.
        if (value == nullptr) fail(object_, std::string(what_) + " needs \"" + std::string(key) + "\"");
        return *value;
    }
    std::uint64_t number(std::string_view key) const { return required(key, json::Value::Kind::integer).integer; }
    // A name, or its bytes where "KEY_bytes" gives them.
    std::string name(std::string_view key) const {
        // "KEY" is required even where "KEY_bytes" is given, though its text is then dropped for
        // the bytes: [114, 111, 109] gives "rom".
        std::string name = required(key, json::Value::Kind::string).string;
        const json::Value* bytes = optional(std::string(key) + "_bytes", json::Value::Kind::array);
        if (bytes == nullptr) return name;
        name.clear();
        for (const json::Value& byte : bytes->items) {
            // Checked before the cast below, which would turn 256 into a NUL. The integer is
            // unsigned, so only the upper end needs a test.
            if (byte.kind != json::Value::Kind::integer || byte.integer > 0xFF) {
                fail(byte, "\"" + std::string(key) + "_bytes\" holds numbers from 0 to 255");
            }
            name += static_cast<char>(byte.integer);
        }
        return name;
    }
    // A name to open: never empty, and never with a NUL, at which the
    // system would cut it short and open another file.
    std::string path(std::string_view key) const {
        std::string path = name(key);
        if (path.empty() || path.find('\0') != std::string::npos) {
            // The member exists, because name() has already required it. Its line is the one given
            // even when the bad name came from "KEY_bytes".
            fail(*object_.member(key), "\"" + std::string(key) + "\" must name a file: not empty, no NUL character");
        }
        return path;
    }

    [[noreturn]] static void fail(const json::Value& where, const std::string& what) {
        // The exception is the very result read_manifest returns, with no manifest in it.
        throw ManifestReading{std::nullopt, "line " + std::to_string(where.line) + ": " + what};
    }

private:
    const json::Value& object_;
    const char* what_;
};

// Offset and room are taken as written; they are not compared here with the image's size.
ManifestStream read_stream(const json::Value& value) {
    const Fields fields(value, "a stream", {"offset", "room", "decoded_size", "evidence", "file", "file_bytes"});
    ManifestStream stream;
    stream.line = value.line;
    stream.offset = fields.number("offset");
    stream.room = fields.number("room");
    // Stays unset when the key is absent, which keeps "not stated" apart from a stated 0.
    if (const auto* size = fields.optional("decoded_size", json::Value::Kind::integer)) stream.decoded_size = size->integer;
    if (const auto* evidence = fields.optional("evidence", json::Value::Kind::string)) stream.evidence = evidence->string;
    stream.file = fields.path("file");
    return stream;
}

ManifestImage read_image(const json::Value& value) {
    const Fields fields(value, "an image", {"image", "image_bytes", "size", "sha256", "streams"});
    ManifestImage image;
    image.line = value.line;
    image.image = fields.path("image");
    image.size = fields.number("size");
    const json::Value& digest = fields.required("sha256", json::Value::Kind::string);
    image.sha256 = digest.string;
    // Digits typed in upper case are accepted and stored in lower case ('B' becomes 'b'), as
    // ManifestImage promises. Other characters pass through unchanged for the next check to catch.
    std::transform(image.sha256.begin(), image.sha256.end(), image.sha256.begin(),
                   [](char c) { return c >= 'A' && c <= 'F' ? static_cast<char>(c - 'A' + 'a') : c; });
    const bool hexadecimal = std::all_of(image.sha256.begin(), image.sha256.end(),
                                         [](char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'); });
    // The length test is needed beside the other, since all_of is true for an empty string.
    if (image.sha256.size() != SHA256_DIGITS || !hexadecimal) {
        Fields::fail(digest, "\"sha256\" must be " + std::to_string(SHA256_DIGITS) + " hexadecimal digits");
    }
    // The key must be there, but its array may be empty. Streams keep the order they are written
    // in.
    for (const json::Value& stream : fields.required("streams", json::Value::Kind::array).items) {
        image.streams.push_back(read_stream(stream));
    }
    return image;
}

Manifest read_document(const json::Value& document) {
    const Fields fields(document, "the manifest", {"version", "images"});
    const std::uint64_t version = fields.number("version");
    // Tested before "images" is read, so a manifest of another version is refused for its version
    // and not for what its images hold. Unknown top-level keys are refused earlier still, by
    // Fields.
    if (version != MANIFEST_VERSION) {
        Fields::fail(*document.member("version"), "version " + std::to_string(version) + " is not known here (" +
                                                      std::to_string(MANIFEST_VERSION) + " is)");
    }
    Manifest manifest;
    for (const json::Value& image : fields.required("images", json::Value::Kind::array).items) {
        manifest.images.push_back(read_image(image));
    }
    return manifest;
}

// Leaves out what the reader treats as optional when it is unset or empty, so reading the line
// back gives the same fields.
std::string stream_line(const ManifestStream& stream) {
    json::Object object;
    object.number("offset", stream.offset).number("room", stream.room);
    if (stream.decoded_size) object.number("decoded_size", *stream.decoded_size);
    if (!stream.evidence.empty()) object.text("evidence", stream.evidence);
    return object.name("file", stream.file).str();
}

std::string image_text(const ManifestImage& image) {
    const std::string indent = "      ";
    std::vector<std::string> streams;
    for (const ManifestStream& stream : image.streams) streams.push_back(stream_line(stream));
    json::Object fields;
    fields.name("image", image.image).number("size", image.size).text("sha256", image.sha256);
    // Added raw because the array is already JSON; text() would quote it into one string.
    fields.raw("streams", json::array_lines(streams, indent));
    return "{\n" + fields.lines(indent) + "\n    }";
}

}  // namespace

std::string manifest_text(const Manifest& manifest) {
    std::vector<std::string> images;
    for (const ManifestImage& image : manifest.images) images.push_back(image_text(image));
    return "{\n  \"version\": " + std::to_string(MANIFEST_VERSION) + ",\n  \"images\": " + json::array_lines(images, "  ") +
           "\n}\n";
}

ManifestReading read_manifest(std::string_view text) {
    const json::Parsed parsed = json::parse(text);
    if (!parsed.value) return {std::nullopt, parsed.error};
    try {
        // The tree in `parsed` lives until this returns, which the references held by each Fields
        // rely on; the Manifest holds its own copies of the strings.
        return {read_document(*parsed.value), ""};
    } catch (const ManifestReading& failure) {
        return failure;
    }
}

}  // namespace ring::tool
