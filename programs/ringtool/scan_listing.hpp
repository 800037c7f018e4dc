// What ringtool scan prints on standard output: for people, a table per
// image (none when quiet); with --json, one JSON array of every stream of
// every image, with the image's name where several are scanned, printed at
// the end. The progress line is erased before anything is printed.
#pragma once

#include <ringpack.h>

#include <string>
#include <vector>

#include "progress.hpp"

namespace ring::tool {

class ScanListing {
public:
    enum class Form { table, json, nothing };
    ScanListing(Form form, bool several_images, ProgressLine* progress)
        : form_(form), several_images_(several_images), progress_(progress) {}
    ScanListing(const ScanListing&) = delete;
    ScanListing& operator=(const ScanListing&) = delete;
    ~ScanListing();  // prints the JSON array

    void image(const std::string& name, const std::vector<rp_candidate>& streams);
    bool several_images() const { return several_images_; }

private:
    void table(const std::string& name, const std::vector<rp_candidate>& streams) const;
    void json_objects(const std::string& name, const std::vector<rp_candidate>& streams);
    void clear_the_terminal_line() const;

    const Form form_;
    const bool several_images_;
    ProgressLine* const progress_;
    std::vector<std::string> objects_;  // the array's, so far
};

// The name of an evidence level, as rp_evidence_name gives it.
const char* evidence_name(int evidence);

}  // namespace ring::tool
