#pragma once
// The projectile contact pipeline: per projectile a fixed table of at most one contact per
// target, filled by the swept ship tests before the host step and by the step's collision
// callbacks, and emptied nearest first by the contact resolution. Which contact an entry keeps
// does not depend on the order the contacts arrive in.

#include <array>
#include <cstdint>
#include <expected>
#include <optional>

#include "drav_gameplay/player_control.h"
#include "drav_gameplay/shared_enums.h"
#include "drav_host_api/physics.h"
#include "drav_runtime/compound_contact.h"
#include "drav_simulation/float3.h"
#include "drav_simulation/power_grid/types.h"

namespace drav_runtime {

struct PhysicalPlayerShip;
struct PhysicalShipProfile;
class PhysicalStrategicBodies;
struct PlasmaWeaponWorldUpdateError;

inline constexpr std::size_t kPlasmaContactBatches = 100;
inline constexpr std::size_t kGuidedContactBatches = 72;
inline constexpr std::size_t kPendingContactEntries = 53;

// What a projectile touched.
struct ProjectileContactTarget {
    enum class Kind : std::uint8_t {
        RelayShield = 0,
        PlayerShield = 1,
        PlayerHull = 2,
        StrategicTower = 3,
        Hangar = 4,
        Deployable = 5,
        Arena = 6,
    };
    Kind kind = Kind::Arena;
    std::uint8_t slot = 0;                                   // PlayerShield, PlayerHull
    drav_simulation::power_grid::SocketIndex socket{};       // RelayShield, StrategicTower
    drav_gameplay::Team team = drav_gameplay::Team::A;       // Hangar
    drav_simulation::power_grid::DeployableId deployable{};  // Deployable

    // The tie-break rank of take_nearest.
    std::uint8_t rank() const { return static_cast<std::uint8_t>(kind); }
    // The entry of a table that holds this target.
    std::size_t entry() const;

    friend bool operator==(const ProjectileContactTarget&,
                           const ProjectileContactTarget&) = default;
};

struct PendingProjectileContact {
    static constexpr std::uint32_t kWithoutPoint = 0;
    static constexpr std::uint32_t kWithPoint = 1;
    static constexpr std::uint32_t kEmpty = 2;
    std::uint32_t point_state = kEmpty;
    std::array<float, 3> point{};
    ProjectileContactTarget target{};
    std::uint32_t other_body = 0;
    friend bool operator==(const PendingProjectileContact&,
                           const PendingProjectileContact&) = default;
};

// Entry 0 relay shield, 1 + slot ship shields, 25 + slot ship hulls, 49 tower, 50 hangar,
// 51 deployable, 52 arena.
struct PendingProjectileContacts {
    std::array<PendingProjectileContact, kPendingContactEntries> entries{};

    void record(const PendingProjectileContact& contact);
    // Removes and returns the contact nearest the projectile's position at the start of the tick.
    std::optional<PendingProjectileContact> take_nearest(drav_simulation::Float3 position,
                                                         drav_simulation::Float3 velocity);
    void clear() { entries = {}; }
    bool empty() const;
    friend bool operator==(const PendingProjectileContacts&,
                           const PendingProjectileContacts&) = default;
};

struct ProjectileSweepCounters {
    std::uint64_t shield_tests = 0;
    std::uint64_t shield_hits = 0;
    std::uint64_t shield_stops = 0;
    std::uint64_t hull_tests = 0;
    std::uint64_t hull_hits = 0;
    friend bool operator==(const ProjectileSweepCounters&,
                           const ProjectileSweepCounters&) = default;
};

// One projectile's move of a tick, swept against the ships: its box (half extents
// impact_parameters[0], impact_parameters[1] and factor along the flight), contact radius, damage
// in units and owner's fleet handle (`source`).
struct ProjectileSweepRecord {
    drav_host_api::PhysicsTransform start;
    drav_host_api::PhysicsTransform end;
    float contact_radius = 0.0f;
    float damage = 0.0f;
    std::array<float, 2> impact_parameters{};
    float factor = 0.0f;
    std::uint8_t code = 0;
    std::uint8_t source = 0;
    std::uint8_t slot = 0;
    bool guided = false;
};

using PhysicalShipSlots = std::array<std::optional<PhysicalPlayerShip>, 24>;

// Each ship's move of the tick, swept once for all projectiles.
struct ShipSweepCache {
    struct Ship {
        bool ready = false;
        std::array<float, 3> start{};
        std::array<float, 3> min{};  // bounds of the whole swept hull
        std::array<float, 3> max{};
        compound_contact::SweptCompound hull{};
    };
    std::array<Ship, 24> ships{};

    void prepare(const PhysicalShipSlots& ships, const PhysicalShipProfile& profile);
};

struct ProjectileContactBatch {
    std::array<bool, kGuidedContactBatches> guided_dirty{};
    std::array<PendingProjectileContacts, kPlasmaContactBatches> plasma_contacts{};
    std::array<PendingProjectileContacts, kGuidedContactBatches> guided_contacts{};
    ProjectileSweepCounters sweep_counters{};
    std::array<bool, kPlasmaContactBatches> plasma_dirty{};
    ShipSweepCache ship_sweeps{};

    // Empties the tables that received contacts last tick.
    void reset_dirty();
};

namespace collision_pipeline {

// Sweeps one projectile against every ship; true when it recorded a contact. With `cache`
// (prepared this tick) the ships' swept hulls are read from it.
bool record_swept_player_contacts(PendingProjectileContacts& table,
                                  const ProjectileSweepRecord& query,
                                  const PhysicalShipSlots& ships,
                                  const PhysicalShipProfile& profile,
                                  ProjectileSweepCounters& counters,
                                  const ShipSweepCache* cache = nullptr);

// Classifies the body a projectile touched. `projectile_is_first`: the projectile is body a.
PendingProjectileContact pending_contact(const PhysicalShipSlots& ships,
                                         const PhysicalStrategicBodies& strategic,
                                         const drav_host_api::PhysicsCollision& collision,
                                         std::uint32_t other_body, bool projectile_is_first);

// The player of the first present ship (slot order) flown by `actor`.
std::expected<drav_gameplay::PlayerId, PlasmaWeaponWorldUpdateError> owner_player_id(
    const PhysicalShipSlots& ships, drav_simulation::power_grid::ActorHandle actor);

}  // namespace collision_pipeline

}  // namespace drav_runtime
