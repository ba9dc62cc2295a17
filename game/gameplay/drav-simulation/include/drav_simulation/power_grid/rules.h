#pragma once
// The integer tuning record of a power-grid match. Distances are whole world units, energy is
// in milli-units, time in strategic ticks. Fields keep their stored order and widths.

#include <cstdint>
#include <expected>
#include <string_view>

namespace drav_simulation::power_grid {

// The rules record fails its consistency check; the match refuses to start.
enum class RulesError : std::uint8_t { Inconsistent = 0 };

// "power-grid rules are inconsistent"
std::string_view to_string(RulesError error);

struct PowerGridRules {
    std::uint32_t field_outer_radius = 480;
    std::uint32_t field_full_radius = 240;
    std::uint32_t field_supply_milli = 250;
    std::uint32_t hangar_emergency_radius = 180;
    std::uint32_t hangar_emergency_supply_milli = 125;
    std::uint32_t hostile_field_radius = 960;
    std::uint32_t hostile_falloff_radius = 420;
    std::uint32_t hostile_drain_milli = 75;
    std::int32_t contested_drain_limit_milli = 50;
    std::uint16_t contested_floor_permille = 500;
    std::uint8_t hostile_drain_peak_factor = 5;
    std::uint32_t designation_range = 1200;
    // Provisional name: the bots' limit of squad members sent to a designated cut.
    std::uint32_t designated_cut_squad_limit = 3;
    std::uint32_t initial_energy_milli = 100000;
    std::uint32_t energy_priority_milli = 60000;
    std::uint32_t respawn_delay_ticks = 120;
    std::uint32_t ordnance_cell_charge_milli = 20000;
    std::uint32_t guided_launch_energy_milli = 8000;
    std::uint32_t decoy_flare_energy_milli = 5000;
    std::uint32_t guided_commit_delay_ticks = 11;
    std::uint32_t guided_expiry_ticks = 30;
    std::uint32_t guided_cadence_ticks = 32;
    std::uint16_t energy_share_permille = 600;
    // Provisional name: no reader in the rules; carried for the guided weapon world.
    std::uint16_t guided_reserved_count = 3;
    std::uint32_t guided_lock_range = 900;
    std::uint32_t guided_speed = 320;
    std::uint32_t guided_lifetime_ticks = 240;
    std::uint32_t guided_maximum_range = 2560;
    std::uint32_t guided_turn_rate_milliradians_per_second = 4000;
    std::uint32_t decoy_flare_recovery_ticks = 120;
    std::uint32_t decoy_flare_lifetime_ticks = 120;
    std::uint32_t decoy_flare_rise_ticks = 12;
    std::uint32_t decoy_flare_fade_ticks = 30;
    std::uint32_t decoy_flare_rise_height = 32;
    std::uint32_t decoy_flare_clearance_margin = 8;
    std::uint32_t decoy_flare_diversion_radius = 240;
    std::uint32_t relay_cost_milli = 70000;
    std::uint32_t power_core_cost_milli = 85000;
    std::uint32_t relay_construction_ticks = 90;
    std::uint32_t power_core_construction_ticks = 150;
    std::uint32_t relay_health = 2500;
    std::uint32_t relay_shield_health = 6000;
    std::uint32_t relay_shield_reboot_ticks = 60;
    std::uint32_t relay_shield_recharge_delay_ticks = 90;
    std::uint32_t relay_shield_recharge_milli = 20;
    std::uint32_t power_core_health = 3750;
    std::uint32_t hangar_health = 3000;
    std::uint32_t socket_cooldown_ticks = 90;
    std::uint32_t hangar_grace_ticks = 900;
    std::uint32_t construction_range = 90;
    std::uint32_t defence_alert_radius = 600;
    std::uint16_t relay_shield_radius_permille = 1080;
    std::uint16_t defence_alert_permille = 350;
    std::uint8_t required_defence_branches = 2;
    std::uint32_t strategic_ticks_per_second = 30;
    std::uint32_t base_match_duration_ticks = 9000;
    std::uint32_t long_match_hangar_distance = 1800;
    std::uint32_t long_match_duration_factor = 2;
    std::uint32_t capture_radius = 90;
    std::uint32_t capture_ticks = 150;
    std::uint32_t score_per_structure_tick = 2;
    std::uint32_t event_log_capacity = 512;
    std::uint32_t structure_damage_base = 100;

    // The one record every match starts from.
    static constexpr PowerGridRules defaults() { return PowerGridRules{}; }

    // Refuses values outside the domain of the rules' arithmetic (divisors of 0, shares above
    // the whole, an unbounded event log, flare timings the flight plan cannot fly).
    std::expected<void, RulesError> validate() const;

    friend constexpr bool operator==(const PowerGridRules&, const PowerGridRules&) = default;
};

}  // namespace drav_simulation::power_grid
