/*
 * Counts every observation and keeps only the latest tick and full flag; observe reports success
 * on each call.
 */
#include "drav_runtime/power_grid_ai_acceptance.h"

namespace drav_runtime {

std::expected<void, PowerGridAiAcceptanceError> PowerGridAiAcceptance::observe(bool full,
                                                                               std::uint64_t tick) {
    ++observed_ticks_;
    last_tick_ = tick;
    last_full_ = full;
    return {};
}

}  // namespace drav_runtime
