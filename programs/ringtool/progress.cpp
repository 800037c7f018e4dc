/*
 * Turns shared counters of work done into one line on standard error. Workers add to the atomic
 * counters without a lock; a tick then formats them and redraws the line in place. Drawing,
 * erasing and messages all take the same mutex, which guards the length and time of the last
 * drawing. Library reports arrive as running totals, and are turned into increments before they
 * are added.
 */
#include "progress.hpp"

#include <cstdio>

#include "report.hpp"

namespace ring::tool {
namespace {
constexpr auto REDRAWN_EVERY = std::chrono::milliseconds(250);
constexpr double MIB = 1024.0 * 1024.0;

std::string mib(std::uint64_t bytes) {
    char text[32];
    std::snprintf(text, sizeof text, "%.1f", static_cast<double>(bytes) / MIB);
    return text;
}
}  // namespace

ProgressLine::ProgressLine(bool shown, std::uint64_t total_files, std::uint64_t total_bytes,
                           std::chrono::milliseconds shown_after)
    : shown_(shown), total_files_(total_files), total_bytes_(total_bytes), shown_after_(shown_after) {}

// The rate is the average since the start, not that of the last moments.
std::string ProgressLine::text(double seconds) const {
    const std::uint64_t bytes = halves_.load(std::memory_order_relaxed) / 2;
    std::string line = "ringtool: ";
    if (total_files_ > 1) {
        line += std::to_string(files_.load(std::memory_order_relaxed)) + " of " + std::to_string(total_files_) + " files, ";
    }
    line += mib(bytes);
    if (total_bytes_ > 0) line += " of " + mib(total_bytes_);
    char rate[32];
    std::snprintf(rate, sizeof rate, " MiB, %.1f MiB/s", static_cast<double>(bytes) / MIB / seconds);
    return line + rate;
}

void ProgressLine::tick() {
    if (!shown_) return;
    const auto now = Clock::now();
    if (now - start_ < shown_after_) return;
    const std::lock_guard lock(drawing_);
    // With no line on screen, as after a message, the interval does not apply and the line comes
    // back at once.
    if (drawn_length_ > 0 && now - drawn_at_ < REDRAWN_EVERY) return;
    const std::string line = text(std::chrono::duration<double>(now - start_).count());
    // Spaces cover the tail of a longer line: 37 characters over 40 get 3, and the length kept
    // stays 40.
    const std::size_t padding = drawn_length_ > line.size() ? drawn_length_ - line.size() : 0;
    std::fprintf(stderr, "\r%s%*s", line.c_str(), static_cast<int>(padding), "");
    std::fflush(stderr);
    drawn_at_ = now;
    drawn_length_ = line.size() + padding;
}

void ProgressLine::print_message(const std::string& line) {
    const std::lock_guard lock(drawing_);
    erase_locked();
    std::fputs(line.c_str(), stderr);
}

void ProgressLine::erase() {
    const std::lock_guard lock(drawing_);
    erase_locked();
}

// The caller holds drawing_, which is not recursive, so print_message cannot call erase() instead.
void ProgressLine::erase_locked() {
    if (drawn_length_ == 0) return;
    std::fprintf(stderr, "\r%*s\r", static_cast<int>(drawn_length_), "");
    std::fflush(stderr);
    drawn_length_ = 0;
    drawn_at_ = {};
}

void LibraryProgress::report(void* context, std::uint64_t done, std::uint64_t) {
    auto& progress = *static_cast<LibraryProgress*>(context);
    // Totals of 100, then 250, add 100, then 150.
    progress.line->add_worked(done - progress.told);
    progress.told = done;
    progress.line->tick();
}

}  // namespace ring::tool
