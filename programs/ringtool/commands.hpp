// ringtool's three commands, each run on one file; failures are reported
// to `report`, and the next file goes on regardless.
#pragma once

#include <string>

#include "command_line.hpp"
#include "report.hpp"

namespace ring::tool {

void pack_file(const std::string& name, const Options& options, Reporter& report);
void unpack_file(const std::string& name, const Options& options, Reporter& report);
void describe_file(const std::string& name, const Options& options, Reporter& report);

}  // namespace ring::tool
