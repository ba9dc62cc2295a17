// The headless host's clock choice and its fixed 60 Hz clock.

#include "drav_native/host/headless_host_run.h"

#include <gtest/gtest.h>

#include <bit>
#include <cstdint>
#include <limits>

namespace headless_clock_test {

namespace {

using namespace drav_native;

TEST(HeadlessClock, TextChoosesTheClock) {
    EXPECT_EQ(headlessClockFromText(nullptr), HeadlessClock::Real);
    EXPECT_EQ(headlessClockFromText("real"), HeadlessClock::Real);
    EXPECT_EQ(headlessClockFromText("fixed60"), HeadlessClock::Fixed60);
    for (const char* refused : {"", "fast", "Fixed60", "fixed60 ", "real\n", "fixed"})
        EXPECT_FALSE(headlessClockFromText(refused).has_value()) << refused;
}

TEST(HeadlessClock, FixedFramesAdvanceBySixtiethsOfASecond) {
    EXPECT_EQ(std::bit_cast<std::uint32_t>(kHeadlessFixedDelta), 0x3C888889U);
    struct Case {
        std::uint64_t frame;
        double seconds;
        std::uint64_t nanoseconds;
    };
    // Nanoseconds are n·10⁹/60 rounded down.
    for (const Case c :
         {Case{0, 0.0, 0}, Case{1, 1.0 / 60.0, 16'666'666}, Case{2, 2.0 / 60.0, 33'333'333},
          Case{60, 1.0, 1'000'000'000}, Case{600, 10.0, 10'000'000'000},
          Case{601, 601.0 / 60.0, 10'016'666'666}}) {
        EXPECT_EQ(headlessFixedFrameSeconds(c.frame), c.seconds) << c.frame;
        EXPECT_EQ(headlessFixedMonotonicNanoseconds(c.frame), c.nanoseconds) << c.frame;
    }
    // A run long enough to overflow n·10⁹ still reads the exact value.
    const std::uint64_t late = 60ULL * 100'000'000'000ULL + 59;
    EXPECT_EQ(headlessFixedMonotonicNanoseconds(late),
              100'000'000'000ULL * 1'000'000'000ULL + 983'333'333ULL);
}

}  // namespace

}  // namespace headless_clock_test
