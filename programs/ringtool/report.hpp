// Everything ringtool says besides data: errors as "ringtool: NAME: what
// went wrong" and notes, all on standard error. Failures are counted here
// for the exit status.
#pragma once

#include <set>
#include <string>
#include <system_error>

#include "command_line.hpp"

namespace ring::tool {

class Reporter {
public:
    explicit Reporter(Verbosity verbosity) : verbosity_(verbosity) {}

    // A failure of the file `name`; the system's reason follows when given.
    void error(const std::string& name, const std::string& what, std::error_code reason = {});
    // Whether a failure of `name` has been reported.
    bool reported(const std::string& name) const { return failed_names_.count(name) > 0; }
    // A note the user asked for or should see, unless -q.
    void note(const std::string& line) const;
    // A line only for -v.
    void detail(const std::string& line) const;

    bool any_failed() const { return failures_ > 0; }

private:
    Verbosity verbosity_;
    int failures_ = 0;
    std::set<std::string> failed_names_;
};

// A name as messages show it: control characters (a newline, an escape)
// written as \n, \t, \r or \xHH, so that a name never splits a message or
// plays tricks on a terminal.
std::string printable(const std::string& name);
// A size in the largest binary unit that divides it: "1 GiB", "64 KiB".
std::string size_text(std::uint64_t bytes);

// "819 of 3171 bytes" as a percentage with one decimal.
std::string ratio_text(std::uint64_t part, std::uint64_t whole);
// An offset as the user may have given it: "0x1A2B (6699)".
std::string offset_text(std::uint64_t offset);

}  // namespace ring::tool
