/*
 * Turns a combat feel snapshot into the evidence record by copying values, narrowing two counts
 * and unpacking a flag word, with no state kept between calls.
 */
#include "drav_scenario_hooks/combat_feel_evidence.h"

#include <algorithm>
#include <cstdint>

namespace drav_scenario_hooks {

drav_game_product::acceptance::CombatFeelEvidence combat_feel_evidence(
    const drav_game_product::world_presentation::CombatFeelSnapshot& s) noexcept {
    drav_game_product::acceptance::CombatFeelEvidence e;
    e.launches = s.plasma_launches;
    e.shield_hits = s.shield_impacts;
    e.armor_hits = s.metal_impacts;
    e.deaths = s.local_deaths;
    // Capped before the cast, so a count above UINT32_MAX stays at the maximum instead of wrapping
    // to a small number.
    e.active_shield_impacts =
        static_cast<std::uint32_t>(std::min<std::uint64_t>(s.shield_impact_effects, UINT32_MAX));
    e.active_metal_impacts =
        static_cast<std::uint32_t>(std::min<std::uint64_t>(s.metal_impact_effects, UINT32_MAX));
    e.hero_debris = s.local_debris_bodies;
    e.camera_applications = s.shake_starts;
    e.camera_recoveries = s.shake_ends;
    e.shield = s.shield;
    e.armor = s.armor;
    e.cannon_pitch = s.cannon_pitch_degrees;
    e.camera_strength = s.last_intensity;
    e.camera_strength_peak = s.peak_intensity;
    e.camera_position_peak = s.peak_eye_offset;
    e.camera_look_peak = s.peak_look_offset;
    // Outside materialization the field keeps its default.
    if (s.materializing != 0) e.materialization_ticks = s.materialization_ticks;
    // One bit per fact: flags of 5 set active and kill_camera and leave the other three false.
    e.active = (s.flags & 1) != 0;
    e.camera_active = (s.flags & 2) != 0;
    e.kill_camera = (s.flags & 4) != 0;
    e.debris_present = (s.flags & 8) != 0;
    e.respawned = (s.flags & 16) != 0;
    return e;
}

}  // namespace drav_scenario_hooks
