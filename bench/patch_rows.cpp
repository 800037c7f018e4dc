// The patch rows: BPS patches of the edits users make of an image, of 1 and
// 16 MiB, by the writer before the delta (source reads and target reads
// only) and by today's, beside the bytes the edit changed (the least a
// patch without copies can hold), with the time to make a patch through
// rp_make_patch and to apply it through rp_apply_patch; the patch is
// checked by the tests' own applier and by the library's.
#include <ringpack.h>

#include <algorithm>
#include <cstring>
#include <cstdio>
#include <functional>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "bench_sections.hpp"
#include "patch_appliers.hpp"
#include "patches.hpp"
#include "timing.hpp"

namespace ring::bench {
namespace {

// A stream in an image: where it starts, the bytes it may take, its data.
struct Stream {
    std::size_t offset;
    std::size_t room;
    Bytes data;
};

struct Image {
    Bytes bytes;
    std::vector<Stream> streams;
};

Bytes slice(const Bytes& bytes, std::size_t at, std::size_t size) {
    return Bytes(bytes.begin() + static_cast<std::ptrdiff_t>(at), bytes.begin() + static_cast<std::ptrdiff_t>(at + size));
}

void append(Bytes& to, const Bytes& bytes) { to.insert(to.end(), bytes.begin(), bytes.end()); }

Bytes greedy_stream(const Bytes& data) {
    Bytes stream(rp_pack_bound(data.size()));
    std::size_t size = 0;
    rp_pack(data.data(), data.size(), stream.data(), stream.size(), &size, RP_GREEDY);
    stream.resize(size);
    return stream;
}

// Code with greedy streams of text, code and tiles among it, `size` bytes.
Image image_of(const RealInputs& inputs, std::size_t size) {
    const Bytes tile_data = tiles(256 * KIB);
    Image image;
    for (std::size_t i = 0;; ++i) {
        const std::size_t gap = 64 + i * 7919 % 4096;
        append(image.bytes, slice(inputs.code_1mib, i * 104729 % (inputs.code_1mib.size() - gap), gap));
        const Bytes& source = i % 3 == 0 ? inputs.text : i % 3 == 1 ? inputs.code_1mib : tile_data;
        const std::size_t decoded = 256 + i * 2971 % (32 * KIB);
        const Bytes data = slice(source, i * 15485863 % (source.size() - decoded), decoded);
        const Bytes stream = greedy_stream(data);
        if (image.bytes.size() + stream.size() > size) break;
        image.streams.push_back({image.bytes.size(), stream.size(), data});
        append(image.bytes, stream);
    }
    image.bytes.resize(size, 0xFF);
    return image;
}

// Words changed all through the text, as a translation changes them, and a
// line gone from its middle.
Bytes edited_data(const Bytes& data) {
    std::string text(data.begin(), data.end());
    for (const auto& [word, other] : {std::pair{"const", "CONST"}, std::pair{"return", "yields"}, std::pair{"typename", "TypeName"}}) {
        for (std::size_t at = text.find(word); at != std::string::npos; at = text.find(word, at + 1)) text.replace(at, std::strlen(word), other);
    }
    text.erase(text.size() / 2, 80);
    return Bytes(text.begin(), text.end());
}

// The image with the stream's edited data packed into its room (greedy,
// else smallest), the room's other bytes kept, as rebuild does; nothing
// where it does not fit.
std::optional<Bytes> repacked(Bytes image, const Stream& stream) {
    const Bytes data = edited_data(stream.data);
    Bytes packed(stream.room);
    std::size_t size = 0;
    if (rp_pack_to_fit(data.data(), data.size(), packed.data(), packed.size(), &size, nullptr) != RP_OK) return std::nullopt;
    std::copy_n(packed.begin(), size, image.begin() + static_cast<std::ptrdiff_t>(stream.offset));
    return image;
}

// `count` text streams of 8 KiB or more, from the image's start, repacked edited.
Bytes streams_edited(const Image& image, std::size_t count) {
    Bytes edited = image.bytes;
    std::size_t done = 0;
    for (std::size_t i = 0; i < image.streams.size() && done < count; i += 3) {
        if (image.streams[i].data.size() < 8 * KIB) continue;
        if (auto next = repacked(edited, image.streams[i])) {
            edited = std::move(*next);
            ++done;
        }
    }
    return edited;
}

// A stream grown too large for its room, moved to the image's end (which
// grows), its room filled with the byte of freed space.
Bytes stream_moved(const Image& image) {
    const Stream& stream = image.streams[image.streams.size() / 2];
    Bytes data = stream.data;
    append(data, slice(stream.data, 0, stream.data.size() / 4));
    Bytes edited = image.bytes;
    std::fill_n(edited.begin() + static_cast<std::ptrdiff_t>(stream.offset), stream.room, RP_FILL_OF_FREED_SPACE);
    append(edited, greedy_stream(data));
    return edited;
}

Bytes block_inserted(const Image& image) {
    Bytes edited = image.bytes;
    const Bytes block = random_bytes(4 * KIB, 256, 31);
    edited.insert(edited.begin() + static_cast<std::ptrdiff_t>(edited.size() / 3), block.begin(), block.end());
    return edited;
}

// A byte in every KiB, at random, given another value.
Bytes scattered_changes(const Bytes& image) {
    std::mt19937 rng(37);
    std::uniform_int_distribution<std::size_t> at(0, image.size() - 1);
    Bytes edited = image;
    for (std::size_t i = 0; i < image.size() / KIB; ++i) edited[at(rng)] ^= static_cast<std::uint8_t>(1 + rng() % 255);
    return edited;
}

// The target's bytes that differ from the source's at the same place, or
// have none there.
std::size_t changed_bytes(const Bytes& source, const Bytes& target) {
    std::size_t changed = 0;
    for (std::size_t i = 0; i < target.size(); ++i) changed += i >= source.size() || source[i] != target[i];
    return changed;
}

bool report(const std::string& name, const Bytes& source, const Bytes& target) {
    Bytes patch(rp_patch_bound(RP_PATCH_BPS, source.size(), target.size()));
    std::size_t patch_size = 0;
    int status = RP_OK;
    const double make_seconds = best_time([&] {
        status = rp_make_patch(RP_PATCH_BPS, source.data(), source.size(), target.data(), target.size(), patch.data(),
                               patch.size(), &patch_size);
    });
    patch.resize(patch_size);
    Bytes applied(target.size());
    std::size_t applied_size = 0;
    int applied_status = RP_OK;
    const double apply_seconds = best_time([&] {
        applied_status = rp_apply_patch(patch.data(), patch.size(), source.data(), source.size(), nullptr, applied.data(),
                                        applied.size(), &applied_size, nullptr);
    });
    const bool right = status == RP_OK && applied_status == RP_OK && applied == target &&
                       testing::apply_bps(source, patch) == target;
    const std::size_t before = positional_bps_patch(source, target).size();
    std::printf("%-40s %6.0f %10zu %10zu %10zu %8.1f %8.1f  %s\n", name.c_str(), static_cast<double>(source.size()) / (1024.0 * KIB),
                before, patch.size(), changed_bytes(source, target), make_seconds * 1e3, apply_seconds * 1e3,
                right ? "applies" : "WRONG");
    return right;
}

}  // namespace

bool print_patch_rows(const RealInputs& inputs) {
    std::printf("%-40s %6s %10s %10s %10s %8s %8s  %s\n", "patches: edit", "MiB", "before", "BPS", "changed", "make ms",
                "apply ms", "check");
    bool right = true;
    for (const std::size_t mib : {1, 16}) {
        const Image image = image_of(inputs, mib * 1024 * KIB);
        const auto row = [&](const char* edit, const Bytes& edited) { right = report(edit, image.bytes, edited) && right; };
        row("one stream edited", streams_edited(image, 1));
        row("eight streams edited", streams_edited(image, 8));
        row("a stream moved to the end", stream_moved(image));
        row("4 KiB inserted, the rest shifted", block_inserted(image));
        row("a byte in every KiB changed", scattered_changes(image.bytes));
    }
    const Bytes zeros(16 * 1024 * KIB, 0);
    right = report("one byte repeated, a byte a KiB changed", zeros, scattered_changes(zeros)) && right;
    right = report("one byte repeated, another repeated", zeros, Bytes(zeros.size(), 0xFF)) && right;
    if (!right) std::fprintf(stderr, "ring_bench: a patch was not made, or did not give its target\n");
    return right;
}

}  // namespace ring::bench
