// The progress line on a terminal: for work that has run a second or more
// (SHOWN_AFTER; tests give a shorter delay, so as not to wait it out),
// files and bytes done of their total and the rate, redrawn in place four
// times a second at the most and erased at the end. Only when standard
// error is a terminal and the run is not quiet. Safe to feed from any
// thread; messages are printed through it, so that they never mix with it,
// and it is erased before anything is printed on standard output.
//
// A byte counts half once read and half once worked on (packed, unpacked,
// scanned), so that a file read whole before its work shows progress from
// its first bytes on, and the count reaches its size as the work ends.
#pragma once

#include <ringpack.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <mutex>
#include <string>

namespace ring::tool {

class ProgressLine {
    using Clock = std::chrono::steady_clock;

public:
    static constexpr std::chrono::milliseconds SHOWN_AFTER{1000};

    // `total_bytes` 0 when not known (standard input). Shown once the work
    // has run `shown_after`.
    ProgressLine(bool shown, std::uint64_t total_files, std::uint64_t total_bytes,
                 std::chrono::milliseconds shown_after = SHOWN_AFTER);
    ~ProgressLine() { erase(); }
    ProgressLine(const ProgressLine&) = delete;
    ProgressLine& operator=(const ProgressLine&) = delete;

    void add_read(std::uint64_t bytes) { halves_.fetch_add(bytes, std::memory_order_relaxed); }
    void add_worked(std::uint64_t bytes) { halves_.fetch_add(bytes, std::memory_order_relaxed); }
    void add_file() { files_.fetch_add(1, std::memory_order_relaxed); }
    // Redraws the line if it is due.
    void tick();
    // Prints a message line (with its line end), the progress line erased first.
    void print_message(const std::string& line);
    void erase();

private:
    std::string text(double seconds) const;
    void erase_locked();

    const bool shown_;
    const std::uint64_t total_files_;
    const std::uint64_t total_bytes_;
    const std::chrono::milliseconds shown_after_;
    const Clock::time_point start_ = Clock::now();
    std::atomic<std::uint64_t> halves_{0};  // of bytes: read, and worked on
    std::atomic<std::uint64_t> files_{0};
    std::mutex drawing_;
    Clock::time_point drawn_at_{};
    std::size_t drawn_length_ = 0;  // characters of the line on screen; 0: none
};

// Feeds a progress line from the library's reports on one piece of work
// (rp_progress_fn), which count from 0 for each.
struct LibraryProgress {
    ProgressLine* line;
    std::uint64_t told = 0;

    static void report(void* context, std::uint64_t done, std::uint64_t total);
    // The function to hand the library: none without a line.
    rp_progress_fn function() const { return line != nullptr ? report : nullptr; }
};

}  // namespace ring::tool
