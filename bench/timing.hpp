// CPU time in process, the best of short runs repeated for a tenth of a
// second or more: a busy spell of the machine lengthens some runs, never
// shortens one.
#pragma once

#include <time.h>

#include <algorithm>

namespace ring::bench {

inline double cpu_seconds() {
    timespec now{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &now);
    return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) * 1e-9;
}

// The best CPU seconds of one call of `run`, over calls totalling at least `total`.
template <typename Run>
double best_time(Run&& run, double total = 0.1) {
    double best = 1e30;
    double spent = 0;
    do {
        const double start = cpu_seconds();
        run();
        const double elapsed = cpu_seconds() - start;
        best = std::min(best, elapsed);
        spent += elapsed;
    } while (spent < total);
    return best;
}

}  // namespace ring::bench
