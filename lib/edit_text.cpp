// The words of an edit, once, in English: what became of each edit and of
// the whole, as every front end says it (each adds its own names and the
// option its user would give).
#include <ringpack.h>

#include <algorithm>
#include <cinttypes>
#include <cstdio>
#include <cstring>
#include <new>
#include <stdexcept>
#include <string>

#include "address_text.hpp"
#include "map_arguments.hpp"
#include "pointers.hpp"

namespace {

// Gives hex and decimal, so 768 becomes "0x300 (768)". The longest 64-bit result takes 41
// characters and a NUL, which the 48 bytes hold.
std::string offset_text(std::uint64_t offset) {
    char text[48];
    std::snprintf(text, sizeof text, "0x%" PRIX64 " (%" PRIu64 ")", offset, offset);
    return text;
}

// Meant for one byte, such as 255 as "0xFF". The buffer holds seven characters, and snprintf cuts
// whatever is longer.
std::string value_text(int value) {
    char text[8];
    std::snprintf(text, sizeof text, "0x%02X", static_cast<unsigned>(value));
    return text;
}

// Only exactly 1 is singular, so zero reads "0 bytes".
std::string bytes_text(std::uint64_t count) { return std::to_string(count) + (count == 1 ? " byte" : " bytes"); }

std::string room_text(std::uint64_t offset, std::uint64_t room) {
    return "the room of " + bytes_text(room) + " at " + offset_text(offset);
}

std::string free_text(const rp_free_range& range) {
    return "the free space of " + bytes_text(range.size) + " at " + offset_text(range.offset);
}

// digits is a minimum, padded with zeros: 0x8F with 4 digits gives "0x008F", with 1 digit "0x8F".
// A wider value is printed whole.
std::string hex_text(std::uint64_t value, int digits) {
    char text[24];
    std::snprintf(text, sizeof text, "0x%0*" PRIX64, digits, value);
    return text;
}

// The map the edit was made under: the caller's, or linear from 0.
ring::AddressMap map_of(const rp_edit_options* options) {
    if (options == nullptr || options->map == nullptr) return {};
    // A map argument that yields no map also ends as the default map, so the text can still be
    // made.
    return ring::api::map_argument(options->map).value_or(ring::AddressMap{});
}

// "$80:885F" under a banked map, "0x0000085F" under a linear one.
std::string address_words(const ring::AddressMap& map, std::uint64_t address) {
    // RP_NO_ADDRESS is a marker and has to be caught before address_text would format it as an
    // address.
    return address == RP_NO_ADDRESS ? "no address" : ring::address_text(map, address);
}

// A pointer's value as its bytes hold it, two digits a byte: "0x885F", "0x8F".
std::string value_of(ring::PointerFormat format, std::uint64_t address) {
    // The padding follows the format's width, so a two-byte pointer shows four digits even when
    // its high byte is zero.
    return hex_text(ring::pointer_value(format, address), 2 * ring::width_of(format));
}

// As snprintf: the whole length, and as much as fits with its NUL.
size_t copy_out(const std::string& text, char* dst, size_t capacity) {
    // A null dst or zero capacity only measures, so a caller can ask for the length first and then
    // pass a buffer of length plus one. The capacity test also keeps capacity - 1 from wrapping
    // around.
    if (dst != nullptr && capacity > 0) {
        // With 10 characters of text and a capacity of 4, three are copied, a NUL follows and 10
        // is returned, which tells the caller that the text was cut.
        const std::size_t copied = std::min(text.size(), capacity - 1);
        std::memcpy(dst, text.data(), copied);
        dst[copied] = '\0';
    }
    return text.size();
}

// An element of an array whose first element's size is its stride.
template <typename Struct>
Struct element(const Struct* array, std::size_t index) {
    // Stepping by the caller's stride rather than by sizeof(Struct) keeps the indexing right when
    // the caller's struct is larger than this one: with a stride of 80, index 2 is read at byte
    // 160. The array must not be null, and the stride must cover at least sizeof(Struct), since
    // that many bytes are copied. Pointers inside the copy still refer to the caller's memory.
    std::size_t stride = 0;
    std::memcpy(&stride, array, sizeof stride);
    Struct read;
    std::memcpy(&read, reinterpret_cast<const unsigned char*>(array) + index * stride, sizeof read);
    return read;
}

// Everything but greedy is named as smallest, so this is for those two outcomes only; outcome_text
// reaches it through written_text for no others.
const char* mode_name(int outcome) {
    return rp_evidence_name(outcome == RP_EDIT_GREEDY ? RP_EVIDENCE_GREEDY : RP_EVIDENCE_SMALLEST);
}

// Each pointer of a moved stream, with what it held and holds: "0x1234
// le16 0x885F -> 0xF000".
std::string rewritten_text(const rp_edit& edit, const rp_edit_result& result) {
    std::string text;
    for (std::size_t i = 0; edit.pointers != nullptr && i < edit.pointer_count; ++i) {
        const auto format = ring::pointer_format(edit.pointers[i].format);
        // A format that is not recognised has no width to print its values by, so that pointer is
        // left out of the list.
        if (!format) continue;
        text += (i == 0 ? "" : ", ") + hex_text(edit.pointers[i].offset, 1) + " " + std::string(ring::name_of(*format)) +
                " " + value_of(*format, result.from_address) + " -> " + value_of(*format, result.address);
    }
    return text;
}

// edit.offset is the place the stream left and result.offset the one it has now; the addresses
// follow the same split.
std::string moved_text(const rp_edit& edit, const rp_edit_result& result, const ring::AddressMap& map) {
    return "moved from " + offset_text(edit.offset) + " " + address_words(map, result.from_address) + " to " +
           offset_text(result.offset) + " " + address_words(map, result.address) + ": the " + mode_name(result.outcome) +
           " stream, " + std::to_string(result.stream_size) + " bytes of " + std::to_string(result.free_run) +
           " free there; pointers rewritten: " + rewritten_text(edit, result);
}

// Three cases are told apart in order: moved elsewhere, grown in place, and written within the
// room it had. The moved case comes first because its words need both places and the pointers.
std::string written_text(const rp_edit& edit, const rp_edit_result& result, const rp_edit_options* options) {
    if (result.moved) return moved_text(edit, result, map_of(options));
    const std::string stream = std::string("as the ") + mode_name(result.outcome) + " stream at " +
                               offset_text(result.offset);
    if (result.grown > 0) {
        // Growth went either into free space or into the slack, the run of equal bytes behind the
        // room, which is then described by its length and value.
        const std::string into = result.grown_into_free ? "the free space"
                                                        : "the " + bytes_text(result.slack) + " of " +
                                                              value_text(result.slack_value);
        // room already includes the growth, so the subtraction gives back the old size: room 120
        // with grown 20 reads "its room of 100 bytes grown by 20".
        return stream + ": " + bytes_text(result.stream_size) + ", its room of " + bytes_text(result.room - result.grown) +
               " grown by " + std::to_string(result.grown) + " into " + into + " after it";
    }
    // Null options count as no fill. The "(filled)" note also needs something left over: 90 bytes
    // in a room of 100 leave 10 that can be filled, a full room leaves none.
    const bool filled = options != nullptr && options->fill != RP_FILL_KEEP;
    const std::uint64_t left = result.room - result.stream_size;
    return stream + ": " + std::to_string(result.stream_size) + " bytes of the " + std::to_string(result.room) +
           "-byte room, " + std::to_string(left) + " left" + (filled && left > 0 ? " (filled)" : "");
}

// The subtraction is unsigned and needs the stream to be no longer than the room; a kept stream
// that exceeds its room has its own outcome, RP_EDIT_KEPT_PAST_ROOM.
std::string kept_text(const rp_edit_result& result) {
    return "kept as it is at " + offset_text(result.offset) + ": " + std::to_string(result.stream_size) +
           " bytes of the " + std::to_string(result.room) + "-byte room, " +
           std::to_string(result.room - result.stream_size) + " left";
}

// What the slack after a misfit's room would give it.
std::string slack_text(const rp_edit_result& result) {
    if (result.slack == 0) return "";
    // Takes the room and its slack together. With room 100 and slack 8, a need of 106 is answered
    // with "a room of 106 fits", while a need of 112 says that 108 is still 4 bytes short.
    const std::uint64_t reach = result.room + result.slack;
    const std::string after = "the " + bytes_text(result.slack) + " after it are " + value_text(result.slack_value);
    if (reach >= result.needed) return "; " + after + ": a room of " + std::to_string(result.needed) + " fits";
    return "; " + after + ", and a room of " + std::to_string(reach) + " is still " + bytes_text(result.needed - reach) +
           " short";
}

// After an edit in place the stream there is the edit's, which may take
// less than the room it was given: the next edit would be held to that.
std::string room_origin_text(const rp_edit& edit) {
    // The hint applies only when the room was measured from the stream. A caller who gave a room
    // has already done what it advises.
    if (edit.room != RP_ROOM_OF_STREAM) return "";
    return "; that room is the size of the stream there now, and after an earlier edit it may be less than the room "
           "was: a room given keeps the room";
}

// Where a misfit could have moved.
std::string move_text(const rp_edit& edit, const rp_edit_result& result, const rp_edit_options* options) {
    const bool free_given = options != nullptr && options->free_count > 0;
    // Without pointers a stream can at most grow where it is, as nothing could be told of a new
    // address. So the only useful news is a larger room made with the free space behind it.
    if (edit.pointer_count == 0) {
        if (!free_given) return "";
        const std::string cannot = "; without pointers it cannot move";
        // largest_free may be no more than the room itself, for instance 100 for a room of 100,
        // and then there is no gain to report.
        if (result.largest_free <= result.room) return cannot;
        return cannot + ", and the free space after it makes a room of " + std::to_string(result.largest_free);
    }
    if (!free_given) return "; no free space is given for it to move to";
    // Its own room is one of the places, but no news.
    if (result.largest_free <= result.room) return "; no free space lies where its pointers can reach";
    return "; the largest free place its pointers can reach holds " + bytes_text(result.largest_free);
}

// Each of the appended parts is either empty or begins with its own "; ", so they can be joined
// without checking which are present.
std::string misfit_text(const rp_edit& edit, const rp_edit_result& result, const rp_edit_options* options) {
    return "needs " + bytes_text(result.needed) + " (its smallest stream), more than " +
           room_text(result.offset, result.room) + slack_text(result) + move_text(edit, result, options) +
           room_origin_text(edit);
}

// For this outcome result.found holds the image size, not a stream's offset.
std::string past_end_text(const rp_edit& edit, const rp_edit_result& result) {
    const std::string image = "the end of the image (" + bytes_text(result.found) + ")";
    // In an image of 1000 bytes, offset 1000 already lies past the end, while offset 990 with a
    // room of 20 starts inside and runs past it. The room is named only in the second case.
    if (edit.offset >= result.found) return "offset " + offset_text(edit.offset) + " lies past " + image;
    return room_text(edit.offset, edit.room) + " runs past " + image;
}

std::string size_read_text(const rp_edit& edit) {
    // RP_SIZE_OF_HEADER is a marker and must not be printed as a count of bytes.
    if (edit.decoded_size == RP_SIZE_OF_HEADER) return "the size its header states";
    return bytes_text(edit.decoded_size) + " (the decoded size given)";
}

std::string no_stream_text(const rp_edit& edit) {
    // The stream was needed either as the thing to keep or as the measure of the room, and the
    // ending names the one that is now missing.
    return "no stream at " + offset_text(edit.offset) + " decodes to " + size_read_text(edit) +
           (edit.keep ? ", so there is nothing to keep" : ", so the room is not known");
}

std::string size_unstated_text(const rp_edit& edit) {
    const std::string larger = "a stream of " + std::to_string(RP_HEADER_MODULUS) + " bytes or more";
    // The order of the tests matters: a room left to the stream is reported first, then a missing
    // decoded size, and only what remains is a disagreement between two given sizes. Otherwise the
    // last text would print the marker as a size.
    if (edit.room == RP_ROOM_OF_STREAM) {
        return bytes_text(edit.data_size) + ": " + larger + " needs its room given, since no header states its size";
    }
    if (edit.decoded_size == RP_SIZE_OF_HEADER) {  // require_decoded_size
        return bytes_text(edit.data_size) + ", but no decoded size is given: " + larger +
               " is known by the size given, since no header states it, so it must be given";
    }
    return bytes_text(edit.data_size) + ", but the decoded size given is " + std::to_string(edit.decoded_size) + ": " +
           larger + " is known by the size given, since no header states it, so the two must agree";
}

std::string covers_text(const rp_edit& edit, const rp_edit_result& result) {
    return room_text(edit.offset, result.room) + " covers the " + std::to_string(result.found_size) +
           "-byte stream that a scan finds at " + offset_text(result.found);
}

// "its le16 pointer at 0x300 (768)"; "the" for another stream's.
std::string pointer_text(const char* whose, const rp_edit& edit, std::size_t index) {
    // An index out of range or a null array still gives usable words, "its pointer", without
    // format or offset.
    if (edit.pointers == nullptr || index >= edit.pointer_count) return std::string(whose) + " pointer";
    const rp_pointer& pointer = edit.pointers[index];
    const auto format = ring::pointer_format(pointer.format);
    // An unknown format drops only its name; the offset is still given.
    return std::string(whose) + " " + (format ? std::string(ring::name_of(*format)) + " " : "") + "pointer at " +
           offset_text(pointer.offset);
}

std::string misread_text(const rp_edit& edit, const rp_edit_result& result, const rp_edit_options* options) {
    const ring::AddressMap map = map_of(options);
    const std::string stream = "under " + ring::map_text(map) + " the stream at " + offset_text(edit.offset);
    const std::string pointer = pointer_text("its", edit, result.pointer);
    // The format can be used only if the pointer exists and its format is recognised; the
    // dereference further down depends on this.
    const bool known = edit.pointers != nullptr && result.pointer < edit.pointer_count &&
                       ring::pointer_format(edit.pointers[result.pointer].format).has_value();
    // Without a format there is no width to pad to, so the value is printed with as many digits as
    // it needs.
    if (!known) return pointer + " holds " + hex_text(result.found, 1) + ", which is not its address";
    const ring::PointerFormat format = *ring::pointer_format(edit.pointers[result.pointer].format);
    const std::string holds = pointer + " holds " + hex_text(result.found, 2 * ring::width_of(format));
    // Must come before the comparison, since there is no expected value to show when the stream
    // has no address under this map.
    if (result.address == RP_NO_ADDRESS) return holds + ", but " + stream + " has no address";
    // Both values are printed at the width of the format, so they can be compared digit by digit.
    return holds + ", not " + value_of(format, result.address) + ": " + stream + " is at " +
           ring::address_text(map, result.address);
}

std::string pointer_in_room_text(const rp_edit* edits, std::size_t count, const rp_edit_result* results,
                                 std::size_t index) {
    const rp_edit_result result = element(results, index);
    const std::string pointer = pointer_text("its", element(edits, index), result.pointer);
    // other names the edit whose room was hit, and it can be this edit itself.
    if (result.other == index) return pointer + " lies in its own room of " + bytes_text(result.room) + " at " +
                                      offset_text(result.offset);
    // Checked before element is called, because an index past count would read outside the
    // results.
    if (result.other >= count) return pointer + " lies in another stream's room";
    const rp_edit_result other = element(results, result.other);
    return pointer + " lies in " + room_text(other.offset, other.room);
}

// Here other counts free ranges, not edits, so it is held against free_count. What other indexes
// depends on the outcome.
std::string pointer_in_free_text(const rp_edit& edit, const rp_edit_result& result, const rp_edit_options* options) {
    const bool named = options != nullptr && options->free_ranges != nullptr && result.other < options->free_count;
    return pointer_text("its", edit, result.pointer) + " lies in " +
           (named ? free_text(options->free_ranges[result.other]) : std::string("free space"));
}

std::string pointer_shared_text(const rp_edit* edits, std::size_t count, const rp_edit_result* results,
                                std::size_t index) {
    const rp_edit edit = element(edits, index);
    const rp_edit_result result = element(results, index);
    const std::string pointer = pointer_text("its", edit, result.pointer) + " shares a byte with ";
    // Two pointers of one edit: both carry the same address, so the trouble is that they need
    // different bits of it in the same byte.
    if (result.other == index) {
        return pointer + pointer_text("its", edit, result.other_pointer) + ", which holds other bits there";
    }
    if (result.other >= count) return pointer + "another stream's pointer";
    // other_pointer indexes the pointers of the other edit, so it has to be looked up there and
    // not in this one.
    const rp_edit other = element(edits, result.other);
    return pointer + pointer_text("the", other, result.other_pointer) + " of the stream at " +
           offset_text(other.offset) + ": a byte can hold one stream's address only";
}

// Chooses the words by outcome alone. The fields other and found mean different things from
// outcome to outcome, so each helper reads them only in the sense of its own case. index must be
// below count, which rp_edit_text checks.
std::string outcome_text(const rp_edit* edits, std::size_t count, const rp_edit_options* options,
                         const rp_edit_result* results, std::size_t index) {
    const rp_edit edit = element(edits, index);
    const rp_edit_result result = element(results, index);
    switch (result.outcome) {
        case RP_EDIT_KEPT: return kept_text(result);
        case RP_EDIT_GREEDY:
        case RP_EDIT_SMALLEST: return written_text(edit, result, options);
        case RP_EDIT_DOES_NOT_FIT: return misfit_text(edit, result, options);
        case RP_EDIT_PAST_END: return past_end_text(edit, result);
        case RP_EDIT_OVERLAPS: {
            // Without a valid other index the text still names this edit's room, and only the
            // second room is left out.
            if (result.other >= count) return room_text(edit.offset, result.room) + " overlaps another";
            const rp_edit_result other = element(results, result.other);
            return room_text(edit.offset, result.room) + " overlaps " + room_text(other.offset, other.room);
        }
        case RP_EDIT_NO_STREAM: return no_stream_text(edit);
        case RP_EDIT_SIZE_UNSTATED: return size_unstated_text(edit);
        case RP_EDIT_POINTER_MISREAD: return misread_text(edit, result, options);
        case RP_EDIT_POINTER_PAST_END:
            return pointer_text("its", edit, result.pointer) + " runs past the end of the image (" +
                   bytes_text(result.found) + ")";
        case RP_EDIT_POINTER_IN_ROOM: return pointer_in_room_text(edits, count, results, index);
        case RP_EDIT_POINTER_IN_FREE: return pointer_in_free_text(edit, result, options);
        case RP_EDIT_POINTER_SHARED: return pointer_shared_text(edits, count, results, index);
        case RP_EDIT_FREE_OVERLAPS: {
            // other is the index of a free range here, as in pointer_in_free_text.
            const bool named = options != nullptr && options->free_ranges != nullptr && result.other < options->free_count;
            return (named ? free_text(options->free_ranges[result.other]) : std::string("free space")) + " overlaps " +
                   room_text(edit.offset, result.room);
        }
        case RP_EDIT_KEPT_PAST_ROOM:
            return "the stream at " + offset_text(edit.offset) + " takes " + bytes_text(result.stream_size) +
                   ", more than its room of " + bytes_text(result.room);
        case RP_EDIT_COVERS_STREAM: return covers_text(edit, result);
        case RP_EDIT_UNJUDGED: return "not judged: another edit was refused";
        case RP_EDIT_NOT_READ_BACK:
            return "internal error: the stream written at " + offset_text(result.offset) +
                   " does not decode back to its data; nothing written";
        // The outcome comes from the caller's memory as a number, so a value outside the list is
        // shown as it is.
        default: return "unknown outcome " + std::to_string(result.outcome);
    }
}

std::string account_text(const rp_edit_summary& summary) {
    std::string text = std::to_string(summary.kept) + " kept, " + std::to_string(summary.written) + " written, " +
                       std::to_string(summary.moved) + " moved";
    // A failure anywhere means that nothing was written, whatever the counts before it say.
    if (summary.failed > 0) text += "; " + std::to_string(summary.failed) + " failed: nothing written";
    return text;
}

std::string summary_words(const rp_edit_options* options, const rp_edit_summary& summary) {
    // Overlapping free ranges stop the work before any edit is judged on its pointers, so they are
    // reported in place of the counts.
    if (!summary.free_fault) return account_text(summary);
    const bool named = options != nullptr && options->free_ranges != nullptr &&
                       std::max(summary.free_index, summary.free_other) < options->free_count;
    if (!named) return "two free ranges overlap";
    return free_text(options->free_ranges[summary.free_index]) + " overlaps " +
           free_text(options->free_ranges[summary.free_other]);
}

// Every outcome by its name, in the order of their values.
constexpr const char* OUTCOME_NAMES[] = {
    "kept",           "greedy",         "smallest",        "does_not_fit",  "past_end",        "overlaps",
    "no_stream",      "size_unstated",  "pointer_misread", "pointer_past_end", "pointer_in_room", "pointer_in_free",
    "pointer_shared", "free_overlaps",  "kept_past_room",  "covers_stream", "unjudged",        "not_read_back"};
// This compares the count only. Two names in the wrong order would pass, and rp_edit_outcome_name
// would then return the wrong one, so a new outcome needs its name at the position of its value.
static_assert(std::size(OUTCOME_NAMES) == RP_EDIT_NOT_READ_BACK + 1, "a name for every outcome");

}  // namespace

