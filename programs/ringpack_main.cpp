// ringpack FILE: compresses FILE into FILE less its last four characters
// plus "_c.bin", by way of the working file "zebcprd.bin".
#include <cstdint>
#include <cstdio>
#include <vector>

#include "compressor.hpp"
#include "frame.hpp"

namespace {

using ring::Outcome;

// Refused before anything is read or allocated for it.
Outcome refuse_oversized_input(std::int64_t measured_size) {
    return measured_size > ring::MAX_INPUT_SIZE ? Outcome::too_large : Outcome::done;
}

// A failed allocation surfaces as std::bad_alloc, which the frame reports.
Outcome compress_file(std::FILE* input, std::int64_t measured_size, std::FILE* working) {
    std::vector<std::uint8_t> data(static_cast<std::size_t>(measured_size));
    if (!ring::read_exactly(input, data)) return Outcome::reading_failed;
    const auto stream = ring::compress_bytes(data, ring::fresh_hash_seed());
    if (!stream) return Outcome::too_large;
    return ring::write_all(working, *stream) ? Outcome::done : Outcome::writing_failed;
}

constexpr ring::ToolProfile RINGPACK{"zebcprd.bin", "_c.bin", refuse_oversized_input,
                                     compress_file};

}  // namespace

int main(int argc, char** argv) { return ring::run_tool(RINGPACK, argc, argv); }
