#include "frame.hpp"

#include <algorithm>
#include <cstdio>
#include <new>
#include <stdexcept>

#include "pause_point.hpp"
#include "platform.hpp"
#include "result_file.hpp"

namespace ring {
namespace {

constexpr std::size_t FINAL_NAME_CUT = 4;  // characters dropped from the input's file name

constexpr const char* USAGE_MESSAGE = "A filename is needed.\n";
constexpr const char* OPENING_FAILED = "opening failed.";

void print(const char* text) { std::fputs(text, stdout); }

// Prints the message of a failed step, if it has one, and gives its exit status.
int report_failure(Outcome outcome) {
    switch (outcome) {
        case Outcome::reading_failed: print("reading failed."); break;
        case Outcome::writing_failed: print("writing failed."); break;
        case Outcome::too_large: print("compressed data too large."); break;
        case Outcome::no_memory: print("not enough memory."); break;
        case Outcome::done: return 0;
    }
    return 1;
}

// Where the final name is taken, the result goes under the working name,
// replacing an entry of that name (a symbolic link itself, not its target),
// unless that entry is the input: an input is never destroyed.
bool keep_under_working_name(ResultFile& result, const platform::Folder& here, const char* working_name,
                             const platform::FileIdentity& input) {
    if (here.identity_of(working_name) == input) return false;
    return result.place(working_name, {.replace = true}) == platform::Placed::moved;
}

// The final name never replaces a file. Only a taken name sends the result
// to the working name with success; any other failure to place it is
// reported, with the result kept under the working name where it can be.
int place_result(ResultFile& result, const platform::Folder& input_folder, const std::string& final_name,
                 const platform::Folder& here, const char* working_name, const platform::FileIdentity& input) {
    switch (result.place_in(input_folder, final_name)) {
        case platform::Placed::moved:
            return 0;
        case platform::Placed::name_taken:
            return keep_under_working_name(result, here, working_name, input)
                       ? 0
                       : report_failure(Outcome::writing_failed);
        case platform::Placed::failed:
            keep_under_working_name(result, here, working_name, input);
            return report_failure(Outcome::writing_failed);
    }
    return 1;
}

// The input is opened in its folder, held open, and the final name goes
// into that same folder; the run's own file is made in the current folder,
// held open too. So a folder swapped for a link meanwhile redirects nothing.
// The result is no more open than the input (see give_new_file_access).
int run_steps(const ToolProfile& profile, const std::vector<std::string>& arguments) {
    if (arguments.size() != 2) {
        print(USAGE_MESSAGE);
        return 0;
    }
    const std::string& input_name = arguments[1];
    const std::string input_file_name = platform::file_name_of(input_name);

    std::error_code error;
    platform::FileFacts input_facts;
    const auto input_folder = platform::Folder::open(platform::folder_of(input_name), error);
    platform::FileHandle input =
        input_folder ? input_folder->open_for_reading(input_file_name, error, &input_facts) : nullptr;
    if (!input) {
        print(OPENING_FAILED);
        return 1;
    }
    const platform::FileIdentity& input_identity = input_facts.identity;
    const auto here = platform::Folder::open("", error);
    if (!here) {
        print(OPENING_FAILED);
        return 1;
    }
    ResultFile working(here, profile.working_name, platform::NewFileAccess::owner_only);
    if (!working.is_open()) {
        print(OPENING_FAILED);
        return 1;
    }

    const std::int64_t measured_size = platform::size_by_seeking_to_end(input.get());
    if (measured_size < 0) return 1;  // as a failed rewind: no message
    if (Outcome outcome = profile.after_measuring(measured_size); outcome != Outcome::done) {
        return report_failure(outcome);
    }
    if (!platform::seek_to(input.get(), 0) || !platform::seek_to(working.stream(), 0)) return 1;

    if (Outcome outcome = profile.payload(input.get(), measured_size, working.stream());
        outcome != Outcome::done) {
        return report_failure(outcome);
    }
    input.reset();
    platform::give_new_file_access(working.stream(), std::span(&input_facts.metadata, 1));
    if (!working.close()) return report_failure(Outcome::writing_failed);
    pause_point("place");

    return place_result(working, *input_folder, build_final_name(input_file_name, profile.final_suffix), *here,
                        profile.working_name, input_identity);
}

}  // namespace

int run_tool(const ToolProfile& profile, int argc, char** argv) {
    int status = 1;
    try {
        status = run_steps(profile, platform::utf8_arguments(argc, argv));
    } catch (const std::bad_alloc&) {
        status = report_failure(Outcome::no_memory);
    } catch (const std::length_error&) {  // a name or buffer too long to hold
        status = report_failure(Outcome::no_memory);
    } catch (...) {
        // Nothing else is thrown here; were it, the result was not written,
        // and the run says so as for any failed write.
        status = report_failure(Outcome::writing_failed);
    }
    // The messages and the trace are the run's output too: a run that could
    // not write them has failed.
    if (std::fflush(stdout) != 0 || std::ferror(stdout)) status = 1;
    return status;
}

std::string build_final_name(std::string_view input_name, std::string_view suffix) {
    const auto file_name_start =
        std::find_if(input_name.rbegin(), input_name.rend(), platform::is_path_separator).base();
    const std::string_view file_name = input_name.substr(static_cast<std::size_t>(file_name_start - input_name.begin()));
    std::string name(input_name.substr(0, input_name.size() - platform::bytes_of_last_characters(file_name, FINAL_NAME_CUT)));
    name += suffix;
    return name;
}

bool read_exactly(std::FILE* file, std::span<std::uint8_t> buffer) {
    return std::fread(buffer.data(), 1, buffer.size(), file) == buffer.size();
}

bool write_all(std::FILE* file, std::span<const std::uint8_t> bytes) {
    return std::fwrite(bytes.data(), 1, bytes.size(), file) == bytes.size();
}

}  // namespace ring
