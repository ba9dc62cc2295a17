#pragma once
// The physical ship world's records: one PhysicalPlayerShip per player slot, the wall-impact
// telemetry, the read-only snapshot and the world's update error. The world is created by the
// physical start; until then the runtime holds none and its ships are only these records.

#include <array>
#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "arena_data/collision_query.h"
#include "drav_gameplay/player_control.h"
#include "drav_host_api/physics.h"
#include "drav_runtime/explosion_chain.h"
#include "drav_runtime/physical_arena_world.h"
#include "drav_runtime/physical_deployable_debris.h"
#include "drav_runtime/physical_ship_debris.h"
#include "drav_runtime/physical_strategic_world.h"
#include "drav_runtime/physical_tower_debris.h"
#include "drav_runtime/projectile_contacts.h"
#include "drav_runtime/tick_gate.h"
#include "drav_ship_data/prepared_ship.h"
#include "drav_simulation/hover_suspension.h"
#include "drav_simulation/power_grid/match_errors.h"
#include "drav_simulation/ship_flight.h"
#include "drav_simulation/ship_vitality.h"
#include "drav_simulation/simulation_input_error.h"

namespace drav_simulation::power_grid {
class PowerGridMatch;
}

namespace drav_runtime {

struct RuntimeError;
class AuthoritativePlasmaWeaponWorld;
class AuthoritativeGuidedWeaponWorld;
class AuthoritativeCombatWorld;
class AuthoritativePlayerControlWorld;

inline constexpr std::size_t kShipSlots = 24;

drav_host_api::PhysicsBodyId hull_body_id(std::size_t slot);
drav_host_api::PhysicsBodyId shield_body_id(std::size_t slot);

// (0, 0, 0) and the identity orientation (1, 0, 0, 0) at the origin, at rest.
drav_host_api::PhysicsVector3 zero_vector();
drav_host_api::PhysicsTransform resting_transform();

struct StaticWallImpactTelemetry {
    std::uint64_t static_wall_impact_count = 0;
    std::optional<std::uint32_t> last_collision_index{};
    std::optional<std::uint32_t> last_map_chunk_index{};
    float maximum_inward_speed = 0.0f;
    float maximum_bounce_speed = 0.0f;
    std::uint64_t damage_event_count = 0;
    std::uint64_t cooldown_suppressed_damage_count = 0;
    float total_damage = 0.0f;
    float shield_damage = 0.0f;
    float armor_damage = 0.0f;
    std::uint64_t cue_event_count = 0;
    std::uint64_t cue_cooldown_suppression_count = 0;
    std::array<float, 3> last_cue_position{};
    float last_cue_inward_speed = 0.0f;
    friend bool operator==(const StaticWallImpactTelemetry&,
                           const StaticWallImpactTelemetry&) = default;
};

// The authoritative physical state of one ship.
struct PhysicalPlayerShip {
    drav_host_api::PhysicsTransform transform = resting_transform();
    std::array<std::int32_t, 2> spawn_pad_position{};  // x, z
    drav_simulation::ShipVitalityState vitality{100.0f, 100.0f};
    std::uint64_t last_shield_recharge_tick = 0;
    std::uint64_t shield_recharge_resume_tick = 0;
    std::array<std::uint8_t, kShipSlots> ram_damage_cooldowns{};
    float static_damage_cooldown_remaining = 0.0f;
    std::uint32_t collision_impact_sequence = 0;
    std::array<float, 3> collision_impulse_velocity{};
    float ramming_immunity_remaining = 2.0f;
    drav_host_api::PhysicsBodyId body = hull_body_id(0);
    drav_host_api::PhysicsBodyId shield_body = shield_body_id(0);
    drav_simulation::SurfaceAttitudeState surface_attitude{};
    drav_simulation::ShipFlightState flight{};
    std::uint16_t materialization_elapsed_ticks = 0;
    bool materialization_queued = false;
    drav_simulation::HoverSuspensionState hover{};
    drav_gameplay::PlayerId player_id{};
    std::uint8_t fleet_handle = 0;
    bool shield_body_inactive = false;
    bool manual_lift_delivered = false;
    bool active = false;
    bool native_dirty = false;
    bool held = false;
    bool recharge_suppressed = false;
    std::uint8_t team = 0;
    float impact_cue_cooldown = 0.0f;
    drav_gameplay::ShipFrameId frame_id = drav_gameplay::ShipFrameId::ZozerarariV2;

