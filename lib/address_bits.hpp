// Numbers that agree with a value on some of their bits: the addresses a
// stream may move to when its pointers can write only some bits of its
// address, and the rest must stay. Counted and found by the bits, never
// one by one, so that a search over a 4 GiB space costs what one over a
// bank does.
#pragma once

#include <bit>
#include <cstdint>
#include <optional>

namespace ring {

// `x` keeps the bits of `mask` that `value` has.
constexpr bool agrees(std::uint64_t x, std::uint64_t mask, std::uint64_t value) { return ((x ^ value) & mask) == 0; }

// How many x in [0, n) agree with `value` on `mask`. Each set bit of n
// stands for the numbers that follow n above it and have a 0 there: they
// count when n's bits above agree and a 0 is allowed there, each free bit
// below doubling them.
constexpr std::uint64_t count_agreeing_below(std::uint64_t n, std::uint64_t mask, std::uint64_t value) {
    std::uint64_t count = 0;
    for (int bit = 63; bit >= 0; --bit) {
        const std::uint64_t here = std::uint64_t{1} << bit;
        const std::uint64_t above = bit == 63 ? 0 : ~std::uint64_t{0} << (bit + 1);
        if (!agrees(n & above, mask & above, value)) break;
        if ((n & here) != 0 && ((mask & here) == 0 || (value & here) == 0)) {
            const std::uint64_t below = here - 1;
            count += std::uint64_t{1} << std::popcount(below & ~mask);
        }
    }
    return count;
}

// How many x in [first, end) agree with `value` on `mask`.
constexpr std::uint64_t count_agreeing(std::uint64_t first, std::uint64_t end, std::uint64_t mask, std::uint64_t value) {
    return end <= first ? 0 : count_agreeing_below(end, mask, value) - count_agreeing_below(first, mask, value);
}

// The least y >= x that agrees with `value` on `mask`; none past 2^64.
// Where x does not agree, the answer keeps x's bits above some bit b,
// where x has a 0 that may become a 1, and below b the least that
// agrees: the lowest such b gives the least.
constexpr std::optional<std::uint64_t> next_agreeing(std::uint64_t x, std::uint64_t mask, std::uint64_t value) {
    if (agrees(x, mask, value)) return x;
    const std::uint64_t differs = (x ^ value) & mask;
    for (int bit = 0; bit < 64; ++bit) {
        const std::uint64_t here = std::uint64_t{1} << bit;
        const bool above_agrees = bit == 63 || (differs >> (bit + 1)) == 0;
        const bool may_be_one = (mask & here) == 0 || (value & here) != 0;
        if (above_agrees && (x & here) == 0 && may_be_one) {
            const std::uint64_t below = here - 1;
            return (x & ~(below | here)) | here | (value & mask & below);
        }
    }
    return std::nullopt;
}

}  // namespace ring
