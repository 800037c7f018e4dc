// The streams of an image as scan finds them, each with its slack: the
// padding after it (rp_slack's run of one byte value), up to the next
// stream found that starts at or after its end, or the image's end. A
// stream's slack is known only once that next stream is found, so each is
// given on, in the order found, as soon as its slack is known: rows are
// still printed as the scan goes, and only streams that overlap (--nested)
// wait for more than one other.
#pragma once

#include <ringpack.h>

#include <cstdint>
#include <deque>
#include <functional>
#include <queue>
#include <utility>
#include <vector>

#include "inputs.hpp"

namespace ring::tool {

struct FoundStream {
    rp_candidate stream{};
    std::uint64_t slack = 0;
    int slack_value = -1;  // the byte repeated, or -1 where there is no slack
};

class StreamsFound {
public:
    using Ready = std::function<void(const FoundStream&)>;
    // `image` must outlive this.
    StreamsFound(const Bytes& image, Ready ready) : image_(image), ready_(std::move(ready)) {}

    // The next stream, in the order of offsets, as rp_scan finds them.
    void add(const rp_candidate& stream);
    // Once the scan is done: the streams still waiting, whose slack runs
    // to the image's end.
    void finish();

private:
    struct Waiting {
        FoundStream found;
        bool known = false;
    };
    void measure(std::uint64_t number, std::uint64_t limit);
    void give_those_known();

    const Bytes& image_;
    Ready ready_;
    std::deque<Waiting> waiting_;  // the streams not yet given, in the order found
    std::uint64_t first_ = 0;      // the number of waiting_'s first, counting from the image's first stream
    // The unknown ones by where they end, the nearest first: (end, number).
    std::priority_queue<std::pair<std::uint64_t, std::uint64_t>, std::vector<std::pair<std::uint64_t, std::uint64_t>>,
                        std::greater<>>
        unknown_;
};

}  // namespace ring::tool
