// ringtool: pack, unpack and describe streams, with the conventions of
// gzip, zstd and lz4: several files (several at a time), pipes, -o, -c, -f,
// and exit statuses 0 (all succeeded), 1 (any failed) and 2 (usage).
#include <ringpack.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <new>

#include "command_line.hpp"
#include "commands.hpp"
#include "destinations.hpp"
#include "jobs.hpp"
#include "platform.hpp"
#include "progress.hpp"
#include "report.hpp"

namespace {

using namespace ring::tool;
namespace platform = ring::platform;

constexpr int ANY_FAILED = 1;
constexpr int USAGE_ERROR = 2;

// The bytes a run will read, for its progress line; 0 where a pipe hides them.
std::uint64_t bytes_to_read(const Options& options) {
    std::uint64_t total = 0;
    for (const std::string& name : options.files) {
        const auto size = name == STANDARD_INPUT_NAME ? std::nullopt : platform::regular_file_size(name);
        if (!size) return 0;
        total += *size;
    }
    return total;
}

// Whether pack or unpack writes its results on standard output, where a
// progress line on the same terminal would land among the data.
bool writes_data_to_standard_output(const Options& options) {
    if (options.command != Command::pack && options.command != Command::unpack) return false;
    if (options.to_stdout || (options.output && *options.output == STANDARD_INPUT_NAME)) return true;
    return !options.output && std::find(options.files.begin(), options.files.end(), STANDARD_INPUT_NAME) != options.files.end();
}

// The commands whose work a progress line follows (a byte counts once read
// and once packed, unpacked or scanned); the others say what they did.
bool has_a_progress_line(Command command) {
    return command == Command::pack || command == Command::unpack || command == Command::scan;
}

// How long work runs before its progress line shows: ProgressLine's second,
// unless the tests, which must not wait it out, set a shorter delay in the
// environment (never a longer one).
std::chrono::milliseconds progress_delay() {
    const char* text = std::getenv("RINGTOOL_PROGRESS_AFTER_MS");
    const auto delay = text != nullptr ? parse_number(text) : std::nullopt;
    if (!delay || *delay >= static_cast<std::uint64_t>(ProgressLine::SHOWN_AFTER.count())) return ProgressLine::SHOWN_AFTER;
    return std::chrono::milliseconds(*delay);
}

// One file's work; a failure of memory fails that file only.
void work_on(const std::string& file, const Options& options, const RunInputs& inputs, Reporter& report,
             InfoListing& descriptions, Packer* packer) {
    try {
        if (options.command == Command::pack) pack_file(file, options, inputs, report, *packer);
        if (options.command == Command::unpack) unpack_file(file, options, inputs, report);
        if (options.command == Command::info) describe_file(file, options, descriptions, report);
    } catch (const std::bad_alloc&) {
        report.error(file, "not enough memory");
    }
}

// A command that works on the run's files together; a failure of memory
// is reported for its first file.
int run_together(void (*command)(const Options&, Reporter&), const Options& options, Reporter& report) {
    try {
        command(options, report);
    } catch (const std::bad_alloc&) {
        report.error(options.files[0], "not enough memory");
    }
    return report.any_failed() ? ANY_FAILED : 0;
}

int run_files(const Options& options, Reporter& report) {
    if (options.command == Command::insert) return run_together(insert_file, options, report);
    if (options.command == Command::scan) return run_together(scan_files, options, report);
    if (options.command == Command::rebuild) return run_together(rebuild_image, options, report);
    if (options.command == Command::apply) return run_together(apply_patch_file, options, report);
    if (options.command == Command::diff) return run_together(diff_files, options, report);
    const RunInputs inputs = identities_of_inputs(options.files);
    const unsigned threads = options.command == Command::info ? 1 : threads_for(options);
    const auto alone = threads > 1 ? jobs_that_run_alone(options, inputs) : std::vector<bool>(options.files.size(), true);
    InfoListing descriptions(options.json, options.files.size() > 1);
    // A packer per worker, whose memory serves all its files.
    std::vector<Packer> packers(options.command == Command::pack ? threads : 0);
    run_jobs(options.files.size(), threads, alone, report, [&](std::size_t index, unsigned worker, Reporter& file_report) {
        work_on(options.files[index], options, inputs, file_report, descriptions,
                packers.empty() ? nullptr : &packers[worker]);
    });
    descriptions.print();
    return report.any_failed() ? ANY_FAILED : 0;
}

// What was printed on standard output (help, info, a result with -c) must
// have arrived: a failure to write it is reported once, and fails the run.
int check_standard_output(int status, Reporter& report) {
    if (std::fflush(stdout) == 0 && !std::ferror(stdout)) return status;
    if (!report.reported(STANDARD_OUTPUT_NAME)) {
        report.error(STANDARD_OUTPUT_NAME, "cannot write", platform::last_stdio_error());
    }
    return ANY_FAILED;
}

int run(const std::vector<std::string>& arguments) {
    const ParsedCommandLine parsed = parse_command_line(arguments);
    if (!parsed.options) {
        std::fprintf(stderr, "ringtool: %s\n%s\n", parsed.error.c_str(), usage_hint(parsed.command).c_str());
        return USAGE_ERROR;
    }
    const Options& options = *parsed.options;
    const bool files = !options.help_for && options.command != Command::help && options.command != Command::version;
    const bool progress_shown = files && has_a_progress_line(options.command) &&
                                options.verbosity != Verbosity::quiet && !options.trace && platform::is_terminal(stderr) &&
                                !(writes_data_to_standard_output(options) && platform::is_terminal(stdout));
    ProgressLine progress(progress_shown, options.files.size(), progress_shown ? bytes_to_read(options) : 0,
                          progress_delay());
    Reporter report(options.verbosity, &progress);
    int status = 0;
    if (options.help_for) {
        std::fputs(help_text(options.help_for).c_str(), stdout);
    } else if (options.command == Command::help) {
        std::fputs(help_text(std::nullopt).c_str(), stdout);
    } else if (options.command == Command::version) {
        std::printf("ringtool %s\n", rp_version());
    } else {
        status = run_files(options, report);
    }
    progress.erase();
    return check_standard_output(status, report);
}

}  // namespace

int main(int argc, char** argv) {
    platform::reuse_freed_memory();
    try {
        auto arguments = platform::utf8_arguments(argc, argv);
        if (!arguments.empty()) arguments.erase(arguments.begin());  // the program's own name
        return run(arguments);
    } catch (const std::bad_alloc&) {
        std::fprintf(stderr, "ringtool: not enough memory\n");
    } catch (const std::exception& failure) {
        std::fprintf(stderr, "ringtool: internal error: %s\n", failure.what());
    }
    return ANY_FAILED;
}
