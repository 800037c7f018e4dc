// A run over many files: one job per file, several at a time where that
// cannot change anything the user sees. Every output, message (in the order
// of the files named), exit status, refusal and cleanup is what a run one
// file at a time gives.
#pragma once

#include <cstddef>
#include <functional>
#include <string>
#include <vector>

#include "command_line.hpp"
#include "destinations.hpp"
#include "report.hpp"

namespace ring::tool {

// Whether each file's job must run with no other job beside it: one whose
// input is missing (an earlier job may create it), is the same file as an
// earlier input, or whose output is an earlier job's output; a job before
// it must see the files as they were before it, and one after it as it
// leaves them.
std::vector<bool> jobs_that_run_alone(const Options& options, const RunInputs& inputs);

// How many jobs run at a time: -T, or one per core; one where jobs write to
// or read from the standard streams or print a trace, which must not mix.
unsigned threads_for(const Options& options);

// Runs job(index, worker, report) for every file, each on a reporter of its
// own whose messages are printed in the files' order; `worker` (below
// `threads`) numbers the thread it runs on, for what a worker keeps.
void run_jobs(std::size_t count, unsigned threads, const std::vector<bool>& alone, Reporter& report,
              const std::function<void(std::size_t index, unsigned worker, Reporter& report)>& job);

}  // namespace ring::tool
