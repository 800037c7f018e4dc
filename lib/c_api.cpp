// The public C API: argument checks, status codes, and a wall that no
// exception crosses. The work is done by the C++ codec behind it.
#include <ringpack.h>

#include <algorithm>
#include <cstring>
#include <limits>
#include <span>
#include <vector>

#include "api_wall.hpp"
#include "checks.hpp"
#include "decoder.hpp"
#include "greedy_encoder.hpp"
#include "pack_memory.hpp"
#include "scan.hpp"
#include "smallest_encoder.hpp"
#include "stream_inspection.hpp"
#include "streaming_decoder.hpp"

namespace {

// Two steps are needed because # does not expand its argument: the outer macro expands the version
// number first, and the inner one quotes the result.
#define RP_STRINGIFY_VALUE(x) #x
#define RP_STRINGIFY(x) RP_STRINGIFY_VALUE(x)
// Adjacent literals join into one string at compile time, so numbers 1, 2 and 3 would read
// "1.2.3". It lives as long as the program, and callers of rp_version must not free it.
constexpr const char* VERSION =
    RP_STRINGIFY(RINGPACK_VERSION_MAJOR) "." RP_STRINGIFY(RINGPACK_VERSION_MINOR) "." RP_STRINGIFY(RINGPACK_VERSION_PATCH);

// Every status with its name and text, the one place both are stated.
struct StatusWords {
    rp_status status;
    const char* name;
    const char* text;
};
// Searched by value, so the order of the rows is free. A status without a row here has no name,
// and its text is "unknown status".
constexpr StatusWords STATUS_WORDS[] = {{RP_OK, "OK", "ok"},
                                        {RP_ERROR_DST_TOO_SMALL, "DST_TOO_SMALL", "destination too small"},
                                        {RP_ERROR_MALFORMED, "MALFORMED", "malformed stream"},
                                        {RP_ERROR_NO_MEMORY, "NO_MEMORY", "not enough memory"},
                                        {RP_ERROR_ARGUMENT, "ARGUMENT", "invalid argument"},
                                        {RP_ERROR_TRUNCATED, "TRUNCATED", "truncated stream"}};

// Takes an int rather than an rp_status, so a caller may ask about any number; one that is not in
// the table gives null.
const StatusWords* words_of(int status) {
    for (const StatusWords& words : STATUS_WORDS) {
        if (words.status == status) return &words;
    }
    return nullptr;
}

// The evidence levels by name, strongest first.
struct EvidenceName {
    int evidence;
    const char* name;
};
// The index of a row is the rank that rp_evidence_by_rank takes, so a new level has to go in at
// its place by strength, not at the end.
constexpr EvidenceName EVIDENCE_NAMES[] = {{RP_EVIDENCE_GREEDY, "greedy"},
                                           {RP_EVIDENCE_SMALLEST, "smallest"},
                                           {RP_EVIDENCE_ENCODER, "encoder"},
                                           {RP_EVIDENCE_PLAUSIBLE, "plausible"}};

// rp_evidence_by_rank reads the table in order: it must follow the scan's ranks.
constexpr bool strongest_first() {
    // Compares each row with the one before. Equal ranks fail too, since two levels of one rank
    // would leave their order undecided.
    for (std::size_t i = 1; i < std::size(EVIDENCE_NAMES); ++i) {
        if (ring::rank_of(static_cast<ring::Evidence>(EVIDENCE_NAMES[i - 1].evidence)) <=
            ring::rank_of(static_cast<ring::Evidence>(EVIDENCE_NAMES[i].evidence))) {
            return false;
        }
    }
    return true;
}
// A table out of order stops the build instead of giving wrong ranks at run time.
static_assert(strongest_first());

using ring::api::bytes_of;
using ring::api::guarded;
using ring::api::valid;

// Both ways a stream can fail become RP_ERROR_MALFORMED; rp_sized_stream_failure is the entry that
// tells them apart. An unsafe overlap is an argument error, because it comes from where the caller
// put the buffers and not from the stream.
rp_status status_of(ring::Unpacked::Status status) {
    switch (status) {
        case ring::Unpacked::Status::complete: return RP_OK;
        case ring::Unpacked::Status::dst_too_small: return RP_ERROR_DST_TOO_SMALL;
        case ring::Unpacked::Status::stream_ends_early:
        case ring::Unpacked::Status::item_runs_past_size: return RP_ERROR_MALFORMED;
        case ring::Unpacked::Status::overlap_unsafe: return RP_ERROR_ARGUMENT;
    }
    // Reached only by a value outside the enumerators. Without a default in the switch, a compiler
    // can warn when a new enumerator has no case.
    return RP_ERROR_MALFORMED;
}

// RP_SIZE_FROM_HEADER stands for the header's value, which needs a header.
bool resolve_size(const std::uint8_t* src, std::size_t src_size, std::size_t& size) {
    // Any other size passes through unchanged, even where src is too short to hold a header. On
    // false each caller picks its own status.
    if (size != RP_SIZE_FROM_HEADER) return true;
    if (src_size < ring::HEADER_LENGTH) return false;
    size = static_cast<std::size_t>(ring::stated_size(bytes_of(src, src_size)));
    return true;
}

// From here on a mode travels as an int, so valid_mode can turn away a number that is neither
// mode.
int mode_value(const rp_mode& mode) { return ring::api::enum_value(mode); }

// Copies field by field into the C struct, with the two bools as 0 or 1. A field added to
// rp_stream_info has to be added here too, or callers get it unset.
void fill(rp_stream_info& info, const ring::StreamInspection& found) {
    info.stream_size = found.stream_size;
    info.stated_size = found.stated_size;
    info.decoded_size = found.decoded_size;
    info.literals = found.literals;
    info.references = found.references;
    info.blocks = found.blocks;
    info.in_place_margin = found.in_place_margin;
    info.header_agrees = found.header_agrees ? 1 : 0;
    info.ends_inside_an_item = found.ends_inside_an_item ? 1 : 0;
}

bool valid_mode(int mode) { return mode == RP_GREEDY || mode == RP_SMALLEST; }

// dst_size must not be null, since the packing calls write through it on failure as well as on
// success.
bool valid_pack_arguments(const uint8_t* src, size_t src_size, const uint8_t* dst, size_t dst_capacity,
                          const size_t* dst_size) {
    return dst_size != nullptr && valid(src, src_size) && valid(dst, dst_capacity) && src_size <= RP_MAX_SRC_SIZE;
}

// The stream of `source` in `mode` into dst, or RP_ERROR_DST_TOO_SMALL with
// *dst_size set to what it needs (when `measure`, for greedy; smallest
// knows it anyway). `source` lies apart from dst.
rp_status pack_into(std::span<const std::uint8_t> source, uint8_t* dst, size_t dst_capacity, size_t* dst_size,
                    int mode, ring::Progress progress, bool measure, ring::PackMemory& memory) {
    const std::span<std::uint8_t> stream(dst, dst_capacity);
    // The packers report a 64-bit size, which is capped at the largest size_t where that type is
    // narrower. It is stored whether or not the stream was written, so the caller must look at the
    // status to know which it has.
    const ring::Packed packed =
        mode == RP_SMALLEST ? ring::pack_smallest_into(source, stream, memory, ring::fresh_hash_seed(), progress)
                            : ring::pack_greedy_into(source, stream, memory, ring::fresh_hash_seed(), progress, measure);
    *dst_size = static_cast<size_t>(std::min<std::uint64_t>(packed.size, std::numeric_limits<size_t>::max()));
    return packed.written ? RP_OK : RP_ERROR_DST_TOO_SMALL;
}

// What the packing entries share, with a packer's memory or a call's own.
struct Packing {
    rp_progress_fn progress = nullptr;
    void* context = nullptr;

