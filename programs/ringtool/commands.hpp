// ringtool's commands, each run on one file (scan: on all its images;
// insert: on one image and one file); failures are reported to `report`,
// and the next file goes on regardless.
#pragma once

#include <string>

#include "command_line.hpp"
#include "destinations.hpp"
#include "report.hpp"

namespace ring::tool {

// `inputs` are every input of the run, which no output may replace.
void pack_file(const std::string& name, const Options& options, const RunInputs& inputs, Reporter& report);
void unpack_file(const std::string& name, const Options& options, const RunInputs& inputs, Reporter& report);
void describe_file(const std::string& name, const Options& options, Reporter& report);
// scan: every image of the run, one after the other.
void scan_files(const Options& options, Reporter& report);
void insert_file(const Options& options, Reporter& report);

}  // namespace ring::tool
