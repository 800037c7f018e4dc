// A run of bytes of an image by its offset and size: a room, free space,
// the place a stream moves to.
#pragma once

#include <cstdint>

namespace ring {

struct ByteRange {
    std::uint64_t offset = 0;
    std::uint64_t size = 0;

    std::uint64_t end() const { return offset + size; }  // the caller keeps it within 64 bits
    // An empty range overlaps nothing.
    bool overlaps(const ByteRange& other) const {
        return size != 0 && other.size != 0 && offset < other.end() && other.offset < end();
    }
    bool contains(const ByteRange& other) const { return offset <= other.offset && other.end() <= end(); }
    bool operator==(const ByteRange&) const = default;
};

}  // namespace ring
