// What ringtool scan prints on standard output: for people, a table per
// image; with --json, one JSON array of every stream of every image, with
// the image's name where several are scanned.
#pragma once

#include <ringpack.h>

#include <string>
#include <vector>

namespace ring::tool {

class ScanListing {
public:
    ScanListing(bool json, bool several_images) : json_(json), several_images_(several_images) {}
    ScanListing(const ScanListing&) = delete;
    ScanListing& operator=(const ScanListing&) = delete;
    ~ScanListing();  // closes the JSON array

    void image(const std::string& name, const std::vector<rp_candidate>& streams);
    bool several_images() const { return several_images_; }

private:
    void table(const std::string& name, const std::vector<rp_candidate>& streams) const;
    void json_objects(const std::string& name, const std::vector<rp_candidate>& streams);

    const bool json_;
    const bool several_images_;
    bool array_open_ = false;
};

// "greedy", "smallest", "plausible".
const char* evidence_name(int evidence);

}  // namespace ring::tool
