#pragma once
// Every weapon pool of a 12-per-team match kept full, for the benchmark and the allocation test:
// 100 plasma bolts, 72 homing rockets, a flare beside every ship that the fleet lets fly one (so
// that it lures the rockets homing on its ship) and 36 operational turrets, nine of each kind.
// Each call answers an empty text, or what went wrong.

#include <array>
#include <optional>
#include <string>

#include "arena_data/collision_query.h"
#include "drav_runtime/runtime.h"
#include "drav_simulation/power_grid/deployable/field.h"

namespace drav_app_test {

// The top of the arena's support under (x, z), none where there is none.
std::optional<float> ground_at(const drav_runtime::DravRuntime& runtime,
                               arena_data::ArenaCollisionQueryScratch& scratch, float x, float z);

// One turret of `kind` operated by the ship in `operator_slot`, standing on the ground at (x, z)
// facing `yaw` (millidegrees), operational and fully charged.
std::string place_turret(drav_runtime::DravRuntime& runtime,
                         arena_data::ArenaCollisionQueryScratch& scratch, std::size_t operator_slot,
                         drav_simulation::power_grid::DeployableConfiguration kind,
                         std::array<float, 2> at, std::int32_t yaw);

// 36 turrets, operational and charged, eighteen a team in two rows 240 units apart either side
// of `centre` (x, z), each of the team's ships operating one or two.
std::string place_turrets(drav_runtime::DravRuntime& runtime,
                          arena_data::ArenaCollisionQueryScratch& scratch,
                          std::array<float, 2> centre);
void recharge_turrets(drav_runtime::DravRuntime& runtime);

// Bolts up to 100, each fired by an active ship at its enemy (the other team's ship of the same
// rank) and met 4 to 100 units along its way; with a host their bodies are switched on.
std::string fill_bolts(drav_runtime::DravRuntime& runtime, drav_host_api::PhysicsWorld* host);

// Rockets up to 72, each 100 or more units short of an active enemy and homing on it, kinetic and
// EMP in turn; with a host their bodies are switched on.
std::string fill_rockets(drav_runtime::DravRuntime& runtime, drav_host_api::PhysicsWorld* host);

// A risen flare beside every active ship without one whose fleet commit succeeds.
std::string fill_flares(drav_runtime::DravRuntime& runtime);

}  // namespace drav_app_test
