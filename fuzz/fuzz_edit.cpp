// Any image and any edits, through rp_edit_image: no fault, no undefined
// behaviour, and on RP_OK every stream of the new image decodes, inside
// its room, back to its data, the kept ones are the bytes that were there,
// the rooms lie apart inside the image, and no byte outside them changed.
// Unless RP_OK, dst is as it was; judging alone gives the same outcomes;
// every outcome has its words.
//
// The input: a byte of settings (bits 0-2: the count of edits; 3: use
// slack; 4: check rooms; 5: a fill, the next byte), then 8 bytes an edit
// (offset and room, 16 bits each, room 0 for the stream's; a byte of
// flags: keep, data that the stream there decodes to, its size stated,
// data of 65,536 bytes or more; the data's start in the image in 16-byte
// units and its size), then the image.
#include <ringpack.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <vector>

namespace {

using Bytes = std::vector<std::uint8_t>;

constexpr std::size_t SETTINGS = 2, EDIT = 8;
constexpr std::uint8_t CANARY = 0x5C;

void require(bool condition) {
    if (!condition) std::abort();
}

unsigned word_at(const std::uint8_t* at) { return at[0] | unsigned{at[1]} << 8; }

// What the stream at `offset` decodes to, of `size` bytes (its header's by default).
std::optional<Bytes> decoded_at(const Bytes& image, std::uint64_t offset, std::size_t size, std::size_t available) {
    rp_stream_info info{};
    if (offset >= image.size() || rp_inspect_sized(image.data() + offset, available, size, &info) != RP_OK) return std::nullopt;
    Bytes data(static_cast<std::size_t>(info.decoded_size));
    std::size_t produced = 0, stream_size = 0;
    require(rp_unpack_sized(image.data() + offset, available, size, data.data(), data.size(), &produced, &stream_size) ==
            RP_OK);
    return data;
}

struct Case {
    Bytes image;
    std::vector<Bytes> data;
    std::vector<rp_edit> edits;
    rp_edit_options options = RP_EDIT_OPTIONS_INIT;
};

Bytes data_for(const Bytes& image, const std::uint8_t* edit, std::uint64_t offset) {
    const std::uint8_t flags = edit[4];
    if (flags & 2) {
        const std::size_t available = image.size() - std::min<std::size_t>(offset, image.size());
        if (auto there = decoded_at(image, offset, RP_SIZE_FROM_HEADER, available)) return *there;
    }
    const std::size_t start = std::min<std::size_t>(edit[5] * 16u, image.size());
    const std::size_t size = std::min<std::size_t>(word_at(edit + 6) % 4096, image.size() - start);
    Bytes data(image.begin() + static_cast<std::ptrdiff_t>(start), image.begin() + static_cast<std::ptrdiff_t>(start + size));
    if ((flags & 8) == 0 || data.empty()) return data;
    Bytes larger;  // past what a header states
    while (larger.size() < RP_HEADER_MODULUS) larger.insert(larger.end(), data.begin(), data.end());
    return larger;
}

std::optional<Case> case_of(const std::uint8_t* input, std::size_t size) {
    if (size < SETTINGS) return std::nullopt;
    const std::size_t count = input[0] & 7u;
    if (size < SETTINGS + count * EDIT) return std::nullopt;
    Case c;
    c.image.assign(input + SETTINGS + count * EDIT, input + size);
    c.options.use_slack = (input[0] >> 3) & 1;
    c.options.check_rooms = (input[0] >> 4) & 1;
    c.options.fill = (input[0] >> 5) & 1 ? input[1] : RP_FILL_KEEP;
    c.data.reserve(count);
    for (std::size_t i = 0; i < count; ++i) {
        const std::uint8_t* edit = input + SETTINGS + i * EDIT;
        rp_edit made = RP_EDIT_INIT;
        made.offset = word_at(edit) % (c.image.size() + 2);
        made.room = word_at(edit + 2);
        made.keep = edit[4] & 1;
        c.data.push_back(data_for(c.image, edit, made.offset));
        made.data = c.data.back().data();
        made.data_size = c.data.back().size();
        if (edit[4] & 4) made.decoded_size = made.data_size;
        c.edits.push_back(made);
    }
    return c;
}

struct Call {
    rp_status status;
    Bytes dst;
    std::size_t size = 0;
    std::vector<rp_edit_result> results;
};

Call call(const Case& c, bool judge_only) {
    Call made;
    made.dst.assign(judge_only ? 0 : rp_edit_bound(c.image.size(), &c.options) + 1, CANARY);
    made.results.assign(c.edits.size(), RP_EDIT_RESULT_INIT);
    made.status = rp_edit_image(c.image.data(), c.image.size(), c.edits.data(), c.edits.size(), &c.options,
                                judge_only ? nullptr : made.dst.data(), made.dst.size(), &made.size, made.results.data(),
                                nullptr);
    return made;
}

void check_made(const Case& c, const Call& made) {
    require(made.size == c.image.size());
    std::vector<bool> in_room(c.image.size(), false);
    for (std::size_t i = 0; i < c.edits.size(); ++i) {
        const rp_edit& edit = c.edits[i];
        const rp_edit_result& result = made.results[i];
        require(result.outcome == RP_EDIT_KEPT || result.outcome == RP_EDIT_GREEDY || result.outcome == RP_EDIT_SMALLEST);
        require(result.offset == edit.offset && result.room > 0 && result.room <= c.image.size() - result.offset);
        require(result.stream_size <= result.room);
        for (std::uint64_t at = result.offset; at < result.offset + result.room; ++at) {
            require(!in_room[at]);  // the rooms lie apart
            in_room[at] = true;
        }
        const auto at = static_cast<std::size_t>(result.offset);
        if (result.outcome == RP_EDIT_KEPT) {
            require(std::memcmp(made.dst.data() + at, c.image.data() + at, static_cast<std::size_t>(result.stream_size)) == 0);
        }
        if (edit.keep) continue;
        const auto back = decoded_at(made.dst, result.offset, edit.data_size, static_cast<std::size_t>(result.room));
        require(back && back->size() == edit.data_size && std::equal(back->begin(), back->end(), edit.data));
    }
    for (std::size_t at = 0; at < c.image.size(); ++at) require(in_room[at] || made.dst[at] == c.image[at]);
    require(made.dst[c.image.size()] == CANARY);  // nothing past the new image's end
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* input, std::size_t size) {
    const std::optional<Case> c = case_of(input, size);
    if (!c) return 0;
    const Call made = call(*c, false);
    require(made.status != RP_ERROR_MALFORMED);  // a stream that does not read back is the library's fault
    if (made.status == RP_OK) {
        check_made(*c, made);
    } else {
        require(std::all_of(made.dst.begin(), made.dst.end(), [](std::uint8_t b) { return b == CANARY; }));
    }
    const Call judged = call(*c, true);
    require(judged.status == made.status);
    for (std::size_t i = 0; i < c->edits.size(); ++i) {
        require(judged.results[i].outcome == made.results[i].outcome);
        char text[512];
        const std::size_t length =
            rp_edit_text(c->edits.data(), c->edits.size(), &c->options, made.results.data(), i, text, sizeof text);
        require(length > 0 && std::strlen(text) == std::min(length, sizeof text - 1));
    }
    return 0;
}
