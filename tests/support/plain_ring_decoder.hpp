// The decoder written as plainly as possible: byte by byte through a
// 2048-byte ring, with the stream's end rules. The tests hold the fast
// decoders to it, and the benchmark measures them against it.
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <vector>

namespace ring::testing {

// A back-reference as read plainly: ring offset, length, and the payload
// bytes read by its end.
struct PlainReference {
    unsigned offset;
    unsigned length;
    std::size_t consumed;
};

// Appends the decoded bytes to `out`, and each reference to `references`
// when given.
inline void plain_ring_decode(std::span<const std::uint8_t> stream, std::vector<std::uint8_t>& out,
                              std::vector<PlainReference>* references = nullptr) {
    std::array<std::uint8_t, 2048> ring{};
    unsigned write = 2014;
    std::size_t at = 2;
    const std::size_t end = stream.size();
    while (at < end) {
        const unsigned flags = stream[at++];
        if (at == end) return;  // a lone flag byte
        for (int bit = 0; bit < 8 && at < end; ++bit) {
            if ((flags >> bit) & 1) {
                const std::uint8_t byte = stream[at++];
                ring[write] = byte;
                write = (write + 1) & 2047;
                out.push_back(byte);
                continue;
            }
            if (end - at < 2) return;  // a lone first reference byte
            unsigned offset = ((stream[at + 1] >> 5) << 8) | stream[at];
            const unsigned length = (stream[at + 1] & 31) + 3;
            at += 2;
            if (references != nullptr) references->push_back({offset, length, at - 2});
            for (unsigned i = 0; i < length; ++i) {
                const std::uint8_t byte = ring[offset];
                ring[write] = byte;
                write = (write + 1) & 2047;
                offset = (offset + 1) & 2047;
                out.push_back(byte);
            }
        }
    }
}

inline std::vector<std::uint8_t> plain_ring_decode(std::span<const std::uint8_t> stream) {
    std::vector<std::uint8_t> out;
    plain_ring_decode(stream, out);
    return out;
}

}  // namespace ring::testing
