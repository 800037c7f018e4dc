/*
 * Replaces global operator new and delete to count the program's heap use. The forms defined here
 * go through obtain and give_back, which keep `held` current; obtain also raises `peak`, which a
 * reset brings back to `held`.
 */
#include "heap_peak.hpp"

#include <atomic>
#include <cstdlib>
#include <new>

namespace {

// Each block carries its size before it, so that operator delete can count
// it off. Atomics: the call rows pack on several threads.
constexpr std::size_t HEADER = alignof(std::max_align_t);
std::atomic<std::size_t> held{0};
std::atomic<std::size_t> peak{0};
std::atomic<std::size_t> held_at_reset{0};

void* obtain(std::size_t size) {
    // With a 16-byte header, a request for 100 bytes allocates 116 but counts 100. The header's
    // size keeps the caller's pointer aligned for ordinary types.
    void* block = std::malloc(size + HEADER);
    if (block == nullptr) throw std::bad_alloc();
    *static_cast<std::size_t*>(block) = size;
    const std::size_t now = held.fetch_add(size) + size;
    // A failed exchange reloads `seen`, so the loop ends once this thread or another has stored at
    // least `now`.
    for (std::size_t seen = peak.load(); now > seen && !peak.compare_exchange_weak(seen, now);) {
    }
    return static_cast<char*>(block) + HEADER;
}

void give_back(void* pointer) noexcept {
    if (pointer == nullptr) return;
    void* block = static_cast<char*>(pointer) - HEADER;
    held.fetch_sub(*static_cast<std::size_t*>(block));
    std::free(block);
}

}  // namespace

void* operator new(std::size_t size) { return obtain(size); }
void* operator new[](std::size_t size) { return obtain(size); }
void operator delete(void* pointer) noexcept { give_back(pointer); }
void operator delete[](void* pointer) noexcept { give_back(pointer); }
void operator delete(void* pointer, std::size_t) noexcept { give_back(pointer); }
void operator delete[](void* pointer, std::size_t) noexcept { give_back(pointer); }

namespace ring::bench {

void reset_heap_peak() {
    held_at_reset = held.load();
    peak = held.load();
}

// 1000 bytes held at the reset and 1500 at the highest give 500, even after those blocks are
// freed.
std::size_t heap_peak_since_reset() { return peak.load() - held_at_reset.load(); }

}  // namespace ring::bench
