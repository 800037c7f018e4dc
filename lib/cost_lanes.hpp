// Eight 16-bit costs, one per lane, worked on together: the smallest
// encoder's step. GNU vector types where the compiler has them (g++ and
// clang, with SSE2's byte shifts and move mask on x86), plain arrays that
// the optimiser handles elsewhere (MSVC) or with RINGPACK_PORTABLE defined.
// Both give the same values.
#pragma once

#include <cstdint>

#if defined(__GNUC__) && !defined(RINGPACK_PORTABLE)
#define RING_VECTOR_LANES 1
#if defined(__SSE2__)
#include <emmintrin.h>
#endif
#else
#define RING_VECTOR_LANES 0
#endif

namespace ring::cost_lanes {

constexpr int COUNT = 8;

#if RING_VECTOR_LANES

using Lanes = std::int16_t __attribute__((vector_size(COUNT * sizeof(std::int16_t))));

inline Lanes minimum(Lanes a, Lanes b) { return a < b ? a : b; }
inline Lanes plus(Lanes a, Lanes b) { return a + b; }
inline Lanes plus(Lanes a, std::int16_t b) { return a + b; }
inline std::int16_t first(Lanes a) { return a[0]; }

// Lane j takes lane j + 1's cost. Two byte shifts where SSE2 has them: the
// compiler turns the generic shuffle into one lane move at a time.
inline Lanes rotate_down(Lanes lanes) {
#if defined(__SSE2__)
    const auto bits = reinterpret_cast<__m128i>(lanes);
    return reinterpret_cast<Lanes>(_mm_or_si128(_mm_srli_si128(bits, 2), _mm_slli_si128(bits, 14)));
#else
    return __builtin_shufflevector(lanes, lanes, 1, 2, 3, 4, 5, 6, 7, 0);
#endif
}

// Lane j + 1 takes lane j's cost.
inline Lanes rotate_up(Lanes lanes) {
#if defined(__SSE2__)
    const auto bits = reinterpret_cast<__m128i>(lanes);
    return reinterpret_cast<Lanes>(_mm_or_si128(_mm_slli_si128(bits, 2), _mm_srli_si128(bits, 14)));
#else
    return __builtin_shufflevector(lanes, lanes, 7, 0, 1, 2, 3, 4, 5, 6);
#endif
}

// Bit j set where lane j is greater than the same lane of `than`.
inline std::uint8_t greater(Lanes lanes, Lanes than) {
#if defined(__SSE2__)
    const __m128i greater = _mm_cmpgt_epi16(reinterpret_cast<__m128i>(lanes), reinterpret_cast<__m128i>(than));
    return static_cast<std::uint8_t>(_mm_movemask_epi8(_mm_packs_epi16(greater, _mm_setzero_si128())));
#else
    std::uint8_t bits = 0;
    for (int lane = 0; lane < COUNT; ++lane) bits |= static_cast<std::uint8_t>((lanes[lane] > than[lane]) << lane);
    return bits;
#endif
}

// The least cost of the eight, in every lane.
inline Lanes least_everywhere(Lanes costs) {
    Lanes least = minimum(costs, __builtin_shufflevector(costs, costs, 4, 5, 6, 7, 0, 1, 2, 3));
    least = minimum(least, __builtin_shufflevector(least, least, 2, 3, 0, 1, 6, 7, 4, 5));
    return minimum(least, __builtin_shufflevector(least, least, 1, 0, 3, 2, 5, 4, 7, 6));
}

// Lane 0 set to `value`, the others 0.
inline Lanes in_first(std::int16_t value) { return Lanes{value, 0, 0, 0, 0, 0, 0, 0}; }

// Every lane set to `value`.
inline Lanes everywhere(std::int16_t value) { return Lanes{value, value, value, value, value, value, value, value}; }

// Per lane, `then` where `lanes` is greater than `than`, else `otherwise`.
inline Lanes where_greater(Lanes lanes, Lanes than, Lanes then, Lanes otherwise) { return lanes > than ? then : otherwise; }

#else

struct Lanes {
    std::int16_t lane[COUNT];
};

inline Lanes minimum(Lanes a, Lanes b) {
    Lanes result;
    for (int i = 0; i < COUNT; ++i) result.lane[i] = a.lane[i] < b.lane[i] ? a.lane[i] : b.lane[i];
    return result;
}
inline Lanes plus(Lanes a, Lanes b) {
    Lanes result;
    for (int i = 0; i < COUNT; ++i) result.lane[i] = static_cast<std::int16_t>(a.lane[i] + b.lane[i]);
    return result;
}
inline Lanes plus(Lanes a, std::int16_t b) {
    Lanes result;
    for (int i = 0; i < COUNT; ++i) result.lane[i] = static_cast<std::int16_t>(a.lane[i] + b);
    return result;
}
inline std::int16_t first(Lanes a) { return a.lane[0]; }

inline Lanes rotate_down(Lanes lanes) {
    Lanes result;
    for (int i = 0; i < COUNT; ++i) result.lane[i] = lanes.lane[(i + 1) % COUNT];
    return result;
}

inline Lanes rotate_up(Lanes lanes) {
    Lanes result;
    for (int i = 0; i < COUNT; ++i) result.lane[i] = lanes.lane[(i + COUNT - 1) % COUNT];
    return result;
}

inline std::uint8_t greater(Lanes lanes, Lanes than) {
    std::uint8_t bits = 0;
    for (int i = 0; i < COUNT; ++i) bits |= static_cast<std::uint8_t>((lanes.lane[i] > than.lane[i]) << i);
    return bits;
}

inline Lanes least_everywhere(Lanes costs) {
    std::int16_t least = costs.lane[0];
    for (int i = 1; i < COUNT; ++i) least = costs.lane[i] < least ? costs.lane[i] : least;
    Lanes result;
    for (int i = 0; i < COUNT; ++i) result.lane[i] = least;
    return result;
}

inline Lanes in_first(std::int16_t value) { return Lanes{{value, 0, 0, 0, 0, 0, 0, 0}}; }

inline Lanes everywhere(std::int16_t value) { return Lanes{{value, value, value, value, value, value, value, value}}; }

inline Lanes where_greater(Lanes lanes, Lanes than, Lanes then, Lanes otherwise) {
    Lanes result;
    for (int i = 0; i < COUNT; ++i) result.lane[i] = lanes.lane[i] > than.lane[i] ? then.lane[i] : otherwise.lane[i];
    return result;
}

#endif

}  // namespace ring::cost_lanes
