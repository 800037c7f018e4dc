/*
 * Prints trace entries straight to the stream, one line each; the casts give %X the unsigned type
 * it requires.
 */
#include "trace_lines.hpp"

#include <cinttypes>

namespace ring {

void print_trace(std::FILE* to, const std::vector<TraceEntry>& trace) {
    for (const TraceEntry& entry : trace) {
        std::fprintf(to, "%X %X %" PRId64 "\n", static_cast<unsigned>(entry.offset), static_cast<unsigned>(entry.length),
                     entry.consumed);
    }
}

}  // namespace ring
