// Any bytes as an image, through rp_scan at the least evidence and at the
// default: no fault, no undefined behaviour, and every stream found is what
// it claims. It decodes, as a sized stream, to its decoded size; the unused
// flag bits after its last item are all clear or all set; one called greedy
// is what the greedy encoder makes of that data, one called smallest is as
// small as the smallest stream, and one called encoder has every reference
// copy as far as its match goes, but those as long as its longest, of 16
// bytes or more.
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
    int least;
};

std::vector<std::uint8_t> packed(const std::vector<std::uint8_t>& data, rp_mode mode) {
    std::vector<std::uint8_t> stream(rp_pack_bound(data.size()));
    std::size_t size = 0;
    require(rp_pack(data.data(), data.size(), stream.data(), stream.size(), &size, mode) == RP_OK);
    stream.resize(size);
    return stream;
}

// 0 for the strongest level, as rp_evidence_by_rank orders them.
int rank_of(int evidence) {
    for (int rank = 0; const int level = rp_evidence_by_rank(rank); ++rank) {
        if (level == evidence) return rank;
    }
    std::abort();
}

// Walks the stream's items: the unused flag bits after the last, and
// whether each reference copies as far as its match goes but for one limit.
void check_items(const std::uint8_t* stream, const std::vector<std::uint8_t>& data, bool encoder) {
    std::size_t in = 2, position = 0;
    unsigned longest = 0, shortest_stopped = 35;
    unsigned flags = 0;
    int bit = 8;
    while (position < data.size()) {
        if (bit == 8) flags = stream[in++], bit = 0;
        if ((flags >> bit++) & 1) {
            ++in, ++position;
            continue;
        }
        const unsigned offset = (stream[in + 1] >> 5) << 8 | stream[in];
        const unsigned length = (stream[in + 1] & 31u) + 3;
        in += 2;
        const std::size_t distance = ((2014 + position - offset - 1) & 2047) + 1;
        const std::size_t after = position + length;
        const auto byte = [&](std::size_t at, std::size_t back) { return at >= back ? data[at - back] : std::uint8_t{0}; };
        if (length < 34 && after < data.size() && data[after] == byte(after, distance)) {
            shortest_stopped = std::min(shortest_stopped, length);
        }
        longest = std::max(longest, length);
        position = after;
    }
    require(position == data.size());
    const unsigned after_last = bit == 8 ? 0 : flags >> bit;
    require(after_last == 0 || after_last == (1u << (8 - bit)) - 1);
    if (encoder) require(shortest_stopped == 35 || (shortest_stopped >= 16 && shortest_stopped == longest));
}

int check(void* context, const rp_candidate* found) {
    const Image& image = *static_cast<const Image*>(context);
    require(found->offset + found->stream_size <= image.size && found->decoded_size >= 1);
    require(rank_of(found->evidence) <= rank_of(image.least));
    std::vector<std::uint8_t> decoded(static_cast<std::size_t>(found->decoded_size));
    std::size_t size = 0, stream_size = 0;
    const std::uint8_t* const stream = image.data + found->offset;
    require(rp_unpack_sized(stream, image.size - found->offset, decoded.size(), decoded.data(), decoded.size(), &size,
                            &stream_size) == RP_OK);
    require(stream_size == found->stream_size);
    check_items(stream, decoded, found->evidence == RP_EVIDENCE_ENCODER);
    if (found->evidence == RP_EVIDENCE_GREEDY) {
        const auto greedy = packed(decoded, RP_GREEDY);
        require(greedy.size() == found->stream_size && std::equal(greedy.begin(), greedy.end(), stream));
    } else if (found->evidence == RP_EVIDENCE_SMALLEST) {
        require(packed(decoded, RP_SMALLEST).size() == found->stream_size);
    }
    return 0;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    for (const int least : {RP_EVIDENCE_PLAUSIBLE, RP_EVIDENCE_ENCODER}) {
        Image image{data, size, least};
        rp_scan_options options{};
        options.least_evidence = least;
        options.least_decoded_size = 4;  // small, so that the fuzzer reaches the judging
        options.nested = size > 0 && data[0] % 2;
        require(rp_scan(data, size, &options, check, &image) == RP_OK);
    }
    return 0;
}
