// What ringtool scan prints on standard output: for people, a table per
// image (none when quiet); with --json, one JSON array of every stream of
// every image, with the image's name where several are scanned, its rows
// printed as the streams are found (each once its slack is known). The progress line is erased before
// anything is printed.
#pragma once

#include <ringpack.h>

#include <optional>
#include <string>
#include <vector>

#include "progress.hpp"
#include "streams_found.hpp"

namespace ring::tool {

class ScanListing {
public:
    enum class Form { table, json, nothing };
    ScanListing(Form form, bool several_images, ProgressLine* progress)
        : form_(form), several_images_(several_images), progress_(progress) {}
    ScanListing(const ScanListing&) = delete;
    ScanListing& operator=(const ScanListing&) = delete;
    ~ScanListing();  // ends the JSON array

    // Whether each stream goes to stream() as it is found, or all of an
    // image's to image() once it is scanned.
    bool streams_as_found() const { return form_ == Form::json; }
    bool whole_images() const { return form_ == Form::table; }
    void stream(const std::string& name, const FoundStream& found);
    void image(const std::string& name, const std::vector<FoundStream>& streams);
    bool several_images() const { return several_images_; }

private:
    void table(const std::string& name, const std::vector<FoundStream>& streams) const;
    void print_object_line(const std::string& object, const char* after);
    void print_line(const std::string& line) const;
    void clear_the_terminal_line() const;

    const Form form_;
    const bool several_images_;
    ProgressLine* const progress_;
    // The array's last object, printed once the next shows that a comma
    // follows it, or at the end: so every line printed is whole.
    std::optional<std::string> last_object_;
    bool array_open_ = false;
};

// The name of an evidence level, as rp_evidence_name gives it.
const char* evidence_name(int evidence);

}  // namespace ring::tool
