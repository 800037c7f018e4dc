#include "jobs.hpp"

#include <algorithm>
#include <condition_variable>
#include <filesystem>
#include <mutex>
#include <optional>
#include <set>
#include <thread>

namespace ring::tool {
namespace {

constexpr auto PROGRESS_TICK = std::chrono::milliseconds(100);
// More would not be faster on any machine this runs on, and each running
// file holds a slot of the table that cleans up after an interruption.
constexpr unsigned MOST_THREADS = 64;

// What tells two outputs' names apart: the folder, by the file system's
// identity (so that two spellings of it, through "..", or a symbolic link
// to it, are seen to be one), and the name in it. A folder that does not
// exist yet is told by its spelling, absolute and without "." or "..".
struct OutputPlace {
    std::optional<platform::FileIdentity> folder;
    std::filesystem::path name;  // in the folder; the whole path when the folder is not known
    auto operator<=>(const OutputPlace&) const = default;
};

OutputPlace output_place(const Options& options, const std::string& input) {
    const std::string name = options.output.value_or(options.command == Command::pack ? packed_name(input)
                                                                                      : unpacked_name(input));
    std::error_code ignored;
    const std::filesystem::path path = std::filesystem::absolute(platform::path_of(name), ignored).lexically_normal();
    const auto identity = platform::identity_of_target(platform::utf8_of(path.parent_path()));
    if (!identity) return {std::nullopt, path};
    return {identity, path.filename()};
}

// Which job may start next, and which have ended; jobs start in order.
// Workers wait only at a lone job, so they are woken only when one can
// start. The worker that ends the job next in the files' order prints it
// and every later one already ended: the results appear in order without a
// thread woken per file (on two cores, waking a printer for each of 1,000
// small files took a quarter of the time).
class Schedule {
public:
    explicit Schedule(const std::vector<bool>& alone) : alone_(alone), ended_(alone.size(), false) {
        next_alone_ = find_alone(0);
    }

    // The next job to start, or nothing when all have started.
    std::optional<std::size_t> start() {
        std::unique_lock lock(mutex_);
        startable_.wait(lock, [&] { return next_ == alone_.size() || may_start(next_); });
        if (next_ == alone_.size()) return std::nullopt;
        ++running_;
        return next_++;
    }

    // `print(job)` for each job that is now next in order, under the lock.
    template <typename Print>
    void end(std::size_t job, Print&& print) {
        const std::lock_guard lock(mutex_);
        ended_[job] = true;
        --running_;
        const bool was_alone = job == next_alone_;
        if (was_alone) next_alone_ = find_alone(job + 1);
        if (was_alone || (next_ == next_alone_ && running_ == 0)) startable_.notify_all();
        while (printed_ < ended_.size() && ended_[printed_]) print(printed_++);
        if (printed_ == ended_.size()) all_printed_.notify_all();
    }

    // Waits until every job is printed, a tick at the most; whether they are.
    bool wait_for_all(std::chrono::milliseconds tick) {
        std::unique_lock lock(mutex_);
        return all_printed_.wait_for(lock, tick, [&] { return printed_ == ended_.size(); });
    }

private:
    std::size_t find_alone(std::size_t from) const {
        while (from < alone_.size() && !alone_[from]) ++from;
        return from;
    }
    // Jobs before the next lone one start freely; it starts once all before
    // it have ended, and those after it once it has.
    bool may_start(std::size_t job) const { return job < next_alone_ || (job == next_alone_ && running_ == 0); }

    const std::vector<bool>& alone_;
    std::vector<bool> ended_;
    std::size_t next_ = 0;
    std::size_t next_alone_ = 0;
    std::size_t running_ = 0;
    std::size_t printed_ = 0;
    std::mutex mutex_;
    std::condition_variable startable_;
    std::condition_variable all_printed_;
};

}  // namespace

std::vector<bool> jobs_that_run_alone(const Options& options, const RunInputs& inputs) {
    std::vector<bool> alone;
    std::set<platform::FileIdentity> earlier_inputs;
    std::set<OutputPlace> earlier_outputs;
    for (std::size_t i = 0; i < options.files.size(); ++i) {
        const auto& identity = inputs.of_file[i];
        const bool new_input = identity && earlier_inputs.insert(*identity).second;
        const bool new_output = earlier_outputs.insert(output_place(options, options.files[i])).second;
        alone.push_back(!new_input || !new_output);
    }
    return alone;
}

unsigned threads_for(const Options& options) {
    const bool standard_streams =
        options.to_stdout || options.trace ||
        std::find(options.files.begin(), options.files.end(), STANDARD_INPUT_NAME) != options.files.end() ||
        (options.output && *options.output == STANDARD_INPUT_NAME);
    if (standard_streams || options.files.size() < 2) return 1;
    if (options.threads > 0) return std::min(options.threads, MOST_THREADS);
    return std::clamp(std::thread::hardware_concurrency(), 1u, MOST_THREADS);
}

void run_jobs(std::size_t count, unsigned threads, const std::vector<bool>& alone, Reporter& report,
              const std::function<void(std::size_t, unsigned, Reporter&)>& job) {
    ProgressLine* const progress = report.progress();
    const auto file_ended = [&] {
        if (progress == nullptr) return;
        progress->add_file();
        progress->tick();
    };
    if (threads <= 1) {
        for (std::size_t i = 0; i < count; ++i) {
            job(i, 0, report);
            file_ended();
        }
        return;
    }
    std::vector<Reporter> reports(count, report.for_one_file());
    Schedule schedule(alone);
    const auto print = [&](std::size_t index) {
        report.print_kept(reports[index]);
        file_ended();
    };
    std::vector<std::jthread> workers;
    for (unsigned t = 0; t < std::min<std::size_t>(threads, count); ++t) {
        workers.emplace_back([&, t] {
            while (const auto next = schedule.start()) {
                job(*next, t, reports[*next]);
                schedule.end(*next, print);
            }
        });
    }
    // The progress line is redrawn from here while the workers work.
    while (!schedule.wait_for_all(PROGRESS_TICK)) {
        if (progress != nullptr) progress->tick();
    }
}

}  // namespace ring::tool
