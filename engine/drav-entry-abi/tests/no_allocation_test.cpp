// read_input, the clocks and write_log run every frame, from any thread for the log: they must
// not allocate. Every allocation of this test program is counted while a scope is open.

#include "drav_entry_abi/raw_product_host.h"
#include "drav_test_product/fake_host_services.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <new>

namespace {
std::atomic<bool> counting{false};
std::atomic<int> allocations{0};

void* counted(std::size_t size) {
    if (counting.load(std::memory_order_relaxed)) allocations.fetch_add(1);
    if (void* p = std::malloc(size == 0 ? 1 : size)) return p;
    throw std::bad_alloc();
}
}  // namespace

void* operator new(std::size_t size) {
    return counted(size);
}
void* operator new[](std::size_t size) {
    return counted(size);
}
void operator delete(void* p) noexcept {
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

namespace {

using namespace drav_entry_abi;
using namespace drav_host_api;

struct Counting {
    Counting() {
        allocations = 0;
        counting = true;
    }
    ~Counting() { counting = false; }
};

// A log function that keeps nothing, unlike the fake's, which records every line.
std::int32_t discard_log(void*, std::uint32_t, const char*, std::uint32_t, const char*,
                         std::uint32_t) {
    return 0;
}

TEST(NoAllocation, InputClocksAndLog) {
    drav_test_product::FakeHostServices fake;
    auto table = fake.table();
    table.edit().log.write_log = &discard_log;
    auto host = RawProductHost::read(table.publish());
    ASSERT_TRUE(host.has_value());
    const std::string message(131072, 'm');
    int results = 0;
    {
        Counting scope;
        for (int frame = 0; frame < 3; ++frame) {
            const auto input = host->read_input();
            results += input.has_value() && input->has_value();
            results += host->monotonic_nanoseconds() != 0;
            results += host->unix_seconds().has_value();
            results += LogSinkExt::log(*host, 1, "arena", message).has_value();
        }
    }
    EXPECT_EQ(results, 12);
    EXPECT_EQ(allocations, 0);
    // The counter works: a vector's growth is seen.
    {
        Counting scope;
        std::vector<int> grows(16);
        (void)grows;
    }
    EXPECT_GT(allocations, 0);
}

}  // namespace
