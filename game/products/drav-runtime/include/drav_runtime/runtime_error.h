#pragma once
// The error of every runtime start and update, wrapping the worlds' own errors.

// Heavy includes: RuntimeError holds each world's error by value, and those hold the match's
// advance, command and fleet errors.

#include <cstdint>
#include <string>
#include <string_view>

#include "arena_data/collision_query.h"
#include "drav_runtime/bot_world_error.h"
#include "drav_runtime/decoy_flare_events.h"
#include "drav_runtime/deployable_weapon_world_error.h"
#include "drav_runtime/guided_weapon_world_error.h"
#include "drav_runtime/physical_ship_world_error.h"
#include "drav_runtime/plasma_weapon_world_error.h"
#include "drav_runtime/power_grid_ai_recorder_error.h"
#include "drav_runtime/runtime_phase.h"
#include "drav_runtime/sustained_beam_world_error.h"
#include "drav_simulation/power_grid/match_errors.h"

namespace drav_runtime {

enum class FixedStepError : std::uint8_t {
    InvalidDelta = 0,
    AccumulatorOverflowed = 1,
    TimelineOverflowed = 2,
};

// "fixed-step delta must be finite and non-negative", "fixed-step elapsed-time accumulator
// overflowed", "fixed-step timeline overflowed"
std::string_view to_string(FixedStepError error);

// "power-grid match timeline overflowed", "power-grid match invariant was violated", and for
// every deployable advancement error "power-grid deployable advancement failed".
std::string_view power_grid_step_text(const drav_simulation::power_grid::MatchAdvanceError& error);

enum class RuntimeErrorKind : std::uint8_t {
    InvalidLifecycle = 0,
    InvalidDelta = 1,
    ArenaMatchRetained = 2,
    FixedStep = 3,
    PowerGrid = 4,
    MissingNativeHost = 5,
    PhysicalShipWorld = 6,
    PlasmaWeapon = 7,
    SustainedBeam = 8,
    GuidedWeapon = 9,
    DecoyFlare = 10,
    BotWorld = 11,
    PowerGridAiRecorder = 12,
    ArenaCollisionQuery = 13,
    DeployableWeapon = 14,
};

// Only the fields of the kind are meaningful.
struct RuntimeError {
    RuntimeErrorKind kind = RuntimeErrorKind::InvalidDelta;
    std::string_view operation{};  // InvalidLifecycle: "update", "activate an arena", ...
    RuntimePhase phase = RuntimePhase::Created;
    std::uint64_t arena_epoch = 0;  // ArenaMatchRetained
    FixedStepError fixed_step = FixedStepError::InvalidDelta;
    drav_simulation::power_grid::MatchAdvanceError power_grid{};
    PhysicalShipWorldUpdateError physical{};
    PlasmaWeaponWorldUpdateError plasma{};
    SustainedBeamWorldUpdateError beam{};
    GuidedWeaponWorldUpdateError guided{};
    DecoyFlareWorldUpdateError flare{};
    DeployableWeaponWorldUpdateError deployable_weapon{};
    BotWorldUpdateError bot{};
    PowerGridAiRecorderError power_grid_ai{};
    arena_data::ArenaCollisionQueryError arena_query{};

    static RuntimeError of(RuntimeErrorKind kind);
    static RuntimeError invalid_lifecycle(std::string_view operation, RuntimePhase phase);
    static RuntimeError of_fixed_step(FixedStepError error);
    static RuntimeError of_physical(const PhysicalShipWorldUpdateError& error);
};

std::string to_string(const RuntimeError& error);

}  // namespace drav_runtime
