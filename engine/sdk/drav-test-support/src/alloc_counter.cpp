// Replaces every global allocation function with one that counts while a scope is open. Blocks
// come from malloc or aligned_alloc and all go back through free, so any new meets any delete.

#include "drav_test/alloc_counter.h"

#include <atomic>
#include <cstdint>
#include <cstdlib>
#include <new>
#include <vector>

namespace {

// Only ever grows: a scope remembers the value it started from and subtracts it, so nested scopes
// need no reset and do not disturb each other.
std::atomic<std::size_t> g_allocations{0};
// Blocks escape through here so that no allocation can be elided.
std::vector<int>* volatile g_escape = nullptr;
// A number of scopes, not a flag, so that closing an inner scope leaves the outer one counting.
std::atomic<std::size_t> g_open_scopes{0};

// Gives null on failure and leaves retrying and throwing to allocate. An alignment of 0, passed by
// the plain forms, takes the malloc branch.
void* obtain(std::size_t size, std::size_t alignment) noexcept {
    // malloc(0) may return null, which allocate would take for exhausted memory.
    if (size == 0) size = 1;
    if (alignment <= alignof(std::max_align_t)) return std::malloc(size);
    // aligned_alloc takes only whole multiples of the alignment.
    if (size > SIZE_MAX - alignment) return nullptr;
    // Rounds up to the next multiple: 24 bytes aligned to 64 become (24 + 63) / 64 * 64 = 64, and
    // 100 bytes become 128. The check above keeps the sum from wrapping round.
    return std::aligned_alloc(alignment, (size + alignment - 1) / alignment * alignment);
}

// Counts a request once, before the loop, so retries after the new-handler do not add to it. A
// request that ends in bad_alloc has been counted too.
void* allocate(std::size_t size, std::size_t alignment) {
    if (g_open_scopes.load() > 0) g_allocations.fetch_add(1);
    for (;;) {
        if (void* block = obtain(size, alignment)) return block;
        // The handler is read again on each round because it may install another one or remove
        // itself. When it returns, the allocation is tried again.
        const std::new_handler handler = std::get_new_handler();
        if (handler == nullptr) throw std::bad_alloc();
        handler();
    }
}

// Goes through allocate, so the nothrow forms are counted and call the new-handler just as the
// throwing ones do.
void* allocate_or_null(std::size_t size, std::size_t alignment) noexcept {
    try {
        return allocate(size, alignment);
    } catch (const std::bad_alloc&) {
        return nullptr;
    }
}

std::size_t as_size(std::align_val_t alignment) {
    return static_cast<std::size_t>(alignment);
}

}  // namespace

void* operator new(std::size_t size) {
    return allocate(size, 0);
}
void* operator new[](std::size_t size) {
    return allocate(size, 0);
}
void* operator new(std::size_t size, const std::nothrow_t&) noexcept {
    return allocate_or_null(size, 0);
}
void* operator new[](std::size_t size, const std::nothrow_t&) noexcept {
    return allocate_or_null(size, 0);
}
void* operator new(std::size_t size, std::align_val_t alignment) {
    return allocate(size, as_size(alignment));
}
void* operator new[](std::size_t size, std::align_val_t alignment) {
    return allocate(size, as_size(alignment));
}
void* operator new(std::size_t size, std::align_val_t alignment, const std::nothrow_t&) noexcept {
    return allocate_or_null(size, as_size(alignment));
}
void* operator new[](std::size_t size, std::align_val_t alignment, const std::nothrow_t&) noexcept {
    return allocate_or_null(size, as_size(alignment));
}

// free accepts null, as operator delete must. The sized and aligned forms below can ignore their
// extra arguments, since free needs only the pointer.
void operator delete(void* block) noexcept {
    std::free(block);
}
void operator delete[](void* block) noexcept {
    std::free(block);
}
void operator delete(void* block, const std::nothrow_t&) noexcept {
    std::free(block);
}
void operator delete[](void* block, const std::nothrow_t&) noexcept {
    std::free(block);
}
void operator delete(void* block, std::size_t) noexcept {
    std::free(block);
}
void operator delete[](void* block, std::size_t) noexcept {
    std::free(block);
}
void operator delete(void* block, std::align_val_t) noexcept {
    std::free(block);
}
void operator delete[](void* block, std::align_val_t) noexcept {
    std::free(block);
}
void operator delete(void* block, std::align_val_t, const std::nothrow_t&) noexcept {
    std::free(block);
}
void operator delete[](void* block, std::align_val_t, const std::nothrow_t&) noexcept {
    std::free(block);
}
void operator delete(void* block, std::size_t, std::align_val_t) noexcept {
    std::free(block);
}
void operator delete[](void* block, std::size_t, std::align_val_t) noexcept {
    std::free(block);
}

namespace drav_test {

// Opens the scope before taking the starting value: an allocation by another thread between the
// two steps is already in start_ and so stays out of count().
CountAllocations::CountAllocations() {
    g_open_scopes.fetch_add(1);
    start_ = g_allocations.load();
}

CountAllocations::~CountAllocations() {
    g_open_scopes.fetch_sub(1);
}

std::size_t CountAllocations::count() const {
    return g_allocations.load() - start_;
}

// The new expression asks for one block for the vector object, and its constructor for another to
// hold the 100 ints.
std::size_t allocations_of_an_escaping_vector() {
    std::size_t seen = 0;
    {
        CountAllocations counting;
        g_escape = new std::vector<int>(100);
        seen = counting.count();
    }
    delete g_escape;
    g_escape = nullptr;
    return seen;
}

}  // namespace drav_test
