// The counter behind every "allocates nothing" test: if it missed a form of operator new, or an
// allocation made by another thread, those tests would pass without proving anything.

#include "drav_test/alloc_counter.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdint>
#include <new>
#include <thread>

namespace {

using drav_test::CountAllocations;

// Blocks escape through here so that no allocation can be elided.
void* volatile g_escape = nullptr;

// Calls the eight allocation functions directly, once each: single and array, with and without
// nothrow, at default and at 64-byte alignment. A form that bypassed the counter would bring the
// total below 8.
TEST(AllocCounter, CountsEveryFormOfOperatorNew) {
    constexpr std::align_val_t kWide{64};
    std::size_t seen = 0;
    {
        CountAllocations counter;
        g_escape = ::operator new(24);
        ::operator delete(g_escape, 24);
        g_escape = ::operator new[](24);
        ::operator delete[](g_escape, 24);
        g_escape = ::operator new(24, std::nothrow);
        ::operator delete(g_escape, std::nothrow);
        g_escape = ::operator new[](24, std::nothrow);
        ::operator delete[](g_escape, std::nothrow);
        g_escape = ::operator new(24, kWide);
        // Checks that the aligned path really honours the alignment. This runs inside the scope,
        // so the total of 8 also relies on a passing EXPECT_EQ allocating nothing.
        EXPECT_EQ(reinterpret_cast<std::uintptr_t>(g_escape) % 64, 0u);
        ::operator delete(g_escape, 24, kWide);
        g_escape = ::operator new[](24, kWide);
        ::operator delete[](g_escape, kWide);
        g_escape = ::operator new(24, kWide, std::nothrow);
        ::operator delete(g_escape, kWide, std::nothrow);
        g_escape = ::operator new[](24, kWide, std::nothrow);
        ::operator delete[](g_escape, kWide, std::nothrow);
        seen = counter.count();
    }
    EXPECT_EQ(seen, 8u);
}

TEST(AllocCounter, CountsNewExpressions) {
    // An alignment of 64 is above the usual default for new, so the array below goes through the
    // align_val_t form of operator new[].
    struct alignas(64) Wide {
        char bytes[64];
    };
    std::size_t seen = 0;
    {
        CountAllocations counter;
        int* one = new int(7);
        g_escape = one;
        delete one;
        // One request for all three elements, which is why the test expects 2 in total and not 4.
        Wide* wide = new Wide[3];
        g_escape = wide;
        delete[] wide;
        seen = counter.count();
    }
    EXPECT_EQ(seen, 2u);
}

// The block is obtained before the scope and released inside it; neither the earlier allocation
// nor the delete may show up in the count.
TEST(AllocCounter, CountsOnlyWhileAScopeIsOpen) {
    int* before = new int(1);
    g_escape = before;
    // Starts at 1 so that the expected 0 can only come from count().
    std::size_t seen = 1;
    {
        CountAllocations counter;
        delete before;
        seen = counter.count();
    }
    EXPECT_EQ(seen, 0u);
}

// The outer scope sees 1 + 2 + 1 = 4 allocations and the inner one only its own 2. The last
// allocation comes after the inner scope has closed and shows that the outer one is still
// counting.
TEST(AllocCounter, NestedScopesEachCountFromTheirOpening) {
    std::size_t inner_seen = 0;
    std::size_t outer_seen = 0;
    {
        CountAllocations outer;
        g_escape = ::operator new(8);
        ::operator delete(g_escape);
        {
            CountAllocations inner;
            for (int i = 0; i < 2; ++i) {
                g_escape = ::operator new(8);
                ::operator delete(g_escape);
            }
            inner_seen = inner.count();
        }
        g_escape = ::operator new(8);
        ::operator delete(g_escape);
        outer_seen = outer.count();
    }
    EXPECT_EQ(inner_seen, 2u);
    EXPECT_EQ(outer_seen, 4u);
}

// The two flags place the worker's 100 allocations wholly inside the scope: it spins until go is
// set after the opening, and the count is read only once done is set.
TEST(AllocCounter, CountsAllocationsOfOtherThreads) {
    std::atomic<bool> go{false};
    std::atomic<bool> done{false};
    // Started before the scope opens, so the thread's own set-up is not counted.
    std::thread worker([&] {
        while (!go.load())
            std::this_thread::yield();
        for (int i = 0; i < 100; ++i) {
            void* block = ::operator new(16);
            ::operator delete(block);
        }
        // Set after the last allocation, so the main thread cannot read the count too early.
        done = true;
    });
    std::size_t seen = 0;
    {
        CountAllocations counter;
        go = true;
        while (!done.load())
            std::this_thread::yield();
        seen = counter.count();
    }
    // The count has already been taken, so nothing the thread does while ending can change it.
    worker.join();
    EXPECT_EQ(seen, 100u);
}

}  // namespace
