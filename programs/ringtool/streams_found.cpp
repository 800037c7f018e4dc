/*
 * Streams wait in a deque in the order found, while a heap orders the unmeasured ones by their
 * end. add measures those whose end the new offset has reached, finish measures the rest, and both
 * then hand on the measured run at the front.
 */
#include "streams_found.hpp"

namespace ring::tool {

void StreamsFound::add(const rp_candidate& stream) {
    // The first stream found at or after a waiting one's end bounds its slack.
    while (!unknown_.empty() && unknown_.top().first <= stream.offset) {
        measure(unknown_.top().second, stream.offset);
        unknown_.pop();
    }
    give_those_known();
    // Numbers go on counting as the front is popped, so number - first_ stays the index: with
    // first_ at 5 and two waiting, this one is 7.
    const std::uint64_t number = first_ + waiting_.size();
    waiting_.push_back({FoundStream{stream, 0, -1}, false});
    unknown_.emplace(stream.offset + stream.stream_size, number);
}

void StreamsFound::finish() {
    for (; !unknown_.empty(); unknown_.pop()) measure(unknown_.top().second, image_.size());
    give_those_known();
}

void StreamsFound::measure(std::uint64_t number, std::uint64_t limit) {
    Waiting& waiting = waiting_[static_cast<std::size_t>(number - first_)];
    const rp_candidate& stream = waiting.found.stream;
    rp_slack(image_.data(), image_.size(), stream.offset + stream.stream_size, limit, &waiting.found.slack,
             &waiting.found.slack_value);
    waiting.known = true;
}

void StreamsFound::give_those_known() {
    while (!waiting_.empty() && waiting_.front().known) {
        ready_(waiting_.front().found);
        waiting_.pop_front();
        ++first_;
    }
}

}  // namespace ring::tool
