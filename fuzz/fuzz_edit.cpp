// Any image and any edits, through rp_edit_image: no fault, no undefined
// behaviour, and on RP_OK every stream of the new image decodes, inside
// its room or the place it moved to, back to its data, and its pointers,
// read through the map, lead to it; the kept ones are the bytes that were
// there; the rooms and places lie apart inside the new image; no byte
// outside them and the moved streams' pointers changed, and the bytes the
// image grew by are the fill. Unless RP_OK, dst is as it was; judging
// alone gives the same outcomes; every outcome has its words.
//
// The input: a byte of settings (bits 0-2: the count of edits; 3: use
// slack; 4: check rooms; 5: a fill, the next byte; 6: moves, below; 7:
// decoded sizes required), then 8 bytes an edit (offset and room, 16 bits
// each, room 0 for the stream's; a byte of flags: keep, data that the
// stream there decodes to, its size stated, data of 65,536 bytes or more;
// the data's start in the image in 16-byte units and its size). With
// moves, then: a byte for the map (bits 0-2: none, lorom, hirom, gba,
// banks of 256 bytes, linear from 0x10; bits 4-5: a header of 8 bytes
// each), a byte whose bits 0-1 count the free ranges, 4 bytes each
// (offset and size, 16 bits each), and per edit a byte whose bits 0-1
// count its pointers, 3 bytes each (offset, 16 bits; a format byte, bit 7
// set to leave its bytes as they are, else they are written to read its
// stream's address). Then the image.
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

constexpr std::size_t SETTINGS = 2, EDIT = 8, FREE_RANGE = 4, POINTER = 3;
constexpr std::uint8_t CANARY = 0x5C;
constexpr unsigned MOVES = 0x40, DECODED_SIZES_REQUIRED = 0x80, LEAVE_AS_IS = 0x80;
constexpr const char* MAPS[] = {nullptr, "lorom", "hirom", "gba", "banked:0x100:0x8000:0x80", "linear:0x10"};
constexpr std::uint64_t HEADER_UNIT = 8;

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

// A pointer's bytes: its width, the address bit its first byte holds the
// lowest of, and its byte order.
struct Layout {
    int width;
    int lowest_bit;
    bool big_endian;
};

Layout layout_of(int format) {
    switch (format) {
        case RP_POINTER_LE16: return {2, 0, false};
        case RP_POINTER_BE16: return {2, 0, true};
        case RP_POINTER_LE24: return {3, 0, false};
        case RP_POINTER_BE24: return {3, 0, true};
        case RP_POINTER_LE32: return {4, 0, false};
        case RP_POINTER_BE32: return {4, 0, true};
        case RP_POINTER_BANK: return {1, 16, false};
        case RP_POINTER_LO8: return {1, 0, false};
        default: return {1, 8, false};  // hi8
    }
}

int shift_of_byte(const Layout& layout, int index) {
    return layout.lowest_bit + 8 * (layout.big_endian ? layout.width - 1 - index : index);
}

std::uint64_t bits_of(int format) {
    const Layout layout = layout_of(format);
    return ((std::uint64_t{1} << (8 * layout.width)) - 1) << layout.lowest_bit;
}

bool within(const Bytes& image, const rp_pointer& pointer) {
    return pointer.offset + static_cast<std::uint64_t>(layout_of(pointer.format).width) <= image.size();
}

std::uint64_t read_bits(const Bytes& image, const rp_pointer& pointer) {
    const Layout layout = layout_of(pointer.format);
    std::uint64_t bits = 0;
    for (int i = 0; i < layout.width; ++i) bits |= std::uint64_t{image[pointer.offset + i]} << shift_of_byte(layout, i);
    return bits;
}

void plant(Bytes& image, const rp_pointer& pointer, std::uint64_t address) {
    const Layout layout = layout_of(pointer.format);
    for (int i = 0; i < layout.width; ++i) {
        image[pointer.offset + i] = static_cast<std::uint8_t>(address >> shift_of_byte(layout, i));
    }
}

struct Case {
    Bytes image;
    std::vector<Bytes> data;
    std::vector<std::vector<rp_pointer>> pointers;
    std::vector<rp_edit> edits;
    std::vector<rp_free_range> free;
    rp_address_map map = RP_ADDRESS_MAP_INIT;  // linear from 0 where none is given
    bool map_given = false;
    rp_edit_options settings = RP_EDIT_OPTIONS_INIT;

