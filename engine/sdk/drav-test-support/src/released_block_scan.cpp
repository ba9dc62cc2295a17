// Replaces the global allocation functions: blocks come from malloc and go back through free, and
// every block released while a scan is open is searched for the scan's text.
#include "drav_test/released_block_scan.h"

#include <malloc.h>

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <new>

namespace {

// One set of state for the whole process: opening a scan replaces the text and the counts of the
// one before.
std::atomic<bool> scanning{false};
std::atomic<int> released_count{0};
std::atomic<int> leaked_count{0};
std::atomic<const char*> watched{nullptr};
std::atomic<std::size_t> watched_length{0};

// Must search before free, while the block's contents can still be read.
void release(void* p) noexcept {
    if (p != nullptr && scanning.load()) {
        released_count.fetch_add(1);
        // The usable size can exceed the size asked for, so the search also covers the block's
        // tail, such as a string's unused capacity.
        if (::memmem(p, ::malloc_usable_size(p), watched.load(), watched_length.load()) != nullptr)
            leaked_count.fetch_add(1);
    }
    std::free(p);
}

// Asks for at least one byte, since malloc(0) may return null and would then be reported as
// bad_alloc.
void* take(std::size_t size) {
    if (void* p = std::malloc(size == 0 ? 1 : size)) return p;
    throw std::bad_alloc();
}

}  // namespace

void* operator new(std::size_t size) {
    return take(size);
}
void* operator new[](std::size_t size) {
    return take(size);
}
void operator delete(void* p) noexcept {
    release(p);
}
void operator delete[](void* p) noexcept {
    release(p);
}
void operator delete(void* p, std::size_t) noexcept {
    release(p);
}
void operator delete[](void* p, std::size_t) noexcept {
    release(p);
}

namespace drav_test {

ReleasedBlockScan::ReleasedBlockScan(std::string_view text) {
    watched = text.data();
    watched_length = text.size();
    released_count = 0;
    leaked_count = 0;
    // Set last, so that a release which sees the flag finds the new text and zeroed counts.
    scanning = true;
}

ReleasedBlockScan::~ReleasedBlockScan() {
    scanning = false;
}

int ReleasedBlockScan::released() {
    return released_count.load();
}

int ReleasedBlockScan::leaked() {
    return leaked_count.load();
}

// Pausing leaves the text and both counts as they are, so resume carries on from the same totals.
void ReleasedBlockScan::pause() {
    scanning = false;
}

void ReleasedBlockScan::resume() {
    scanning = true;
}

}  // namespace drav_test
