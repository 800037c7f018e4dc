// What ringtool scan prints on standard output: for people, a table per
// image (none when quiet); with --json, one JSON array of every stream of
// every image, with the image's name where several are scanned, its rows
// printed as the streams are found (each once its slack is known; with
// --pointers, once the image is scanned, since a pointer table is known by
// the other streams' addresses). With --map, each stream's address beside
// its offset. The progress line is erased before anything is printed.
#pragma once

#include <ringpack.h>

#include <optional>
#include <string>
#include <vector>

#include "game_map.hpp"
#include "progress.hpp"
#include "streams_found.hpp"

namespace ring::tool {

// A stream as scan lists it: as found, with its address under --map and
// the candidate pointers to it (--pointers).
struct ListedStream {
    FoundStream found;
    std::optional<std::uint64_t> address;
    std::vector<rp_pointer> candidates;
};

class ScanListing {
public:
    enum class Form { table, json, nothing };
    // `whole_images`: every stream of an image is known before any is listed.
    ScanListing(Form form, bool several_images, bool whole_images, ProgressLine* progress)
        : form_(form), several_images_(several_images), whole_images_(whole_images), progress_(progress) {}
    ScanListing(const ScanListing&) = delete;
    ScanListing& operator=(const ScanListing&) = delete;
    ~ScanListing();  // ends the JSON array

    // Whether each stream goes to stream() as it is found, or all of an
    // image's to image() once it is scanned.
    bool streams_as_found() const { return form_ == Form::json && !whole_images_; }
    bool whole_images() const { return form_ == Form::table || (form_ == Form::json && whole_images_); }
    // `map`: the image's under --map, else null; `pointers`: --pointers.
    void stream(const std::string& name, const ListedStream& listed, bool pointers);
    void image(const std::string& name, const std::vector<ListedStream>& streams, const GameMap* map, bool pointers);
    bool several_images() const { return several_images_; }

private:
    void table(const std::string& name, const std::vector<ListedStream>& streams, const GameMap* map,
               bool pointers) const;
    void print_object_line(const std::string& object, const char* after);
    void print_line(const std::string& line) const;
    void clear_the_terminal_line() const;

    const Form form_;
    const bool several_images_;
    const bool whole_images_;
    ProgressLine* const progress_;
    // The array's last object, printed once the next shows that a comma
    // follows it, or at the end: so every line printed is whole.
    std::optional<std::string> last_object_;
    bool array_open_ = false;
};

// The name of an evidence level, as rp_evidence_name gives it.
const char* evidence_name(int evidence);

}  // namespace ring::tool
