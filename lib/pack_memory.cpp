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

std::uint8_t* PackMemory::parse(std::size_t bytes) {
    if (bytes > parse_size_) {
        parse_.reset();  // the old block goes before the new one comes
        parse_size_ = 0;
        parse_.reset(new std::uint8_t[bytes]);
        parse_size_ = bytes;
    }
    return parse_.get();
}

std::span<const std::uint8_t> PackMemory::apart_from(std::span<const std::uint8_t> input,
                                                      std::span<const std::uint8_t> stream) {
    if (!overlap(input, stream)) return input;
    copy_.assign(input.begin(), input.end());
    return copy_;
}

void PackMemory::trim() {
    if (parse_size_ > KEPT_BYTES) {
        parse_.reset();
        parse_size_ = 0;
    }
    if (copy_.capacity() > KEPT_BYTES) std::vector<std::uint8_t>().swap(copy_);
}

}  // namespace ring