    // The hull body, then the shield body (on only with shield left); a refused shield puts the
    // hull back to the recorded activity.
    std::expected<void, drav_host_api::HostPhysicsError> set_native_active(
        drav_host_api::PhysicsWorld& host, bool active_state);
    // Both bodies get the transform; a refused shield puts the hull back to the stored one.
    std::expected<void, drav_host_api::HostPhysicsError> set_native_transform(
        drav_host_api::PhysicsWorld& host, const drav_host_api::PhysicsTransform& t);
    // The shield body is on exactly while the ship is active with shield left.
    std::expected<void, drav_host_api::HostPhysicsError> synchronize_shield_body(
        drav_host_api::PhysicsWorld& host);
};

// A copy of one ship's state for bots, the server, replication and fixtures.
struct PhysicalPlayerShipSnapshot {
    drav_gameplay::PlayerId player_id{};
    drav_gameplay::ShipFrameId frame_id = drav_gameplay::ShipFrameId::ZozerarariV2;
    drav_host_api::PhysicsBodyId body = hull_body_id(0);
    drav_host_api::PhysicsTransform transform = resting_transform();
    drav_simulation::ShipFlightState flight{};
    drav_simulation::HoverSuspensionState hover{};
    bool manual_lift_delivered = false;
    drav_simulation::SurfaceAttitudeState surface_attitude{};
    bool active = false;
    float shield = 0.0f;
    float armor = 0.0f;
    std::uint32_t collision_impact_sequence = 0;
    std::array<float, 3> collision_impulse_velocity{};
    std::uint16_t materialization_elapsed_ticks = 0;
    bool materialization_queued = false;
    float static_damage_cooldown_remaining = 0.0f;
    std::array<float, kShipSlots> ram_damage_cooldowns{};  // seconds
    float ramming_immunity_remaining = 0.0f;
};

enum class PhysicalShipWorldUpdateErrorKind : std::uint8_t {
    MissingPlayer = 0,
    InvalidAcceptancePair = 1,
    InvalidAcceptancePosition = 2,
    MissingStrategicActor = 3,
    MissingStrategicShip = 4,
    MissingSpawnHeight = 5,
    InvalidSpawnFacing = 6,
    Simulation = 7,
    Arena = 8,
    Fleet = 9,
    Match = 10,
    DeployableDamage = 11,
    Combat = 12,
    ArenaMaterialization = 13,
    ExplosionHistoryLost = 14,
    ExplosionCapacity = 15,
    Host = 16,
};

enum class PhysicalDeployableDamageError : std::uint8_t {
    Missing = 0,
    Friendly = 1,
    Inactive = 2,
    ZeroDamage = 3,
    StateConflict = 4,
};

enum class PhysicalCombatError : std::uint8_t {
    MissingPlayer = 0,
    InvalidRelation = 1,
    TimelineOverflow = 2,
    CounterOverflow = 3,
};

// Only the fields of the kind are meaningful.
struct PhysicalShipWorldUpdateError {
    PhysicalShipWorldUpdateErrorKind kind = PhysicalShipWorldUpdateErrorKind::MissingPlayer;
    drav_simulation::SimulationInputError simulation{};
    arena_data::ArenaCollisionQueryError arena{};
    drav_simulation::power_grid::FleetMutationError fleet{};
    drav_simulation::power_grid::MatchCommandRejection match{};
    PhysicalDeployableDamageError deployable_damage = PhysicalDeployableDamageError::Missing;
    PhysicalCombatError combat = PhysicalCombatError::MissingPlayer;
    // ArenaMaterialization: the materialization's own fixed text.
    std::string_view arena_materialization{};
    drav_host_api::HostPhysicsError host = drav_host_api::HostPhysicsError::HostFailure;

    static PhysicalShipWorldUpdateError of(PhysicalShipWorldUpdateErrorKind kind) {
        PhysicalShipWorldUpdateError error;
        error.kind = kind;
        return error;
    }
    static PhysicalShipWorldUpdateError of_host(drav_host_api::HostPhysicsError host) {
        PhysicalShipWorldUpdateError error;
        error.kind = PhysicalShipWorldUpdateErrorKind::Host;
        error.host = host;
        return error;
    }
};

std::string to_string(const PhysicalShipWorldUpdateError& error);

namespace ship_placement {

// The attitude of a heading in degrees about the up axis: (cos h/2, 0, sin h/2, 0); a heading
// that is not finite, or whose quaternion is not a unit one, is InvalidAcceptancePosition.
std::expected<drav_host_api::PhysicsOrientation, PhysicalShipWorldUpdateError> heading_orientation(
    float heading_degrees);

}  // namespace ship_placement

// --- start ---------------------------------------------------------------------------------------

enum class PhysicalShipWorldStartErrorKind : std::uint8_t {
    InvalidLifecycle = 0,
    AlreadyStarted = 1,
    IncompleteComposition = 2,
    InvalidShipBounds = 3,
    InvalidPlayerIdentity = 4,
    MissingPlayer = 5,
    MissingStrategicActor = 6,
    MissingStrategicShip = 7,
    MissingSpawnHeight = 8,
    InvalidSpawnFacing = 9,
    ArenaQuery = 10,
    ArenaMaterialization = 11,
    Host = 12,
    PlasmaWeapon = 13,
};

// Only the fields of the kind are meaningful; the message never shows the inner error.
struct PhysicalShipWorldStartError {
    PhysicalShipWorldStartErrorKind kind = PhysicalShipWorldStartErrorKind::InvalidLifecycle;
    std::uint8_t phase = 0;  // InvalidLifecycle: the runtime phase
    arena_data::ArenaCollisionQueryError arena_query{};
    PhysicalArenaMaterializationError materialization{};
    drav_host_api::HostPhysicsError host = drav_host_api::HostPhysicsError::HostFailure;

    static PhysicalShipWorldStartError of(PhysicalShipWorldStartErrorKind kind) {
        PhysicalShipWorldStartError error;
        error.kind = kind;
        return error;
    }
    friend bool operator==(const PhysicalShipWorldStartError&,
                           const PhysicalShipWorldStartError&) = default;
};

std::string_view message(const PhysicalShipWorldStartError& error) noexcept;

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
