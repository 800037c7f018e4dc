// What the JavaScript package needs beyond calling the C API directly: the
// header's facts as JSON, read once at build time so that no number of the
// format or the API is typed in JavaScript; and results gathered into one
// array each, since a C callback into JavaScript would need a table of
// functions. Clients of include/ringpack.h only.
#include <ringpack.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <new>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

namespace {

// ---- the facts --------------------------------------------------------------

class JsonObject {
public:
    JsonObject& number(const char* name, std::uint64_t value) { return raw(name, std::to_string(value)); }

    JsonObject& signed_number(const char* name, std::int64_t value) { return raw(name, std::to_string(value)); }

    JsonObject& text(const char* name, const char* value) { return raw(name, std::string("\"") + value + "\""); }

    JsonObject& object(const char* name, const JsonObject& value) { return raw(name, value.str()); }

    std::string str() const { return "{" + body_ + "}"; }

private:
    JsonObject& raw(const char* name, const std::string& value) {
        if (!body_.empty()) body_ += ",";
        body_ += std::string("\"") + name + "\":" + value;
        return *this;
    }

    std::string body_;
};

// How JavaScript reads a scalar of type T from the module's memory.
template <typename T>
JsonObject scalar() {
    JsonObject type;
    type.number("size", sizeof(T)).number("signed", std::is_signed_v<T> ? 1 : 0);
    if constexpr (std::is_integral_v<T>) type.number("max", static_cast<std::uint64_t>(std::numeric_limits<T>::max()));
    return type;
}

template <typename Struct>
class StructFacts {
public:
    template <typename Field>
    StructFacts& field(const char* name, std::size_t offset) {
        fields_.object(name, scalar<Field>().number("offset", offset));
        return *this;
    }

