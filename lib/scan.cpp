#include "scan.hpp"

#include <algorithm>
#include <array>
#include <optional>
#include <vector>

#include "block_decoding.hpp"
#include "format.hpp"
#include "greedy_encoder.hpp"
#include "smallest_encoder.hpp"

namespace ring {
namespace {

// Where a walk could end: its decoded size agrees with the header, and the
// flag bits after its last item are clear, as both encoders leave them.
struct End {
    std::uint64_t decoded_size;
    std::uint64_t stream_size;
};

// The three-byte strings of the data decoded so far, by position, for the
// literal rule: the latest position of each hash slot, stamped with the
// walk it belongs to, so that the next walk starts with an empty table at
// no cost. A string that a colliding one has pushed out of its slot is
// missed, which can only keep a walk going, never stop one wrongly.
class RecentTriples {
public:
    void next_walk() { ++stamp_; }

    // Whether the three bytes at `at` (an index into `data`, after the
    // RING_SIZE zeros of the history) occur within the window before it.
    bool seen_before(const std::vector<std::uint8_t>& data, std::size_t at) const {
        const std::uint32_t triple = triple_at(data, at);
        // Runs of zeros reach back into the history, all zeros but the last two.
        if (triple == 0 && at <= 2 * RING_SIZE - MIN_MATCH) return true;
        const Slot& slot = slots_[slot_of(triple)];
        return slot.stamp == stamp_ && slot.at + RING_SIZE >= at && triple_at(data, slot.at) == triple;
    }

    void add(const std::vector<std::uint8_t>& data, std::size_t at) { slots_[slot_of(triple_at(data, at))] = {stamp_, at}; }

private:
    static constexpr int SLOT_BITS = 12;
    struct Slot {
        std::uint32_t stamp = 0;
        std::size_t at = 0;
    };

    static std::uint32_t triple_at(const std::vector<std::uint8_t>& data, std::size_t at) {
        return data[at] | std::uint32_t{data[at + 1]} << 8 | std::uint32_t{data[at + 2]} << 16;
    }
    static std::size_t slot_of(std::uint32_t triple) { return (triple * 0x9E3779B1u) >> (32 - SLOT_BITS); }

    std::array<Slot, 1 << SLOT_BITS> slots_{};
    std::uint32_t stamp_ = 1;
};

// Decodes the candidate at `start` item by item for as long as it keeps the
// rules both encoders keep, noting where it could end. The decoded bytes
// follow RING_SIZE zeros that stand for the empty ring; each byte completes
// the three-byte string that starts two before it.
class Walk {
public:
    explicit Walk(std::uint64_t least_decoded_size) : least_decoded_size_(least_decoded_size), data_(RING_SIZE, 0) {}

    const std::vector<End>& run(std::span<const std::uint8_t> image, std::size_t start) {
        ends_.clear();
        data_.resize(RING_SIZE);
        triples_.next_walk();
        const std::uint64_t stated = stated_size(image.subspan(start));
        const std::uint8_t* const first = image.data() + start;
        const std::uint8_t* const end = image.data() + image.size();
        const std::uint8_t* in = first + HEADER_LENGTH;
        unsigned write_ring = RING_START;
        int literals_in_a_row = 0;
        while (end - in > 1) {  // a flag byte with no item after it ends a stream
            const unsigned flags = *in++;
            for (int bit = 0; bit < ITEMS_PER_BLOCK && in < end; ++bit) {
                if ((flags >> bit) & 1) {
                    data_.push_back(*in++);
                    ++write_ring;
                    // Three literals where a reference of three bytes was to be had
                    // cost a byte more than it would, which neither encoder writes.
                    const std::size_t triple = data_.size() - MIN_MATCH;
                    if (++literals_in_a_row >= MIN_MATCH && triples_.seen_before(data_, triple)) return ends_;
                    triples_.add(data_, triple);
                } else {
                    if (end - in < REFERENCE_SIZE) return ends_;
                    const Reference reference = read_reference(in);
                    in += REFERENCE_SIZE;
                    const std::size_t distance = detail::distance_to(write_ring, reference.offset);
                    // Reading only zeros from further back than the nearest
                    // such source, just before the data: neither encoder does.
                    if (distance > data_.size() - RING_SIZE + reference.length) return ends_;
                    for (unsigned i = 0; i < reference.length; ++i) {
                        data_.push_back(std::uint8_t{data_[data_.size() - distance]});
                        triples_.add(data_, data_.size() - MIN_MATCH);
                    }
                    write_ring += reference.length;
                    literals_in_a_row = 0;
                }
                const std::uint64_t decoded = data_.size() - RING_SIZE;
                if (decoded >= least_decoded_size_ && decoded % HEADER_MODULUS == stated && (flags >> (bit + 1)) == 0) {
                    ends_.push_back({decoded, static_cast<std::uint64_t>(in - first)});
                }
            }
        }
        return ends_;
    }

    std::span<const std::uint8_t> decoded(std::uint64_t size) const {
        return std::span(data_).subspan(RING_SIZE, static_cast<std::size_t>(size));
    }

private:
    const std::uint64_t least_decoded_size_;
    std::vector<std::uint8_t> data_;
    RecentTriples triples_;
    std::vector<End> ends_;
};

// What packing the data again says of the stream.
Evidence evidence_for(std::span<const std::uint8_t> decoded, std::span<const std::uint8_t> stream, std::uint64_t hash_seed) {
    const auto greedy = pack_greedy(decoded, hash_seed, stream.size());
    if (greedy && std::equal(greedy->begin(), greedy->end(), stream.begin(), stream.end())) return Evidence::greedy;
    const auto smallest = pack_smallest(decoded, hash_seed, stream.size());
    if (smallest && smallest->size() == stream.size()) return Evidence::smallest;
    return Evidence::plausible;
}

}  // namespace

void scan_image(std::span<const std::uint8_t> image, const ScanSettings& settings, std::uint64_t hash_seed,
                Progress progress, const std::function<bool(const FoundStream&)>& found) {
    Walk walk(std::max<std::uint64_t>(settings.least_decoded_size, 1));
    for (std::size_t offset = 0; offset + HEADER_LENGTH < image.size();) {
        progress.at(offset);
        const std::vector<End>& ends = walk.run(image, offset);
        std::optional<FoundStream> best;
        // The longest first: a greedy stream of 65,536 bytes or more also
        // holds a greedy stream of its first size modulo 65,536.
        for (auto end = ends.rbegin(); end != ends.rend() && !best; ++end) {
            const auto stream = image.subspan(offset, static_cast<std::size_t>(end->stream_size));
            const Evidence evidence = evidence_for(walk.decoded(end->decoded_size), stream, hash_seed);
            if (evidence >= settings.least_evidence) best = FoundStream{offset, end->stream_size, end->decoded_size, evidence};
        }
        if (best && !found(*best)) return;
        offset += best && !settings.nested ? static_cast<std::size_t>(best->stream_size) : 1;
    }
    progress.finished();
}

}  // namespace ring
