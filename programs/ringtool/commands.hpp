// ringtool's commands, each run on one file (insert: on one image and one
// file); failures are reported to `report`, and the next file goes on
// regardless.
#pragma once

#include <string>

#include "command_line.hpp"
#include "destinations.hpp"
#include "packer.hpp"
#include "report.hpp"

namespace ring::tool {

// `inputs` are every input of the run, which no output may replace; the
// worker's `packer` packs.
void pack_file(const std::string& name, const Options& options, const RunInputs& inputs, Reporter& report,
               Packer& packer);
void unpack_file(const std::string& name, const Options& options, const RunInputs& inputs, Reporter& report);
void describe_file(const std::string& name, const Options& options, Reporter& report);
// `listing` gathers what scan prints on standard output over all images.
class ScanListing;
void scan_file(const std::string& name, const Options& options, ScanListing& listing, Reporter& report);
void insert_file(const Options& options, Reporter& report);

}  // namespace ring::tool
