// The run shared by both tools: argument check, opening and measuring the
// input, the run's own working file, the tool's payload, and the move to the
// final name that never replaces a file. Every file, message and exit status
// of a run is handled here or in the thin payload glue of each entry point,
// never in the codec.
#pragma once

#include <cstdint>
#include <cstdio>
#include <span>
#include <string>
#include <string_view>

namespace ring {

// How a tool step ended. Every value but `done` ends the run with status 1.
enum class Outcome {
    done,
    reading_failed,
    writing_failed,
    too_large,
    no_memory,
};

// One constant row per tool.
struct ToolProfile {
    // In the current directory: each run writes its own file named after it
    // (a dot and a random suffix added), and the result takes this name
    // itself only where the final name is taken.
    const char* working_name;
    const char* final_suffix;  // replaces up to four characters of the input's file name
    // Runs once the input is measured, before anything is read.
    Outcome (*after_measuring)(std::int64_t measured_size);
    // Reads the input (positioned at its start) and writes the working file.
    Outcome (*payload)(std::FILE* input, std::int64_t measured_size, std::FILE* working);
};

// The whole run; the result is the process exit status (0 or 1).
int run_tool(const ToolProfile& profile, int argc, char** argv);

// The input name less the last four characters of its file name (all of
// them when it has fewer; never any of its directory part), followed by the
// suffix.
std::string build_final_name(std::string_view input_name, std::string_view suffix);

// Payload helpers: whole-buffer reads and writes that tell whether they worked.
bool read_exactly(std::FILE* file, std::span<std::uint8_t> buffer);
bool write_all(std::FILE* file, std::span<const std::uint8_t> bytes);

}  // namespace ring
