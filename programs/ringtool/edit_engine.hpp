// The library's edit engine (rp_edit_image) as insert and rebuild call it:
// the untouched image and the edits in; the new image, what became of each
// edit and the library's words for it out. Every rule of the edit is the
// library's; the commands add only names, lines and their own options.
#pragma once

#include <ringpack.h>

#include <cstddef>
#include <string>
#include <vector>

#include "inputs.hpp"

namespace ring::tool {

struct EditedImage {
    rp_status status = RP_OK;
    Bytes image;                          // the new image, for RP_OK only
    std::vector<rp_edit_result> results;  // one per edit
    rp_edit_summary summary = RP_EDIT_SUMMARY_INIT;  // of them all, and free ranges that overlap
};

// The whole edit, or nothing: rp_edit_image's status and results.
EditedImage edit_image(const Bytes& image, const std::vector<rp_edit>& edits, const rp_edit_options& options);

// What became of edits[index], as rp_edit_text words it.
std::string edit_text(const std::vector<rp_edit>& edits, const rp_edit_options& options,
                      const std::vector<rp_edit_result>& results, std::size_t index);

// What the summary says, as rp_edit_summary_text words it.
std::string summary_text(const rp_edit_options& options, const rp_edit_summary& summary);

// Whether an outcome refuses the edit as it was given (a room past the end,
// rooms that overlap, ...), rather than saying what became of it.
bool is_refusal(int outcome);

// "original", "greedy", "smallest" or "none": what --json says was written.
const char* written_name(int outcome);

// Whether a misfit's room and the slack after it, together, would hold its
// smallest stream: the rp_edit_text of such a misfit says "a room of N fits".
bool slack_would_hold(const rp_edit_result& result);

}  // namespace ring::tool
