// The trace of a decode as ringunpack prints it: per back-reference, its
// ring offset and length in upper-case hexadecimal and the payload bytes read
// so far in decimal.
#pragma once

#include <cstdio>
#include <vector>

#include "expander.hpp"

namespace ring {

void print_trace(std::FILE* to, const std::vector<TraceEntry>& trace);

}  // namespace ring
