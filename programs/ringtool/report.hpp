// Everything ringtool says besides data: errors as "ringtool: NAME: what
// went wrong" and notes, all on standard error. Failures are counted here
// for the exit status. A file worked on beside others reports to a
// reporter of its own, which keeps its lines until the run prints them in
// the order of the files named.
#pragma once

#include <set>
#include <string>
#include <system_error>

#include "command_line.hpp"
#include "progress.hpp"

namespace ring::tool {

class Reporter {
public:
    // Prints at once, through `progress` where there is one.
    explicit Reporter(Verbosity verbosity, ProgressLine* progress = nullptr)
        : verbosity_(verbosity), progress_(progress) {}

    // A reporter for one file of the run, which keeps what it is told.
    Reporter for_one_file() const;
    // Prints what `file`'s reporter kept, and counts its failures.
    void print_kept(const Reporter& file);

    // A failure of the file `name`; the system's reason follows when given.
    void error(const std::string& name, const std::string& what, std::error_code reason = {});
    // Whether a failure of `name` has been reported.
    bool reported(const std::string& name) const { return failed_names_.count(name) > 0; }
    // A note the user asked for or should see, unless -q.
    void note(const std::string& line);
    // A line only for -v.
    void detail(const std::string& line);

    bool any_failed() const { return failures_ > 0; }
    ProgressLine* progress() const { return progress_; }

private:
    void say(const std::string& line);

    Verbosity verbosity_;
    ProgressLine* progress_;
    bool keeping_ = false;
    std::string kept_;
    int failures_ = 0;
    std::set<std::string> failed_names_;
};

// A text the library writes as snprintf does: `write(dst, capacity)`
// writes at most `capacity` bytes, NUL included, and gives the whole length.
template <typename Write>
std::string library_text(Write&& write) {
    const std::size_t length = write(nullptr, 0);
    std::string text(length + 1, '\0');
    write(text.data(), text.size());
    text.resize(length);
    return text;
}

// A name as messages show it: control characters (a newline, an escape)
// written as \n, \t, \r or \xHH, so that a name never splits a message or
// plays tricks on a terminal.
std::string printable(const std::string& name);
// A size in the largest binary unit that divides it: "1 GiB", "64 KiB".
std::string size_text(std::uint64_t bytes);
// "1 byte", "5 bytes".
std::string bytes_text(std::uint64_t count);
// "  stream size      819 bytes\n": a fact of a block that info and
// apply --info print.
std::string fact_line(const std::string& label, const std::string& value);

// "819 of 3171 bytes" as a percentage with one decimal.
std::string ratio_text(std::uint64_t part, std::uint64_t whole);
// An offset as the user may have given it: "0x1A2B (6699)".
std::string offset_text(std::uint64_t offset);
// "0x1A2B": an offset in hexadecimal alone, as extracted files are named.
std::string hexadecimal_text(std::uint64_t offset);

}  // namespace ring::tool
