/*
 * Packs a buffer into a header and flag-led blocks of up to eight items. The encode template puts
 * the ring's history in front of the input, asks its search for a match at each position, and
 * hands a literal or reference to BlockWriter, which appends whole blocks. The public entries
 * share this loop and differ in the search they plug in and in where the capacity comes from.
 * Input too large or output past the capacity yields no value, never a partial stream.
 */
#include "compressor.hpp"

#include <algorithm>
#include <array>
#include <exception>
#include <random>

#include "match_finder.hpp"

namespace ring {
namespace {

// Collects one block's flag byte and items and appends it to the stream.
class BlockWriter {
public:
    BlockWriter(std::vector<std::uint8_t>& stream, std::size_t capacity) : stream_(stream), capacity_(capacity) {}

    void add_literal(std::uint8_t byte) {
        // A set bit marks a literal; add_reference leaves its bit clear.
        flags_ |= flag_bit_;
        items_[fill_++] = byte;
        next_item();
    }

    void add_reference(int offset, int length) {
        items_[fill_++] = reference_first_byte(offset);
        items_[fill_++] = reference_second_byte(offset, length);
        next_item();
    }

    // Flushes a partly filled last block; false once the stream has overflowed.
    bool finish() {
        // The bit is 1 only when no item is waiting, so eight items exactly do not leave an empty
        // block behind them.
        if (flag_bit_ != 1) flush();
        return !overflowed_;
    }

    bool overflowed() const { return overflowed_; }

private:
    void next_item() {
        flag_bit_ <<= 1;
        // After the eighth item the bit moves from 128 to 256.
        if (flag_bit_ == 1 << ITEMS_PER_BLOCK) flush();
    }

    void flush() {
        items_[0] = static_cast<std::uint8_t>(flags_);
        // A block goes in whole or not at all: 15 bytes plus a block of 9 overflow a capacity of
        // 20. The mark is never cleared.
        if (stream_.size() + fill_ > capacity_) {
            overflowed_ = true;
        } else {
            stream_.insert(stream_.end(), items_.begin(), items_.begin() + fill_);
        }
        flags_ = 0;
        flag_bit_ = 1;
        fill_ = 1;
    }

    std::vector<std::uint8_t>& stream_;
    const std::size_t capacity_;
    std::array<std::uint8_t, MAX_BLOCK_SIZE> items_{};  // entry 0 is the flag byte
    int flags_ = 0;
    int flag_bit_ = 1;
    int fill_ = 1;
    bool overflowed_ = false;
};

// The exhaustive scan behind the same interface as MatchFinder.
class ExhaustiveSearch {
public:
    explicit ExhaustiveSearch(std::span<const std::uint8_t> array) : array_(array) {}
    Match find(int current, int ring_position) const {
        return find_longest_match(array_, current, static_cast<int>(array_.size()), ring_position);
    }

private:
    std::span<const std::uint8_t> array_;
};

template <typename Search, typename... SearchSettings>
std::optional<std::vector<std::uint8_t>> encode(std::span<const std::uint8_t> input, std::size_t capacity,
                                                SearchSettings... settings) {
    if (input.size() > max_input_size(capacity) || input.size() > MAX_ENCODABLE_INPUT || capacity < HEADER_SIZE) {
        return std::nullopt;
    }
    const std::vector<std::uint8_t> array = history_and_input(input);
    const int end = static_cast<int>(array.size());
    Search search(array, settings...);

    std::vector<std::uint8_t> stream(HEADER_SIZE, 0);
    stream.reserve(static_cast<std::size_t>(std::min<std::uint64_t>(capacity, stream_bound(input.size()))));
    // Low byte first, and only 16 bits: 70000 is stored as 4464, bytes 0x70 and 0x11.
    stream[0] = static_cast<std::uint8_t>(input.size() & 0xFF);
    stream[1] = static_cast<std::uint8_t>((input.size() >> 8) & 0xFF);

    BlockWriter blocks(stream, capacity);
    int ring_position = RING_START;
    // The input starts after RING_SIZE bytes of history.
    for (int current = RING_SIZE; current < end && !blocks.overflowed();) {
        const Match match = search.find(current, ring_position);
        int advance = 1;
        if (match.length < MIN_MATCH) {
            blocks.add_literal(array[current]);
        } else {
            blocks.add_reference(match.offset, match.length);
            advance = match.length;
        }
        current += advance;
        // Wraps with the ring: 2047 plus 3 gives 2.
        ring_position = (ring_position + advance) & RING_MASK;
    }
    if (!blocks.finish()) return std::nullopt;
    return stream;
}

}  // namespace

std::optional<std::vector<std::uint8_t>> compress_bytes(std::span<const std::uint8_t> input,
                                                        std::uint64_t hash_seed, std::size_t capacity) {
    return encode<MatchFinder>(input, capacity, hash_seed);
}

std::uint64_t fresh_hash_seed() {
    try {
        std::random_device source;
        return (std::uint64_t{source()} << 32) | source();
    } catch (const std::exception&) {
        // Without a random source, packing goes on with a fixed seed.
        return 0;
    }
}

std::optional<std::vector<std::uint8_t>> compress_bytes_exhaustively(
    std::span<const std::uint8_t> input) {
    return encode<ExhaustiveSearch>(input, OUTPUT_CAPACITY);
}

}  // namespace ring
