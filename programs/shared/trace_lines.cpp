/*
 * Formats back-references as text lines, built whole in memory and then written with a single
 * call.
 */
#include "trace_lines.hpp"

#include <cinttypes>

namespace ring {

std::string trace_text(std::span<const rp_reference> references) {
    std::string text;
    for (const rp_reference& reference : references) {
        // The longest line is 8 + 1 + 8 + 1 + 20 + 1 = 39 characters, so none is cut.
        char line[64];
        std::snprintf(line, sizeof line, "%" PRIX32 " %" PRIX32 " %" PRIu64 "\n", reference.offset, reference.length,
                      reference.consumed);
        text += line;
    }
    return text;
}

void print_trace(std::FILE* to, std::span<const rp_reference> references) {
    const std::string text = trace_text(references);
    std::fwrite(text.data(), 1, text.size(), to);
}

}  // namespace ring
