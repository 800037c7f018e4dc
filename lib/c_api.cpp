// The public C API: argument checks, status codes, and a wall that no
// exception crosses. The work is done by the C++ codec behind it.
#include <ringpack.h>

#include <algorithm>
#include <cstring>
#include <limits>
#include <new>
#include <span>
#include <vector>

#include "decoder.hpp"
#include "greedy_encoder.hpp"
#include "scan.hpp"
#include "smallest_encoder.hpp"
#include "stream_inspection.hpp"
#include "streaming_decoder.hpp"

namespace {

#define RP_STRINGIFY_VALUE(x) #x
#define RP_STRINGIFY(x) RP_STRINGIFY_VALUE(x)
constexpr const char* VERSION =
    RP_STRINGIFY(RINGPACK_VERSION_MAJOR) "." RP_STRINGIFY(RINGPACK_VERSION_MINOR) "." RP_STRINGIFY(RINGPACK_VERSION_PATCH);

// A buffer may be absent only when it is empty.
bool valid(const void* buffer, std::size_t size) { return buffer != nullptr || size == 0; }

std::span<const std::uint8_t> bytes_of(const std::uint8_t* data, std::size_t size) { return {data, size}; }

// The codec throws nothing but allocation failures.
template <typename Work>
int guarded(Work&& work) noexcept {
    try {
        return work();
    } catch (...) {
        return RP_ERROR_NO_MEMORY;
    }
}

int status_of(ring::Unpacked::Status status) {
    switch (status) {
        case ring::Unpacked::Status::complete: return RP_OK;
        case ring::Unpacked::Status::dst_too_small: return RP_ERROR_DST_TOO_SMALL;
        case ring::Unpacked::Status::stream_ends_early:
        case ring::Unpacked::Status::item_runs_past_size: return RP_ERROR_MALFORMED;
        case ring::Unpacked::Status::overlap_unsafe: return RP_ERROR_ARGUMENT;
    }
    return RP_ERROR_MALFORMED;
}

// RP_SIZE_FROM_HEADER stands for the header's value, which needs a header.
bool resolve_size(const std::uint8_t* src, std::size_t src_size, std::size_t& size) {
    if (size != RP_SIZE_FROM_HEADER) return true;
    if (src_size < ring::HEADER_LENGTH) return false;
    size = static_cast<std::size_t>(ring::stated_size(bytes_of(src, src_size)));
    return true;
}

// A C caller may pass any int as a mode; read as the enum, a value outside
// its range would be undefined, so its bytes are read as an int.
int mode_value(const rp_mode& mode) {
    static_assert(sizeof(rp_mode) == sizeof(int));
    int value;
    std::memcpy(&value, &mode, sizeof value);
    return value;
}

void fill(rp_stream_info& info, const ring::StreamInspection& found) {
    info.stream_size = found.stream_size;
    info.header_size = found.header_size;
    info.decoded_size = found.decoded_size;
    info.literals = found.literals;
    info.references = found.references;
    info.blocks = found.blocks;
    info.in_place_margin = found.in_place_margin;
    info.header_agrees = found.header_agrees ? 1 : 0;
    info.ends_inside_an_item = found.ends_inside_an_item ? 1 : 0;
}

// Both packing entries; the mode as read by mode_value.
int pack(const uint8_t* src, size_t src_size, uint8_t* dst, size_t dst_capacity, size_t* dst_size, int mode,
         rp_progress_fn progress, void* context) {
    if (dst_size == nullptr || !valid(src, src_size) || !valid(dst, dst_capacity) || src_size > RP_MAX_SRC_SIZE) {
        return RP_ERROR_ARGUMENT;
    }
    if (mode != RP_GREEDY && mode != RP_SMALLEST) return RP_ERROR_ARGUMENT;
    if (src_size > ring::max_input_size(dst_capacity)) return RP_ERROR_DST_TOO_SMALL;
    return guarded([&] {
        const auto input = bytes_of(src, src_size);
        const ring::Progress told(progress, context, src_size);
        const auto stream = mode == RP_SMALLEST
                                ? ring::pack_smallest(input, ring::fresh_hash_seed(), dst_capacity, told)
                                : ring::pack_greedy(input, ring::fresh_hash_seed(), dst_capacity, told);
        if (!stream) return RP_ERROR_DST_TOO_SMALL;
        std::memcpy(dst, stream->data(), stream->size());
        *dst_size = stream->size();
        return RP_OK;
    });
}

}  // namespace

// The streaming decoder and the references of its last piece, in the form
// the C API gives them.
struct rp_unpacker {
    ring::StreamingDecoder decoder;
    std::vector<ring::TraceEntry> trace;
    std::vector<rp_reference> references;
};

