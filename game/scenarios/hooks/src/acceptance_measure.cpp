/*
 * Formats measured quantities with their limits as text lines and writes them to the log, but only
 * while the acceptance_measure setting is on. The reporting call checks that switch once, then
 * builds and logs one line per quantity, so callers can report without checking it themselves.
 */
#include "drav_scenario_hooks/acceptance_measure.h"

#include "drav_core/float_text.h"
#include "drav_game_settings/settings.h"

#include <fmt/format.h>

namespace drav_scenario_hooks::acceptance_measure {

bool enabled() noexcept {
    return drav_game_settings::switch_on(drav_game_settings::Setting::acceptance_measure);
}

std::string line(std::string_view fixture, const Quantity& quantity) {
    using drav_core::text::shortest_float;
    return fmt::format("[acceptance-measure] fixture={} quantity={} value={} limit={}", fixture,
                       quantity.key, shortest_float(quantity.value).view(),
                       shortest_float(quantity.limit).view());
}

void report(drav_host_api::LogSink& log, std::string_view target, std::string_view fixture,
            std::initializer_list<Quantity> quantities) {
    if (!enabled()) return;
    // A refused line is dropped, so measuring cannot fail the caller.
    for (const auto& quantity : quantities) {
        (void)drav_host_api::LogSinkExt::log(log, drav_host_api::kLogLevelInfo, target,
                                             line(fixture, quantity));
    }
}

}  // namespace drav_scenario_hooks::acceptance_measure
