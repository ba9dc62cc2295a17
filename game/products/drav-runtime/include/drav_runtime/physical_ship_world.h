#pragma once
// The physical ship world: the resources and ship profiles of the start, spawn placement, and the
// world that owns the ships' bodies, the arena and strategic bodies, the hero debris and the
// projectile contacts. The ship records are in physical_ship_records.h, the world's update and
// start errors in physical_ship_world_error.h and physical_ship_world_start_error.h.

// Heavy includes: AuthoritativePhysicalShipWorld holds the arena, strategic, debris and contact
// records by value.

#include <array>
#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "arena_data/collision_query.h"
#include "drav_host_api/physics.h"
#include "drav_runtime/explosion_chain.h"
#include "drav_runtime/physical_arena_world.h"
#include "drav_runtime/physical_deployable_debris.h"
#include "drav_runtime/physical_ship_debris.h"
#include "drav_runtime/physical_ship_records.h"
#include "drav_runtime/physical_ship_world_error.h"
#include "drav_runtime/physical_ship_world_start_error.h"
#include "drav_runtime/physical_strategic_world.h"
#include "drav_runtime/physical_tower_debris.h"
#include "drav_runtime/projectile_contacts.h"

namespace drav_ship_data {
class PreparedShip;
struct ShipGameplayCollisionShape;
}  // namespace drav_ship_data

namespace drav_simulation::power_grid {
class PowerGridMatch;
}

namespace drav_runtime {

struct RuntimeError;
class AuthoritativePlasmaWeaponWorld;
class AuthoritativeGuidedWeaponWorld;
class AuthoritativeCombatWorld;
class AuthoritativePlayerControlWorld;

namespace ship_placement {

// The attitude of a heading in degrees about the up axis: (cos h/2, 0, sin h/2, 0); a heading
// that is not finite, or whose quaternion is not a unit one, is InvalidAcceptancePosition.
std::expected<drav_host_api::PhysicsOrientation, PhysicalShipWorldUpdateError> heading_orientation(
    float heading_degrees);

}  // namespace ship_placement

// --- start ---------------------------------------------------------------------------------------

// The collision profile of the installed ship frame.
struct PhysicalShipProfile {
    std::vector<drav_host_api::PhysicsShape> hull_shapes{};  // 1 to 16 to materialize
    std::array<float, 3> bounds_half_extents{};
    std::array<float, 3> compound_reach{};
    float shield_radius = 0.0f;
    std::optional<drav_host_api::PhysicsShape> shield_shape{};
};

struct PhysicalShipProfiles {
    std::optional<PhysicalShipProfile> profile{};  // none when the products hold no ship

    // The profile of the only frame; an invariant failure when there is none.
    const PhysicalShipProfile& get() const;
};

struct PhysicalWorldResources {
    arena_data::ArenaCollisionQueryScratch query_scratch;
    PhysicalShipProfiles profiles{};
    drav_host_api::PhysicsBodyProperties hull_properties;
    drav_host_api::PhysicsBodyProperties shield_properties;
};

drav_host_api::PhysicsBodyProperties hull_body_properties();
drav_host_api::PhysicsBodyProperties shield_body_properties();

namespace physical_ship_world::geometry {
// Gameplay-collision boxes as PhysicsShape boxes; InvalidShipBounds for the first bad one.
std::expected<std::vector<drav_host_api::PhysicsShape>, PhysicalShipWorldStartError>
collision_shapes(std::span<const drav_ship_data::ShipGameplayCollisionShape> shapes);
}  // namespace physical_ship_world::geometry

std::expected<PhysicalWorldResources, PhysicalShipWorldStartError> physical_world_resources(
    const drav_ship_data::PreparedShip* ship, const arena_data::PreparedArenaData& arena);

namespace spawn {
// (x, top + 2.5 + 3.5, z) over the highest support of mask 3 around the pad.
std::expected<drav_host_api::PhysicsVector3, PhysicalShipWorldStartError> spawn_position(
    const arena_data::PreparedArenaData& arena, arena_data::ArenaCollisionQueryScratch& scratch,
    const arena_data::ArenaSpawnPad& pad);

struct SpawnOrientation {
    drav_host_api::PhysicsOrientation orientation;
    float yaw_degrees;
};
// Only the four axis facings.
std::expected<SpawnOrientation, PhysicalShipWorldStartError> spawn_orientation(
    std::int32_t facing_x, std::int32_t facing_z);

// The pad of the ship's own hangar ("team-a" when team XOR sides swapped is 0, else "team-b")
// at the given planar position; coinciding pads of the other hangar never match.
const arena_data::ArenaSpawnPad* own_hangar_pad(const arena_data::PreparedArenaData& arena,
                                                std::uint8_t team, std::uint8_t sides_swapped,
                                                std::int32_t x, std::int32_t z);
}  // namespace spawn

class AuthoritativePhysicalShipWorld {
  public:
    std::array<std::optional<PhysicalPlayerShip>, kShipSlots> ships{};
    std::array<StaticWallImpactTelemetry, kShipSlots> wall_impacts{};
    PhysicalArenaBodies arena_bodies{};
    std::optional<PhysicalWorldResources> resources{};
    std::uint64_t contact_count = 0;  // saturating
    PhysicalStrategicBodies strategic_bodies{};
    PhysicalTowerHeroDebris tower_debris = PhysicalTowerHeroDebris::disabled();
    PhysicalDeployableHeroDebris deployable_debris = PhysicalDeployableHeroDebris::disabled();
    PhysicalShipHeroDebris ship_debris = PhysicalShipHeroDebris::disabled();
    ProjectileContactBatch projectile_contacts{};

    // What the host step and its follow-up read besides the world.
    struct NativeContactContext {
        const arena_data::PreparedArenaData& arena;
        drav_simulation::power_grid::PowerGridMatch& match;
        AuthoritativePlasmaWeaponWorld& plasma;
        AuthoritativeGuidedWeaponWorld& guided;
        AuthoritativeCombatWorld& combat;
        const drav_ship_data::PreparedShip* ship;
        ExplosionChainBaseline baseline;
    };

    // Projectile sweeps, the one host step of 1/60 s, contact resolution, spent projectile
    // bodies, then strategic bodies, ship positions, ship bodies and ship debris.
    std::expected<void, RuntimeError> step_native_contacts(drav_host_api::PhysicsWorld& host,
                                                           NativeContactContext context);
    // Sweeps every live plasma bolt and guided rocket over its move of this tick against the
    // ships, after resetting the batches used last tick.
    std::expected<void, RuntimeError> record_projectile_sweeps(
        const AuthoritativePlasmaWeaponWorld& plasma, const AuthoritativeGuidedWeaponWorld& guided);
    // Every ship that lost shield or armor against `before` resumes recharging at tick + 90.
    std::uint64_t defer_shield_recharge_after_damage(
        const std::array<std::optional<drav_simulation::ShipVitalityState>, kShipSlots>& before,
        std::uint64_t tick);
    std::expected<void, PhysicalShipWorldUpdateError> recharge_shields(
        const AuthoritativePlayerControlWorld& controls,
        drav_simulation::power_grid::PowerGridMatch& match);

    // None for an empty slot; slot must be below 24.
    std::optional<PhysicalPlayerShipSnapshot> snapshot(std::size_t slot) const;
};

}  // namespace drav_runtime