extern "C" {

int rp_pack(const uint8_t* src, size_t src_size, uint8_t* dst, size_t dst_capacity, size_t* dst_size, rp_mode mode) {
    return pack(src, src_size, dst, dst_capacity, dst_size, mode_value(mode), nullptr, nullptr);
}

int rp_pack_progress(const uint8_t* src, size_t src_size, uint8_t* dst, size_t dst_capacity, size_t* dst_size,
                     rp_mode mode, rp_progress_fn progress, void* context) {
    return pack(src, src_size, dst, dst_capacity, dst_size, mode_value(mode), progress, context);
}

size_t rp_max_src_size(size_t dst_capacity) {
    return static_cast<size_t>(std::min<std::uint64_t>(ring::max_input_size(dst_capacity), RP_MAX_SRC_SIZE));
}

size_t rp_pack_bound(size_t src_size) {
    const std::uint64_t bound = ring::stream_bound(src_size);
    return bound > std::numeric_limits<size_t>::max() ? std::numeric_limits<size_t>::max() : static_cast<size_t>(bound);
}

int rp_unpack(const uint8_t* src, size_t src_size, uint8_t* dst, size_t dst_capacity, size_t* dst_size) {
    if (dst_size == nullptr || !valid(src, src_size) || !valid(dst, dst_capacity)) return RP_ERROR_ARGUMENT;
    return guarded([&] {
        const ring::Unpacked decoded = ring::unpack_stream(bytes_of(src, src_size), {dst, dst_capacity});
        if (decoded.status == ring::Unpacked::Status::complete) *dst_size = decoded.produced;
        return status_of(decoded.status);
    });
}

int rp_unpacked_size(const uint8_t* src, size_t src_size, size_t* size) {
    if (size == nullptr || !valid(src, src_size)) return RP_ERROR_ARGUMENT;
    return guarded([&] {
        const std::uint64_t decoded = ring::unpacked_size(bytes_of(src, src_size));
        if (decoded > std::numeric_limits<size_t>::max()) return RP_ERROR_DST_TOO_SMALL;
        *size = static_cast<size_t>(decoded);
        return RP_OK;
    });
}

int rp_unpack_sized(const uint8_t* src, size_t src_size, size_t size, uint8_t* dst, size_t dst_capacity,
                    size_t* dst_size, size_t* stream_size) {
    if (dst_size == nullptr || stream_size == nullptr || !valid(src, src_size) || !valid(dst, dst_capacity)) {
        return RP_ERROR_ARGUMENT;
    }
    if (!resolve_size(src, src_size, size)) return RP_ERROR_MALFORMED;
    if (dst_capacity < size) return RP_ERROR_DST_TOO_SMALL;
    return guarded([&] {
        const ring::Unpacked decoded = ring::unpack_sized_stream(bytes_of(src, src_size), size, {dst, dst_capacity});
        if (decoded.status == ring::Unpacked::Status::complete) {
            *dst_size = decoded.produced;
            *stream_size = decoded.stream_used;
        }
        return status_of(decoded.status);
    });
}

int rp_inspect(const uint8_t* src, size_t src_size, rp_stream_info* info) {
    if (info == nullptr || !valid(src, src_size)) return RP_ERROR_ARGUMENT;
    return guarded([&] {
        fill(*info, ring::inspect_stream(bytes_of(src, src_size)));
        return RP_OK;
    });
}

int rp_inspect_sized(const uint8_t* src, size_t src_size, size_t size, rp_stream_info* info) {
    if (info == nullptr || !valid(src, src_size)) return RP_ERROR_ARGUMENT;
    if (!resolve_size(src, src_size, size)) return RP_ERROR_MALFORMED;
    return guarded([&] {
        const ring::StreamInspection found = ring::inspect_sized_stream(bytes_of(src, src_size), size);
        if (found.status == ring::Unpacked::Status::complete) fill(*info, found);
        return status_of(found.status);
    });
}

int rp_unpacker_new(rp_unpacker** unpacker) {
    if (unpacker == nullptr) return RP_ERROR_ARGUMENT;
    return guarded([&] {
        *unpacker = new rp_unpacker;
        return RP_OK;
    });
}

void rp_unpacker_free(rp_unpacker* unpacker) { delete unpacker; }

int rp_unpacker_feed(rp_unpacker* unpacker, const uint8_t* piece, size_t piece_size, const uint8_t** out,
                     size_t* out_size, const rp_reference** references, size_t* reference_count) {
    if (unpacker == nullptr || out == nullptr || out_size == nullptr || references == nullptr ||
        reference_count == nullptr || !valid(piece, piece_size)) {
        return RP_ERROR_ARGUMENT;
    }
    return guarded([&] {
        unpacker->trace.clear();
        const auto bytes = unpacker->decoder.feed(bytes_of(piece, piece_size), unpacker->trace);
        unpacker->references.clear();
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

int rp_scan(const uint8_t* image, size_t image_size, const rp_scan_options* options, rp_candidate_fn found,
            void* context) {
    const rp_scan_options defaults{};
    const rp_scan_options& chosen = options != nullptr ? *options : defaults;
    const int least = chosen.least_evidence == 0 ? RP_EVIDENCE_ENCODER : chosen.least_evidence;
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
                             const rp_candidate candidate{stream.offset, stream.stream_size, stream.decoded_size,
                                                          static_cast<int>(stream.evidence)};
                             return found(context, &candidate) == 0;
                         });
        return RP_OK;
    });
}

const char* rp_status_text(int status) {
    switch (status) {
        case RP_OK: return "ok";
        case RP_ERROR_DST_TOO_SMALL: return "destination too small";
        case RP_ERROR_MALFORMED: return "malformed stream";
        case RP_ERROR_NO_MEMORY: return "not enough memory";
        case RP_ERROR_ARGUMENT: return "invalid argument";
        default: return "unknown status";
    }
}

const char* rp_version(void) { return VERSION; }

}  // extern "C"
