#include "manifest.hpp"

#include <algorithm>
#include <functional>
#include <initializer_list>

#include "json.hpp"

namespace ring::tool {
namespace {

constexpr std::size_t SHA256_DIGITS = 64;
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
        if (reader.next_kind() != json::Kind::object) fail(reader.line(), std::string(what) + " must be an object");
        line_ = reader.line();
    }

    // Reads the object: `take` reads the value of each key, given by its
    // place among the keys known.
    void read(const std::function<void(std::size_t key)>& take) {
        reader_.each_member([&](const std::string& key, int key_line) {
            const auto found = std::find(known_.begin(), known_.end(), key);
            if (found == known_.end()) {
                std::string keys;
                for (const std::string_view name : known_) keys += (keys.empty() ? "" : ", ") + std::string(name);
                fail(key_line, "\"" + key + "\" is not a key of " + what_ + " (" + keys + ")");
            }
            const auto index = static_cast<std::size_t>(found - known_.begin());
            if (lines_[index] != 0) fail(key_line, "\"" + key + "\" is given twice in one object");
            lines_[index] = value_line();
            take(index);
        });
    }

    int line() const { return line_; }
    // The line of a key's value; 0 where the object gives none.
    int line_of(std::size_t key) const { return lines_[key]; }
    void require(std::size_t key) const {
        if (lines_[key] == 0) fail(line_, std::string(what_) + " needs \"" + std::string(known_[key]) + "\"");
    }

    // The value of the key being read, which must be of `kind`.
    json::Reader& value(std::size_t key, json::Kind kind) const {
        if (reader_.next_kind() != kind) {
            fail(lines_[key], "\"" + std::string(known_[key]) + "\" must be " + json::kind_name(kind));
        }
        return reader_;
    }
    std::uint64_t number(std::size_t key) const { return value(key, json::Kind::integer).integer(); }
    std::string text(std::size_t key) const { return value(key, json::Kind::string).string(); }
    // A name's bytes, as "KEY_bytes" gives them.
    std::string bytes(std::size_t key) const {
        std::string name;
        value(key, json::Kind::array).each_item([&] {
            const int line = value_line();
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
        if (bytes) name = *bytes;
        if (name.empty() || name.find('\0') != std::string::npos) {
            fail(lines_[key], "\"" + std::string(known_[key]) + "\" must name a file: not empty, no NUL character");
        }
        return name;
    }

    [[noreturn]] static void fail(int line, const std::string& what) { json::Reader::fail(line, what); }

private:
    int value_line() const {
        reader_.next_kind();
        return reader_.line();
    }

    json::Reader& reader_;
    const char* what_;
    std::vector<std::string_view> known_;
    std::vector<int> lines_;  // where each key's value starts; 0 until given
    int line_ = 0;
};

ManifestStream read_stream(json::Reader& reader) {
    enum Key : std::size_t { OFFSET, ROOM, SLACK, DECODED_SIZE, EVIDENCE, FILE, FILE_BYTES };
    Fields fields(reader, "a stream", {"offset", "room", "slack", "decoded_size", "evidence", "file", "file_bytes"});
    ManifestStream stream;
    stream.line = fields.line();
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
        }
    });
    for (const Key key : {OFFSET, ROOM, FILE}) fields.require(key);
    // The engine takes a room of 0 for "the stream's own": a manifest says its rooms.
    if (stream.room == 0) Fields::fail(fields.line_of(ROOM), "\"room\" must be 1 or more: no stream fits in 0 bytes");
    stream.file = fields.path(FILE, std::move(file), file_bytes);
    return stream;
}

// 64 hexadecimal digits, kept in lower case.
std::string digest_of(const Fields& fields, std::size_t key) {
    std::string digest = fields.text(key);
    std::transform(digest.begin(), digest.end(), digest.begin(),
                   [](char c) { return c >= 'A' && c <= 'F' ? static_cast<char>(c - 'A' + 'a') : c; });
    const bool hexadecimal = std::all_of(digest.begin(), digest.end(),
                                         [](char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'); });
    if (digest.size() != SHA256_DIGITS || !hexadecimal) {
        Fields::fail(fields.line_of(key), "\"sha256\" must be " + std::to_string(SHA256_DIGITS) + " hexadecimal digits");
    }
    return digest;
}

ManifestImage read_image(json::Reader& reader) {
    enum Key : std::size_t { IMAGE, IMAGE_BYTES, SIZE, SHA256, STREAMS };
    Fields fields(reader, "an image", {"image", "image_bytes", "size", "sha256", "streams"});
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
            case STREAMS:
                fields.value(key, json::Kind::array).each_item([&] { image.streams.push_back(read_stream(reader)); });
                break;
        }
    });
    for (const Key key : {IMAGE, SIZE, SHA256, STREAMS}) fields.require(key);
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
        if (version < OLDEST_MANIFEST_VERSION || version > MANIFEST_VERSION) {
            Fields::fail(fields.line_of(key), "version " + std::to_string(version) + " is not known here (" +
                                                  std::to_string(OLDEST_MANIFEST_VERSION) + " to " +
                                                  std::to_string(MANIFEST_VERSION) + " are)");
        }
    });
    for (const Key key : {VERSION, IMAGES}) fields.require(key);
    return manifest;
}

std::string stream_line(const ManifestStream& stream) {
    json::Object object;
    object.number("offset", stream.offset).number("room", stream.room);
    if (stream.slack) object.number("slack", *stream.slack);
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
    try {
        json::Reader reader(text);
        Manifest manifest = read_document(reader);
        reader.end();
        return {std::move(manifest), ""};
    } catch (const json::Error& error) {
        return {std::nullopt, "line " + std::to_string(error.line) + ": " + error.what};
    }
}

}  // namespace ring::tool
