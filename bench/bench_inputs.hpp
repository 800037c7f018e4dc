// The inputs the benchmark measures: real text and code from this machine,
// and generated classes that stress one part of the codec each.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace ring::bench {

using Bytes = std::vector<std::uint8_t>;

constexpr std::size_t KIB = 1024;

struct RealInputs {
    Bytes text;       // 1 MiB of source text
    Bytes code;       // 512 KiB of executable code
    Bytes code_1mib;  // the same code, 1 MiB of it
    std::string text_origin;
    std::string code_origin;
};

// Text from `text_file` or else the C++ library's headers; code from
// `code_file` or else /usr/bin/cmake, from a quarter in. Nothing, with a
// message on standard error, when either is missing or too short.
std::optional<RealInputs> real_inputs(const char* text_file, const char* code_file);

Bytes random_bytes(std::size_t size, int alphabet, std::uint32_t seed);
// A 3-byte prefix recurring every 4 bytes with a random fourth byte.
Bytes prefix_flood(std::size_t size);
// Records of `fixed` constant bytes and one random byte.
Bytes fixed_records(std::size_t size, std::size_t fixed);
// Runs of a pattern of `period` bytes, 4 to 33 long, each ended by one of `stops` bytes.
Bytes pattern_runs(std::size_t size, int period, int stops);
// Positions whose 3-byte prefixes all hash alike under hash seed 0.
Bytes hash_flood(std::size_t size);
// 4-bit-per-pixel 8x8 tiles, as small targets store graphics: a few motifs
// in a few colours, shifted, flipped and recoloured.
Bytes tiles(std::size_t size);

// Writes `bytes` as the file at `path`, for the rows that time programs.
void write_file(const std::filesystem::path& path, const Bytes& bytes);

#ifndef _WIN32
// A directory "<prefix>.<process id>" in the temporary folder, for the rows
// that run programs (POSIX only), removed with everything in it.
struct Scratch {
    explicit Scratch(const std::string& prefix);
    ~Scratch();
    Scratch(const Scratch&) = delete;
    Scratch& operator=(const Scratch&) = delete;
    std::filesystem::path path;
};
#endif

}  // namespace ring::bench
