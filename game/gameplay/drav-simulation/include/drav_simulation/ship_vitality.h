#pragma once
// A ship's shield and armour with their damage and recharge rules, the wall and ram contact
// kernels, and the splash falloff curves.

#include <cstdint>
#include <expected>

#include "drav_simulation/simulation_input_error.h"

namespace drav_simulation {

struct ShipDamageOutcome {
    float shield_damage = 0.0f;
    float armor_damage = 0.0f;
    float overflow_damage = 0.0f;  // reached the armour step but found no armour left
    bool destroyed = false;

    friend bool operator==(const ShipDamageOutcome&, const ShipDamageOutcome&) = default;
};

struct ShieldRecharge {
    std::uint32_t energy_spent_milli = 0;
    float recharged = 0.0f;  // shield points

    friend bool operator==(const ShieldRecharge&, const ShieldRecharge&) = default;
};

struct ShipVitalityState {
    float shield = 0.0f;  // 0 to 100
    float armor = 0.0f;   // above 0 while the ship lives

    std::expected<ShipDamageOutcome, SimulationInputError> apply_damage(float damage);
    std::expected<ShipDamageOutcome, SimulationInputError> apply_layered_damage(float shield_damage,
                                                                                float armor_damage);
    // One shield point costs 100 milli-units; never fails.
    ShieldRecharge recharge_shield(float requested_points, std::uint32_t energy_milli);

    friend bool operator==(const ShipVitalityState&, const ShipVitalityState&) = default;
};

struct PlanarVector {
    float x = 0.0f;
    float z = 0.0f;

    friend bool operator==(const PlanarVector&, const PlanarVector&) = default;
};

struct PlanarImpact {
    PlanarVector velocity{};
    float impact_speed = 0.0f;  // closing speed into the wall, 0 without an impact
};

struct RamImpact {
    PlanarVector velocity_a{};
    PlanarVector velocity_b{};
    float closing_speed = 0.0f;
    float alignment = 0.0f;
    float impulse = 0.0f;
    float severity = 0.0f;
    float damage_a = 0.0f;
    float damage_b = 0.0f;
};

namespace impact {

float impact_damage(float closing_speed);
float impact_cue_gain(float closing_speed);

// normal: the wall's horizontal normal.
std::expected<PlanarImpact, SimulationInputError> resolve_planar_static_impact(
    PlanarVector velocity, PlanarVector normal);

// normal points from ship B towards ship A.
std::expected<RamImpact, SimulationInputError> resolve_ram_impact(PlanarVector velocity_a,
                                                                  PlanarVector velocity_b,
                                                                  PlanarVector normal, float mass_a,
                                                                  float mass_b);

}  // namespace impact

namespace rocket_splash {

float rocket_damage_at_distance(float damage, float distance, float radius);
float explosion_damage_scale(float distance, float inner_radius, float outer_radius);

}  // namespace rocket_splash

}  // namespace drav_simulation
