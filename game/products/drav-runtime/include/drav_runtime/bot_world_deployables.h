#pragma once
// A pilot's deployables: the operator that holds the ship still at a place a deployable may
// stand, and the request that turns a long enough hold into a placement proposal sent with the
// pilot's command.

// Heavy includes: its inputs hold fleet snapshots, objective targets and actor handles by value.

#include <cstdint>
#include <optional>

#include "drav_runtime/bot_world.h"
#include "drav_runtime/player_control_world.h"
#include "drav_simulation/power_grid/fleet.h"

namespace drav_runtime::bot_world::deployables {

using planning::DeployableMemory;
using planning::PendingDeployable;
using planning::PlacementReservation;

// What the operator reads of one pilot's tick.
struct OperatorInput {
    const pg::PowerGridMatch& match;
    drav_gameplay::Team team = drav_gameplay::Team::A;
    std::optional<pg::FleetShipSnapshot> fleet{};
    // The target of the pilot's assignment, none without one.
    std::optional<ai::ObjectiveTarget> assignment{};
    const ai::MissionTracker& tracker;
    const std::optional<BotStructureAttackSnapshot>& attack;
    // A replan, a safety directive, a committed engagement, a projectile threat or a running
    // energy recovery this tick.
    bool blocked = false;
    float x = 0.0F;  // the ship's planar position and velocity
    float z = 0.0F;
    float vx = 0.0F;
    float vz = 0.0F;
};

// Whether the operator holds the ship still this tick; counts how long it has held it at its
// key's place (`key`, `hold`), and forgets both whenever no deployable may be placed.
bool prepare_operator(ai::MissionKey& key, std::uint16_t& hold, const DeployableMemory& memory,
                      const OperatorInput& in);

struct RequestInput {
    const pg::PowerGridMatch& match;
    const arena_data::PreparedArenaData& arena;
    AuthoritativeDeployableControlWorld* control = nullptr;
    std::optional<pg::ActorHandle> actor{};  // the slot's fleet actor
    ai::BotRole role = ai::BotRole::Builder;
    std::uint8_t slot = 0;
    std::uint8_t bot = 0;
};

// The deployable action to send with this tick's command: the pending one until the deployable
// control accepts it, else a new proposal once the operator has held for 45 match ticks, asked
// only on the match ticks that are the bot's (tick mod 24 = bot id). Books the pilot's own
// deployables and reserves the places of lost ones for the rules' bot horizon.
std::optional<DeployableActionRequest> request(DeployableMemory& memory, ai::MissionKey& key,
                                               std::uint16_t& hold, const RequestInput& in);

// Builders ask for kind 1, guardians for 0, raiders for 2 or 3 by the parity of their bot id.
std::uint8_t requested_kind(ai::BotRole role, std::uint8_t bot);
// The sequence after `accepted`: never 0, and 1 after the largest value.
std::int32_t next_sequence(std::int32_t accepted);
// Books a lost deployable's place: the first free reservation, else the one expiring first
// (a later slot only when strictly earlier than every slot before it).
void reserve(DeployableMemory& memory, const pg::DeployablePosition& position,
             std::uint64_t expiry);

}  // namespace drav_runtime::bot_world::deployables
