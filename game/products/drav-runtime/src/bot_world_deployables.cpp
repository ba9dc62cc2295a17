// A pilot's deployables: the operator that holds the ship still where a deployable may stand, and
// the request that turns a long enough hold into a placement proposal sent with the command,
// resent until the deployable control accepts it, with the places of lost deployables reserved.

#include <algorithm>
#include <cmath>
#include <limits>

#include "drav_runtime/bot_world_deployables.h"
#include "drav_runtime/deployable_control.h"
#include "drav_simulation/power_grid/match_state.h"

namespace drav_runtime::bot_world::deployables {

namespace {

// A proposal stands at most this far from its socket; the ship must be within reach of it.
constexpr double kProposalRing = 216.0;
// Counted in prepare_operator calls, because hold grows by one for each call made with a slow
// ship.
constexpr std::uint16_t kRequestHold = 45;
// request acts for a bot only when tick modulo this equals its index, so bots take turns. Bot 5 is
// served on ticks 5, 29 and 53, and an index has to be below 24 to be served.
constexpr std::uint8_t kRequestPeriod = 24;
constexpr float kHoldSpeedSquared = 1225.0F;  // 35 units per second

// A socket a deployable may lean on: the team's, standing, built and powered (a hangar root
// counts, as it does for the placement proposal).
bool qualifying_socket(const pg::PowerGridMatch& match, drav_gameplay::Team team,
                       std::size_t index) {
    const auto sockets = match.network().sockets();
    // The index may come straight from an assignment, so it is checked before the array is read.
    if (index >= sockets.size()) return false;
    const pg::SocketState& s = sockets[index];
    return s.owner == team && s.conducts() && s.powered;
}

// A deployable may stand 216 from its socket and the ship operator_reach from the deployable, so
// the two are added. With an operator_reach of 84 the ship may be 300 away. Passing means a
// placement is possible, not that one will be found.
bool near_qualifying_socket(const pg::PowerGridMatch& match, drav_gameplay::Team team, float x,
                            float z) {
    const double reach = double(match.deployables().rules().operator_reach) + kProposalRing;
    // The cap keeps every index within 16 bits, so the cast to SocketIndex below loses nothing.
    const std::size_t count = std::min<std::size_t>(match.topology().socket_count(), 65536);
    for (std::size_t i = 0; i < count; ++i) {
        if (!qualifying_socket(match, team, i)) continue;
        const auto& socket =
            match.topology().socket(pg::SocketIndex{static_cast<std::uint16_t>(i)});
        const double dx = double(socket.x) - double(x);
        const double dz = double(socket.z) - double(z);
        if (dx * dx + dz * dz <= reach * reach) return true;
    }
    return false;
}

// The key the operator may hold for this assignment, or none.
ai::MissionKey qualifying_key(const OperatorInput& in) {
    if (in.blocked || !in.assignment) return {};
    const ai::MissionKey key = ai::MissionKey::of(*in.assignment);
    // The tracker's phase and inside flag describe its own target. Until it follows the current
    // assignment they say nothing about it.
    if (key != ai::MissionKey::of(in.tracker.target)) return {};
    bool qualifies = false;
    switch (in.assignment->kind) {
        case ai::ObjectiveTargetKind::DefendStructure:
        case ai::ObjectiveTargetKind::DefendHangar:
        case ai::ObjectiveTargetKind::ReservePatrol:
            qualifies = in.tracker.inside != 0;
            break;
        case ai::ObjectiveTargetKind::Expand:
        case ai::ObjectiveTargetKind::Recover:
            // These missions end at the socket they won, so the hold waits until the mission is
            // complete and that socket itself can support a deployable.
            qualifies = in.tracker.phase == ai::MissionPhase::Complete &&
                        qualifying_socket(in.match, in.team, in.assignment->socket);
            break;
        case ai::ObjectiveTargetKind::Cut:
        case ai::ObjectiveTargetKind::AttackHangar:
            // An attacker qualifies only while its decision is Stage. Any other decision yields no
            // key, though a hold already under way survives that in prepare_operator.
            qualifies = in.tracker.inside != 0 && in.attack &&
                        in.attack->decision == ai::AttackDecision::Stage;
            break;
        case ai::ObjectiveTargetKind::None:
            break;
    }
    if (!qualifies || !in.fleet || !std::isfinite(in.x) || !std::isfinite(in.z)) return {};
    if (!near_qualifying_socket(in.match, in.fleet->team, in.x, in.z)) return {};
    return key;
}

// The pilot may place another deployable: its ship is in play, it has none standing, and
// neither it nor its side is at the field's limit.
bool may_place(const OperatorInput& in) {
    if (!in.fleet || !in.fleet->active) return false;
    const pg::DeployableField& field = in.match.deployables();
    std::size_t owned = 0;
    for (const auto& slot : field.slots()) {
        if (!slot || slot->operator_handle != in.fleet->handle) continue;
        ++owned;
        // One deployable not in removal is enough to refuse. Those in removal pass here but still
        // count towards operator_limit: with a limit of 2, one in removal leaves room for another.
        if (!slot->in_removal()) return false;
    }
    return owned < field.rules().operator_limit &&
           field.team_len(in.fleet->team) < field.rules().team_limit;
}

}  // namespace

// Runs the hold that request later spends, and returns true while the operator wants the ship.
// Once hold is above zero the key is kept even if the wanted key changes or vanishes. Only a tick
// at too high a speed, which zeroes hold, lets the next call switch or drop it.
bool prepare_operator(ai::MissionKey& key, std::uint16_t& hold, const DeployableMemory& memory,
                      const OperatorInput& in) {
    const auto clear = [&] {
        key = {};
        hold = 0;
        return false;
    };
    if (!in.fleet) return clear();
    const ai::MissionKey wanted = qualifying_key(in);
    // A proposal still awaiting its answer bars a new hold, so at most one is outstanding.
    if (memory.pending) return clear();
    if (in.blocked || !may_place(in)) return clear();
    const bool none = wanted.kind == 255;
    if (key.kind == 255) {
        key = wanted;
        if (none) return false;
    } else if (none) {
        if (hold == 0) {
            key = {};
            return false;
        }
    } else if (wanted != key && hold == 0) {
        key = wanted;
    }
    const float speed_squared = in.vx * in.vx + in.vz * in.vz;
    if (speed_squared <= kHoldSpeedSquared) {
        // Stops at 65535, since wrapping to 0 would throw away a finished hold.
        if (hold != std::numeric_limits<std::uint16_t>::max()) ++hold;
    } else {
        // The slow calls must be consecutive, so one fast call starts the count again. The key
        // stays, and true is still returned.
        hold = 0;
    }
    return true;
}

// Roles other than Builder and Guardian split by parity: bot 4 asks for kind 2 and bot 5 for kind
// 3.
std::uint8_t requested_kind(ai::BotRole role, std::uint8_t bot) {
    if (role == ai::BotRole::Builder) return 1;
    if (role == ai::BotRole::Guardian) return 0;
    return static_cast<std::uint8_t>(2 + bot % 2);
}

// Never yields 0, which request reads as a control that has no accepted revision. Both the maximum
// and -1 lead to 1, and the first test also avoids signed overflow.
std::int32_t next_sequence(std::int32_t accepted) {
    if (accepted == std::numeric_limits<std::int32_t>::max()) return 1;
    const std::int32_t next = accepted + 1;
    return next == 0 ? 1 : next;
}

// Takes the first empty slot, else overwrites the reservation that expires soonest. Ties go to the
// lower slot: expiries 900, 700, 700 replace slot 1.
void reserve(DeployableMemory& memory, const pg::DeployablePosition& position,
             std::uint64_t expiry) {
    auto& r = memory.reservations;
    std::size_t slot = 0;
    const auto free = std::find_if(r.begin(), r.end(), [](const auto& e) { return !e; });
    if (free != r.end()) {
        slot = static_cast<std::size_t>(free - r.begin());
    } else if (r[2]->expiry < r[0]->expiry && r[2]->expiry < r[1]->expiry) {
        slot = 2;
    } else if (r[1]->expiry < r[0]->expiry) {
        slot = 1;
    }
    r[slot] = PlacementReservation{expiry, position};
}

// Order matters: lost deployables are found before the remembered ones are refreshed, and a
// pending proposal is settled before a new one is considered. An empty result means there is
// nothing to send.
std::optional<DeployableActionRequest> request(DeployableMemory& memory, ai::MissionKey& key,
                                               std::uint16_t& hold, const RequestInput& in) {
    if (in.control == nullptr || !in.actor) return std::nullopt;
    const std::uint64_t tick = in.match.tick();
    const pg::DeployableField& field = in.match.deployables();

    for (auto& reservation : memory.reservations) {
        // A reservation still holds on the tick equal to its expiry.
        if (reservation && reservation->expiry < tick) reservation.reset();
    }
    const std::uint64_t duration = field.rules().bot_horizon;
    // The sum saturates, as a wrapped expiry would lie in the past and be dropped at once.
    const std::uint64_t expiry = tick > std::numeric_limits<std::uint64_t>::max() - duration
                                     ? std::numeric_limits<std::uint64_t>::max()
                                     : tick + duration;
    for (const auto& own : memory.own) {
        // memory.own still holds what the previous call saw. An id the field no longer knows is
        // gone, so this must run before the list is cleared.
        if (own && !field.snapshot(own->id)) reserve(memory, own->position, expiry);
    }
    memory.own = {};
    std::size_t found = 0;
    for (const auto& slot : field.slots()) {
        if (found == memory.own.size()) break;
        if (slot && slot->operator_handle == *in.actor)
            memory.own[found++] = slot->snapshot(field.rules());
    }

    const auto& record = in.control->result(in.bot);
    if (memory.pending) {
        // A missing, differing or rejected record sends the same action under the same sequence
        // again. Only a matching record that is not rejected ends the wait.
        if (!record || record->revision != static_cast<std::uint32_t>(memory.pending->sequence) ||
            record->outcome.kind == pg::DeployableRequestOutcome::Kind::Rejected) {
            return DeployableActionRequest{
                drav_gameplay::DeployableControlAction::placement(memory.pending->action),
                static_cast<std::uint32_t>(memory.pending->sequence)};
        }
        memory.accepted_sequence = memory.pending->sequence;
        memory.pending.reset();
    } else if (record && record->revision != 0) {
        // With nothing pending, the control's revision is adopted, so after revision 7 the next
        // proposal carries 8.
        memory.accepted_sequence = static_cast<std::int32_t>(record->revision);
    }

    if (hold < kRequestHold || tick % kRequestPeriod != in.bot) return std::nullopt;
    const std::uint8_t kind = requested_kind(in.role, in.bot);
    std::array<std::optional<pg::DeployablePosition>, 3> reserved{};
    for (std::size_t i = 0; i < reserved.size(); ++i) {
        if (memory.reservations[i]) reserved[i] = memory.reservations[i]->position;
    }
    const auto proposal =
        in.control->placement_proposal(in.match, in.arena, *in.actor, kind, in.slot, reserved);
    // The hold is spent before the result is looked at, so a failed search also costs a full new
    // hold.
    key = {};
    hold = 0;
    if (!proposal) return std::nullopt;
    drav_gameplay::DeployablePlacementAction action;
    action.position = {proposal->x, proposal->y, proposal->z};
    action.yaw = proposal->yaw;
    action.supporting_node = proposal->supporting_socket;
    // The mask keeps the low two bits, giving a value from 0 to 3.
    action.configuration =
        static_cast<drav_gameplay::DeployableConfiguration>(proposal->weapon_kind & 3);
    action.relocate = false;
    const std::int32_t sequence = next_sequence(memory.accepted_sequence);
    // Stored before sending, so later calls can repeat exactly this action and sequence.
    memory.pending = PendingDeployable{action, sequence, kind};
    return DeployableActionRequest{drav_gameplay::DeployableControlAction::placement(action),
                                   static_cast<std::uint32_t>(sequence)};
}

}  // namespace drav_runtime::bot_world::deployables
