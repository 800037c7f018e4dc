// The call rows: rp_pack and a packer as a C program sees them that links
// the installed library and packs distinct pieces of one size in a loop,
// on its main thread and on a thread of its own; each cell a fresh process
// (bench/calls.c, built here against `cmake --install` into a scratch
// prefix through pkg-config), so that what one size leaves in the C
// library's heap cannot help another. Every size from 1 KiB to 1 MiB, text,
// greedy and smallest; each size's rate also as a share of the 1 MiB rate.
#include <cstdio>
#include <optional>
#include <string>
#include <vector>

#include "bench_sections.hpp"

#ifdef _WIN32

namespace ring::bench {
bool print_call_rows(const RealInputs&) {
    std::printf("calls: not measured on Windows\n");
    return true;
}
}  // namespace ring::bench

#else

#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>

namespace ring::bench {
namespace {

namespace fs = std::filesystem;

constexpr std::size_t SMALLEST_SIZE = KIB;
constexpr std::size_t LARGEST_SIZE = 1024 * KIB;

std::string quoted(const std::string& word) {
    std::string quoted = "'";
    for (char c : word) quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return quoted + "'";
}

// Runs a shell command; its standard output, or nothing when it fails.
std::optional<std::string> output_of(const std::string& command) {
    FILE* pipe = ::popen(command.c_str(), "r");
    if (pipe == nullptr) return std::nullopt;
    std::string output;
    char piece[256];
    while (std::fgets(piece, sizeof piece, pipe) != nullptr) output += piece;
    if (::pclose(pipe) != 0) return std::nullopt;
    return output;
}

// The installed library in `prefix` and the C program built against it.
bool build_program(const fs::path& prefix, const fs::path& program) {
    const std::string pkg_config_path = (prefix / RINGPACK_LIBDIR / "pkgconfig").string();
    const std::string install = quoted(CMAKE_COMMAND) + " --install " + quoted(PROJECT_BINARY_DIR) + " --prefix " +
                                quoted(prefix.string()) + " >/dev/null";
    const std::string build = quoted(C_COMPILER) + " -O2 -std=c99 " + quoted(CALLS_SOURCE) + " -o " +
                              quoted(program.string()) + " $(PKG_CONFIG_PATH=" + quoted(pkg_config_path) +
                              " pkg-config --cflags --libs ringpack) -Wl,-rpath," +
                              quoted((prefix / RINGPACK_LIBDIR).string()) + " -pthread";
    return output_of(install + " && " + build).has_value();
}

struct Cell {
    double pack_main = 0, pack_worker = 0, packer_main = 0, packer_worker = 0;
};

// Processes a cell is measured in, of which the best counts: a busy spell
// of a shared machine can last a whole process.
constexpr int PROCESSES = 3;

// MB/s of one cell, each time in a process of its own; 0 when one failed.
double rate(const fs::path& program, const fs::path& text, std::size_t size, const char* mode, const char* thread,
            const char* api) {
    double best = 0;
    for (int process = 0; process < PROCESSES; ++process) {
        const auto printed = output_of(quoted(program.string()) + " " + quoted(text.string()) + " " +
                                       std::to_string(size) + " " + mode + " " + thread + " " + api);
        if (!printed) return 0;
        best = std::max(best, std::atof(printed->c_str()));
    }
    return best;
}

bool report(const fs::path& program, const fs::path& text, const char* mode) {
    const bool packs = std::string(mode) != "scan";  // a scan has no packer to compare
    std::printf("%-16s %8s %9s %9s %7s %8s %9s %9s %8s\n", (std::string("calls: ") + mode).c_str(), "bytes",
                packs ? "rp_pack" : "rp_scan", "worker", "m/w", "of 1 MiB", packs ? "packer" : "", packs ? "worker" : "",
                packs ? "p/rp" : "");
    std::vector<std::pair<std::size_t, Cell>> rows;
    for (std::size_t size = SMALLEST_SIZE; size <= LARGEST_SIZE; size *= 2) {
        Cell cell;
        cell.pack_main = rate(program, text, size, mode, "main", "pack");
        cell.pack_worker = rate(program, text, size, mode, "worker", "pack");
        if (packs) {
            cell.packer_main = rate(program, text, size, mode, "main", "packer");
            cell.packer_worker = rate(program, text, size, mode, "worker", "packer");
        }
        rows.emplace_back(size, cell);
    }
    const double largest = rows.back().second.pack_main;
    bool right = true;
    for (const auto& [size, cell] : rows) {
        right = right && cell.pack_main > 0 && cell.pack_worker > 0 && (!packs || (cell.packer_main > 0 && cell.packer_worker > 0));
        std::printf("%-16s %8zu %9.1f %9.1f %6.2fx %7.0f%%", "", size, cell.pack_main, cell.pack_worker,
                    cell.pack_main / cell.pack_worker, 100.0 * cell.pack_main / largest);
        if (packs) std::printf(" %9.1f %9.1f %7.2fx", cell.packer_main, cell.packer_worker, cell.packer_main / cell.pack_main);
        std::printf("\n");
    }
    return right;
}

}  // namespace

bool print_call_rows(const RealInputs& inputs) {
    const Scratch scratch("ring_bench_calls");
    const fs::path program = scratch.path / "ring_calls";
    if (!build_program(scratch.path / "prefix", program)) {
        std::fprintf(stderr, "ring_bench: the installed library or the C program against it did not build\n");
        return false;
    }
    const fs::path text = scratch.path / "text.bin";
    write_file(text, inputs.text);
    const fs::path image = scratch.path / "image.bin";
    write_file(image, image_with_streams(inputs));
    std::printf("MB/s of text (scan: of an image with streams), distinct pieces, the best of 3 processes of 5\n"
                "rounds of a MiB or more each, in CPU time of the working thread; m/w: main thread against worker;\n"
                "p/rp: a packer against rp_pack, both on the main thread\n");
    const bool right = report(program, text, "greedy") && report(program, text, "smallest") &&
                       report(program, image, "scan");
    if (!right) std::fprintf(stderr, "ring_bench: a call row failed\n");
    return right;
}

}  // namespace ring::bench

#endif
