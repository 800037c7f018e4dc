/*
 * Puts an rp_patch_info into words: a fault if there is one, else what became of the image's
 * copier header, else nothing. The phrases begin with a verb whose subject is the patch, so a
 * caller can set the patch's name in front. What `expected`, `found` and `fault_at` mean depends
 * on the fault, and each case of fault_text must read them as the refuse() call for that fault
 * stored them. Small helpers format the offsets, CRCs and counts alike throughout.
 */
#include "patch_text.hpp"

#include <cinttypes>
#include <cstdio>
#include <iterator>

#include "bps_format.hpp"
#include "copier_header.hpp"
#include "ips_format.hpp"

namespace ring {
namespace {

// Indexed by the fault's value, so the names must stand in the order of the RP_PATCH_ constants.
// The assertion below catches a missing or surplus name but not two that are swapped.
constexpr const char* FAULT_NAMES[] = {
    "sound",          "not_a_patch",    "cut_short",      "number_too_long",     "too_large",
    "damaged",        "wrong_source_size", "wrong_source", "outside_source",     "copy_before_output",
    "outside_target", "overruns_target", "short_of_target", "wrong_target",      "no_eof",
    "past_ips_limit", "after_eof",
};
static_assert(std::size(FAULT_NAMES) == std::size_t{RP_PATCH_AFTER_EOF} + 1);

// Gives 255 as "0xFF (255)". The longest result takes 42 bytes with its terminator: 2 for "0x", 16
// hex digits, 2 for the space and bracket, 20 for a signed decimal, the closing bracket and the
// null.
std::string offset_text(std::int64_t offset) {
    char text[48];
    std::snprintf(text, sizeof text, "0x%" PRIX64 " (%" PRId64 ")", static_cast<std::uint64_t>(offset), offset);
    return text;
}

// CRCs travel in the signed 64-bit figures of rp_patch_info and are cut back to 32 bits here;
// leading zeros are kept, so 0x1A2B reads "0x00001A2B".
std::string crc_text(std::int64_t crc) {
    char text[16];
    std::snprintf(text, sizeof text, "0x%08" PRIX32, static_cast<std::uint32_t>(crc));
    return text;
}

std::string bytes_text(std::int64_t count) { return std::to_string(count) + (count == 1 ? " byte" : " bytes"); }

std::string header_words() { return std::to_string(RP_COPIER_HEADER_SIZE) + "-byte copier header"; }

// Which part of the patch its bytes end in.
std::string cut_part(const rp_patch_info& info) {
    // An actions_offset of 0 means that the reader never got past the header. A fault exactly at
    // actions_offset already belongs to the first action or record.
    if (info.actions_offset == 0 || info.fault_at < static_cast<std::int64_t>(info.actions_offset)) return "its header";
    return std::string(info.format == RP_PATCH_IPS ? "the record at " : "the action at ") + offset_text(info.fault_at);
}

// What the sizes of a source that is not the patch's say of a copier header.
std::string header_hint(const rp_patch_info& info) {
    // Here the image is larger than the patch's source by just the header, and would have matched
    // had `exact` not kept it. The test of copier_header confines the hint to that case.
    if (info.copier_header == RP_COPIER_HEADER_KEPT_EXACT && info.found == info.expected + RP_COPIER_HEADER_SIZE) {
        return "; without its " + header_words() + " it has " + std::to_string(info.expected) +
               " (exact keeps the header)";
    }
    // The opposite case: the image is smaller by just the header. The expected size must also look
    // like that of a headered image, or the difference would say nothing about a header.
    if (info.expected == info.found + RP_COPIER_HEADER_SIZE && copier_header_by_size(static_cast<std::uint64_t>(info.expected))) {
        return ": the patch is for an image with a " + header_words() + ", which this one lacks";
    }
    return "";
}

std::string fault_text(const rp_patch_info& info) {
    const std::string at = offset_text(info.fault_at);
    const std::string damaged = "is damaged: ";
    switch (info.fault) {
        case RP_PATCH_NOT_A_PATCH: return "is not a patch: it starts with neither \"BPS1\" (BPS) nor \"PATCH\" (IPS)";
        case RP_PATCH_CUT_SHORT: return "is cut short: its bytes end inside " + cut_part(info);
        case RP_PATCH_NUMBER_TOO_LONG:
            return damaged + "the number at " + at + " takes more than " + std::to_string(BPS_LONGEST_NUMBER) + " bytes";
        case RP_PATCH_TOO_LARGE:
            // Only `found` is read; the limit is printed from the constant.
            return "states an image of " + bytes_text(info.found) + ", over the " + std::to_string(BPS_LARGEST_IMAGE) +
                   " a patch may make or be applied to";
        case RP_PATCH_DAMAGED:
            return damaged + "its own CRC-32 is " + crc_text(info.found) + ", not the " + crc_text(info.expected) + " it states";
        case RP_PATCH_WRONG_SOURCE_SIZE:
            return "is for an image of " + bytes_text(info.expected) + ", and this one has " + std::to_string(info.found) +
                   header_hint(info);
        case RP_PATCH_WRONG_SOURCE:
            // Where the header was left out, the CRC was taken over the rest of the image, and the
            // text says so, since a user's CRC of the whole file would differ.
            return "was made for another image: it is for an image whose CRC-32 is " + crc_text(info.expected) +
                   ", and this one's" + (info.copier_header == RP_COPIER_HEADER_LEFT_OUT ? ", without its " + header_words() + "," : "") +
                   " is " + crc_text(info.found);
        case RP_PATCH_OUTSIDE_SOURCE:
            // A negative `found` is a position before the source's start, which is why the figures
            // are signed; otherwise it is the end of the read, to be set against the source's
            // size.
            if (info.found < 0) return damaged + "the action at " + at + " reads before the source's start";
            return damaged + "the action at " + at + " reads the source up to " + std::to_string(info.found) + ", past its " +
                   bytes_text(info.expected);
        case RP_PATCH_COPY_BEFORE_OUTPUT: return damaged + "the target copy at " + at + " comes before any byte is made";
        case RP_PATCH_OUTSIDE_TARGET:
            // The sign is used as for the source, but `expected` is the number of target bytes
            // made so far, as a target copy can start only within those.
            if (info.found < 0) return damaged + "the target copy at " + at + " reads before the target's start";
            return damaged + "the target copy at " + at + " reads from " + std::to_string(info.found) + ", where only " +
                   bytes_text(info.expected) + " are made";
        case RP_PATCH_OVERRUNS_TARGET:
            return damaged + "the action at " + at + " makes bytes up to " + std::to_string(info.found) + ", past the " +
                   bytes_text(info.expected) + " of the target";
        case RP_PATCH_SHORT_OF_TARGET:
            return "is cut short or damaged: its actions make " + std::to_string(info.found) + " of the " +
                   bytes_text(info.expected) + " of the target";
        case RP_PATCH_WRONG_TARGET:
            return damaged + "the image it made has CRC-32 " + crc_text(info.found) + ", not the " + crc_text(info.expected) +
                   " it states";
        case RP_PATCH_NO_EOF: return "is cut short: its records end without \"EOF\"";
        case RP_PATCH_PAST_IPS_LIMIT:
            return damaged + "the record at " + at + " reaches " + std::to_string(info.found) + ", past the " +
                   std::to_string(IPS_LARGEST_IMAGE) + " bytes IPS offsets address";
        case RP_PATCH_AFTER_EOF:
            // The verb follows the count: "1 byte follows", "5 bytes follow".
            return damaged + bytes_text(info.found) + (info.found == 1 ? " follows" : " follow") +
                   " its \"EOF\", where only a " + std::to_string(IPS_TRUNCATION_BYTES) + "-byte size may";
        // The info can come straight from a caller of rp_patch_text, so `fault` may be any number;
        // an unknown one gives no words.
        default: return "";
    }
}

// An empty text for any other value, so an image with no header to speak of adds nothing to a
// sound patch's description.
std::string header_text(int use) {
    switch (use) {
        case RP_COPIER_HEADER_LEFT_OUT: return "leaves out the image's " + header_words() + ", as BPS patches are shared";
        case RP_COPIER_HEADER_KEPT_EXACT: return "patches the image's " + header_words() + " as any other bytes, as exact asks";
        case RP_COPIER_HEADER_KEPT_EDITED:
            return "keeps the image's " + header_words() + ", which the edited image does not keep: it fits headered copies only";
        case RP_COPIER_HEADER_KEPT_IPS: return "keeps the image's " + header_words() + " in its offsets, as IPS patches do";
        default: return "";
    }
}

}  // namespace

// A fault hides the header's words, though some fault texts mention the header themselves.
std::string patch_text(const rp_patch_info& info) {
    return info.fault != RP_PATCH_SOUND ? fault_text(info) : header_text(info.copier_header);
}

// Both ends are checked before indexing: with 17 names, 16 gives "after_eof", while 17 and -1 give
// null. The names are static, so a caller may keep the pointer and must not free it.
const char* patch_fault_name(int fault) {
    return fault >= 0 && fault < static_cast<int>(std::size(FAULT_NAMES)) ? FAULT_NAMES[fault] : nullptr;
}

}  // namespace ring
