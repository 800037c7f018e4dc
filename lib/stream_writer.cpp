/*
 * Starts a stream vector with its header and reserves the smaller of `capacity` and the input's
 * stream bound, sparing later appends a reallocation.
 */
#include "stream_writer.hpp"

#include <algorithm>

namespace ring {

std::vector<std::uint8_t> stream_with_header(std::uint64_t input_size, std::size_t capacity) {
    const auto header = header_for(input_size);
    std::vector<std::uint8_t> stream(header.begin(), header.end());
    stream.reserve(static_cast<std::size_t>(std::min<std::uint64_t>(capacity, stream_bound(input_size))));
    return stream;
}

}  // namespace ring
