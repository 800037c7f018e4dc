// Any bytes as an image, through rp_scan at every level of evidence: no
// fault, no undefined behaviour, and every stream found is what it claims:
// it decodes, as a sized stream, to its decoded size, and one called greedy
// is what the greedy encoder makes of that data.
#include <ringpack.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <vector>

namespace {

void require(bool condition) {
    if (!condition) std::abort();
}

struct Image {
    const std::uint8_t* data;
    std::size_t size;
};

int check(void* context, const rp_candidate* found) {
    const Image& image = *static_cast<const Image*>(context);
    require(found->offset + found->stream_size <= image.size && found->decoded_size >= 1);
    std::vector<std::uint8_t> decoded(static_cast<std::size_t>(found->decoded_size));
    std::size_t size = 0, stream_size = 0;
    require(rp_unpack_sized(image.data + found->offset, image.size - found->offset, decoded.size(), decoded.data(),
                            decoded.size(), &size, &stream_size) == RP_OK);
    require(stream_size == found->stream_size);
    if (found->evidence == RP_EVIDENCE_GREEDY) {
        std::vector<std::uint8_t> stream(rp_pack_bound(decoded.size()));
        require(rp_pack(decoded.data(), decoded.size(), stream.data(), stream.size(), &size, RP_GREEDY) == RP_OK);
        require(size == found->stream_size &&
                std::equal(stream.begin(), stream.begin() + static_cast<std::ptrdiff_t>(size), image.data + found->offset));
    }
    return 0;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    Image image{data, size};
    rp_scan_options options{};
    options.least_evidence = RP_EVIDENCE_PLAUSIBLE;
    options.least_decoded_size = 4;  // small, so that the fuzzer reaches the judging
    options.nested = size > 0 && data[0] % 2;
    require(rp_scan(data, size, &options, check, &image) == RP_OK);
    return 0;
}
