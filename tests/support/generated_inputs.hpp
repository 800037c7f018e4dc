// Inputs that stress the encoder's choices: short and long matches, ties at
// several distances, the reach of the ring, the zero history, and inputs that
// end inside a match or on block boundaries.
#pragma once

#include <algorithm>
#include <cstdint>
#include <random>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "match_finder.hpp"

namespace ring::testing {

using Bytes = std::vector<std::uint8_t>;

struct NamedInput {
    std::string name;
    Bytes bytes;
};

inline Bytes random_bytes(std::mt19937& rng, std::size_t size, int alphabet = 256, int first = 0) {
    std::uniform_int_distribution<int> pick(0, alphabet - 1);
    Bytes bytes(size);
    for (auto& byte : bytes) byte = static_cast<std::uint8_t>(first + pick(rng));
    return bytes;
}

inline Bytes periodic(const Bytes& pattern, std::size_t size) {
    Bytes bytes(size);
    for (std::size_t i = 0; i < size; ++i) bytes[i] = pattern[i % pattern.size()];
    return bytes;
}

inline Bytes text(std::string_view s) { return Bytes(s.begin(), s.end()); }

// A file of the bundled sample's kind: 3,000 bytes of text that compresses.
inline Bytes town_text() { return periodic(text("the town hall, the market, the harbour; "), 3000); }

// A random stretch repeated at `distance`, cut `cut` bytes into the repeat.
inline Bytes repeat_at(std::mt19937& rng, std::size_t distance, std::size_t cut) {
    Bytes bytes = random_bytes(rng, distance);
    const Bytes head(bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(cut));
    bytes.insert(bytes.end(), head.begin(), head.end());
    return bytes;
}

// Runs of 0, 1, ... period-1 repeated, `shortest` to `longest` bytes long,
// each ended by a byte from 1..`stops`: crowds of candidates whose lengths
// differ by run, and with few distinct ends, crowded chains of those ends.
inline Bytes pattern_runs(std::mt19937& rng, std::size_t size, int period, int shortest = 1,
                          int longest = 40, int stops = 255) {
    std::uniform_int_distribution<int> run(shortest, longest);
    std::uniform_int_distribution<int> stop(1, stops);
    Bytes bytes;
    while (bytes.size() < size) {
        const int length = run(rng);
        for (int i = 0; i < length; ++i) bytes.push_back(static_cast<std::uint8_t>(i % period));
        bytes.push_back(static_cast<std::uint8_t>(stop(rng)));
    }
    bytes.resize(size);
    return bytes;
}

// Up to `count` values of `width` bytes (3 or 4; a 4-byte one ends in
// `top`) that fall on one slot of every head table for `hash_seed`'s
// chains of that width, whatever the table's size: their hashes agree in
// the top 16 bits.
inline std::vector<std::uint32_t> colliding_values(std::uint64_t hash_seed, int width, std::size_t count,
                                                   std::uint32_t top = 0x20) {
    const std::uint64_t multiplier = hash_multiplier(hash_seed, width);
    const std::uint32_t high = width == 4 ? top << 24 : 0;
    const auto slot = [&](std::uint32_t value) { return (value * multiplier) >> 48; };
    const std::uint64_t wanted = slot(high | 0x202020);
    std::vector<std::uint32_t> values;
    for (std::uint32_t low = 0; low < (1u << 24) && values.size() < count; ++low) {
        if (slot(high | low) == wanted) values.push_back(high | low);
    }
    return values;
}

// Those values back to back, little-endian, each followed by `gap` random
// bytes: a search walks a chain of positions that all collide and few match.
inline Bytes hash_flood(std::mt19937& rng, std::span<const std::uint32_t> values, int width, int gap,
                        std::size_t size) {
    std::uniform_int_distribution<std::size_t> pick(0, values.size() - 1);
    std::uniform_int_distribution<int> filler(0, 255);
    Bytes bytes;
    while (bytes.size() < size) {
        const std::uint32_t value = values[pick(rng)];
        for (int i = 0; i < width; ++i) bytes.push_back(static_cast<std::uint8_t>(value >> (8 * i)));
        for (int i = 0; i < gap; ++i) bytes.push_back(static_cast<std::uint8_t>(filler(rng)));
    }
    bytes.resize(size);
    return bytes;
}

// The stream that writes every byte as a literal: valid for any decoder, and
// what neither of the library's encoders makes of data that has a match.
inline Bytes all_literals(const Bytes& data) {
    Bytes stream{static_cast<std::uint8_t>(data.size()), static_cast<std::uint8_t>(data.size() >> 8)};
    for (std::size_t at = 0; at < data.size(); at += 8) {
        const std::size_t items = std::min<std::size_t>(8, data.size() - at);
        stream.push_back(static_cast<std::uint8_t>((1u << items) - 1));
        stream.insert(stream.end(), data.begin() + static_cast<std::ptrdiff_t>(at),
                      data.begin() + static_cast<std::ptrdiff_t>(at + items));
    }
    return stream;
}

inline Bytes concatenate(std::initializer_list<Bytes> parts) {
    Bytes bytes;
    for (const Bytes& part : parts) bytes.insert(bytes.end(), part.begin(), part.end());
    return bytes;
}

// About 300 KB in all; `seed` varies the random ones.
inline std::vector<NamedInput> generated_inputs(unsigned seed) {
    std::mt19937 rng(seed);
    std::vector<NamedInput> inputs;
    for (std::size_t size : {0, 1, 2, 3, 7, 8, 9, 15, 16, 17, 63, 64, 65, 1000}) {
        inputs.push_back({"random " + std::to_string(size), random_bytes(rng, size)});
    }
    for (std::size_t size : {1, 2, 3, 33, 34, 35, 36, 68, 69, 272, 273, 5000}) {
        inputs.push_back({"zeros " + std::to_string(size), Bytes(size, 0)});
        inputs.push_back({"run " + std::to_string(size), Bytes(size, 0x41)});
    }
    for (int alphabet : {2, 3, 4}) {
        for (int first : {0, int{'a'}}) {
            inputs.push_back({"alphabet " + std::to_string(alphabet) + " from " + std::to_string(first),
                              random_bytes(rng, 6000, alphabet, first)});
        }
    }
    for (std::size_t period = 1; period <= 40; ++period) {
        inputs.push_back({"period " + std::to_string(period),
                          periodic(random_bytes(rng, period), 300 + period * 7)});
    }
    for (std::size_t period = 2040; period <= 2060; period += 4) {
        inputs.push_back({"period " + std::to_string(period),
                          periodic(random_bytes(rng, period), 2 * period + 100)});
    }
    for (std::size_t distance : {2047, 2048, 2049}) {
        for (std::size_t cut : {2, 3, 20, 34, 35, 100}) {
            inputs.push_back({"repeat at " + std::to_string(distance) + " cut " + std::to_string(cut),
                              repeat_at(rng, distance, cut)});
        }
    }
    for (int period : {1, 2, 3}) {
        inputs.push_back({"runs of period " + std::to_string(period) + " with random ends",
                          pattern_runs(rng, 6000, period)});
    }
    inputs.push_back({"zeros then data then zeros",
                      concatenate({Bytes(50, 0), random_bytes(rng, 3000, 4), Bytes(40, 0)})});
    inputs.push_back({"mixed concatenation",
                      concatenate({periodic(random_bytes(rng, 5), 400), random_bytes(rng, 2100),
                                   repeat_at(rng, 2048, 40), Bytes(300, 0x20),
                                   random_bytes(rng, 3000, 2, 'x'), periodic(random_bytes(rng, 2050), 4200)})});
    return inputs;
}

}  // namespace ring::testing
