// The process rows: the programs as whole processes, as build pipelines run
// them. Wall time from start to exit of each process, runs of the two
// commands compared taken in turns (A B A B ...) so that the machine's
// drift falls on both; medians.
//   - starts: each program on a 4 KiB file against a C program that does
//     nothing, linked as the programs are (statically, or dynamically where
//     they link the shared library); `ringtool pack -q -f -o out.rpk`
//     replaces its output each time;
//   - many files: one `ringtool pack` run over 1,000 files of 4 KiB against
//     1,000 `ringpack` runs;
//   - threads: `ringtool pack` over the 1,000 files of 4 KiB, and
//     `ringtool pack --smallest` over 64 files of 256 KiB, with -T 1
//     against -T 2.
// Every output is removed after its run, outside the timing, so each run
// writes a new file as a user's first run does.
#include <cstdio>
#include <string>
#include <vector>

#include <ringpack.h>

#include "bench_sections.hpp"

#ifdef _WIN32

namespace ring::bench {
bool print_process_rows(const RealInputs&) {
    std::printf("processes: not measured on Windows\n");
    return true;
}
}  // namespace ring::bench

#else

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>

namespace ring::bench {
namespace {

namespace fs = std::filesystem;
using Command = std::vector<std::string>;

constexpr int START_PAIRS = 101;
constexpr int MANY_FILES = 1000;
constexpr int MANY_FILES_ROUNDS = 5;
constexpr int SMALL_THREAD_ROUNDS = 21;
constexpr int THREAD_FILES = 64;
constexpr int THREAD_ROUNDS = 3;

// Wall seconds of one run of `command` in `directory`, its output thrown away.
double run_seconds(const Command& command, const fs::path& directory) {
    const auto start = std::chrono::steady_clock::now();
    const pid_t child = ::fork();
    if (child == 0) {
        const int null = ::open("/dev/null", O_WRONLY);
        ::dup2(null, STDOUT_FILENO);
        ::dup2(null, STDERR_FILENO);
        if (::chdir(directory.c_str()) != 0) _exit(127);
        std::vector<char*> argv;
        for (const std::string& word : command) argv.push_back(const_cast<char*>(word.c_str()));
        argv.push_back(nullptr);
        ::execv(argv[0], argv.data());
        _exit(127);
    }
    int status = 0;
    ::waitpid(child, &status, 0);
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

double median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

// A scratch directory that is removed with everything in it.
// Removes what a run left beside the inputs.
void keep_only(const fs::path& directory, const std::vector<std::string>& names) {
    for (const auto& entry : fs::directory_iterator(directory)) {
        if (std::find(names.begin(), names.end(), entry.path().filename().string()) == names.end()) fs::remove(entry.path());
    }
}

struct Pair {
    double a, b;
};

// `rounds` runs of each, in turns, each run on the same inputs.
Pair compare(const Command& a, const Command& b, const fs::path& directory, const std::vector<std::string>& inputs,
             int rounds, const std::function<double(const Command&)>& run) {
    std::vector<double> as, bs;
    for (int round = 0; round < rounds; ++round) {
        as.push_back(run(a));
        keep_only(directory, inputs);
        bs.push_back(run(b));
        keep_only(directory, inputs);
    }
    return {median(as), median(bs)};
}

void print_row(const char* what, Pair pair, const char* a_name, const char* b_name) {
    std::printf("%-44s %9.2f %9.2f %7.2fx   (%s / %s)\n", what, pair.a * 1e3, pair.b * 1e3, pair.a / pair.b, a_name,
                b_name);
}

// `count` files named PREFIX0, PREFIX1...: slices of `size` bytes of
// `text`, each `step` bytes on from the last (wrapping), so that no two are alike.
std::vector<std::string> write_slices(const fs::path& dir, const Bytes& text, const std::string& prefix, int count,
                                      std::size_t size, std::size_t step) {
    std::vector<std::string> names;
    for (int i = 0; i < count; ++i) {
        names.push_back(prefix + std::to_string(i));
        const auto at = static_cast<std::ptrdiff_t>(static_cast<std::size_t>(i) * step % (text.size() - size));
        write_file(dir / names.back(), Bytes(text.begin() + at, text.begin() + at + static_cast<std::ptrdiff_t>(size)));
    }
    return names;
}

}  // namespace

bool print_process_rows(const RealInputs& inputs) {
    std::printf("%-44s %9s %9s %8s\n", "processes: what", "A ms", "B ms", "A/B");
    const Scratch scratch("ring_bench");
    const fs::path& dir = scratch.path;
    const Bytes small(inputs.text.begin(), inputs.text.begin() + 4 * KIB);
    write_file(dir / "town.bin", small);
    std::vector<std::uint8_t> stream(rp_pack_bound(small.size()));
    std::size_t stream_size = 0;
    rp_pack(small.data(), small.size(), stream.data(), stream.size(), &stream_size, RP_GREEDY);
    stream.resize(stream_size);
    write_file(dir / "town_c.bin", stream);
    const std::vector<std::string> kept{"town.bin", "town_c.bin"};
    const auto in_dir = [&](const Command& command) { return run_seconds(command, dir); };

    const Command nothing{NOTHING_PATH};
    print_row("start: ringpack, 4 KiB", compare({RINGPACK_PATH, "town.bin"}, nothing, dir, kept, START_PAIRS, in_dir),
              "ringpack", NOTHING_LINKING " C program doing nothing");
    print_row("start: ringunpack, 4 KiB", compare({RINGUNPACK_PATH, "town_c.bin"}, nothing, dir, kept, START_PAIRS, in_dir),
              "ringunpack", "nothing");
    const std::vector<std::string> kept_out{"town.bin", "town_c.bin", "out.rpk"};
    print_row("start: ringtool pack -q -f -o out.rpk, 4 KiB",
              compare({RINGTOOL_PATH, "pack", "-q", "-f", "-o", "out.rpk", "town.bin"}, nothing, dir, kept_out, START_PAIRS, in_dir),
              "ringtool pack", "nothing");
    keep_only(dir, kept);

    // 1,000 files of 4 KiB: distinct slices of the text.
    std::vector<std::string> names = write_slices(dir, inputs.text, "f", MANY_FILES, 4 * KIB, 997);
    Command ringtool_all{RINGTOOL_PATH, "pack"};
    ringtool_all.insert(ringtool_all.end(), names.begin(), names.end());
    names.insert(names.end(), kept.begin(), kept.end());
    const auto one_by_one = [&](const Command&) {
        double total = 0;
        for (int i = 0; i < MANY_FILES; ++i) total += run_seconds({RINGPACK_PATH, "f" + std::to_string(i)}, dir);
        return total;
    };
    const auto either = [&](const Command& command) { return command.size() == 1 ? one_by_one(command) : in_dir(command); };
    print_row("1,000 files of 4 KiB", compare({"ringpack-each"}, ringtool_all, dir, names, MANY_FILES_ROUNDS, either),
              "1,000 ringpack runs", "one ringtool pack run");
    Command small1{RINGTOOL_PATH, "pack", "-T", "1"}, small2{RINGTOOL_PATH, "pack", "-T", "2"};
    small1.insert(small1.end(), names.begin(), names.begin() + MANY_FILES);
    small2.insert(small2.end(), names.begin(), names.begin() + MANY_FILES);
    print_row("1,000 files of 4 KiB", compare(small1, small2, dir, names, SMALL_THREAD_ROUNDS, in_dir), "-T 1", "-T 2");
    keep_only(dir, {});

    // 64 files of 256 KiB, --smallest, one thread against two.
    const std::vector<std::string> large = write_slices(dir, inputs.text, "g", THREAD_FILES, 256 * KIB, 12289);
    Command threads1{RINGTOOL_PATH, "pack", "--smallest", "-T", "1"}, threads2{RINGTOOL_PATH, "pack", "--smallest", "-T", "2"};
    threads1.insert(threads1.end(), large.begin(), large.end());
    threads2.insert(threads2.end(), large.begin(), large.end());
    print_row("--smallest, 64 files of 256 KiB", compare(threads1, threads2, dir, large, THREAD_ROUNDS, in_dir), "-T 1",
              "-T 2");
    return true;
}

}  // namespace ring::bench

#endif