    // The argument checks come first and stay outside guarded; whatever may allocate or run the
    // packers happens inside it.
    rp_status pack(const uint8_t* src, size_t src_size, uint8_t* dst, size_t dst_capacity, size_t* dst_size, int mode,
                   ring::PackMemory& memory) const {
        if (!valid_pack_arguments(src, src_size, dst, dst_capacity, dst_size) || !valid_mode(mode)) return RP_ERROR_ARGUMENT;
        // Answers before any work is done, in either mode. The 0 in *dst_size marks this case: no
        // needed size was worked out, unlike after a packing that was tried and did not fit.
        if (!ring::encodable(src_size, dst_capacity)) {
            *dst_size = 0;
            return RP_ERROR_DST_TOO_SMALL;
        }
        return guarded([&] {
            const ring::Progress told(progress, context, src_size);
            // src and dst may overlap, while pack_into needs a source apart from dst. After this
            // line the input must be read through `source`, because writing to dst may change the
            // bytes at src.
            const auto source = memory.apart_from(bytes_of(src, src_size), bytes_of(dst, dst_capacity));
            return pack_into(source, dst, dst_capacity, dst_size, mode, told, true, memory);
        });
    }

    // Greedy where it fits, else smallest; what the smallest needs otherwise,
    // also for an input too large for the room to be worth a greedy try.
    rp_status pack_to_fit(const uint8_t* src, size_t src_size, uint8_t* dst, size_t room, size_t* dst_size,
                          rp_mode* mode, ring::PackMemory& memory) const {
        // There is no mode to check: `mode` is an output here, and may be null for a caller who
        // does not want it.
        if (!valid_pack_arguments(src, src_size, dst, room, dst_size)) return RP_ERROR_ARGUMENT;
        return guarded([&]() -> rp_status {
            const auto source = memory.apart_from(bytes_of(src, src_size), bytes_of(dst, room));
            const ring::Progress told(progress, context, src_size);
            // Passes false for measure: if greedy does not fit, the smallest packing below
            // overwrites *dst_size, so working out greedy's full size would be wasted. The
            // encodable test skips a greedy try that has no chance.
            if (ring::encodable(src_size, room) && pack_into(source, dst, room, dst_size, RP_GREEDY, told, false, memory) == RP_OK) {
                if (mode != nullptr) *mode = RP_GREEDY;
                return RP_OK;
            }
            // Runs even where encodable said no, because the caller is to learn the size needed.
            // Where this does not fit either, *mode keeps what it held.
            const rp_status status = pack_into(source, dst, room, dst_size, RP_SMALLEST, told, true, memory);
            if (status == RP_OK && mode != nullptr) *mode = RP_SMALLEST;
            return status;
        });
    }
};

}  // namespace

