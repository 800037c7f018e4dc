// The public C API of the image edit engine: the structs read and written
// as their callers' sizes allow, arguments checked, statuses, in front of
// lib/image_edit and lib/slack.
#include <ringpack.h>

#include <algorithm>
#include <cstring>
#include <limits>
#include <memory>
#include <optional>
#include <span>
#include <vector>

#include "api_wall.hpp"
#include "image_edit.hpp"
#include "map_arguments.hpp"
#include "slack.hpp"

namespace {

using ring::api::bytes_of;
using ring::api::valid;

// Values from 0 up to this one are accepted as a fill besides RP_FILL_KEEP. rp_edit_image checks
// that before settings_of narrows the int to a byte, where 256 would otherwise turn into 0.
constexpr int LARGEST_FILL = 0xFF;

// An array of structs that carry their size, read with its first
// element's size as its stride: at least this version's struct, and
// aligned as it, so that each element can be read in place.
template <typename Struct>
bool valid_stride(std::size_t stride, std::size_t count) {
    // The order matters: a stride of at least the struct's size is never 0, so the division below
    // is defined. The count test keeps index * stride from wrapping for each index below count.
    return stride >= sizeof(Struct) && stride % alignof(Struct) == 0 &&
           count <= std::numeric_limits<std::size_t>::max() / stride;
}

// Reads the first element, so there must be one: callers test for a null pointer or a count of 0
// before they come here.
template <typename Struct>
std::size_t stride_of(const Struct* first) {
    std::size_t size = 0;
    std::memcpy(&size, first, sizeof size);  // struct_size leads every struct of an edit
    return size;
}

// This version's fields of element `index`; a later version's caller's
// element holds more after them.
template <typename Struct>
Struct element(const Struct* array, std::size_t stride, std::size_t index) {
    Struct read;
    std::memcpy(&read, reinterpret_cast<const unsigned char*>(array) + index * stride, sizeof read);
    return read;
}

// Writes only this version's fields; whatever a larger caller's element holds after them stays
// untouched. The value is taken by copy because its struct_size is replaced before it is written
// out.
template <typename Struct>
void set_element(Struct* array, std::size_t stride, std::size_t index, Struct value) {
    unsigned char* place = reinterpret_cast<unsigned char*>(array) + index * stride;
    std::memcpy(&value.struct_size, place, sizeof value.struct_size);  // the caller's size stays
    std::memcpy(place, &value, sizeof value);
}

// Null passes, as it stands for default options or an unwanted summary. A struct smaller than this
// version's is refused, since element and set_element copy the full size and would run past its
// end.
template <typename Struct>
bool valid_struct(const Struct* given) {
    return given == nullptr || stride_of(given) >= sizeof(Struct);
}

rp_edit_options options_or_defaults(const rp_edit_options* options) {
    if (options != nullptr) return element(options, sizeof *options, 0);
    return RP_EDIT_OPTIONS_INIT;
}

// Half-open ranges compared as integers, because the pointers may belong to unrelated arrays.
// Ranges that only touch do not overlap: 10 bytes at 100 and 5 bytes at 110 give 110 < 110, which
// is false. An empty range overlaps nothing.
bool overlaps(const void* a, std::size_t a_size, const void* b, std::size_t b_size) {
    if (a_size == 0 || b_size == 0) return false;
    const auto start_a = reinterpret_cast<std::uintptr_t>(a), start_b = reinterpret_cast<std::uintptr_t>(b);
    return start_a < start_b + b_size && start_b < start_a + a_size;
}

// An edit's pointers; none where one has no format.
std::optional<std::vector<ring::Pointer>> pointers_of(const rp_edit& edit) {
    if (!valid(edit.pointers, edit.pointer_count)) return std::nullopt;
    std::vector<ring::Pointer> pointers;
    for (std::size_t i = 0; i < edit.pointer_count; ++i) {
        const auto pointer = ring::api::pointer_argument(edit.pointers[i]);
        // One bad pointer refuses the whole call through requests_of, not just the edit it belongs
        // to.
        if (!pointer) return std::nullopt;
        pointers.push_back(*pointer);
    }
    return pointers;
}

// The edits as the engine takes them; nothing where one is out of range
// (data missing, too large, or lying in dst; a pointer of no format).
std::optional<std::vector<ring::edit::Request>> requests_of(const rp_edit* edits, std::size_t count,
                                                             const uint8_t* dst, std::size_t dst_capacity) {
    std::vector<ring::edit::Request> requests;
    // With no edits there is no first element to read a size from; the stride is then unused, as
    // the loop does not run.
    const std::size_t stride = count > 0 ? stride_of(edits) : sizeof(rp_edit);
    for (std::size_t i = 0; i < count; ++i) {
        const rp_edit edit = element(edits, stride, i);
        const bool keep = edit.keep != 0;
        // A kept edit's data and data_size are ignored, so they may hold anything: the size
        // becomes 0 here and the data null below.
        const std::size_t data_size = keep ? 0 : edit.data_size;
        if (!keep && (!valid(edit.data, data_size) || data_size > RP_MAX_SRC_SIZE ||
                      overlaps(edit.data, data_size, dst, dst_capacity))) {
            return std::nullopt;
        }
        auto pointers = pointers_of(edit);
        if (!pointers) return std::nullopt;
        // Requests keep the order and number of the edits, which rp_edit_image relies on when it
        // pairs request i with judgement i and result i.
        requests.push_back({edit.offset, edit.room, edit.decoded_size, bytes_of(keep ? nullptr : edit.data, data_size),
                            keep, std::move(*pointers)});
    }
    return requests;
}

// The free ranges; none where one's end would pass 64 bits.
std::optional<std::vector<ring::ByteRange>> free_ranges_of(const rp_edit_options& options) {
    if (!valid(options.free_ranges, options.free_count)) return std::nullopt;
    std::vector<ring::ByteRange> free;
    for (std::size_t i = 0; i < options.free_count; ++i) {
        const auto range = ring::api::range_argument(options.free_ranges[i]);
        if (!range) return std::nullopt;
        // The caller's order is kept, with no range dropped or merged, so an index into this list
        // is also one into the caller's array.
        free.push_back(*range);
    }
    return free;
}

// The options as the engine takes them; nothing where the map is not one
// or a free range is out of range.
std::optional<ring::edit::Settings> settings_of(const rp_edit_options& options, rp_packer* packer) {
    ring::edit::Settings settings;
    // RP_FILL_KEEP leaves the setting at its default. The cast loses nothing, as rp_edit_image has
    // already refused values outside 0 to 255.
    if (options.fill != RP_FILL_KEEP) settings.fill = static_cast<std::uint8_t>(options.fill);
    settings.use_slack = options.use_slack != 0;
    settings.check_rooms = options.check_rooms != 0;
    settings.require_decoded_size = options.require_decoded_size != 0;
    // Borrowed, not owned: the CallPacker or the caller must keep it alive until the engine is
    // done.
    settings.packer = packer;
    if (options.map != nullptr) {
        const auto map = ring::api::map_argument(options.map);
        if (!map) return std::nullopt;
        settings.map = *map;
    }
    auto free = free_ranges_of(options);
    if (!free) return std::nullopt;
    settings.free = std::move(*free);
    return settings;
}

std::uint64_t address_or_none(const ring::AddressMap& map, std::uint64_t offset) {
    return ring::address_of(map, offset).value_or(RP_NO_ADDRESS);
}

// The address belongs to where the stream ended up and from_address to where the edit asked for
// it, so the two can differ once a stream has moved. The struct_size set here is replaced by the
// caller's in set_element.
rp_edit_result result_of(const ring::edit::Request& request, const ring::edit::Judgement& judged,
                         const ring::AddressMap& map) {
    rp_edit_result result = RP_EDIT_RESULT_INIT;
    result.outcome = judged.outcome;
    result.offset = judged.offset;
    result.room = judged.room;
    result.grown = judged.grown;
    result.stream_size = judged.stream_size;
    result.needed = judged.needed;
    result.slack = judged.slack.size;
    result.slack_value = judged.slack.value;
    result.moved = judged.moved ? 1 : 0;
    result.grown_into_free = judged.grown_into_free ? 1 : 0;
    result.address = address_or_none(map, judged.offset);
    result.from_address = address_or_none(map, request.offset);
    result.free_run = judged.free_run;
    result.largest_free = judged.largest_free;
    result.other = judged.other;
    result.pointer = judged.pointer;
    result.other_pointer = judged.other_pointer;
    result.found = judged.found;
    result.found_size = judged.found_size;
    return result;
}

// Each judgement adds to exactly one count. One kept, one greedy in place, one smallest that moved
// and one of another outcome give kept 1, written 1, moved 1 and failed 1.
rp_edit_summary summary_of(const ring::edit::Edited& edited) {
    rp_edit_summary summary = RP_EDIT_SUMMARY_INIT;
    summary.image_size = edited.image_size;
    for (const ring::edit::Judgement& judged : edited.judgements) {
        switch (judged.outcome) {
            case RP_EDIT_KEPT: ++summary.kept; break;
            case RP_EDIT_GREEDY:
            // The conditional picks the counter itself, so a moved stream counts as moved and not
            // also as written.
            case RP_EDIT_SMALLEST: ++(judged.moved ? summary.moved : summary.written); break;
            default: ++summary.failed; break;
        }
    }
    if (edited.overlapping_free) {
        summary.free_fault = 1;
        summary.free_index = edited.overlapping_free->second;
        summary.free_other = edited.overlapping_free->first;
    }
    return summary;
}

// A packer for the call, unless the caller lends one.
struct CallPacker {
    // Holds only a packer made by take, so a lent one is never freed here.
    std::unique_ptr<rp_packer, decltype(&rp_packer_free)> own{nullptr, &rp_packer_free};
    rp_packer* packer = nullptr;

