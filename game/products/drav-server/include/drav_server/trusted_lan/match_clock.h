#pragma once
// The hosted match's clock against the wall: the ticks run since the server's first update and
// the wall-clock seconds since then, told every ten seconds of match time, so that a log shows
// whether a match keeps real time whatever the frame rate of the machine hosting it.

#include <cstdint>
#include <optional>
#include <string>

namespace drav_server::trusted_lan {

inline constexpr std::uint64_t kMatchClockReportTicks = 600;

class MatchClock {
  public:
    // One update: the host's monotonic clock at its start and the ticks it ran. The first update
    // sets the origin and its ticks do not count (they belong to time before it). The line when
    // a report is due; none while the host has no clock (it reads 0).
    std::optional<std::string> observe(std::uint64_t now_ns, std::uint64_t ticks_run);

    std::uint64_t ticks() const noexcept { return ticks_; }

  private:
    std::optional<std::uint64_t> origin_ns_;
    std::uint64_t ticks_ = 0;
    std::uint64_t next_report_ = kMatchClockReportTicks;
};

// "[match-clock] ticks=600 wallSeconds=10.000 ratio=1.000": match time over wall time.
std::string match_clock_line(std::uint64_t ticks, double wall_seconds);
// "[match-clock] backlog dropped seconds=4.217 ticks=253": a stall's time the match lost.
std::string match_clock_dropped_line(double seconds);

}  // namespace drav_server::trusted_lan
