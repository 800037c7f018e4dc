// The benchmark's sections; each prints its rows and returns false when a
// row shows a wrong result (figures never fail it).
#pragma once

#include "bench_inputs.hpp"

namespace ring::bench {

bool print_search_rows(const RealInputs& inputs);
bool print_decode_rows(const RealInputs& inputs);
bool print_smallest_rows(const RealInputs& inputs);
bool print_call_rows(const RealInputs& inputs);
bool print_process_rows(const RealInputs& inputs);
bool print_scan_rows(const RealInputs& inputs);
bool print_pointer_rows(const RealInputs& inputs);
bool print_patch_rows(const RealInputs& inputs);

// Code and tables with streams among them, of several encoders, as a
// cartridge image holds its assets: what the scan rows scan.
Bytes image_with_streams(const RealInputs& inputs);

}  // namespace ring::bench
