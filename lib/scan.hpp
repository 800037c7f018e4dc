// Finding streams in an image: at every offset, what decoding from there
// gives, judged against what the two encoders make. Pure: bytes in, found
// streams out.
//
// The format has no signature, so a candidate is judged by its decoding:
//   - cheaply, item by item as it decodes, by rules every stream of either
//     encoder keeps, which other bytes break within a few items: no
//     reference reads further into the zeros before the data than its
//     length needs, no three literals in a row where a match of three bytes
//     was to be had, and no stray flag bits after the last item;
//   - then, where it decodes to exactly the size its header states (modulo
//     65,536), by the evidence: the greedy encoder gives these very bytes
//     for the data ("greedy"), or no smaller stream holds the data
//     ("smallest"); else it only keeps the rules ("plausible").
#pragma once

#include <ringpack.h>

#include <cstdint>
#include <functional>
#include <span>

#include "progress.hpp"

namespace ring {

enum class Evidence { plausible = 1, smallest = 2, greedy = 3 };

struct FoundStream {
    std::uint64_t offset = 0;
    std::uint64_t stream_size = 0;  // header included
    std::uint64_t decoded_size = 0;
    Evidence evidence = Evidence::plausible;
};

struct ScanSettings {
    Evidence least_evidence = Evidence::smallest;
    std::uint64_t least_decoded_size = RP_SCAN_LEAST_DECODED_SIZE;
    bool nested = false;  // also offsets inside a stream found
};

// Calls `found` for each stream, in the order of their offsets; `found`
// returns false to stop. `hash_seed` changes the speed of the confirming
// packs only.
void scan_image(std::span<const std::uint8_t> image, const ScanSettings& settings, std::uint64_t hash_seed,
                Progress progress, const std::function<bool(const FoundStream&)>& found);

}  // namespace ring
