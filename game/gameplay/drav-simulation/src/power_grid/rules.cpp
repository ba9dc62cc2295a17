#include "drav_simulation/power_grid/rules.h"

namespace drav_simulation::power_grid {

std::string_view to_string(RulesError) {
    return "power-grid rules are inconsistent";
}

std::expected<void, RulesError> PowerGridRules::validate() const {
    const auto inconsistent = std::unexpected(RulesError::Inconsistent);
    // The energy flow keeps a share of the supply and caps the net drain.
    if (contested_floor_permille > 1000 || contested_drain_limit_milli < 0) return inconsistent;
    // Zero would leave the event ring unbounded and divide the capture view, the construction
    // progress and the strategic clock by zero.
    if (event_log_capacity == 0 || capture_ticks == 0 || relay_construction_ticks == 0 ||
        power_core_construction_ticks == 0 || strategic_ticks_per_second == 0) {
        return inconsistent;
    }
    // The energy service splits the supply into an energy part and a cell part.
    if (energy_share_permille > 1000 || energy_priority_milli > initial_energy_milli) {
        return inconsistent;
    }
    if (guided_speed == 0 || guided_lifetime_ticks == 0 || guided_maximum_range == 0 ||
        guided_turn_rate_milliradians_per_second == 0) {
        return inconsistent;
    }
    // A flare rises, burns and then fades within its lifetime.
    if (decoy_flare_rise_ticks == 0 || decoy_flare_rise_height == 0 ||
        decoy_flare_lifetime_ticks <= decoy_flare_rise_ticks || decoy_flare_fade_ticks == 0 ||
        decoy_flare_fade_ticks >= decoy_flare_lifetime_ticks - decoy_flare_rise_ticks) {
        return inconsistent;
    }
    return {};
}

}  // namespace drav_simulation::power_grid