    rp_status take(rp_packer* lent) {
        packer = lent;
        if (packer != nullptr) return RP_OK;
        const rp_status status = rp_packer_new(&packer);
        // Taken over before the status is looked at, so the destructor frees whatever was made; a
        // null pointer needs no freeing.
        own.reset(packer);
        return status;
    }
};

}  // namespace

extern "C" {

// The largest of the image size and the ends of the non-empty free ranges: an image of 1000 bytes
// with a range of 512 at 4096 needs 4608. Options too small to read count as none, as a size has
// no way to report an error.
size_t rp_edit_bound(size_t image_size, const rp_edit_options* options) {
    if (options == nullptr || !valid_struct(options)) return image_size;
    const rp_edit_options chosen = options_or_defaults(options);
    std::uint64_t bound = image_size;
    for (std::size_t i = 0; chosen.free_ranges != nullptr && i < chosen.free_count; ++i) {
        const rp_free_range& range = chosen.free_ranges[i];
        if (range.size == 0) continue;  // no stream is ever placed in it
        // The furthest a range can reach from its offset without wrapping. At offset 2^64 - 16
        // this is 15, so a size of 15 still adds up exactly and a size of 16 gives the maximum
        // instead of a sum of 0.
        const std::uint64_t room = std::numeric_limits<std::uint64_t>::max() - range.offset;
        bound = std::max(bound, range.size > room ? std::numeric_limits<std::uint64_t>::max() : range.offset + range.size);
    }
    // Where size_t is narrower than 64 bits, the bound is capped; cutting it to its low bits could
    // make a huge bound look small.
    return static_cast<size_t>(std::min<std::uint64_t>(bound, std::numeric_limits<size_t>::max()));
}

// Arguments are checked and converted first, then the engine runs, then the outcome is reported.
// Results and summary are optional and are also filled when the engine fails, except for lack of
// memory. A null dst skips the capacity and overlap checks and gives the engine an empty buffer.
rp_status rp_edit_image(const uint8_t* image, size_t image_size, const rp_edit* edits, size_t count,
                        const rp_edit_options* options, uint8_t* dst, size_t dst_capacity, size_t* dst_size,
                        rp_edit_result* results, rp_edit_summary* summary) {
    if (dst_size == nullptr || !valid(image, image_size) || !valid(edits, count) || !valid(dst, dst_capacity) ||
        !valid_struct(options) || !valid_struct(summary)) {
        return RP_ERROR_ARGUMENT;
    }
    // Comes after the pointer checks because stride_of reads from the arrays, and tests count
    // first because an empty array has no element to read.
    if ((count > 0 && !valid_stride<rp_edit>(stride_of(edits), count)) ||
        (results != nullptr && count > 0 && !valid_stride<rp_edit_result>(stride_of(results), count))) {
        return RP_ERROR_ARGUMENT;
    }
    const rp_edit_options chosen = options_or_defaults(options);
    if (chosen.fill != RP_FILL_KEEP && (chosen.fill < 0 || chosen.fill > LARGEST_FILL)) return RP_ERROR_ARGUMENT;
    if (dst != nullptr && (dst_capacity < rp_edit_bound(image_size, options) ||
                           overlaps(dst, dst_capacity, image, image_size))) {
        return RP_ERROR_ARGUMENT;
    }
    return ring::api::guarded([&]() -> rp_status {
        const auto requests = requests_of(edits, count, dst, dst_capacity);
        if (!requests) return RP_ERROR_ARGUMENT;
        // Declared ahead of the settings that point to its packer, and alive until the results are
        // written.
        CallPacker packer;
        if (const rp_status status = packer.take(chosen.packer); status != RP_OK) return status;
        const auto settings = settings_of(chosen, packer.packer);
        if (!settings) return RP_ERROR_ARGUMENT;

        ring::edit::Edited edited;
        const std::span<std::uint8_t> new_image(dst, dst != nullptr ? dst_capacity : 0);
        const rp_status status = ring::edit::edit_image(bytes_of(image, image_size), *requests, *settings, new_image,
                                                        edited);
        // Leaves before the loop below, which needs a judgement for each request.
        if (status == RP_ERROR_NO_MEMORY) return status;
        if (results != nullptr) {
            for (std::size_t i = 0; i < count; ++i) {
                // The stride is read again from the first result on each pass, which works only
                // because set_element preserves the caller's struct_size there.
                set_element(results, stride_of(results), i, result_of((*requests)[i], edited.judgements[i], settings->map));
            }
        }
        if (summary != nullptr) set_element(summary, 0, 0, summary_of(edited));
        // On any failure the caller's value is left as it was.
        if (status == RP_OK) *dst_size = static_cast<size_t>(edited.image_size);
        return status;
    });
}

rp_status rp_slack(const uint8_t* image, size_t image_size, uint64_t from, uint64_t limit, uint64_t* slack, int* value) {
    if (!valid(image, image_size) || slack == nullptr || value == nullptr) return RP_ERROR_ARGUMENT;
    const ring::Slack found = ring::slack_after(bytes_of(image, image_size), from, limit);
    *slack = found.size;
    *value = found.value;
    return RP_OK;
}

// The range test runs before the cast, so is_refusal sees only values between the first and last
// outcome named here; others give 0. An outcome added after RP_EDIT_NOT_READ_BACK needs this upper
// end moved.
int rp_edit_refused(int outcome) {
    const bool known = outcome >= RP_EDIT_KEPT && outcome <= RP_EDIT_NOT_READ_BACK;
    return known && ring::edit::is_refusal(static_cast<rp_edit_outcome>(outcome)) ? 1 : 0;
}

}  // extern "C"
