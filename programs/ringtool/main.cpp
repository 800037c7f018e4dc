// ringtool: pack, unpack and describe streams, with the conventions of
// gzip, zstd and lz4: several files, pipes, -o, -c, -f, and exit statuses
// 0 (all succeeded), 1 (any failed) and 2 (usage).
#include <ringpack.h>

#include <cstdio>
#include <exception>
#include <new>

#include "command_line.hpp"
#include "commands.hpp"
#include "destinations.hpp"
#include "platform.hpp"
#include "report.hpp"

namespace {

using namespace ring::tool;

constexpr int ANY_FAILED = 1;
constexpr int USAGE_ERROR = 2;

int run(const std::vector<std::string>& arguments, Reporter& report) {
    const ParsedCommandLine parsed = parse_command_line(arguments);
    if (!parsed.options) {
        std::fprintf(stderr, "ringtool: %s\n%s\n", parsed.error.c_str(), usage_hint());
        return USAGE_ERROR;
    }
    const Options& options = *parsed.options;
    if (options.help_for) {
        std::fputs(help_text(options.help_for).c_str(), stdout);
        return 0;
    }
    switch (options.command) {
        case Command::help: std::fputs(help_text(std::nullopt).c_str(), stdout); return 0;
        case Command::version: std::printf("ringtool %s\n", rp_version()); return 0;
        default: break;
    }
    report = Reporter(options.verbosity);
    const RunInputs inputs = identities_of_inputs(options.files);
    for (const std::string& file : options.files) {
        if (options.command == Command::pack) pack_file(file, options, inputs, report);
        if (options.command == Command::unpack) unpack_file(file, options, inputs, report);
        if (options.command == Command::info) describe_file(file, options, report);
    }
    return report.any_failed() ? ANY_FAILED : 0;
}

// What was printed on standard output (help, info, a result with -c) must
// have arrived: a failure to write it is reported once, and fails the run.
int check_standard_output(int status, Reporter& report) {
    if (std::fflush(stdout) == 0 && !std::ferror(stdout)) return status;
    if (!report.reported(STANDARD_OUTPUT_NAME)) report.error(STANDARD_OUTPUT_NAME, "cannot write", ring::platform::last_stdio_error());
    return ANY_FAILED;
}

}  // namespace

int main(int argc, char** argv) {
    int status = ANY_FAILED;
    Reporter report(Verbosity::normal);
    try {
        auto arguments = ring::platform::utf8_arguments(argc, argv);
        if (!arguments.empty()) arguments.erase(arguments.begin());  // the program's own name
        status = run(arguments, report);
    } catch (const std::bad_alloc&) {
        std::fprintf(stderr, "ringtool: not enough memory\n");
    } catch (const std::exception& failure) {
        std::fprintf(stderr, "ringtool: internal error: %s\n", failure.what());
    }
    return check_standard_output(status, report);
}
