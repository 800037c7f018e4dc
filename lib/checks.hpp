// Preconditions of the codec's hot paths, checked in Debug, sanitizer and
// fuzz builds (RINGPACK_CHECKS) and compiled away in release builds: a
// broken one stops the process at once, naming the place and the
// condition, before it can show as a wrong byte somewhere later.
#pragma once

#ifdef RINGPACK_CHECKS
#include <cstdio>
#include <cstdlib>

namespace ring::detail {
[[noreturn]] inline void precondition_failed(const char* condition, const char* file, int line) {
    std::fprintf(stderr, "%s:%d: precondition failed: %s\n", file, line, condition);
    std::abort();
}
}  // namespace ring::detail

#define RING_EXPECT(condition) \
    ((condition) ? static_cast<void>(0) : ::ring::detail::precondition_failed(#condition, __FILE__, __LINE__))
#else
#define RING_EXPECT(condition) static_cast<void>(0)
#endif
