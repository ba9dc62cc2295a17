#pragma once
// The per-tick work the fixed-step driver plugs in before the physical step: the strategic clock
// with the deployables' collision report, the players' strategic requests and the bots.

#include <array>
#include <cstdint>
#include <expected>
#include <optional>
#include <span>

#include "drav_core/numeric.h"
#include "drav_runtime/bot_world_error.h"
#include "drav_simulation/power_grid/match_state.h"

namespace arena_data {
struct PreparedArena;
}

namespace drav_runtime::bot_world {
class AuthoritativeBotWorld;
}

namespace drav_runtime {

class AuthoritativePhysicalShipWorld;
class AuthoritativePlayerControlWorld;
class AuthoritativeRelayConstructionWorld;
class AuthoritativeDeployableControlWorld;
class PowerGridAiRecorder;
class PowerGridAiRecorderSource;
struct PowerGridAiRecorderError;
class AuthoritativePlasmaWeaponWorld;
class AuthoritativeGuidedWeaponWorld;
struct RuntimeShipProducts;

inline constexpr std::uint32_t kStrategicPhaseWhole = 60;

using DeployableCollisionList = std::array<drav_simulation::power_grid::DeployableCollision,
                                           drav_simulation::power_grid::kMaxDeployableCollisions>;

namespace runtime_update {

// The worlds the bots may read when they exist.
struct BotWorldOptionalWorlds {
    const AuthoritativePlasmaWeaponWorld* plasma = nullptr;
    const AuthoritativeGuidedWeaponWorld* guided = nullptr;
    AuthoritativeDeployableControlWorld* deployable_control = nullptr;
};

// Adds the rate to the phase and runs one strategic tick each time the phase reaches 60; only
// under a full gate with a match. The collision list is the runtime's scratch.
std::expected<void, drav_simulation::power_grid::MatchAdvanceError> advance_strategic_tick(
    bool full, std::uint32_t rate, std::uint32_t& strategic_phase,
    drav_simulation::power_grid::PowerGridMatch* match,
    const AuthoritativePhysicalShipWorld* physical_world, DeployableCollisionList& collisions);

// Turns the applied controls into designations, construction requests and deployable requests;
// every outcome is recorded per slot.
void advance_operator_strategic_controls(bool full, AuthoritativePlayerControlWorld* controls,
                                         drav_simulation::power_grid::PowerGridMatch* match,
                                         AuthoritativeRelayConstructionWorld& construction,
                                         AuthoritativeDeployableControlWorld* deployables,
                                         const arena_data::PreparedArena* arena);

// Advances the bots on a full tick when every world they read exists; otherwise nothing.
std::expected<void, BotWorldUpdateError> advance_bot_world(
    bool full, bool bots_suspended, bot_world::AuthoritativeBotWorld* bots,
    const arena_data::PreparedArena* arena, const RuntimeShipProducts* products,
    drav_simulation::power_grid::PowerGridMatch* match, AuthoritativePlayerControlWorld* controls,
    AuthoritativePhysicalShipWorld* physical_world, const BotWorldOptionalWorlds& optional_worlds,
    std::uint64_t navigation_revision);

// The power-grid AI recorder's view of one fixed tick, after the one-shot inputs are cleared.
// The source is absent while the authority graph is incomplete.
struct PowerGridAiObservation {
    PowerGridAiRecorder* recorder = nullptr;
    const PowerGridAiRecorderSource* source = nullptr;
    std::uint64_t completed_fixed_tick = 0;
    bool full = false;
};

// Success without a full tick, a recorder or a source; otherwise the recorder's observation.
std::expected<void, PowerGridAiRecorderError> observe_power_grid_ai(
    const PowerGridAiObservation& observation);

// The squared planar distance of two whole-unit positions; exact for every i32 pair.
drav_core::numeric::u128 planar_distance_squared(std::int32_t ax, std::int32_t az, std::int32_t bx,
                                                 std::int32_t bz);

}  // namespace runtime_update

}  // namespace drav_runtime
