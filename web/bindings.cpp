// What the JavaScript package needs beyond calling the C API directly:
// results gathered into one array each, since a C callback into JavaScript
// would need a table of functions. Clients of include/ringpack.h only.
#include <ringpack.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <new>
#include <vector>

// The layouts api.js reads these structures by, in 32-bit WebAssembly.
static_assert(sizeof(rp_stream_info) == 64 && offsetof(rp_stream_info, header_agrees) == 56);
static_assert(sizeof(rp_candidate) == 32 && offsetof(rp_candidate, evidence) == 24);
static_assert(sizeof(rp_reference) == 24 && offsetof(rp_reference, produced) == 16);
static_assert(sizeof(rp_scan_options) == 32 && offsetof(rp_scan_options, least_decoded_size) == 8 &&
              offsetof(rp_scan_options, nested) == 16);

namespace {

template <typename Item>
Item* copied_out(const std::vector<Item>& items, std::size_t* count) {
    auto* out = static_cast<Item*>(std::malloc(items.empty() ? 1 : items.size() * sizeof(Item)));
    if (out != nullptr && !items.empty()) std::memcpy(out, items.data(), items.size() * sizeof(Item));
    *count = items.size();
    return out;
}

int collect(void* context, const rp_candidate* candidate) {
    static_cast<std::vector<rp_candidate>*>(context)->push_back(*candidate);
    return 0;
}

}  // namespace

// Room for data four times its stream, which most data fits in (a ratio
// of 25% or more): one pass then, not a first one for the size.
constexpr std::size_t FIRST_GUESS_RATIO = 4;

extern "C" {

// The header's facts that api.js needs, from the header itself:
// RP_CLASSIC_CAPACITY, RP_HEADER_LENGTH, RP_HEADER_MODULUS, RP_SIZE_FROM_HEADER.
const std::uint32_t* rpw_facts() {
    static constexpr std::uint32_t FACTS[] = {RP_CLASSIC_CAPACITY, RP_HEADER_LENGTH, RP_HEADER_MODULUS,
                                              static_cast<std::uint32_t>(RP_SIZE_FROM_HEADER)};
    static_assert(RP_SIZE_FROM_HEADER == UINT32_MAX, "sizes are 32-bit in WebAssembly");
    return FACTS;
}

// A whole stream's data, as rp_unpack gives it, in an array to free(); null
// with *status set when it fails.
std::uint8_t* rpw_unpack(const std::uint8_t* stream, std::size_t size, std::size_t* out_size, int* status) {
    std::size_t capacity = size < SIZE_MAX / FIRST_GUESS_RATIO ? size * FIRST_GUESS_RATIO : SIZE_MAX;
    for (bool guessed = true;; guessed = false) {
        auto* out = static_cast<std::uint8_t*>(std::malloc(capacity == 0 ? 1 : capacity));
        if (out == nullptr) {
            *status = RP_ERROR_NO_MEMORY;
            return nullptr;
        }
        *status = rp_unpack(stream, size, out, capacity, out_size);
        if (*status == RP_OK) return out;
        std::free(out);
        if (*status != RP_ERROR_DST_TOO_SMALL || !guessed) return nullptr;
        *status = rp_unpacked_size(stream, size, &capacity);
        if (*status != RP_OK) return nullptr;
    }
}

// The streams rp_scan finds, as an array to free(); null with *status set
// when the scan fails.
rp_candidate* rpw_scan(const std::uint8_t* image, std::size_t size, const rp_scan_options* options, std::size_t* count,
                       int* status) {
    std::vector<rp_candidate> found;
    try {
        *status = rp_scan(image, size, options, collect, &found);
        return *status == RP_OK ? copied_out(found, count) : nullptr;
    } catch (const std::bad_alloc&) {
        *status = RP_ERROR_NO_MEMORY;
        return nullptr;
    }
}

// Every back-reference of a whole stream, as an array to free(); null with
// *status set when there is no memory.
rp_reference* rpw_references(const std::uint8_t* stream, std::size_t size, std::size_t* count, int* status) {
    rp_unpacker* unpacker = nullptr;
    *status = rp_unpacker_new(&unpacker);
    if (*status != RP_OK) return nullptr;
    const std::uint8_t* out = nullptr;
    const rp_reference* references = nullptr;
    std::size_t out_size = 0, reference_count = 0;
    *status = rp_unpacker_feed(unpacker, stream, size, &out, &out_size, &references, &reference_count);
    rp_reference* copy = nullptr;
    if (*status == RP_OK) {
        try {
            copy = copied_out(std::vector<rp_reference>(references, references + reference_count), count);
        } catch (const std::bad_alloc&) {
            *status = RP_ERROR_NO_MEMORY;
        }
    }
    rp_unpacker_free(unpacker);
    return copy;
}

}  // extern "C"
