/*
 * Compares simulated ticks with elapsed wall time and formats the ratio as log lines, at most one
 * per observe call.
 */
#include "drav_server/trusted_lan/match_clock.h"

#include "drav_core/numeric.h"

#include <fmt/format.h>

namespace drav_server::trusted_lan {

std::optional<std::string> MatchClock::observe(std::uint64_t now_ns, std::uint64_t ticks_run) {
    if (now_ns == 0) return std::nullopt;
    // The first nonzero time only sets the origin; ticks passed with it are not counted.
    if (!origin_ns_) {
        origin_ns_ = now_ns;
        return std::nullopt;
    }
    ticks_ += ticks_run;
    if (ticks_ < next_report_ || now_ns <= *origin_ns_) return std::nullopt;
    // Skips missed marks: with an interval of 600, a jump to 1250 moves the mark from 600 to 1800
    // and gives one line.
    while (next_report_ <= ticks_)
        next_report_ += kMatchClockReportTicks;
    return match_clock_line(ticks_, static_cast<double>(now_ns - *origin_ns_) * 1e-9);
}

std::string match_clock_line(std::uint64_t ticks, double wall_seconds) {
    // At 60 ticks a second, 3600 ticks in 62 wall seconds give 60 / 62 = 0.968.
    const double match_seconds = static_cast<double>(ticks) / 60.0;
    const double ratio = wall_seconds > 0.0 ? match_seconds / wall_seconds : 0.0;
    return fmt::format("[match-clock] ticks={} wallSeconds={:.3f} ratio={:.3f}", ticks,
                       wall_seconds, ratio);
}

std::string match_clock_dropped_line(double seconds) {
    return fmt::format("[match-clock] backlog dropped seconds={:.3f} ticks={}", seconds,
                       drav_core::numeric::f64_to_u64_saturating(seconds * 60.0));
}

}  // namespace drav_server::trusted_lan
