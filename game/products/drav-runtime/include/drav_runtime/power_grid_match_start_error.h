/*
 * Describes a refused match start as a kind plus the values that go with it, nested where the
 * failure came from a step with its own error record. An arena, match creation or fleet binding
 * failure keeps that record inside the start error, so its detail survives to the caller. Each of
 * the two levels declared here has its own to_string.
 */
#pragma once
// Why the runtime could not start a power-grid match or bind its players to the fleet, apart from
// the runtime so that the LAN server's error can hold it without the runtime's worlds.

#include <cstdint>
#include <string>

#include "drav_gameplay/shared_enums.h"
#include "drav_runtime/power_grid_arena.h"
#include "drav_runtime/runtime_phase.h"
#include "drav_simulation/power_grid/fleet.h"
#include "drav_simulation/power_grid/match_errors.h"

namespace drav_runtime {

enum class PlayerFleetBindingErrorKind : std::uint8_t {
    NotPristine = 0,
    RosterCapacity = 1,
    NoStagingPads = 2,
    ActorIdentity = 3,
    Registration = 4,
    UnknownPlayer = 5,
    PlayerOutsideRoster = 6,
    UnexpectedOutcome = 7,
};

struct PlayerFleetBindingError {
    PlayerFleetBindingErrorKind kind = PlayerFleetBindingErrorKind::NotPristine;
    std::uint64_t needed = 0;
    std::uint64_t provided = 0;
    drav_gameplay::Team team = drav_gameplay::Team::A;
    drav_simulation::power_grid::ActorIdError actor =
        drav_simulation::power_grid::ActorIdError::Empty;
    drav_simulation::power_grid::MatchCommandRejection registration{};
    std::uint64_t index = 0;
    // Compares every field whatever the kind is, so two errors of the same kind that differ only
    // in index are unequal.
    friend bool operator==(const PlayerFleetBindingError&,
                           const PlayerFleetBindingError&) = default;
};

std::string to_string(const PlayerFleetBindingError& error);

enum class PowerGridMatchStartErrorKind : std::uint8_t {
    InvalidLifecycle = 0,
    MissingArena = 1,
    MatchRetained = 2,
    MatchEpochOverflow = 3,
    StrategicRateTooHigh = 4,
    Arena = 5,
    MatchCreation = 6,
    FleetBinding = 7,
};

// The nested records are plain members, not optionals: with kind MissingArena, arena still reads
// RulesetMismatch and binding NotPristine, their defaults. Test kind before reading any of them.
struct PowerGridMatchStartError {
    PowerGridMatchStartErrorKind kind = PowerGridMatchStartErrorKind::MissingArena;
    RuntimePhase phase = RuntimePhase::Created;
    std::uint64_t arena_epoch = 0;
    std::uint32_t rate = 0;
    std::uint32_t limit = 0;
    PowerGridArenaError arena{};
    drav_simulation::power_grid::MatchCreateError creation{};
    PlayerFleetBindingError binding{};
};

std::string to_string(const PowerGridMatchStartError& error);

}  // namespace drav_runtime
