// ringtool's commands, each run on one file (scan: on all its images;
// insert: on one image and one file; rebuild: on one manifest; apply: on a
// patch and an image; diff: on two files); failures are reported to
// `report`, and the next file goes on regardless.
#pragma once

#include <string>
#include <vector>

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
// info --json: each file's object, printed as one array once every file is
// described (info describes one file at a time).
class InfoListing {
public:
    InfoListing(bool json, bool several_files) : json_(json), several_files_(several_files) {}
    bool json() const { return json_; }
    bool several_files() const { return several_files_; }
    void add(std::string object) { objects_.push_back(std::move(object)); }
    void print() const;

private:
    bool json_;
    bool several_files_;
    std::vector<std::string> objects_;
};

void describe_file(const std::string& name, const Options& options, InfoListing& listing, Reporter& report);
// scan: every image of the run, one after the other.
void scan_files(const Options& options, Reporter& report);
void insert_file(const Options& options, Reporter& report);
// rebuild: the image of one manifest.
void rebuild_image(const Options& options, Reporter& report);
// apply: a patch to one image, or (--info) described; diff: a patch
// between two files.
void apply_patch_file(const Options& options, Reporter& report);
void diff_files(const Options& options, Reporter& report);

}  // namespace ring::tool
