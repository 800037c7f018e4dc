#include "pack_memory.hpp"

#include <cstdint>

namespace ring {
namespace {
// What a packer keeps between calls at the most: the smallest encoder's
// arrays for an input of 256 KiB (8 bytes a position and one past the end).
// A larger input's work dwarfs obtaining them again, and a caller's next
// buffers (ringtool's check that the stream decodes) then reuse the memory,
// which keeps the peak for 1 MiB below what it was without a packer.
constexpr std::size_t KEPT_BYTES = 8 * ((std::size_t{256} << 10) + 1);

bool overlap(std::span<const std::uint8_t> a, std::span<const std::uint8_t> b) {
    const auto a_start = reinterpret_cast<std::uintptr_t>(a.data());
    const auto b_start = reinterpret_cast<std::uintptr_t>(b.data());
    return !a.empty() && !b.empty() && a_start < b_start + b.size() && b_start < a_start + a.size();
}
}  // namespace

std::span<const std::uint8_t> PackMemory::apart_from(std::span<const std::uint8_t> input,
                                                      std::span<const std::uint8_t> stream) {
    if (!overlap(input, stream)) return input;
    copy_.assign(input.begin(), input.end());
    return copy_;
}

void PackMemory::trim() {
    if (search.extra_capacity() > KEPT_BYTES) search.release();
    if (copy_.capacity() > KEPT_BYTES) std::vector<std::uint8_t>().swap(copy_);
}

}  // namespace ring
