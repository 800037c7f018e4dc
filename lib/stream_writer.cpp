#include "stream_writer.hpp"

#include <algorithm>

namespace ring {

std::vector<std::uint8_t> stream_with_header(std::uint64_t input_size, std::size_t capacity) {
    std::vector<std::uint8_t> stream{static_cast<std::uint8_t>(input_size & 0xFF),
                                     static_cast<std::uint8_t>((input_size >> 8) & 0xFF)};
    stream.reserve(static_cast<std::size_t>(std::min<std::uint64_t>(capacity, stream_bound(input_size))));
    return stream;
}

}  // namespace ring
