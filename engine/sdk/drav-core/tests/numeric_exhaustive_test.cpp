// Every 32-bit pattern through the conversions from 32-bit integers and from binary32, compared
// with the hardware conversion (and, where the language leaves a cast undefined, with the
// saturation rule).

#include "drav_core/bits.h"
#include "drav_core/numeric.h"
#include "numeric_reference.h"

#include <gtest/gtest.h>
#include <sched.h>

#include <algorithm>
#include <atomic>
#include <bit>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <mutex>
#include <thread>
#include <vector>

namespace {

namespace numeric = drav_core::numeric;

struct Mismatch {
    const char* conversion;
    std::uint32_t input;
};

struct Report {
    std::uint64_t mismatches = 0;
    std::vector<Mismatch> first;  // a few, for the failure message
};

// The bits of a float.
inline std::uint32_t bits_of(float x) noexcept {
    return drav_core::bit_cast<std::uint32_t>(x);
}

constexpr const char* kConversions[] = {"i32_to_f32",
                                        "u32_to_f32",
                                        "f32_to_i32_saturating",
                                        "f32_to_i64_saturating",
                                        "f32_to_u32_saturating",
                                        "f32_to_u64_saturating"};

// Bit k set when conversion k of kConversions differs for input bits `u`.
inline unsigned mismatch_mask(std::uint32_t u) noexcept {
    const auto i = static_cast<std::int32_t>(u);
    const float x = drav_core::bit_cast<float>(u);
    unsigned mask = 0;
    mask |= unsigned{bits_of(numeric::i32_to_f32(i)) != bits_of(static_cast<float>(i))} << 0;
    mask |= unsigned{bits_of(numeric::u32_to_f32(u)) != bits_of(static_cast<float>(u))} << 1;
    mask |= unsigned{numeric::f32_to_i32_saturating(x) !=
                     numeric_reference::saturating<std::int32_t>(x)}
            << 2;
    mask |= unsigned{numeric::f32_to_i64_saturating(x) !=
                     numeric_reference::saturating<std::int64_t>(x)}
            << 3;
    mask |= unsigned{numeric::f32_to_u32_saturating(x) !=
                     numeric_reference::saturating<std::uint32_t>(x)}
            << 4;
    mask |= unsigned{numeric::f32_to_u64_saturating(x) !=
                     numeric_reference::saturating<std::uint64_t>(x)}
            << 5;
    return mask;
}

// Out of the loop, so that the loop keeps its counters in registers.
[[gnu::noinline]] void record(unsigned mask, std::uint32_t input, Mismatch* first,
                              int& first_count) {
    for (unsigned k = 0; k < std::size(kConversions); ++k)
        if ((mask >> k) & 1u && first_count < 8) first[first_count++] = {kConversions[k], input};
}

// One slice of the input space. Returns the number of mismatches and records the first few.
std::uint64_t check_slice(std::uint64_t begin, std::uint64_t end, Mismatch* first,
                          int& first_count) {
    std::uint64_t mismatches = 0;
    for (std::uint64_t n = begin; n < end; ++n) {
        const auto u = static_cast<std::uint32_t>(n);
        const unsigned mask = mismatch_mask(u);
        if (mask == 0) [[likely]]
            continue;
        mismatches += static_cast<unsigned>(std::popcount(mask));
        record(mask, u, first, first_count);
    }
    return mismatches;
}

unsigned worker_count() {
    // The processors this process may run on (taskset, CI limits), else every processor.
    cpu_set_t set;
    if (sched_getaffinity(0, sizeof(set), &set) == 0 && CPU_COUNT(&set) > 0)
        return static_cast<unsigned>(CPU_COUNT(&set));
    return std::max(1u, std::thread::hardware_concurrency());
}

TEST(NumericExhaustive, EveryThirtyTwoBitInputMatchesHardware) {
    constexpr std::uint64_t kTotal = std::uint64_t{1} << 32;
    constexpr std::uint64_t kSlice = std::uint64_t{1} << 24;  // 256 slices, shared out on demand
    const unsigned workers = worker_count();
    const auto start = std::chrono::steady_clock::now();

    std::atomic<std::uint64_t> next{0};
    std::mutex lock;
    Report report;
    std::vector<std::thread> threads;
    for (unsigned w = 0; w < workers; ++w) {
        threads.emplace_back([&] {
            for (;;) {
                const std::uint64_t begin = next.fetch_add(kSlice);
                if (begin >= kTotal) return;
                Mismatch first[8];
                int first_count = 0;
                const std::uint64_t bad = check_slice(begin, begin + kSlice, first, first_count);
                if (bad == 0) continue;
                std::lock_guard guard(lock);
                report.mismatches += bad;
                for (int k = 0; k < first_count && report.first.size() < 16; ++k)
                    report.first.push_back(first[k]);
            }
        });
    }
    for (auto& t : threads)
        t.join();

    const double seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    std::printf("checked 2^32 inputs x 6 conversions on %u threads in %.1f s\n", workers, seconds);
    for (const auto& m : report.first)
        ADD_FAILURE() << m.conversion << " differs for input bits 0x" << std::hex << m.input;
    EXPECT_EQ(report.mismatches, 0u);
}

}  // namespace
