// Finding streams in an image: at every offset, what decoding from there
// gives, judged against what encoders of the format make. Pure: bytes in,
// found streams out.
//
// The format has no signature, so a candidate is judged by its decoding:
//   - cheaply, item by item as it decodes, by rules that encoders of the
//     format keep (ours, and others that choose otherwise) and other bytes
//     break within a few items: where zeros of the ring come from; no long
//     match passed over by three literals; and either references as long as
//     their matches but for one length limit, or no byte wasted;
//   - then, where it decodes to exactly the size its header states (modulo
//     65,536) with the unused flag bits after its last item all clear or
//     all set, by the evidence: the greedy encoder gives these very bytes
//     for the data ("greedy"); no smaller stream holds the data
//     ("smallest"); every reference is as long as its match, but for one
//     length limit of 16 or more that the longest keep ("encoder"); else it
//     only keeps the rules ("plausible").
#pragma once

#include <ringpack.h>

#include <cstdint>
#include <functional>
#include <optional>
#include <span>

#include "progress.hpp"

namespace ring {

enum class Evidence {
    plausible = RP_EVIDENCE_PLAUSIBLE,
    smallest = RP_EVIDENCE_SMALLEST,
    greedy = RP_EVIDENCE_GREEDY,
    encoder = RP_EVIDENCE_ENCODER,
};

// The levels are ranked plausible < encoder < smallest < greedy, whatever
// their numbers (which callers compiled against earlier versions pass).
constexpr int rank_of(Evidence evidence) {
    switch (evidence) {
        case Evidence::plausible: return 0;
        case Evidence::encoder: return 1;
        case Evidence::smallest: return 2;
        case Evidence::greedy: return 3;
    }
    return 0;
}

constexpr bool at_least(Evidence evidence, Evidence least) { return rank_of(evidence) >= rank_of(least); }

struct FoundStream {
    std::uint64_t offset = 0;
    std::uint64_t stream_size = 0;  // header included
    std::uint64_t decoded_size = 0;
    Evidence evidence = Evidence::plausible;
};

struct ScanSettings {
    Evidence least_evidence = Evidence::encoder;
    std::uint64_t least_decoded_size = RP_SCAN_LEAST_DECODED_SIZE;
    bool nested = false;  // also offsets inside a stream found
};

// The work a scan did, counted, for tests that bound it by the image's size.
struct ScanWork {
    std::uint64_t items_decoded = 0;  // by the walks, over all offsets
    std::uint64_t bytes_decoded = 0;  // by the walks, over all offsets
    std::uint64_t bytes_judged = 0;   // packed again, or measured for the smallest stream
};

// Calls `found` for each stream, in the order of their offsets; `found`
// returns false to stop. `hash_seed` changes the speed of the confirming
// packs only. The time taken grows in proportion to the image, whatever
// it holds.
void scan_image(std::span<const std::uint8_t> image, const ScanSettings& settings, std::uint64_t hash_seed,
                Progress progress, const std::function<bool(const FoundStream&)>& found, ScanWork* work = nullptr);

// The stream scan_image lists at the start of `bytes`, judged alone: the
// same walk and judgement as at any offset of an image.
std::optional<FoundStream> stream_at_start(std::span<const std::uint8_t> bytes, const ScanSettings& settings,
                                           std::uint64_t hash_seed);

}  // namespace ring
