// ringpack FILE: compresses FILE into FILE less its last four characters
// plus "_c.bin", by way of the working file "zebcprd.bin".
#include <ringpack.h>

#include <cstdint>
#include <cstdio>
#include <vector>

#include "frame.hpp"

namespace {

using ring::Outcome;

// The largest stream ringpack writes, header included.
constexpr std::size_t OUTPUT_CAPACITY = RP_CLASSIC_CAPACITY;

// Refused before anything is read or allocated for it.
Outcome refuse_oversized_input(std::int64_t measured_size) {
    return static_cast<std::uint64_t>(measured_size) > rp_max_src_size(OUTPUT_CAPACITY) ? Outcome::too_large
                                                                                         : Outcome::done;
}

// A failed allocation here surfaces as std::bad_alloc, which the frame reports.
Outcome compress_file(std::FILE* input, std::int64_t measured_size, std::FILE* working) {
    std::vector<std::uint8_t> data(static_cast<std::size_t>(measured_size));
    if (!ring::read_exactly(input, data)) return Outcome::reading_failed;
    std::vector<std::uint8_t> stream(OUTPUT_CAPACITY);
    std::size_t size = 0;
    switch (rp_pack(data.data(), data.size(), stream.data(), stream.size(), &size, RP_GREEDY)) {
        case RP_OK: break;
        case RP_ERROR_NO_MEMORY: return Outcome::no_memory;
        default: return Outcome::too_large;
    }
    return ring::write_all(working, std::span(stream).first(size)) ? Outcome::done : Outcome::writing_failed;
}

constexpr ring::ToolProfile RINGPACK{"zebcprd.bin", "_c.bin", refuse_oversized_input, compress_file};

}  // namespace

int main(int argc, char** argv) { return ring::run_tool(RINGPACK, argc, argv); }
