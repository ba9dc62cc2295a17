/*
 * Describes a plasma bolt's life as three kinds of plain value records: its launch, what it
 * struck, and why its slot was freed. Each kind goes into a journal of its own, all three with the
 * same capacity, and carries its own sequence number. The projectile id links the records of one
 * bolt, but it names a pool slot that is used again after retirement. It therefore identifies a
 * bolt only together with the order of events.
 */
#pragma once
// The plasma cannon's journal records: launches, impacts and retirements.

#include <cstdint>
#include <optional>

#include "drav_gameplay/player_control.h"
#include "drav_gameplay/shared_enums.h"
#include "drav_runtime/combat_world.h"
#include "drav_runtime/weapon_event_journal.h"
#include "drav_simulation/float3.h"
#include "drav_simulation/plasma_projectile.h"
#include "drav_simulation/power_grid/types.h"

namespace drav_runtime {

enum class PlasmaProjectileSource : std::uint8_t {
    ShipCannon = 0,
    DeployableCannon = 1,
    Acceptance = 2,
};

// A muzzle in world coordinates; also the sustained beam's and every deployable weapon's.
struct PlasmaMuzzleFrame {
    drav_simulation::Float3 position{};
    drav_simulation::Float3 forward{};
    drav_simulation::Float3 up{};
    friend bool operator==(const PlasmaMuzzleFrame&, const PlasmaMuzzleFrame&) = default;
};

struct PlasmaLaunchEvent {
    std::uint64_t event_sequence = 0;
    // Counts a different clock from `match_tick` in the ship impact record, so the two can't be
    // compared directly.
    std::uint64_t server_tick = 0;  // the runtime's fixed tick
    drav_gameplay::PlayerId player_id{};
    drav_simulation::power_grid::ActorHandle actor{};
    drav_gameplay::Team team = drav_gameplay::Team::A;
    PlasmaProjectileSource source = PlasmaProjectileSource::ShipCannon;
    std::uint8_t projectile_id = 0;
    std::int32_t shot_sequence = 0;
    drav_simulation::PlasmaChargeShot shot{};
    std::uint32_t energy_before_milli = 0;
    std::uint32_t energy_after_milli = 0;
    float cannon_pitch_radians = 0.0f;
    PlasmaMuzzleFrame muzzle{};
    // Needed to rebuild the bolt's path, because its velocity is the muzzle's forward times 400
    // plus this. Forward (0, 0, 1) with an inherited (10, 0, 5) gives (10, 0, 405).
    drav_simulation::Float3 inherited_velocity{};
    friend bool operator==(const PlasmaLaunchEvent&, const PlasmaLaunchEvent&) = default;
};

// A tagged value whose unused members still take part in the defaulted equality. The factories
// leave those at their defaults, so two targets built for the same thing compare equal; a stray
// team on a Player target would break that. Arena needs no further data and is what a
// default-constructed target means.
struct PlasmaImpactTarget {
    enum class Kind : std::uint8_t {
        Player = 0,
        StrategicTower = 1,
        RelayShield = 2,
        Hangar = 3,
        Deployable = 4,
        Arena = 5,
    };
    Kind kind = Kind::Arena;
    drav_gameplay::PlayerId player{};                        // Player
    drav_simulation::power_grid::SocketIndex socket{};       // StrategicTower, RelayShield
    drav_gameplay::Team team = drav_gameplay::Team::A;       // Hangar
    drav_simulation::power_grid::DeployableId deployable{};  // Deployable

    static PlasmaImpactTarget of_player(drav_gameplay::PlayerId player) {
        PlasmaImpactTarget target;
        target.kind = Kind::Player;
        target.player = player;
        return target;
    }
    // Takes the kind because towers and relay shields are both named by a socket. Pass only
    // StrategicTower or RelayShield: with Hangar, for example, the socket would be stored but the
    // team would stay at its default, A.
    static PlasmaImpactTarget of_socket(Kind kind,
                                        drav_simulation::power_grid::SocketIndex socket) {
        PlasmaImpactTarget target;
        target.kind = kind;
        target.socket = socket;
        return target;
    }
    static PlasmaImpactTarget of_hangar(drav_gameplay::Team team) {
        PlasmaImpactTarget target;
        target.kind = Kind::Hangar;
        target.team = team;
        return target;
    }
    static PlasmaImpactTarget of_deployable(drav_simulation::power_grid::DeployableId id) {
        PlasmaImpactTarget target;
        target.kind = Kind::Deployable;
        target.deployable = id;
        return target;
    }
    friend bool operator==(const PlasmaImpactTarget&, const PlasmaImpactTarget&) = default;
};

enum class PlasmaImpactLayer : std::uint8_t { Shield = 0, Hull = 1, Metal = 2 };

struct PlasmaShipImpact {
    std::uint64_t match_tick = 0;  // the match's strategic tick
    // Both sides of the hit are stored, so a reader gets the loss by subtraction without the
    // ship's earlier state: a shield going from 30 to 0 and a hull from 100 to 80 means 30 and 20
    // lost.
    float shield_before = 0.0f;
    float shield_after = 0.0f;
    float hull_before = 0.0f;
    float hull_after = 0.0f;
    std::optional<CombatEliminationEvent> elimination{};
    friend bool operator==(const PlasmaShipImpact&, const PlasmaShipImpact&) = default;
};

struct PlasmaImpactEvent {
    std::uint64_t event_sequence = 0;
    std::uint8_t projectile_id = 0;
    drav_gameplay::PlayerId owner_player_id{};
    PlasmaProjectileSource source = PlasmaProjectileSource::ShipCannon;
    PlasmaImpactTarget target{};
    PlasmaImpactLayer layer = PlasmaImpactLayer::Metal;
    drav_simulation::Float3 position{};
    drav_simulation::PlasmaChargeShot shot{};
    // Holds a value only when ship figures were recorded with the impact. This record has no tick
    // of its own, so without it the impact is ordered by its sequence alone.
    std::optional<PlasmaShipImpact> ship_impact{};
    friend bool operator==(const PlasmaImpactEvent&, const PlasmaImpactEvent&) = default;
};

enum class PlasmaRetirementCause : std::uint8_t {
    RangeExpired = 0,
    ShipContact = 1,
    StructureContact = 2,
    ArenaContact = 3,
};

// Carries neither owner nor source; a reader who needs them must match the projectile id to the
// launch that last filled that slot.
struct PlasmaRetirementRecord {
    std::uint64_t sequence = 0;
    drav_simulation::Float3 position{};
    std::uint8_t projectile_id = 0;
    PlasmaRetirementCause cause = PlasmaRetirementCause::RangeExpired;
    friend bool operator==(const PlasmaRetirementRecord&, const PlasmaRetirementRecord&) = default;
};

using PlasmaLaunchJournal = WeaponEventJournal<PlasmaLaunchEvent, kPlasmaJournalCapacity>;
using PlasmaImpactJournal = WeaponEventJournal<PlasmaImpactEvent, kPlasmaJournalCapacity>;
using PlasmaRetirementJournal = WeaponEventJournal<PlasmaRetirementRecord, kPlasmaJournalCapacity>;

}  // namespace drav_runtime
