#pragma once
// Ship-against-ship rams and ship-against-static contacts: push-out, ram exchange and wall
// bounce, damage under cooldowns, the low-ledge step-up, wall telemetry and impact cues.

#include <array>
#include <cstdint>
#include <expected>
#include <optional>

#include "drav_runtime/physical_ship_records.h"

namespace arena_data {
struct PreparedArenaData;
class ArenaCollisionQueryScratch;
}  // namespace arena_data

namespace drav_simulation::power_grid {
class PowerGridMatch;
}

namespace drav_runtime {
struct PhysicalArenaBodies;
struct PhysicalShipWorldUpdateError;
}  // namespace drav_runtime

namespace drav_runtime::physical_ship_contacts {

using ShipSlots = std::array<std::optional<PhysicalPlayerShip>, kShipSlots>;
using Result = std::expected<void, PhysicalShipWorldUpdateError>;

inline constexpr std::uint8_t kRamDamageCooldownTicks = 39;

// The normal points from the static body toward the ship; the separation is negative while
// penetrating.
struct StaticContact {
    float separation = 0.0f;
    std::array<float, 3> point{};
    std::array<float, 3> normal{};
};

// What a static resolution reads besides the ships.
struct StaticContactContext {
    ShipSlots& ships;
    std::array<StaticWallImpactTelemetry, kShipSlots>& telemetry;
    const arena_data::PreparedArenaData& arena;
    const PhysicalArenaBodies& arena_bodies;
    arena_data::ArenaCollisionQueryScratch& scratch;
    drav_simulation::power_grid::PowerGridMatch& match;
};

// 2^31 - 1 or more becomes 1, anything else counts up.
std::uint32_t next_impact_sequence(std::uint32_t sequence);

// Ship i is pushed along +n, ship j along -n.
Result resolve_ram_pair(ShipSlots& ships, std::size_t i, std::size_t j, std::array<float, 3> n,
                        float separation, drav_simulation::power_grid::PowerGridMatch& match);

// Whether the ship was destroyed.
std::expected<bool, PhysicalShipWorldUpdateError> apply_damage_only(PhysicalPlayerShip& ship,
                                                                    float damage);
Result apply_ram_velocity(PhysicalPlayerShip& ship, float normal_y, std::array<float, 2> velocity,
                          bool reorient);
Result set_ship_transform(PhysicalPlayerShip& ship, std::array<float, 3> position,
                          std::array<float, 3> velocity);
Result remove_vertical_pair(PhysicalPlayerShip& i, PhysicalPlayerShip& j, float normal_y);

Result resolve_static_collision(StaticContactContext& context, std::size_t slot,
                                std::uint32_t other_body,
                                const std::optional<StaticContact>& contact);

void record_static_wall_contact(StaticWallImpactTelemetry& telemetry,
                                const arena_data::PreparedArenaData& arena, std::uint32_t box,
                                float inward_speed, float bounce_speed);
void record_static_impact_cue(PhysicalPlayerShip& ship, StaticWallImpactTelemetry& telemetry,
                              std::array<float, 3> position, float inward_speed);
Result record_static_impact_damage(PhysicalPlayerShip& ship, StaticWallImpactTelemetry& telemetry,
                                   float damage, std::array<float, 3> impulse,
                                   drav_simulation::power_grid::PowerGridMatch& match);

}  // namespace drav_runtime::physical_ship_contacts
