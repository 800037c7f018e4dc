// ringunpack FILE: expands FILE into FILE less its last four characters plus
// "_d.smc", by way of the working file "zebexpanded.bin", printing one trace
// line per back-reference.
#include <ringpack.h>

#include <algorithm>
#include <cinttypes>
#include <cstdint>
#include <cstdio>
#include <span>
#include <vector>

#include "frame.hpp"
#include "trace_lines.hpp"
#include "unpacker.hpp"

namespace {

using ring::Outcome;

constexpr std::int64_t READ_CHUNK_SIZE = 64 * 1024;

Outcome report_size(std::int64_t measured_size) {
    std::printf("The compressed data size is %" PRId64 " bytes.\n\n", measured_size);
    return Outcome::done;
}

// Reads and decodes a chunk at a time, so memory does not grow with the
// file. The stream ends where the measured size does. A failed allocation
// surfaces as std::bad_alloc, which the frame reports.
Outcome expand_file(std::FILE* input, std::int64_t measured_size, std::FILE* working) {
    ring::Unpacker unpacker;
    std::vector<std::uint8_t> chunk(READ_CHUNK_SIZE);
    for (std::int64_t left = measured_size; left > 0;) {
        const auto piece = std::span(chunk).first(static_cast<std::size_t>(std::min(left, READ_CHUNK_SIZE)));
        if (!ring::read_exactly(input, piece)) return Outcome::reading_failed;
        left -= static_cast<std::int64_t>(piece.size());
        const auto decoded = unpacker.feed(piece);
        ring::print_trace(stdout, decoded.references);
        if (!ring::write_all(working, decoded.bytes)) return Outcome::writing_failed;
    }
    return Outcome::done;
}

constexpr ring::ToolProfile RINGUNPACK{"zebexpanded.bin", "_d.smc", report_size, expand_file};

}  // namespace

int main(int argc, char** argv) { return ring::run_tool(RINGUNPACK, argc, argv); }
