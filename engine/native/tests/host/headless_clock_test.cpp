// The headless host's clock choice and its fixed clocks.

#include "drav_core/bits.h"
#include "drav_native/host/headless_host_run.h"

#include <gtest/gtest.h>

#include <bit>
#include <cstdint>
#include <limits>

namespace headless_clock_test {

namespace {

using namespace drav_native;

TEST(HeadlessClock, TextChoosesTheClock) {
    EXPECT_EQ(headless_clock_from_text(nullptr), HeadlessClock::Real);
    EXPECT_EQ(headless_clock_from_text("real"), HeadlessClock::Real);
    struct Fixed {
        const char* text;
        std::uint32_t hz;
    };
    // Rates 1 and 1000 are the ends of what is accepted, since the refused list below holds fixed0
    // and fixed1001, one step outside them.
    for (const Fixed f : {Fixed{"fixed60", 60}, Fixed{"fixed10", 10}, Fixed{"fixed50", 50},
                          Fixed{"fixed1", 1}, Fixed{"fixed1000", 1000}}) {
        EXPECT_EQ(headless_clock_from_text(f.text), HeadlessClock::Fixed) << f.text;
        EXPECT_EQ(headless_fixed_clock_hz(f.text), f.hz) << f.text;
    }
    // The whole text has to match, case included: a trailing space or newline, a sign, a leading
    // zero or a missing number is refused. Both functions must refuse the same texts.
    for (const char* refused : {"", "fast", "Fixed60", "fixed60 ", "real\n", "fixed", "fixed0",
                                "fixed010", "fixed1001", "fixed+10", "fixed-1", "fixed10000"}) {
        EXPECT_FALSE(headless_clock_from_text(refused).has_value()) << refused;
        EXPECT_FALSE(headless_fixed_clock_hz(refused).has_value()) << refused;
    }
    // Real time is a valid choice with no rate, so "real" and null give a clock above but no hertz
    // here.
    EXPECT_FALSE(headless_fixed_clock_hz("real").has_value());
    EXPECT_FALSE(headless_fixed_clock_hz(nullptr).has_value());
}

TEST(HeadlessClock, SlowFixedClocksForceLongFrames) {
    EXPECT_EQ(headless_fixed_delta(60), kHeadlessFixedDelta);
    EXPECT_EQ(headless_fixed_delta(10), 0.1F);
    EXPECT_EQ(headless_fixed_delta(50), 0.02F);
    // The comparison is exact. Dividing 7 by 10 gives the double 0.7, while 7 * 0.1 gives
    // 0.7000000000000001 and would fail.
    EXPECT_EQ(headless_fixed_frame_seconds(7, 10), 0.7);
    EXPECT_EQ(headless_fixed_monotonic_nanoseconds(7, 10), 700'000'000u);
    // 601 frames at 10 Hz are 60.1 seconds, a nanosecond count too large for 32 bits.
    EXPECT_EQ(headless_fixed_monotonic_nanoseconds(601, 10), 60'100'000'000u);
    EXPECT_EQ(headless_fixed_monotonic_nanoseconds(3, 50), 60'000'000u);
}

TEST(HeadlessClock, FixedFramesAdvanceBySixtiethsOfASecond) {
    // Comparing bits pins the exact float, so a constant that differs only in its last digit
    // fails.
    EXPECT_EQ(drav_core::bit_cast<std::uint32_t>(kHeadlessFixedDelta), 0x3C888889U);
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
        // Seconds are compared exactly with n / 60.0, so they have to come from the frame number;
        // adding up rounded frame times could drift away from it.
        EXPECT_EQ(headless_fixed_frame_seconds(c.frame), c.seconds) << c.frame;
        EXPECT_EQ(headless_fixed_monotonic_nanoseconds(c.frame), c.nanoseconds) << c.frame;
    }
    // A run long enough to overflow n·10⁹ still reads the exact value.
    const std::uint64_t late = 60ULL * 100'000'000'000ULL + 59;
    EXPECT_EQ(headless_fixed_monotonic_nanoseconds(late),
              100'000'000'000ULL * 1'000'000'000ULL + 983'333'333ULL);
}

}  // namespace

}  // namespace headless_clock_test
