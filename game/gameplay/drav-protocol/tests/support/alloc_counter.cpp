/*
 * Replaces the global new and delete operators so that heap allocations can be counted while a
 * CountAllocations object is alive. Every new form goes through allocate(), which bumps a shared
 * total. Each object reports growth since its construction, including allocations by other
 * threads.
 */
#include "alloc_counter.h"

#include <atomic>
#include <cstdlib>
#include <new>

namespace {

std::atomic<std::size_t> g_allocations{0};
// Depth rather than a flag, so an inner scope ending does not stop counting for the outer one.
std::atomic<int> g_counting{0};

void* allocate(std::size_t size) {
    if (g_counting.load(std::memory_order_relaxed) > 0)
        g_allocations.fetch_add(1, std::memory_order_relaxed);
    // malloc(0) may return null, which would be mistaken for exhaustion below.
    void* p = std::malloc(size == 0 ? 1 : size);
    if (!p) throw std::bad_alloc();
    return p;
}

}  // namespace

void* operator new(std::size_t size) {
    return allocate(size);
}
void* operator new[](std::size_t size) {
    return allocate(size);
}
void* operator new(std::size_t size, const std::nothrow_t&) noexcept {
    try {
        return allocate(size);
    } catch (...) {
        return nullptr;
    }
}
void* operator new[](std::size_t size, const std::nothrow_t&) noexcept {
    try {
        return allocate(size);
    } catch (...) {
        return nullptr;
    }
}
void operator delete(void* p) noexcept {
    // Must stay free(), since allocate() uses malloc.
    std::free(p);
}
void operator delete[](void* p) noexcept {
    std::free(p);
}
void operator delete(void* p, std::size_t) noexcept {
    std::free(p);
}
void operator delete[](void* p, std::size_t) noexcept {
    std::free(p);
}
void operator delete(void* p, const std::nothrow_t&) noexcept {
    std::free(p);
}
void operator delete[](void* p, const std::nothrow_t&) noexcept {
    std::free(p);
}

namespace drav_protocol_test {

CountAllocations::CountAllocations() : start_(g_allocations.load()) {
    ++g_counting;
}
CountAllocations::~CountAllocations() {
    --g_counting;
}
std::size_t CountAllocations::count() const {
    // The total is never reset: starting at 5 and now at 8 gives 3.
    return g_allocations.load() - start_;
}

}  // namespace drav_protocol_test