    rp_edit_options options() const {  // pointing into the case where it now is
        rp_edit_options options = settings;
        options.map = map_given ? &map : nullptr;
        options.free_ranges = free.data();
        options.free_count = free.size();
        return options;
    }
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

// The moves block: the map, the free ranges, each edit's pointers (and
// whether to write them). Its size, or nothing where the input ends first.
std::optional<std::size_t> read_moves(const std::uint8_t* input, std::size_t size, std::size_t count, Case& c,
                                      std::vector<std::vector<bool>>& planted) {
    std::size_t at = 0;
    const auto take = [&](std::size_t bytes) -> const std::uint8_t* {
        if (size - at < bytes) return nullptr;
        at += bytes;
        return input + at - bytes;
    };
    const std::uint8_t* map = take(2);
    if (map == nullptr) return std::nullopt;
    const char* name = MAPS[(map[0] & 7u) % std::size(MAPS)];
    if (name != nullptr) {
        if (rp_map_from_text(name, 0, &c.map) != RP_OK) return std::nullopt;
        c.map.header = ((map[0] >> 4) & 3u) * HEADER_UNIT;
        c.map_given = true;
    }
    for (unsigned i = 0; i < (map[1] & 3u); ++i) {
        const std::uint8_t* range = take(FREE_RANGE);
        if (range == nullptr) return std::nullopt;
        c.free.push_back({word_at(range), word_at(range + 2)});
    }
    for (std::size_t e = 0; e < count; ++e) {
        const std::uint8_t* counted = take(1);
        if (counted == nullptr) return std::nullopt;
        for (unsigned i = 0; i < (counted[0] & 3u); ++i) {
            const std::uint8_t* pointer = take(POINTER);
            if (pointer == nullptr) return std::nullopt;
            c.pointers[e].push_back({word_at(pointer), RP_POINTER_LE16 + static_cast<int>((pointer[2] & 0x7Fu) % 9)});
            planted[e].push_back((pointer[2] & LEAVE_AS_IS) == 0);
        }
    }
    return at;
}

std::optional<Case> case_of(const std::uint8_t* input, std::size_t size) {
    if (size < SETTINGS) return std::nullopt;
    const std::size_t count = input[0] & 7u;
    std::size_t at = SETTINGS + count * EDIT;
    if (size < at) return std::nullopt;
    Case c;
    c.pointers.resize(count);
    std::vector<std::vector<bool>> planted(count);
    if (input[0] & MOVES) {
        const auto moves = read_moves(input + at, size - at, count, c, planted);
        if (!moves) return std::nullopt;
        at += *moves;
    }
    c.image.assign(input + at, input + size);
    c.settings.use_slack = (input[0] >> 3) & 1;
    c.settings.check_rooms = (input[0] >> 4) & 1;
    c.settings.fill = (input[0] >> 5) & 1 ? input[1] : RP_FILL_KEEP;
    c.settings.require_decoded_size = (input[0] & DECODED_SIZES_REQUIRED) != 0;
    std::vector<std::uint64_t> offsets;
    for (std::size_t i = 0; i < count; ++i) offsets.push_back(word_at(input + SETTINGS + i * EDIT) % (c.image.size() + 2));
    // Pointers that read their stream's address, where they can.
    for (std::size_t i = 0; i < count; ++i) {
        std::uint64_t address = 0;
        if (rp_address_of(&c.map, offsets[i], &address) != RP_OK) continue;
        for (std::size_t k = 0; k < c.pointers[i].size(); ++k) {
            if (planted[i][k] && within(c.image, c.pointers[i][k])) plant(c.image, c.pointers[i][k], address);
        }
    }
    c.data.reserve(count);
    for (std::size_t i = 0; i < count; ++i) {
        const std::uint8_t* edit = input + SETTINGS + i * EDIT;
        rp_edit made = RP_EDIT_INIT;
        made.offset = offsets[i];
        made.room = word_at(edit + 2);
        made.keep = edit[4] & 1;
        c.data.push_back(data_for(c.image, edit, made.offset));
        made.data = c.data.back().data();
        made.data_size = c.data.back().size();
        if (edit[4] & 4) made.decoded_size = made.data_size;
        made.pointers = c.pointers[i].data();
        made.pointer_count = c.pointers[i].size();
        c.edits.push_back(made);
    }
    return c;
}

struct Call {
    rp_status status;
    Bytes dst;
    std::size_t size = 0;
    std::vector<rp_edit_result> results;
    rp_edit_summary summary = RP_EDIT_SUMMARY_INIT;
};

Call call(const Case& c, bool judge_only) {
    Call made;
    const rp_edit_options options = c.options();
    made.dst.assign(judge_only ? 0 : rp_edit_bound(c.image.size(), &options) + 1, CANARY);
    made.results.assign(c.edits.size(), RP_EDIT_RESULT_INIT);
    made.status = rp_edit_image(c.image.data(), c.image.size(), c.edits.data(), c.edits.size(), &options,
                                judge_only ? nullptr : made.dst.data(), made.dst.size(), &made.size, made.results.data(),
                                &made.summary);
    return made;
}

// The stream its pointers lead to: its address before, with the bits they
// hold as they read now.
void check_pointers(const Case& c, const Bytes& image, std::size_t i, const rp_edit_result& result) {
    if (c.pointers[i].empty()) return;
    std::uint64_t address = result.from_address;
    for (const rp_pointer& pointer : c.pointers[i]) {
        require(within(image, pointer));
        address = (address & ~bits_of(pointer.format)) | read_bits(image, pointer);
    }
    std::uint64_t offset = 0;
    require(rp_offset_of(&c.map, address, &offset) == RP_OK && offset == result.offset);
    require(result.address == address);
}

void check_made(const Case& c, const Call& made) {
    require(made.size >= c.image.size() && made.size == made.summary.image_size);
    const Bytes image(made.dst.begin(), made.dst.begin() + static_cast<std::ptrdiff_t>(made.size));
    std::vector<bool> taken(made.size, false), may_change(made.size, false);
    for (std::size_t i = 0; i < c.edits.size(); ++i) {
        const rp_edit& edit = c.edits[i];
        const rp_edit_result& result = made.results[i];
        require(result.outcome == RP_EDIT_KEPT || result.outcome == RP_EDIT_GREEDY || result.outcome == RP_EDIT_SMALLEST);
        require(result.moved || result.offset == edit.offset);
        const std::uint64_t extent = result.moved ? result.stream_size : result.room;
        require(extent > 0 && result.stream_size <= extent && result.offset < made.size && extent <= made.size - result.offset);
        for (std::uint64_t at = result.offset; at < result.offset + extent; ++at) {
            require(!taken[at]);  // the rooms and places lie apart
            taken[at] = may_change[at] = true;
        }
        for (std::uint64_t at = edit.offset; result.moved && at < edit.offset + result.room; ++at) may_change[at] = true;
        for (const rp_pointer& pointer : c.pointers[i]) {
            for (int b = 0; result.moved && b < layout_of(pointer.format).width; ++b) may_change[pointer.offset + b] = true;
        }
        check_pointers(c, image, i, result);
        const auto at = static_cast<std::size_t>(result.offset);
        if (result.outcome == RP_EDIT_KEPT) {
            require(std::memcmp(image.data() + at, c.image.data() + at, static_cast<std::size_t>(result.stream_size)) == 0);
        }
        if (edit.keep) continue;
        const auto back = decoded_at(image, result.offset, edit.data_size, static_cast<std::size_t>(extent));
        require(back && back->size() == edit.data_size && std::equal(back->begin(), back->end(), edit.data));
    }
    const int fill = c.settings.fill == RP_FILL_KEEP ? RP_FILL_OF_FREED_SPACE : c.settings.fill;
    for (std::size_t at = 0; at < made.size; ++at) {
        if (at >= c.image.size()) {
            require(taken[at] || image[at] == fill);
        } else {
            require(may_change[at] || image[at] == c.image[at]);
        }
    }
    require(made.dst[made.size] == CANARY);  // nothing past the new image's end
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
    const rp_edit_options options = c->options();
    for (std::size_t i = 0; i < c->edits.size(); ++i) {
        require(judged.results[i].outcome == made.results[i].outcome);
        require(judged.results[i].offset == made.results[i].offset);
        char text[512];
        const std::size_t length =
            rp_edit_text(c->edits.data(), c->edits.size(), &options, made.results.data(), i, text, sizeof text);
        require(length > 0 && std::strlen(text) == std::min(length, sizeof text - 1));
    }
    char summary[512];
    require(rp_edit_summary_text(&options, &made.summary, summary, sizeof summary) > 0);
    return 0;
}