    JsonObject json() const {
        JsonObject layout;
        layout.number("size", sizeof(Struct)).object("fields", fields_);
        return layout;
    }

private:
    JsonObject fields_;
};

#define RPW_FIELD(facts, Struct, name) \
    facts.field<decltype(std::declval<Struct>().name)>(#name, offsetof(Struct, name))

JsonObject struct_layouts() {
    StructFacts<rp_stream_info> info;
    RPW_FIELD(info, rp_stream_info, stream_size);
    RPW_FIELD(info, rp_stream_info, stated_size);
    RPW_FIELD(info, rp_stream_info, decoded_size);
    RPW_FIELD(info, rp_stream_info, literals);
    RPW_FIELD(info, rp_stream_info, references);
    RPW_FIELD(info, rp_stream_info, blocks);
    RPW_FIELD(info, rp_stream_info, in_place_margin);
    RPW_FIELD(info, rp_stream_info, header_agrees);
    RPW_FIELD(info, rp_stream_info, ends_inside_an_item);
    StructFacts<rp_candidate> candidate;
    RPW_FIELD(candidate, rp_candidate, offset);
    RPW_FIELD(candidate, rp_candidate, stream_size);
    RPW_FIELD(candidate, rp_candidate, decoded_size);
    RPW_FIELD(candidate, rp_candidate, evidence);
    StructFacts<rp_reference> reference;
    RPW_FIELD(reference, rp_reference, offset);
    RPW_FIELD(reference, rp_reference, length);
    RPW_FIELD(reference, rp_reference, consumed);
    RPW_FIELD(reference, rp_reference, produced);
    StructFacts<rp_scan_options> scan;
    RPW_FIELD(scan, rp_scan_options, least_evidence);
    RPW_FIELD(scan, rp_scan_options, least_decoded_size);
    RPW_FIELD(scan, rp_scan_options, nested);
    StructFacts<rp_patch_options> patch_options;
    RPW_FIELD(patch_options, rp_patch_options, struct_size);
    RPW_FIELD(patch_options, rp_patch_options, format);
    RPW_FIELD(patch_options, rp_patch_options, image_name);
    RPW_FIELD(patch_options, rp_patch_options, exact);
    StructFacts<rp_patch_info> patch_info;
    RPW_FIELD(patch_info, rp_patch_info, struct_size);
    RPW_FIELD(patch_info, rp_patch_info, format);
    RPW_FIELD(patch_info, rp_patch_info, fault);
    RPW_FIELD(patch_info, rp_patch_info, fault_at);
    RPW_FIELD(patch_info, rp_patch_info, expected);
    RPW_FIELD(patch_info, rp_patch_info, found);
    RPW_FIELD(patch_info, rp_patch_info, source_size);
    RPW_FIELD(patch_info, rp_patch_info, target_size);
    RPW_FIELD(patch_info, rp_patch_info, source_crc);
    RPW_FIELD(patch_info, rp_patch_info, target_crc);
    RPW_FIELD(patch_info, rp_patch_info, patch_crc);
    RPW_FIELD(patch_info, rp_patch_info, metadata_offset);
    RPW_FIELD(patch_info, rp_patch_info, metadata_size);
    RPW_FIELD(patch_info, rp_patch_info, records);
    RPW_FIELD(patch_info, rp_patch_info, runs);
    RPW_FIELD(patch_info, rp_patch_info, reach);
    RPW_FIELD(patch_info, rp_patch_info, truncates);
    RPW_FIELD(patch_info, rp_patch_info, truncated_size);
    StructFacts<rp_edit> edit;
    RPW_FIELD(edit, rp_edit, struct_size);
    RPW_FIELD(edit, rp_edit, offset);
    RPW_FIELD(edit, rp_edit, room);
    RPW_FIELD(edit, rp_edit, decoded_size);
    RPW_FIELD(edit, rp_edit, data);
    RPW_FIELD(edit, rp_edit, data_size);
    RPW_FIELD(edit, rp_edit, keep);
    RPW_FIELD(edit, rp_edit, pointers);
    RPW_FIELD(edit, rp_edit, pointer_count);
    StructFacts<rp_edit_options> edit_options;
    RPW_FIELD(edit_options, rp_edit_options, struct_size);
    RPW_FIELD(edit_options, rp_edit_options, fill);
    RPW_FIELD(edit_options, rp_edit_options, use_slack);
    RPW_FIELD(edit_options, rp_edit_options, map);
    RPW_FIELD(edit_options, rp_edit_options, free_ranges);
    RPW_FIELD(edit_options, rp_edit_options, free_count);
    RPW_FIELD(edit_options, rp_edit_options, packer);
    RPW_FIELD(edit_options, rp_edit_options, check_rooms);
    StructFacts<rp_edit_result> edit_result;
    RPW_FIELD(edit_result, rp_edit_result, struct_size);
    RPW_FIELD(edit_result, rp_edit_result, outcome);
    RPW_FIELD(edit_result, rp_edit_result, offset);
    RPW_FIELD(edit_result, rp_edit_result, room);
    RPW_FIELD(edit_result, rp_edit_result, grown);
    RPW_FIELD(edit_result, rp_edit_result, stream_size);
    RPW_FIELD(edit_result, rp_edit_result, needed);
    RPW_FIELD(edit_result, rp_edit_result, slack);
    RPW_FIELD(edit_result, rp_edit_result, slack_value);
    RPW_FIELD(edit_result, rp_edit_result, moved);
    RPW_FIELD(edit_result, rp_edit_result, largest_free);
    RPW_FIELD(edit_result, rp_edit_result, other);
    RPW_FIELD(edit_result, rp_edit_result, pointer);
    RPW_FIELD(edit_result, rp_edit_result, found);
    RPW_FIELD(edit_result, rp_edit_result, found_size);
    StructFacts<rp_edit_summary> edit_summary;
    RPW_FIELD(edit_summary, rp_edit_summary, struct_size);
    RPW_FIELD(edit_summary, rp_edit_summary, image_size);
    RPW_FIELD(edit_summary, rp_edit_summary, kept);
    RPW_FIELD(edit_summary, rp_edit_summary, written);
    RPW_FIELD(edit_summary, rp_edit_summary, moved);
    RPW_FIELD(edit_summary, rp_edit_summary, failed);
    RPW_FIELD(edit_summary, rp_edit_summary, free_fault);
    RPW_FIELD(edit_summary, rp_edit_summary, free_index);
    RPW_FIELD(edit_summary, rp_edit_summary, free_other);
    StructFacts<rp_pointer> pointer;
    RPW_FIELD(pointer, rp_pointer, offset);
    RPW_FIELD(pointer, rp_pointer, format);
    StructFacts<rp_free_range> free_range;
    RPW_FIELD(free_range, rp_free_range, offset);
    RPW_FIELD(free_range, rp_free_range, size);
    StructFacts<rp_address_map> address_map;
    RPW_FIELD(address_map, rp_address_map, struct_size);
    RPW_FIELD(address_map, rp_address_map, kind);
    RPW_FIELD(address_map, rp_address_map, base);
    RPW_FIELD(address_map, rp_address_map, bank_size);
    RPW_FIELD(address_map, rp_address_map, window);
    RPW_FIELD(address_map, rp_address_map, first_bank);
    RPW_FIELD(address_map, rp_address_map, header);
    JsonObject layouts;
    layouts.object("rp_stream_info", info.json())
        .object("rp_candidate", candidate.json())
        .object("rp_reference", reference.json())
        .object("rp_scan_options", scan.json())
        .object("rp_patch_options", patch_options.json())
        .object("rp_patch_info", patch_info.json())
        .object("rp_edit", edit.json())
        .object("rp_edit_options", edit_options.json())
        .object("rp_edit_result", edit_result.json())
        .object("rp_edit_summary", edit_summary.json())
        .object("rp_pointer", pointer.json())
        .object("rp_free_range", free_range.json())
        .object("rp_address_map", address_map.json());
    return layouts;
}

#undef RPW_FIELD

// Every status by its name, from RP_OK up to the last that has one.
JsonObject statuses() {
    JsonObject named;
    for (int status = RP_OK; rp_status_name(status) != nullptr; ++status) named.number(rp_status_name(status), status);
    return named;
}

// The code a JavaScript error carries for each failing status: its name.
// RP_ERROR_TRUNCATED is a reason the C API gives for RP_ERROR_MALFORMED,
// never a status, so it carries MALFORMED (with `truncated` set).
JsonObject error_codes() {
    JsonObject codes;
    for (int status = RP_OK + 1; rp_status_name(status) != nullptr; ++status) {
        codes.text(rp_status_name(status), rp_status_name(status == RP_ERROR_TRUNCATED ? RP_ERROR_MALFORMED : status));
    }
    return codes;
}

// The patch formats and the faults of a refused patch, by their names.
JsonObject patch_formats() {
    JsonObject named;
    for (int format = 0; rp_patch_format_name(format) != nullptr; ++format) named.number(rp_patch_format_name(format), format);
    return named;
}

JsonObject patch_faults() {
    JsonObject named;
    for (int fault = RP_PATCH_SOUND; rp_patch_fault_name(fault) != nullptr; ++fault) named.number(rp_patch_fault_name(fault), fault);
    return named;
}

JsonObject pointer_formats() {
    JsonObject named;
    for (int format = RP_POINTER_LE16; rp_pointer_format_name(format) != nullptr; ++format) {
        named.number(rp_pointer_format_name(format), format);
    }
    return named;
}

// The header names these in comments only: the names JavaScript gives them.
JsonObject map_kinds() {
    JsonObject named;
    named.number("linear", RP_MAP_LINEAR).number("banked", RP_MAP_BANKED);
    return named;
}

// The edit outcomes by the library's names, in JavaScript's case:
// "does_not_fit" as doesNotFit; with `refused_only`, those that refuse an
// edit as given (rp_edit_refused).
JsonObject edit_outcomes(bool refused_only = false) {
    JsonObject named;
    for (int outcome = RP_EDIT_KEPT; rp_edit_outcome_name(outcome) != nullptr; ++outcome) {
        if (refused_only && !rp_edit_refused(outcome)) continue;
        std::string name;
        bool upper = false;
        for (const char* c = rp_edit_outcome_name(outcome); *c != '\0'; ++c) {
            if (*c == '_') {
                upper = true;
                continue;
            }
            name += upper ? static_cast<char>(*c - 'a' + 'A') : *c;
            upper = false;
        }
        named.number(name.c_str(), static_cast<std::uint64_t>(outcome));
    }
    return named;
}

JsonObject evidence_levels() {
    JsonObject named;
    for (int rank = 0; rp_evidence_by_rank(rank) != 0; ++rank) {
        named.number(rp_evidence_name(rp_evidence_by_rank(rank)), rp_evidence_by_rank(rank));
    }
    return named;
}

std::string facts_json() {
    JsonObject constants;
    constants.number("CLASSIC_CAPACITY", RP_CLASSIC_CAPACITY)
        .number("HEADER_LENGTH", RP_HEADER_LENGTH)
        .number("HEADER_MODULUS", RP_HEADER_MODULUS)
        .number("MAX_SRC_SIZE", RP_MAX_SRC_SIZE)
        .number("SIZE_FROM_HEADER", RP_SIZE_FROM_HEADER)
        .number("SCAN_LEAST_DECODED_SIZE", RP_SCAN_LEAST_DECODED_SIZE)
        .number("IPS_LARGEST_IMAGE", RP_IPS_LARGEST_IMAGE)
        .number("BPS_LARGEST_IMAGE", RP_BPS_LARGEST_IMAGE)
        .number("ROOM_OF_STREAM", RP_ROOM_OF_STREAM)
        .number("SIZE_OF_HEADER", RP_SIZE_OF_HEADER)
        .signed_number("FILL_KEEP", RP_FILL_KEEP)
        .number("FILL_OF_FREED_SPACE", RP_FILL_OF_FREED_SPACE)
        .number("LEAST_SLACK", RP_LEAST_SLACK)
        .number("COPIER_HEADER_SIZE", RP_COPIER_HEADER_SIZE)
        .number("COPIER_HEADER_UNIT", RP_COPIER_HEADER_UNIT);
    // The names JavaScript callers give modes by.
    JsonObject modes;
    modes.number("greedy", RP_GREEDY).number("smallest", RP_SMALLEST);
    JsonObject types;
    types.object("size_t", scalar<std::size_t>())
        .object("int", scalar<int>())
        .object("rp_mode", scalar<std::underlying_type_t<rp_mode>>())
        .object("uint8_t", scalar<std::uint8_t>())
        .object("uint32_t", scalar<std::uint32_t>())
        .object("uint64_t", scalar<std::uint64_t>())
        .object("int64_t", scalar<std::int64_t>())
        .object("pointer", scalar<std::uintptr_t>());
    static_assert(sizeof(rp_mode) == sizeof(std::underlying_type_t<rp_mode>));
    static_assert(sizeof(void*) == sizeof(std::uintptr_t));
    JsonObject facts;
    facts.text("version", rp_version())
        .object("constants", constants)
        .object("statuses", statuses())
        .object("errorCodes", error_codes())
        .object("evidence", evidence_levels())
        .text("scanDefaultEvidence", rp_evidence_name(RP_SCAN_DEFAULT_EVIDENCE))
        .object("modes", modes)
        .object("patchFormats", patch_formats())
        .object("patchFaults", patch_faults())
        .object("pointerFormats", pointer_formats())
        .object("mapKinds", map_kinds())
        .object("editOutcomes", edit_outcomes())
        .object("refusedEditOutcomes", edit_outcomes(true))
        .object("types", types)
        .object("structs", struct_layouts());
    return facts.str();
}

// ---- results gathered for JavaScript ----------------------------------------

// The n items in an array of their own to free(); null with *status set to
// RP_ERROR_NO_MEMORY when there is no room for it.
template <typename Item>
Item* copied_out(const Item* items, std::size_t n, std::size_t* count, int* status) {
    auto* out = static_cast<Item*>(std::malloc(n == 0 ? 1 : n * sizeof(Item)));
    if (out == nullptr) {
        *status = RP_ERROR_NO_MEMORY;
        return nullptr;
    }
    if (n != 0) std::memcpy(out, items, n * sizeof(Item));
    *count = n;
    return out;
}

// The streams a scan finds; no exception goes back through the C API.
struct Found {
    std::vector<rp_candidate> streams;
    bool out_of_memory = false;
};

int collect(void* context, const rp_candidate* candidate) {
    auto& found = *static_cast<Found*>(context);
    try {
        found.streams.push_back(*candidate);
        return 0;
    } catch (const std::bad_alloc&) {
        found.out_of_memory = true;
        return 1;  // stops the scan
    }
}

}  // namespace

// Room for data four times its stream, which most data fits in (a ratio
// of 25% or more): one pass then, not a first one for the size.
constexpr std::size_t FIRST_GUESS_RATIO = 4;

extern "C" {

// The facts above as JSON, which the build writes into the package.
const char* rpw_facts() {
    static const std::string facts = facts_json();
    return facts.c_str();
}

// A whole stream's data, as rp_unpack gives it, in an array to free(); null
// with *status set when it fails. *stated is set to the size the header
// states (0 for a stream too short to have a header).
std::uint8_t* rpw_unpack(const std::uint8_t* stream, std::size_t size, std::size_t* out_size, std::uint64_t* stated,
                         int* status) {
    rp_stream_info header{};
    *status = rp_inspect(stream, size < RP_HEADER_LENGTH ? size : RP_HEADER_LENGTH, &header);
    if (*status != RP_OK) return nullptr;
    *stated = header.stated_size;
    std::size_t capacity = size < SIZE_MAX / FIRST_GUESS_RATIO ? size * FIRST_GUESS_RATIO : SIZE_MAX;
    for (bool guessed = true;; guessed = false) {
        auto* out = static_cast<std::uint8_t*>(std::malloc(capacity == 0 ? 1 : capacity));
        if (out == nullptr) {
            // No room for the guess: the data's exact size may still fit.
            *status = guessed ? RP_ERROR_DST_TOO_SMALL : RP_ERROR_NO_MEMORY;
        } else {
            *status = rp_unpack(stream, size, out, capacity, out_size);
            if (*status == RP_OK) return out;
            std::free(out);
        }
        if (*status != RP_ERROR_DST_TOO_SMALL || !guessed) return nullptr;
        *status = rp_unpacked_size(stream, size, &capacity);
        if (*status != RP_OK) return nullptr;
    }
}

// The streams rp_scan finds, as an array to free(); null with *status set
// when the scan fails.
rp_candidate* rpw_scan(const std::uint8_t* image, std::size_t size, const rp_scan_options* options, std::size_t* count,
                       int* status) {
    Found found;
    *status = rp_scan(image, size, options, collect, &found);
    if (found.out_of_memory) *status = RP_ERROR_NO_MEMORY;
    if (*status != RP_OK) return nullptr;
    return copied_out(found.streams.data(), found.streams.size(), count, status);
}

// rp_patch_bound for sizes JavaScript passes as numbers (a uint64_t
// parameter would reach it as two halves).
std::size_t rpw_patch_bound(int format, std::size_t source_size, std::size_t target_size) {
    return rp_patch_bound(format, source_size, target_size);
}

// The calls below take as size_t what the C API takes as uint64_t (a
// uint64_t parameter would reach them as two halves): offsets and
// addresses, which a size_t of the module holds.

// rp_slack.
int rpw_slack(const std::uint8_t* image, std::size_t size, std::size_t from, std::size_t limit, std::uint64_t* slack,
              int* value) {
    return rp_slack(image, size, from, limit, slack, value);
}

// rp_map_from_text, rp_address_of, rp_offset_of and rp_address_text.
int rpw_map_from_text(const char* text, std::size_t image_size, rp_address_map* map) {
    return rp_map_from_text(text, image_size, map);
}

int rpw_address_of(const rp_address_map* map, std::size_t offset, std::uint64_t* address) {
    return rp_address_of(map, offset, address);
}

int rpw_offset_of(const rp_address_map* map, std::size_t address, std::uint64_t* offset) {
    return rp_offset_of(map, address, offset);
}

std::size_t rpw_address_text(const rp_address_map* map, std::size_t address, char* dst, std::size_t capacity) {
    return rp_address_text(map, address, dst, capacity);
}

// Every back-reference of a whole stream, as an array to free(); null with
// *status set when there is no memory.
rp_reference* rpw_references(const std::uint8_t* stream, std::size_t size, std::size_t* count, int* status) {
    rp_unpacker* unpacker = nullptr;
    *status = rp_unpacker_new(&unpacker);
    if (*status != RP_OK) return nullptr;
    const std::uint8_t* out = nullptr;
    const rp_reference* references = nullptr;
    std::size_t out_size = 0, reference_count = 0;
    *status = rp_unpacker_feed(unpacker, stream, size, &out, &out_size, &references, &reference_count);
    rp_reference* copy = *status == RP_OK ? copied_out(references, reference_count, count, status) : nullptr;
    rp_unpacker_free(unpacker);
    return copy;
}

}  // extern "C"
