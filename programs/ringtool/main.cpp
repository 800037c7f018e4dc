// ringtool: pack, unpack and describe streams, with the conventions of
// gzip, zstd and lz4: several files, pipes, -o, -c, -f, and exit statuses
// 0 (all succeeded), 1 (any failed) and 2 (usage).
#include <ringpack.h>

#include <cstdio>
#include <exception>
#include <new>

#include "command_line.hpp"
#include "commands.hpp"
#include "platform.hpp"
#include "report.hpp"

namespace {

using namespace ring::tool;

constexpr int ANY_FAILED = 1;

int run(const std::vector<std::string>& arguments) {
    const ParsedCommandLine parsed = parse_command_line(arguments);
    if (!parsed.options) {
        std::fprintf(stderr, "ringtool: %s\n%s\n", parsed.error.c_str(), usage_hint());
        return parsed.status;
    }
    const Options& options = *parsed.options;
    switch (options.command) {
        case Command::help: std::fputs(help_text(), stdout); return 0;
        case Command::version: std::printf("ringtool %s\n", rp_version()); return 0;
        default: break;
    }
    Reporter report(options.verbosity);
    for (const std::string& file : options.files) {
        if (options.command == Command::pack) pack_file(file, options, report);
        if (options.command == Command::unpack) unpack_file(file, options, report);
        if (options.command == Command::info) describe_file(file, options, report);
    }
    return report.any_failed() ? ANY_FAILED : 0;
}

}  // namespace

int main(int argc, char** argv) {
    int status = ANY_FAILED;
    try {
        auto arguments = ring::platform::utf8_arguments(argc, argv);
        if (!arguments.empty()) arguments.erase(arguments.begin());  // the program's own name
        status = run(arguments);
    } catch (const std::bad_alloc&) {
        std::fprintf(stderr, "ringtool: not enough memory\n");
    } catch (const std::exception& failure) {
        std::fprintf(stderr, "ringtool: internal error: %s\n", failure.what());
    }
    if (std::fflush(stdout) != 0 && status == 0) status = ANY_FAILED;
    return status;
}