extern "C" {

// Gives null for a number outside the table. The table's size is cast to int so that the
// comparison stays signed. The strings are static and not for the caller to free.
const char* rp_edit_outcome_name(int outcome) {
    return outcome >= 0 && outcome < static_cast<int>(std::size(OUTCOME_NAMES)) ? OUTCOME_NAMES[outcome] : nullptr;
}

size_t rp_edit_text(const rp_edit* edits, size_t count, const rp_edit_options* options, const rp_edit_result* results,
                    size_t index, char* dst, size_t capacity) {
    // Bad arguments give an empty text and length 0, with dst still terminated if it has room.
    // options may be null, as the helpers test it themselves.
    if (edits == nullptr || results == nullptr || index >= count) return copy_out("", dst, capacity);
    try {
        return copy_out(outcome_text(edits, count, options, results, index), dst, capacity);
    } catch (const std::bad_alloc&) {  // no memory for a few words: no text, rather than an exception across the API
        return copy_out("", dst, capacity);
    } catch (const std::length_error&) {
        // std::string throws this when a text would exceed its maximum size; like a failed
        // allocation, it must not leave a function with C linkage.
        return copy_out("", dst, capacity);
    }
}

size_t rp_edit_summary_text(const rp_edit_options* options, const rp_edit_summary* summary, char* dst,
                            size_t capacity) {
    // options is not checked here, since summary_words falls back to general words when it is
    // null.
    if (summary == nullptr) return copy_out("", dst, capacity);
    try {
        return copy_out(summary_words(options, *summary), dst, capacity);
    } catch (const std::bad_alloc&) {
        // As in rp_edit_text, a failure ends in an empty, terminated text and length 0.
        return copy_out("", dst, capacity);
    } catch (const std::length_error&) {
        return copy_out("", dst, capacity);
    }
}

}  // extern "C"
