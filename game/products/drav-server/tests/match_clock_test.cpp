/*
 * Feeds a match clock invented wall times and tick counts and compares the lines it returns. The
 * first update fixes the origin; later ones add ticks, and a line is due each time the total
 * passes another 600, ten seconds of match time at 60 ticks a second.
 */
#include "drav_server/trusted_lan/match_clock.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

namespace match_clock_test {

namespace {

using namespace drav_server::trusted_lan;

// One second in the nanoseconds that observe takes.
constexpr std::uint64_t kSecond = 1'000'000'000;

// Updates of `ticks` ticks every `frame_ns`, from an origin at 5 s; the lines written.
std::vector<std::string> run(std::uint64_t frame_ns, std::uint64_t ticks, int updates) {
    // A single clock lives through all updates, since origin and tick total build up between
    // calls.
    MatchClock clock;
    std::vector<std::string> lines;
    for (int i = 0; i < updates; ++i)
        if (auto line =
                clock.observe(5 * kSecond + static_cast<std::uint64_t>(i) * frame_ns, ticks))
            lines.push_back(*line);
    return lines;
}

// The ratio is match time over wall time: 600 ticks are 10 s, and over 30 s of wall time that
// gives 0.333. In the last row, 99 counted updates of 6 ticks reach 594, one update short of a
// line.
TEST(MatchClock, ReportsEveryTenSecondsOfMatchTime) {
    struct Row {
        const char* name;
        std::uint64_t frame_ns;
        std::uint64_t ticks;
        int updates;
        std::vector<std::string> lines;
    };
    const std::vector<Row> rows = {
        {"real time at 10 Hz",
         kSecond / 10,
         6,
         202,
         {"[match-clock] ticks=600 wallSeconds=10.000 ratio=1.000",
          "[match-clock] ticks=1200 wallSeconds=20.000 ratio=1.000"}},
        {"a third of real time",
         kSecond / 10,
         2,
         302,
         {"[match-clock] ticks=600 wallSeconds=30.000 ratio=0.333"}},
        // The first update only sets the origin: its ticks belong to the time before it.
        {"one tick at 60 Hz",
         kSecond / 60,
         1,
         601,
         {"[match-clock] ticks=600 wallSeconds=10.000 ratio=1.000"}},
        {"not yet ten seconds", kSecond / 10, 6, 100, {}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(run(row.frame_ns, row.ticks, row.updates), row.lines);
    }
}

TEST(MatchClock, AnUpdatePastSeveralReportsWritesOneLineAndNoneWithoutAClock) {
    MatchClock clock;
    EXPECT_FALSE(clock.observe(kSecond, 0));
    const auto line = clock.observe(31 * kSecond, 1800);
    ASSERT_TRUE(line);
    EXPECT_EQ(*line, "[match-clock] ticks=1800 wallSeconds=30.000 ratio=1.000");
    // The total is now 1860, and the next line is due at 2400, which the 540 ticks below reach
    // exactly.
    EXPECT_FALSE(clock.observe(32 * kSecond, 60));
    EXPECT_TRUE(clock.observe(41 * kSecond, 540));

    // A time of 0 means no clock, so 4200 ticks still produce no line.
    MatchClock without_clock;
    for (int i = 0; i < 700; ++i)
        EXPECT_FALSE(without_clock.observe(0, 6));
}

TEST(MatchClock, TheDroppedBacklogIsToldInSecondsAndTicks) {
    EXPECT_EQ(match_clock_dropped_line(4.2175),
              "[match-clock] backlog dropped seconds=4.218 "
              "ticks=253");
    // Zero wall time must print a ratio of 0.000 instead of dividing by zero.
    EXPECT_EQ(match_clock_line(0, 0.0), "[match-clock] ticks=0 wallSeconds=0.000 ratio=0.000");
}

}  // namespace

}  // namespace match_clock_test
