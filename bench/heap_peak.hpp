// The most heap memory the process held at once, counted by the benchmark's
// own operator new: what a row's calls obtained beside the inputs it was
// handed, which the process's resident size would hide among the rest.
#pragma once

#include <cstddef>

namespace ring::bench {

// Starts counting the peak afresh from what is held now.
void reset_heap_peak();
// The most held since, less what was held at the reset.
std::size_t heap_peak_since_reset();

}  // namespace ring::bench
