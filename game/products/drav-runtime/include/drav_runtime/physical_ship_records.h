#pragma once
// The physical ship world's records: one PhysicalPlayerShip per player slot, the wall-impact
// telemetry and the read-only snapshot. The world is created by the physical start; until then
// the runtime holds none and its ships are only these records.

#include <array>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <optional>

#include "drav_gameplay/player_control.h"
#include "drav_host_api/physics.h"
#include "drav_simulation/hover_suspension.h"
#include "drav_simulation/ship_flight.h"
#include "drav_simulation/ship_vitality.h"

namespace drav_runtime {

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

}  // namespace drav_runtime
