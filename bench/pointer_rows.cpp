// The pointer rows: rp_find_pointers' speed in MB/s of image under a map,
// and how many pointers it finds by chance per MiB where none was put (in
// random bytes and in executable code, for streams at random offsets); and
// the placement of moved streams, in microseconds per stream, over free
// space of many banks, which must cost what a few banks do.
#include <ringpack.h>

#include <algorithm>
#include <cstdio>
#include <random>
#include <vector>

#include "address_text.hpp"
#include "bench_sections.hpp"
#include "relocation.hpp"
#include "timing.hpp"

namespace ring::bench {
namespace {

constexpr std::size_t IMAGE_SIZE = 4 * 1024 * KIB;
constexpr double MIB = 1024.0 * KIB;

int count_found(void* context, size_t, const rp_pointer*) {
    ++*static_cast<std::size_t*>(context);
    return 0;
}

std::vector<std::uint64_t> random_offsets(std::size_t count, std::size_t size, std::uint32_t seed) {
    std::mt19937 rng(seed);
    std::vector<std::uint64_t> offsets(count);
    for (auto& offset : offsets) offset = rng() % size;
    std::sort(offsets.begin(), offsets.end());
    return offsets;
}

void search_row(const char* name, const char* map_text, const Bytes& image, std::size_t stream_count) {
    rp_address_map map = RP_ADDRESS_MAP_INIT;
    rp_map_from_text(map_text, image.size(), &map);
    const auto streams = random_offsets(stream_count, image.size(), 66);
    std::size_t found = 0;
    const double seconds = best_time([&] {
        found = 0;
        rp_find_pointers(image.data(), image.size(), &map, streams.data(), streams.size(), count_found, &found);
    });
    std::printf("%-24s %-7s %9zu %9.1f %12.1f\n", name, map_text, stream_count,
                static_cast<double>(image.size()) / 1e6 / seconds, static_cast<double>(found) / (image.size() / MIB));
}

// Half the streams may go anywhere (le32) and find a place in the free
// space; the other half are bound to banks with none, so each looks at
// every bank for the largest place it could have used.
void placement_row(const char* map_text, std::size_t stream_count) {
    // Within the 16 MiB that 256-byte banks of 16-bit numbers map.
    constexpr std::uint64_t FREE = 15 * 1024 * KIB, ROOM = 0x40, SIZE = 0x80;
    const AddressMap map = *map_from_text(map_text, FREE + stream_count * 0x1000);
    const std::vector<ByteRange> free = {{0, FREE}};
    std::vector<StreamToMove> streams;
    for (std::size_t i = 0; i < stream_count; ++i) {
        const std::uint64_t offset = FREE + i * 0x1000;
        streams.push_back({offset, ROOM, SIZE, SIZE, *address_of(map, offset), i % 2 ? 0xFFFFFFFFu : 0xFFFFu});
    }
    std::size_t placed = 0;
    const double seconds = best_time([&] {
        const auto placements = place_streams(map, free, streams);
        placed = static_cast<std::size_t>(std::count_if(placements.begin(), placements.end(),
                                                        [](const Placement& p) { return p.placed; }));
    });
    std::printf("%-32s %9zu %9zu %14.2f\n", map_text, stream_count, placed, seconds * 1e6 / static_cast<double>(stream_count));
}

}  // namespace

bool print_pointer_rows(const RealInputs& inputs) {
    std::printf("%-24s %-7s %9s %9s %12s\n", "pointers: image", "map", "streams", "MB/s", "found/MiB");
    const Bytes random = random_bytes(IMAGE_SIZE, 256, 29);
    for (const std::size_t streams : {10, 40, 160}) search_row("random bytes", "lorom", random, streams);
    search_row("random bytes", "gba", random, 40);
    Bytes code;
    while (code.size() < IMAGE_SIZE) code.insert(code.end(), inputs.code_1mib.begin(), inputs.code_1mib.end());
    search_row("executable code", "lorom", code, 40);
    search_row("executable code", "gba", code, 40);

    std::printf("\n%-32s %9s %9s %14s\n", "placement: 15 MiB free, map", "streams", "placed", "us per stream");
    for (const char* map : {"lorom", "hirom", "banked:0x100:0:0"}) placement_row(map, 200);
    return true;
}

}  // namespace ring::bench
