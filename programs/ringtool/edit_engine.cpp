/*
 * Adapts the library's C calls for editing an image to vectors and strings. edit_image sizes the
 * buffers, runs the edit and hands back status, results and summary together; edit_text and
 * summary_text then word them, and need the same edits and options the edit ran with. The last
 * three functions only classify an outcome.
 */
#include "edit_engine.hpp"

namespace ring::tool {

EditedImage edit_image(const Bytes& image, const std::vector<rp_edit>& edits, const rp_edit_options& options) {
    EditedImage edited;
    edited.results.assign(edits.size(), RP_EDIT_RESULT_INIT);
    // The library writes into this buffer, so it takes the upper bound first; the true length
    // comes back in `size`.
    edited.image.resize(rp_edit_bound(image.size(), &options));
    std::size_t size = 0;
    edited.status = rp_edit_image(image.data(), image.size(), edits.empty() ? nullptr : edits.data(), edits.size(),
                                  &options, edited.image.data(), edited.image.size(), &size,
                                  edited.results.empty() ? nullptr : edited.results.data(), &edited.summary);
    // A failed edit ends with an empty image, so no partly written bytes reach a caller.
    edited.image.resize(edited.status == RP_OK ? size : 0);
    return edited;
}

std::string edit_text(const std::vector<rp_edit>& edits, const rp_edit_options& options,
                      const std::vector<rp_edit_result>& results, std::size_t index) {
    return library_text([&](char* dst, std::size_t capacity) {
        return rp_edit_text(edits.data(), edits.size(), &options, results.data(), index, dst, capacity);
    });
}

std::string summary_text(const rp_edit_options& options, const rp_edit_summary& summary) {
    return library_text([&](char* dst, std::size_t capacity) {
        return rp_edit_summary_text(&options, &summary, dst, capacity);
    });
}

bool is_refusal(int outcome) {
    switch (outcome) {
        case RP_EDIT_KEPT:
        case RP_EDIT_GREEDY:
        case RP_EDIT_SMALLEST:
        case RP_EDIT_DOES_NOT_FIT:
        case RP_EDIT_UNJUDGED:
        case RP_EDIT_NOT_READ_BACK: return false;
        // An outcome not listed above counts as a refusal, so a new one that merely reports
        // belongs in the list.
        default: return true;
    }
}

const char* written_name(int outcome) {
    switch (outcome) {
        case RP_EDIT_KEPT: return "original";
        case RP_EDIT_GREEDY: return rp_evidence_name(RP_EVIDENCE_GREEDY);
        case RP_EDIT_SMALLEST: return rp_evidence_name(RP_EVIDENCE_SMALLEST);
        default: return "none";
    }
}

// With a room of 100 and 120 needed, a slack of 20 is enough and 19 is not.
bool slack_would_hold(const rp_edit_result& result) {
    return result.outcome == RP_EDIT_DOES_NOT_FIT && result.slack > 0 && result.room + result.slack >= result.needed;
}

}  // namespace ring::tool
