// The portable part of the harness (see cli_harness.hpp).
#include "cli_harness.hpp"

#include <algorithm>
#include <cinttypes>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <random>
#include <stdexcept>

#include "trace_lines.hpp"
#include "unpacker.hpp"

namespace ring::testing {

namespace fs = std::filesystem;

// Small helpers that make a place to work in, run a program there and look at what is left on
// disk. ScratchDirectory creates its directory in the constructor, lends its path to the tests and
// deletes the tree in the destructor. The file helpers pass whole contents as bytes and throw when
// a file cannot be opened or written, so a test stops at the failing step. run_program joins start
// and wait into one call on RunningProgram, whose body each system supplies.
std::string native_lines(const std::string& text) {
#ifdef _WIN32
    std::string native;
    for (char c : text) {
        if (c == '\n') native += '\r';
        native += c;
    }
    return native;
#else
    return text;
#endif
}

std::string hexadecimal(std::uint64_t value, bool lower_case) {
    char text[32];
    // The "0x" is literal text, so only the digits change case: 500 gives "0x1F4" or "0x1f4". The
    // longest result, 18 characters, fits the buffer.
    std::snprintf(text, sizeof text, lower_case ? "0x%" PRIx64 : "0x%" PRIX64, value);
    return text;
}

std::string offset_text(std::uint64_t value) { return hexadecimal(value) + " (" + std::to_string(value) + ")"; }

ScratchDirectory::ScratchDirectory(const fs::path& parent) {
    std::random_device source;
    for (int attempt = 0; attempt < 100 && path_.empty(); ++attempt) {
        const fs::path candidate = parent / ("ringpack-test-" + std::to_string(source()));
        // create_directory returns false for a name that already exists, so a collision draws
        // another number; other errors throw.
        if (fs::create_directory(candidate)) path_ = candidate;
    }
    if (path_.empty()) throw std::runtime_error("cannot make a scratch directory in " + parent.string());
    fs::permissions(path_, fs::perms::owner_all, fs::perm_options::replace);
}

ScratchDirectory::~ScratchDirectory() {
    std::error_code ignored;
    // Write permission first, so that a directory closed by a test empties too.
    for (auto it = fs::recursive_directory_iterator(path_, ignored); it != fs::recursive_directory_iterator();
         it.increment(ignored)) {
        // is_directory follows links, so without the second test a link would have its target's
        // permissions changed, perhaps outside this tree. The change comes before the increment,
        // which is what opens the directory.
        if (it->is_directory(ignored) && !it->is_symlink(ignored)) {
            fs::permissions(it->path(), fs::perms::owner_all, fs::perm_options::add, ignored);
        }
    }
    fs::remove_all(path_, ignored);
}

std::vector<std::string> ScratchDirectory::names() const {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(path_)) names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

void ScratchDirectory::open_to_everyone(bool writable) const { set_mode(path_, writable ? 0777 : 0755); }

void set_mode(const fs::path& path, unsigned mode) {
    fs::permissions(path, static_cast<fs::perms>(mode), fs::perm_options::replace);
}

std::set<std::string> files_below(const fs::path& root) {
    std::set<std::string> files;
    for (const auto& entry : fs::recursive_directory_iterator(root)) {
        // generic_string writes "/" as the separator on every system, so expected names can be
        // spelled one way.
        if (!entry.is_directory()) files.insert(fs::relative(entry.path(), root).generic_string());
    }
    return files;
}

std::string trace_text(const std::vector<std::uint8_t>& stream) { return ring::trace_text(Unpacker().feed(stream).references); }

std::vector<std::uint8_t> read_file(const fs::path& path) {
    std::ifstream file(path, std::ios::binary);
    // Without this check a missing file would read as an empty one.
    if (!file) throw std::runtime_error("cannot read " + path.string());
    return {std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
}

void write_file(const fs::path& path, const std::vector<std::uint8_t>& bytes) {
    std::ofstream file(path, std::ios::binary);
    file.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    if (!file) throw std::runtime_error("cannot write " + path.string());
}

RunResult run_program(const std::string& program, const std::vector<std::string>& arguments, const fs::path& directory,
                      const RunOptions& options) {
    return RunningProgram(program, arguments, directory, options).finish();
}

}  // namespace ring::testing
