// The players' strategic requests of one fixed tick: tactical designations and relay
// construction of remote players, and the deployable requests of every roster slot.

#include <cassert>

#include "arena_data/arena.h"
#include "drav_core/inline_text.h"
#include "drav_runtime/deployable_control.h"
#include "drav_runtime/player_control_world.h"
#include "drav_runtime/relay_construction.h"
#include "drav_runtime/runtime_update.h"

namespace drav_runtime::runtime_update {

namespace pg = drav_simulation::power_grid;

namespace {

// These codes share the first field of RelayConstructionResult with the match's error kinds, which
// advance_construction casts to the same integer type. A reader of the result can tell them apart
// only while the values differ.
constexpr std::uint64_t kConstructionNoCandidate = 21;
constexpr std::uint64_t kConstructionStarted = 19;
constexpr std::uint64_t kConstructionAccepted = 18;
// The largest index that fits the 16-bit SocketIndex; anything above it would wrap when narrowed.
constexpr std::uint32_t kCompactSocketLimit = 65535;

// Match calls take the actor's identity by view; the fleet owns the text, so it is copied
// before the match changes. Runtime identities are "player-NN".
using ActorText = drav_core::InlineText<32>;

// Text that does not fit trips the assert, or becomes an empty identity where asserts are compiled
// out. Callers keep the result in a local, because the view handed to the match points into it.
ActorText actor_text(std::string_view text) {
    auto copied = ActorText::from(text);
    assert(copied && "runtime actor identities are short");
    return copied.value_or(ActorText{});
}

// The index is narrowed to an 8-bit player id, so a roster index above 255 would wrap onto another
// player's slot. Null means the controls have no slot for that id, and callers must test for it.
const PlayerControlSlot* acting_slot(const AuthoritativePlayerControlWorld& controls,
                                     std::size_t index) {
    const auto& slot = controls.slot(drav_gameplay::PlayerId{static_cast<std::uint8_t>(index)});
    return slot ? &*slot : nullptr;
}

// Nothing here remembers what was already submitted: a request that stays in the slot goes to the
// match again on the next full tick with the same revision, and the match's answer is dropped.
void advance_designations(const AuthoritativePlayerControlWorld& controls,
                          pg::PowerGridMatch& match) {
    using Tag = TacticalDesignationRequest::Tag;
    for (std::size_t i = 0; i < controls.roster_size(); ++i) {
        const PlayerControlSlot* slot = acting_slot(controls, i);
        if (slot == nullptr || slot->authority != PlayerControlAuthority::Remote) continue;
        const TacticalDesignationRequest& request = slot->applied.designation;
        if (request.tag == Tag::None || !slot->bound) continue;
        // The handle is resolved afresh for each request, and a slot whose ship can't be found is
        // passed over without a result.
        const pg::ShipState* ship = match.fleet().find_by_handle(slot->fleet_handle);
        if (ship == nullptr) continue;
        const bool designate = request.tag == Tag::Designate;
        // The socket limit matters only when designating, since clearing sends socket 0 whatever
        // the request holds. Without the check, socket 65536 would narrow to 0 and designate the
        // wrong socket.
        if (request.revision < 0 || (designate && request.socket > kCompactSocketLimit)) continue;
        const ActorText actor = actor_text(ship->actor_id);
        (void)match.request_tactical_designation(
            actor.as_str(), ship->team, designate,
            pg::SocketIndex{static_cast<std::uint16_t>(designate ? request.socket : 0)},
            request.revision);
    }
}

// The nearest free socket next to the team's powered grid within construction range; ties go to
// the lower index.
std::optional<std::uint16_t> construction_candidate(const pg::PowerGridMatch& match,
                                                    const arena_data::PreparedArena* arena,
                                                    const pg::ShipState& ship) {
    // Without an arena there are no socket positions to measure, so the caller reports this the
    // same way as finding no free socket.
    if (arena == nullptr) return std::nullopt;
    const auto& sockets = arena->data.sockets;
    // One index is used for both the arena's socket and the network's state, so the scan stops at
    // the shorter of the two. The added 1 turns the largest index into a count: 65536 sockets have
    // indices 0 to 65535, which all survive the 16-bit cast.
    const std::size_t count = std::min<std::size_t>(
        {sockets.size(), std::size_t{kCompactSocketLimit} + 1, match.network().socket_count()});
    // Held in 128 bits so that even a 64-bit range can be squared without overflow.
    const drav_core::numeric::u128 range = match.rules().construction_range;
    std::optional<std::uint16_t> best;
    drav_core::numeric::u128 best_distance = 0;
    for (std::size_t i = 0; i < count; ++i) {
        const auto& socket = sockets[i];
        if (socket.kind == arena_data::ArenaSocketKind::HangarRoot) continue;
        const pg::SocketIndex index{static_cast<std::uint16_t>(i)};
        const pg::SocketState& state = match.network().socket(index);
        // A socket under construction is taken too, although it may have no structure yet.
        if (state.owner || state.structure || state.construction_ticks_remaining != 0) continue;
        if (!match.network().has_powered_neighbour(index, ship.team)) continue;
        const drav_core::numeric::u128 distance = planar_distance_squared(
            socket.world_x, socket.world_z, ship.position.x, ship.position.z);
        // Squares are compared to avoid a root. The limit is inclusive: with a range of 100, a
        // squared distance of 10000 passes and 10001 does not.
        if (distance > range * range) continue;
        // The strict comparison in an ascending loop is what gives ties to the lower index;
        // accepting equal distances would reverse that.
        if (!best || distance < best_distance) {
            best = index.value;
            best_distance = distance;
        }
    }
    return best;
}

// The index is not checked here, so it must come from construction_candidate, which stays within
// the arena's sockets. Any kind other than PowerCore gets a relay.
pg::PowerGridStructureKind structure_for(const arena_data::PreparedArena& arena,
                                         std::uint16_t socket) {
    return arena.data.sockets[socket].kind == arena_data::ArenaSocketKind::PowerCore
               ? pg::PowerGridStructureKind::PowerCore
               : pg::PowerGridStructureKind::Relay;
}

// Acts on the press, not on the hold. If the control is down on full ticks 1 to 3, tick 1 makes
// one attempt and ticks 2 and 3 do nothing; after a release on tick 4, a press on tick 5 tries
// again.
void advance_construction(bool full, const AuthoritativePlayerControlWorld& controls,
                          pg::PowerGridMatch* match, AuthoritativeRelayConstructionWorld& world,
                          const arena_data::PreparedArena* arena) {
    for (std::size_t i = 0; i < controls.roster_size(); ++i) {
        const PlayerControlSlot* slot = acting_slot(controls, i);
        RelayConstructionSlot& memory = world.slot_mut(i);
        const bool pressed = slot != nullptr && slot->authority == PlayerControlAuthority::Remote &&
                             slot->applied.deploy_power_node;
        // The control is still tracked when nothing can be built. A button held down since then
        // counts as held on the next full tick and does not fire by itself.
        if (!full || match == nullptr) {
            memory.previous_control = pressed;
            continue;
        }
        if (!pressed) {
            memory.previous_control = false;
            continue;
        }
        // The old state must be read before it is overwritten, or every press would look held.
        const bool held = memory.previous_control;
        memory.previous_control = true;
        // A press after the match is complete is used up without changing the counter or the last
        // result.
        if (held || match->complete()) continue;
        // Counted before the candidate search, so failed attempts also advance it. It wraps to 1
        // rather than 0, so zero never appears after an attempt.
        memory.request_counter =
            memory.request_counter == UINT64_MAX ? 1 : memory.request_counter + 1;
        const pg::ShipState* ship =
            slot->bound ? match->fleet().find_by_handle(slot->fleet_handle) : nullptr;
        const auto candidate = ship ? construction_candidate(*match, arena, *ship) : std::nullopt;
        // Covers an unbound slot, a missing ship, a missing arena and no suitable socket alike.
        // Past this point both ship and arena are known to be non-null, which the dereferences
        // below depend on.
        if (!candidate) {
            memory.last_result = RelayConstructionResult{kConstructionNoCandidate, 0, 0};
            continue;
        }
        const ActorText actor = actor_text(ship->actor_id);
        // The sequence is read from the match for each command, because an earlier player in this
        // same loop may already have changed the match.
        const pg::MatchCommand command{
            actor.as_str(), pg::next_command_sequence(match->last_command_sequence()),
            pg::command::BeginConstruction{pg::SocketIndex{*candidate},
                                           structure_for(*arena, *candidate), ship->team}};
        const auto outcome = match->apply(command);
        // A refusal keeps the match's error kind and expected value along with the socket that was
        // tried.
        if (!outcome) {
            memory.last_result =
                RelayConstructionResult{static_cast<std::uint64_t>(outcome.error().kind),
                                        outcome.error().expected, *candidate};
            continue;
        }
        // Any other successful outcome is reported as accepted rather than started.
        const bool started = std::holds_alternative<pg::outcome::ConstructionStarted>(*outcome);
        memory.last_result = RelayConstructionResult{
            started ? kConstructionStarted : kConstructionAccepted, 0, *candidate};
    }
}

pg::DeployableRequestOutcome rejected(pg::DeployableRequestRejection rejection) {
    return pg::DeployableRequestOutcome::rejected(rejection);
}

// The id is read only from outcomes that were not rejected.
std::optional<pg::DeployableId> deployable_of(const pg::DeployableRequestOutcome& outcome) {
    if (outcome.kind == pg::DeployableRequestOutcome::Kind::Rejected) return std::nullopt;
    return outcome.id;
}

// Millimetres of a whole-unit coordinate, saturating at the i32 limits.
std::int32_t millimetres(std::int32_t units) {
    // Widened before multiplying, since 32 bits overflow beyond 2,147,483 units. For example,
    // 3,000,000 units make 3,000,000,000 mm, which is clamped to 2,147,483,647.
    const std::int64_t mm = std::int64_t{units} * 1000;
    return static_cast<std::int32_t>(std::clamp<std::int64_t>(mm, INT32_MIN, INT32_MAX));
}

// Works out the placement constraint and passes it to the match, which decides the outcome. Only a
// missing ship is rejected here without asking the match.
pg::DeployableRequestOutcome placement(bool relocate,
                                       const drav_gameplay::DeployablePlacementAction& action,
                                       std::uint32_t revision, const PlayerControlSlot& slot,
                                       pg::PowerGridMatch& match,
                                       AuthoritativeDeployableControlWorld& deployables,
                                       const arena_data::PreparedArena& arena) {
    PlacementPose pose{action.position[0], action.position[1], action.position[2]};
    pg::DeployablePlacementConstraint constraint =
        deployables.placement_constraint(match, arena.data, pose, std::nullopt);
    const pg::ShipState* ship = match.fleet().find_by_handle(slot.fleet_handle);
    if (ship == nullptr) return rejected(pg::DeployableRequestRejection::OperatorUnknown);
    // Reach and spacing are tested only when the deployable world found no constraint, so an
    // earlier finding is never overwritten.
    if (constraint == pg::DeployablePlacementConstraint::None) {
        const auto& rules = match.deployables().rules();
        // The rule is in whole units and the pose in millimetres. A reach of 12 becomes 12000,
        // compared as 144,000,000 square millimetres.
        const drav_core::numeric::u128 reach = std::uint64_t{rules.operator_reach} * 1000;
        const drav_core::numeric::u128 distance = planar_distance_squared(
            millimetres(ship->position.x), millimetres(ship->position.z), pose.x, pose.z);
        // Stays empty for a fresh placement, or when the player has nothing to relocate.
        std::optional<pg::DeployableId> own;
        if (relocate) {
            if (const auto existing = match.deployables().operator_snapshot(slot.fleet_handle)) {
                own = existing->id;
            }
        }
        const drav_core::numeric::u128 spacing = std::uint64_t{rules.minimum_spacing} * 1000;
        // A spot at exactly the reach or exactly the minimum spacing is allowed. Both failures
        // give the same constraint.
        if (distance > reach * reach || fairness::nearest_reserved_deployable_distance_squared(
                                            match, own, pose.x, pose.z) < spacing * spacing) {
            constraint = pg::DeployablePlacementConstraint::PlacementObstructed;
        }
    }
    const pg::DeployablePlacementRequest request{pg::DeployablePosition{pose.x, pose.y, pose.z},
                                                 action.yaw,
                                                 revision,
                                                 action.supporting_node,
                                                 action.configuration,
                                                 relocate};
    return match.request_deployable(slot.fleet_handle, request, constraint);
}

// Unlike designations and construction, this does not ask for remote authority. Slots without a
// request keep their earlier result, and later slots see the match as earlier ones left it.
void advance_deployable_requests(bool full, const AuthoritativePlayerControlWorld& controls,
                                 pg::PowerGridMatch* match,
                                 AuthoritativeDeployableControlWorld& deployables,
                                 const arena_data::PreparedArena& arena) {
    for (std::size_t i = 0; i < controls.roster_size(); ++i) {
        const PlayerControlSlot* slot = acting_slot(controls, i);
        if (slot == nullptr || !slot->applied.deployable) continue;
        const DeployableActionRequest& request = *slot->applied.deployable;
        pg::DeployableRequestOutcome outcome;
        // A request that can't be carried out still gets a rejection stored with its revision, so
        // its sender can match the answer to the request.
        if (match == nullptr || !full) {
            outcome = rejected(pg::DeployableRequestRejection::MatchInactive);
        } else if (!slot->bound) {
            outcome = rejected(pg::DeployableRequestRejection::OperatorUnknown);
        } else if (const auto* place = request.action.placement_request()) {
            outcome = placement(place->relocate, *place, request.revision, *slot, *match,
                                deployables, arena);
        } else {
            // Any action that carries no placement is handled as a cancellation.
            outcome = match->cancel_deployable(slot->fleet_handle, request.revision);
        }
        deployables.result_mut(i) =
            DeployableControlResult{deployable_of(outcome), outcome, request.revision};
    }
}

}  // namespace

// Designations need a full tick and a running match. Construction is called regardless, because it
// must follow the button state between full ticks, and deployable requests are called regardless
// so that they are answered even when inactive.
void advance_operator_strategic_controls(bool full, AuthoritativePlayerControlWorld* controls,
                                         pg::PowerGridMatch* match,
                                         AuthoritativeRelayConstructionWorld& construction,
                                         AuthoritativeDeployableControlWorld* deployables,
                                         const arena_data::PreparedArena* arena) {
    if (controls == nullptr) return;
    if (full && match != nullptr && !match->complete()) advance_designations(*controls, *match);
    advance_construction(full, *controls, match, construction, arena);
    if (arena != nullptr && deployables != nullptr) {
        advance_deployable_requests(full, *controls, match, *deployables, *arena);
    }
}

}  // namespace drav_runtime::runtime_update
