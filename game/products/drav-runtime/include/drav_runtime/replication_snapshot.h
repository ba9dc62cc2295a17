/*
 * Lays out a tick as two arrays of full capacity, each with a count of the records in use, and
 * hands readers spans cut to those counts. Whoever fills the snapshot sets the records and then
 * the matching count; a default snapshot has both counts at 0 and yields empty spans. Nothing here
 * clears records past a count, so a reused snapshot can still hold an earlier tick's values there.
 */
#pragma once
// The runtime's moving state for one replication tick, in one fixed-size record filled in place:
// a record per roster ship and one per projectile in flight.

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>

#include "drav_host_api/physics.h"
#include "drav_runtime/combat_world.h"
#include "drav_runtime/physical_ship_records.h"
#include "drav_runtime/replication_snapshot_error.h"

namespace drav_runtime {

inline constexpr std::size_t kReplicatedShips = 24;
// The count is kept in one byte, which 196 fits; a capacity above 255 needs a wider
// projectile_count, since 300 would be stored as 44.
inline constexpr std::size_t kReplicatedProjectiles = 196;

// The wire number of a frame; frames count from 1.
std::uint8_t replicated_frame_id(drav_gameplay::ShipFrameId frame);

struct ReplicatedCollisionImpact {
    std::uint32_t sequence = 0;
    std::array<float, 3> impulse_velocity{};
    friend bool operator==(const ReplicatedCollisionImpact&,
                           const ReplicatedCollisionImpact&) = default;
};

struct RuntimeShipReplicationRecord {
    // None is distinct from tick 0, and equality treats the two as different; the record's other
    // optionals work the same way.
    std::optional<std::uint64_t> last_input_tick{};
    drav_host_api::PhysicsTransform transform = resting_transform();
    std::optional<ReplicatedCollisionImpact> collision_impact{};
    float beam_presentation_length = 0.0f;
    std::uint16_t beam_permille = 0;
    std::optional<std::uint8_t> beam_count{};
    bool beam_active = false;
    bool beam_starved = false;
    std::uint32_t energy = 0;
    // Starts at 1, like ordnance_capacity, so a fill ratio taken from a default record is 0 / 1
    // and not a division by zero.
    std::uint32_t energy_capacity = 1;
    std::array<std::uint32_t, 3> ordnance_stocks{};
    std::uint32_t ordnance_capacity = 1;
    std::uint32_t reserved_energy = 0;
    std::uint32_t respawn_countdown = 0;
    std::uint8_t fleet_state = 0;
    std::optional<std::uint8_t> fleet_selection{};
    bool fleet_flag = false;
    std::uint16_t plasma_charge_permille = 0;
    std::optional<bool> plasma_charge_flag{};
    float shield = 0.0f;
    float armor = 0.0f;
    float cannon_pitch = 0.0f;
    CombatPlayerTally combat{};
    std::uint16_t materialization_ticks = 0;
    std::uint8_t frame_id = 1;
    bool active = false;
    bool boost_active = false;
    bool materialization_queued = false;
    bool primary_weapon_mode = false;
    std::uint8_t player_index = 0;
    friend bool operator==(const RuntimeShipReplicationRecord&,
                           const RuntimeShipReplicationRecord&) = default;
};

enum class ReplicatedProjectileKind : std::uint8_t {
    Plasma = 0,
    KineticRocket = 1,
    EmpRocket = 2,
    DecoyFlare = 3,
};

struct RuntimeProjectileReplicationRecord {
    std::array<float, 3> position{};
    std::array<float, 3> velocity{};
    std::uint16_t charge_permille = 0;
    std::uint8_t pool_slot = 0;
    std::uint8_t kind = 0;
    // Read this before owner_player, whose default 0 looks the same as a real player 0.
    bool owner_known = false;
    std::uint8_t owner_player = 0;
    std::uint8_t state = 0;
    std::uint8_t team = 0;  // the projectile's side: 0 team A, 1 team B
    friend bool operator==(const RuntimeProjectileReplicationRecord&,
                           const RuntimeProjectileReplicationRecord&) = default;
};

struct RuntimeReplicationSnapshot {
    std::array<RuntimeShipReplicationRecord, kReplicatedShips> ship_records{};
    std::array<RuntimeProjectileReplicationRecord, kReplicatedProjectiles> projectile_records{};
    std::uint64_t server_tick = 0;
    std::uint8_t roster_size = 0;
    std::uint8_t projectile_count = 0;

    // The count must not exceed the array's size, as first() has undefined behaviour beyond it.
    // The span points into this snapshot, so it must not outlive it and shows whatever the next
    // fill writes.
    std::span<const RuntimeShipReplicationRecord> ships() const {
        return std::span(ship_records).first(roster_size);
    }
    std::span<const RuntimeProjectileReplicationRecord> projectiles() const {
        return std::span(projectile_records).first(projectile_count);
    }
};

}  // namespace drav_runtime