// A packer: the settings its calls share, and the working memory they keep.
struct rp_packer {
    // Read afresh by each call, so a change made by rp_packer_set_progress holds from the next
    // call on.
    Packing packing;
    // Shared by all calls on this packer without a lock, so a packer serves one call at a time.
    ring::PackMemory memory;

    // Trims the memory after every call, failed ones included. This relies on the call returning a
    // status rather than throwing, which the guarded blocks inside Packing provide.
    template <typename Call>
    rp_status kept(Call&& call) {
        const rp_status status = call();
        memory.trim();
        return status;
    }
};

// The streaming decoder and the references of its last piece, in the form
// the C API gives them.
struct rp_unpacker {
    // Carries the state of the stream from one piece to the next, so an unpacker belongs to a
    // single stream.
    ring::StreamingDecoder decoder;
    std::vector<ring::TraceEntry> trace;
    // A member rather than a local of rp_unpacker_feed, because the caller is given a pointer into
    // it. That pointer holds until the next feed or until the unpacker is freed.
    std::vector<rp_reference> references;
};

extern "C" {

// The working memory lives for this one call. For many inputs rp_pack_with runs the same code with
// memory that is kept between calls.
rp_status rp_pack(const uint8_t* src, size_t src_size, uint8_t* dst, size_t dst_capacity, size_t* dst_size,
                  rp_mode mode) {
    ring::PackMemory memory;
    return Packing{}.pack(src, src_size, dst, dst_capacity, dst_size, mode_value(mode), memory);
}

rp_status rp_pack_progress(const uint8_t* src, size_t src_size, uint8_t* dst, size_t dst_capacity, size_t* dst_size,
                           rp_mode mode, rp_progress_fn progress, void* context) {
    ring::PackMemory memory;
    return Packing{progress, context}.pack(src, src_size, dst, dst_capacity, dst_size, mode_value(mode), memory);
}

rp_status rp_pack_to_fit(const uint8_t* src, size_t src_size, uint8_t* dst, size_t room, size_t* dst_size,
                         rp_mode* mode) {
    ring::PackMemory memory;
    return Packing{}.pack_to_fit(src, src_size, dst, room, dst_size, mode, memory);
}

// If the allocation throws, *packer is not assigned and keeps its earlier value. What it receives
// must go back through rp_packer_free.
rp_status rp_packer_new(rp_packer** packer) {
    if (packer == nullptr) return RP_ERROR_ARGUMENT;
    return guarded([&] {
        *packer = new rp_packer;
        return RP_OK;
    });
}

// A null packer is allowed, as delete does nothing with it.
void rp_packer_free(rp_packer* packer) { delete packer; }

rp_status rp_pack_with(rp_packer* packer, const uint8_t* src, size_t src_size, uint8_t* dst, size_t dst_capacity,
                       size_t* dst_size, rp_mode mode) {
    if (packer == nullptr) return RP_ERROR_ARGUMENT;
    return packer->kept(
        [&] { return packer->packing.pack(src, src_size, dst, dst_capacity, dst_size, mode_value(mode), packer->memory); });
}

rp_status rp_pack_to_fit_with(rp_packer* packer, const uint8_t* src, size_t src_size, uint8_t* dst, size_t room,
                              size_t* dst_size, rp_mode* mode) {
    if (packer == nullptr) return RP_ERROR_ARGUMENT;
    return packer->kept([&] { return packer->packing.pack_to_fit(src, src_size, dst, room, dst_size, mode, packer->memory); });
}

// The same call as rp_pack_with under a second name; changes belong there so that the two stay
// alike.
rp_status rp_packer_pack(rp_packer* packer, const uint8_t* src, size_t src_size, uint8_t* dst, size_t dst_capacity,
                         size_t* dst_size, rp_mode mode) {
    return rp_pack_with(packer, src, src_size, dst, dst_capacity, dst_size, mode);
}

rp_status rp_packer_pack_to_fit(rp_packer* packer, const uint8_t* src, size_t src_size, uint8_t* dst, size_t room,
                                size_t* dst_size, rp_mode* mode) {
    return rp_pack_to_fit_with(packer, src, src_size, dst, room, dst_size, mode);
}

// The context is stored as a bare pointer and must outlive the calls that use it. A null progress
// puts back the state of a new packer.
rp_status rp_packer_set_progress(rp_packer* packer, rp_progress_fn progress, void* context) {
    if (packer == nullptr) return RP_ERROR_ARGUMENT;
    packer->packing.progress = progress;
    packer->packing.context = context;
    return RP_OK;
}

// Capped because valid_pack_arguments refuses anything above RP_MAX_SRC_SIZE, however large the
// destination.
size_t rp_max_src_size(size_t dst_capacity) {
    return static_cast<size_t>(std::min<std::uint64_t>(ring::max_input_size(dst_capacity), RP_MAX_SRC_SIZE));
}

// The bound exists twice, as a macro for C callers and as a function. Comparing them at three
// sizes stops the build if one is changed without the other.
static_assert(RP_PACK_BOUND(RP_MAX_SRC_SIZE) == ring::stream_bound(RP_MAX_SRC_SIZE) &&
              RP_PACK_BOUND(0) == ring::stream_bound(0) && RP_PACK_BOUND(9) == ring::stream_bound(9));

size_t rp_pack_bound(size_t src_size) {
    const std::uint64_t bound = ring::stream_bound(src_size);
    // Where size_t is narrower than 64 bits the bound may not fit. The largest size_t is returned
    // then, since a cut-off value would look like a small, sufficient buffer.
    return bound > std::numeric_limits<size_t>::max() ? std::numeric_limits<size_t>::max() : static_cast<size_t>(bound);
}

rp_status rp_unpack(const uint8_t* src, size_t src_size, uint8_t* dst, size_t dst_capacity, size_t* dst_size) {
    if (dst_size == nullptr || !valid(src, src_size) || !valid(dst, dst_capacity)) return RP_ERROR_ARGUMENT;
    return guarded([&] {
        const ring::Unpacked decoded = ring::unpack_stream(bytes_of(src, src_size), {dst, dst_capacity});
        // *dst_size is written on success alone; after a failure it still holds what the caller
        // had there.
        if (decoded.status == ring::Unpacked::Status::complete) *dst_size = decoded.produced;
        return status_of(decoded.status);
    });
}

rp_status rp_unpacked_size(const uint8_t* src, size_t src_size, size_t* size) {
    if (size == nullptr || !valid(src, src_size)) return RP_ERROR_ARGUMENT;
    return guarded([&] {
        const std::uint64_t decoded = ring::unpacked_size(bytes_of(src, src_size));
        // A size beyond size_t fits no buffer this process could have, hence the status for a
        // destination too small.
        if (decoded > std::numeric_limits<size_t>::max()) return RP_ERROR_DST_TOO_SMALL;
        *size = static_cast<size_t>(decoded);
        return RP_OK;
    });
}

rp_status rp_unpack_sized(const uint8_t* src, size_t src_size, size_t size, uint8_t* dst, size_t dst_capacity,
                    size_t* dst_size, size_t* stream_size) {
    if (dst_size == nullptr || stream_size == nullptr || !valid(src, src_size) || !valid(dst, dst_capacity)) {
        return RP_ERROR_ARGUMENT;
    }
    // Must precede the capacity test, which would otherwise compare dst_capacity with the marker
    // RP_SIZE_FROM_HEADER instead of a real size.
    if (!resolve_size(src, src_size, size)) return RP_ERROR_MALFORMED;
    if (dst_capacity < size) return RP_ERROR_DST_TOO_SMALL;
    return guarded([&] {
        const ring::Unpacked decoded = ring::unpack_sized_stream(bytes_of(src, src_size), size, {dst, dst_capacity});
        // stream_size tells how much of src the stream used, so a caller can find what follows it.
        // Like dst_size, it is left alone on failure.
        if (decoded.status == ring::Unpacked::Status::complete) {
            *dst_size = decoded.produced;
            *stream_size = decoded.stream_used;
        }
        return status_of(decoded.status);
    });
}

rp_status rp_inspect(const uint8_t* src, size_t src_size, rp_stream_info* info) {
    if (info == nullptr || !valid(src, src_size)) return RP_ERROR_ARGUMENT;
    return guarded([&] {
        fill(*info, ring::inspect_stream(bytes_of(src, src_size)));
        return RP_OK;
    });
}

rp_status rp_inspect_sized(const uint8_t* src, size_t src_size, size_t size, rp_stream_info* info) {
    if (info == nullptr || !valid(src, src_size)) return RP_ERROR_ARGUMENT;
    // The one failure after the argument checks that leaves *info untouched, as there is no size
    // to decode towards yet.
    if (!resolve_size(src, src_size, size)) return RP_ERROR_MALFORMED;
    return guarded([&] {
        const ring::StreamInspection found = ring::inspect_sized_stream(bytes_of(src, src_size), size);
        fill(*info, found);  // on failure too: how far the stream decoded
        return status_of(found.status);
    });
}

rp_status rp_sized_stream_failure(const uint8_t* src, size_t src_size, size_t size) {
    if (!valid(src, src_size)) return RP_ERROR_ARGUMENT;
    // Too few bytes for a header counts as truncated here, while rp_unpack_sized and
    // rp_inspect_sized call it malformed.
    if (!resolve_size(src, src_size, size)) return RP_ERROR_TRUNCATED;
    return guarded([&] {
        switch (ring::inspect_sized_stream(bytes_of(src, src_size), size).status) {
            case ring::Unpacked::Status::stream_ends_early: return RP_ERROR_TRUNCATED;
            case ring::Unpacked::Status::item_runs_past_size: return RP_ERROR_MALFORMED;
            // RP_OK means that neither of the two failures above was found. Call this with the
            // same src and size after a sized call returned RP_ERROR_MALFORMED to learn which one
            // it was.
            default: return RP_OK;
        }
    });
}

rp_status rp_unstated_size(const uint8_t* src, size_t src_size, size_t* size) {
    if (size == nullptr || !valid(src, src_size)) return RP_ERROR_ARGUMENT;
    *size = 0;
    const auto stream = bytes_of(src, src_size);
    // A header that states a size leaves nothing to find: the result is RP_OK with *size at 0.
    if (ring::stated_size(stream) != 0) return RP_OK;
    return guarded([&] {
        // The scan's own judgement, of the ends a header of 0 states beyond
        // the empty stream.
        ring::ScanSettings settings;
        settings.least_evidence = static_cast<ring::Evidence>(RP_SCAN_DEFAULT_EVIDENCE);
        settings.least_decoded_size = RP_HEADER_MODULUS;
        const auto found = ring::stream_at_start(stream, settings, ring::fresh_hash_seed());
        // When no stream is recognised, *size stays 0 and the status is still RP_OK, so callers
        // must test the size too.
        if (found) *size = static_cast<size_t>(found->decoded_size);
        return RP_OK;
    });
}

rp_status rp_unpacker_new(rp_unpacker** unpacker) {
    if (unpacker == nullptr) return RP_ERROR_ARGUMENT;
    return guarded([&] {
        *unpacker = new rp_unpacker;
        return RP_OK;
    });
}

void rp_unpacker_free(rp_unpacker* unpacker) { delete unpacker; }

rp_status rp_unpacker_feed(rp_unpacker* unpacker, const uint8_t* piece, size_t piece_size, const uint8_t** out,
                     size_t* out_size, const rp_reference** references, size_t* reference_count) {
    if (unpacker == nullptr || out == nullptr || out_size == nullptr || references == nullptr ||
        reference_count == nullptr || !valid(piece, piece_size)) {
        return RP_ERROR_ARGUMENT;
    }
    return guarded([&] {
        // Cleared before the feed so that the references handed out belong to this piece alone,
        // while the vector keeps its storage for the next one.
        unpacker->trace.clear();
        const auto bytes = unpacker->decoder.feed(bytes_of(piece, piece_size), unpacker->trace);
        unpacker->references.clear();
        // All conversions finish before the four outputs are assigned, so if push_back runs out of
        // memory the caller's variables are unchanged.
        for (const ring::TraceEntry& entry : unpacker->trace) {
            unpacker->references.push_back({static_cast<uint32_t>(entry.offset), static_cast<uint32_t>(entry.length),
                                            static_cast<uint64_t>(entry.consumed), entry.produced});
        }
        *out = bytes.data();
        *out_size = bytes.size();
        *references = unpacker->references.data();
        *reference_count = unpacker->references.size();
        return RP_OK;
    });
}

rp_status rp_scan(const uint8_t* image, size_t image_size, const rp_scan_options* options, rp_candidate_fn found,
            void* context) {
    // Zero in least_evidence, least_decoded_size or nested means the default, so a zeroed struct
    // and a null `options` choose the same scan.
    const rp_scan_options defaults{};
    const rp_scan_options& chosen = options != nullptr ? *options : defaults;
    const int least = chosen.least_evidence == 0 ? RP_SCAN_DEFAULT_EVIDENCE : chosen.least_evidence;
    // This range is numeric, not one of strength: RP_EVIDENCE_ENCODER is the upper bound here yet
    // third in EVIDENCE_NAMES. Use ring::rank_of to compare strength.
    if (found == nullptr || !valid(image, image_size) || least < RP_EVIDENCE_PLAUSIBLE || least > RP_EVIDENCE_ENCODER) {
        return RP_ERROR_ARGUMENT;
    }
    return guarded([&] {
        ring::ScanSettings settings;
        settings.least_evidence = static_cast<ring::Evidence>(least);
        settings.least_decoded_size = chosen.least_decoded_size == 0 ? RP_SCAN_LEAST_DECODED_SIZE : chosen.least_decoded_size;
        settings.nested = chosen.nested != 0;
        const ring::Progress told(chosen.progress, chosen.progress_context, image_size);
        ring::scan_image(bytes_of(image, image_size), settings, ring::fresh_hash_seed(), told,
                         [&](const ring::FoundStream& stream) {
                             // Lives for this one callback, so `found` must copy what it wants to
                             // keep.
                             const rp_candidate candidate{stream.offset, stream.stream_size, stream.decoded_size,
                                                          static_cast<int>(stream.evidence)};
                             // The C callback answers with an int where scan_image takes a bool: 0
                             // becomes true, any other number false.
                             return found(context, &candidate) == 0;
                         });
        // Returned whatever the callback answered, and also when there was no candidate.
        return RP_OK;
    });
}

// Never null, so it can be printed directly, whereas rp_status_name gives null for an unknown
// status.
const char* rp_status_text(int status) {
    const StatusWords* words = words_of(status);
    return words != nullptr ? words->text : "unknown status";
}

const char* rp_status_name(int status) {
    const StatusWords* words = words_of(status);
    return words != nullptr ? words->name : nullptr;
}

const char* rp_evidence_name(int evidence) {
    for (const EvidenceName& level : EVIDENCE_NAMES) {
        if (level.evidence == evidence) return level.name;
    }
    return nullptr;
}

// Rank 0 is the strongest, "greedy", and rank 3 is "plausible"; -1 or 4 gives 0. A caller can
// therefore list the levels by counting up from 0 until 0 comes back.
int rp_evidence_by_rank(int rank) {
    constexpr int LEVELS = static_cast<int>(std::size(EVIDENCE_NAMES));
    return rank >= 0 && rank < LEVELS ? EVIDENCE_NAMES[rank].evidence : 0;
}

// The match is exact, case included: "greedy" is found, "Greedy" gives 0. Passed on to rp_scan as
// least_evidence, that 0 would select the default, so check it first.
int rp_evidence_by_name(const char* name) {
    if (name == nullptr) return 0;
    for (const EvidenceName& level : EVIDENCE_NAMES) {
        if (std::strcmp(level.name, name) == 0) return level.evidence;
    }
    return 0;
}

const char* rp_version(void) { return VERSION; }

}  // extern "C"
