/*
 * Gives replication a read view over the live match, joined with the worlds that control, build
 * and deploy. The snapshot stores pointers and a generation number, so its accessors compute their
 * answers on demand and follow later changes in those worlds. The arena and the match are required
 * and checked once at creation, which lets the accessors dereference the match freely. The other
 * worlds may be null, and accessors that need them then leave fields unset or return nothing. The
 * worlds must outlive the snapshot.
 */
#include "drav_runtime/strategic_replication_snapshot.h"

#include <algorithm>
#include <cassert>

#include "drav_runtime/runtime.h"

namespace drav_runtime {

namespace pg = drav_simulation::power_grid;

std::string_view to_string(RuntimeStrategicReplicationSnapshotError error) {
    switch (error) {
        case RuntimeStrategicReplicationSnapshotError::MissingArena:
            return "strategic replication requires an active arena";
        case RuntimeStrategicReplicationSnapshotError::MissingPowerGridMatch:
            return "strategic replication requires a power-grid match";
    }
    // Covers an enum value that matches neither case, so the function returns text on every path.
    return "strategic replication requires a power-grid match";
}

// Rounds down and caps at 1000: 750 of 2000 gives 375, and 2500 of 2000 gives 1000. The product is
// formed in 64 bits because health above 4294967 times 1000 would not fit in 32.
std::uint16_t hangar_integrity_permille(std::uint32_t health, std::uint32_t hangar_health) {
    // A zero maximum reads as no integrity and keeps the division below defined.
    if (hangar_health == 0) return 0;
    const std::uint64_t permille = std::uint64_t{health} * 1000 / hangar_health;
    return static_cast<std::uint16_t>(std::min<std::uint64_t>(permille, 1000));
}

std::expected<RuntimeStrategicReplicationSnapshot, RuntimeStrategicReplicationSnapshotError>
RuntimeStrategicReplicationSnapshot::create(const arena_data::PreparedArena* arena,
                                            const pg::PowerGridMatch* match,
                                            const AuthoritativePlayerControlWorld* controls,
                                            const AuthoritativeRelayConstructionWorld* construction,
                                            const AuthoritativeDeployableControlWorld* deployables,
                                            std::uint64_t match_generation) {
    // The arena is tested first, so MissingArena is reported when both are absent.
    if (arena == nullptr) {
        return std::unexpected(RuntimeStrategicReplicationSnapshotError::MissingArena);
    }
    if (match == nullptr) {
        return std::unexpected(RuntimeStrategicReplicationSnapshotError::MissingPowerGridMatch);
    }
    RuntimeStrategicReplicationSnapshot view;
    view.arena_ = arena;
    view.match_ = match;
    view.controls_ = controls;
    view.construction_ = construction;
    view.deployables_ = deployables;
    view.match_generation_ = match_generation;
    return view;
}

std::optional<StrategicShipView> RuntimeStrategicReplicationSnapshot::ship(
    std::size_t fleet_index) const {
    const auto ships = match_->fleet().ships();
    if (fleet_index >= ships.size()) return std::nullopt;
    const pg::ShipState& state = ships[fleet_index];
    StrategicShipView view;
    view.ship = match_->fleet().snapshot_for(state);
    // An inactive ship keeps the default friendly_field; the match is not asked about its
    // position.
    if (state.active) {
        view.friendly_field =
            match_->friendly_field(state.team, state.position.x, state.position.z);
    }
    if (controls_ == nullptr) return view;
    // A fleet index is not a player index, so the roster is searched for the bound slot that flies
    // this ship. The matching i then selects that player's entries in the construction and
    // deployable worlds.
    for (std::size_t i = 0; i < controls_->roster_size(); ++i) {
        const auto& slot = controls_->slot(drav_gameplay::PlayerId{static_cast<std::uint8_t>(i)});
        if (!slot || !slot->bound || slot->fleet_handle != state.handle) continue;
        // Construction results are attached for remotely controlled players; for another authority
        // the pointer stays unset.
        if (construction_ != nullptr && slot->authority == PlayerControlAuthority::Remote) {
            if (const auto& result = construction_->slot(i).last_result) {
                // Stores the address of the result rather than a copy, so the view must be used
                // before that result is replaced.
                view.construction = &*result;
            }
        }
        // The roster may be longer than the deployable result table, hence the separate bound on
        // i.
        if (deployables_ != nullptr && i < kDeployableControlSlots) {
            if (const auto& result = deployables_->result(i)) view.deployable_control = &*result;
        }
        break;
    }
    return view;
}

std::size_t RuntimeStrategicReplicationSnapshot::deployable_count() const {
    return match_->deployables().len();
}

// The index counts occupied slots, not slot positions: with slots empty, A, empty, B, index 1
// yields B. Emptying a lower slot therefore shifts the indices after it.
std::optional<pg::DeployableSnapshot> RuntimeStrategicReplicationSnapshot::deployable(
    std::size_t index) const {
    const auto& field = match_->deployables();
    std::size_t seen = 0;
    for (const auto& slot : field.slots()) {
        if (!slot) continue;
        if (seen++ == index) return slot->snapshot(field.rules());
    }
    return std::nullopt;
}

// The designation belongs to the player's team, so teammates get the same one. An issuer whose
// handle is no longer in the fleet leaves issuer_actor empty.
std::optional<StrategicDesignationView> RuntimeStrategicReplicationSnapshot::designation(
    drav_gameplay::PlayerId player) const {
    if (controls_ == nullptr) return std::nullopt;
    const auto& slot = controls_->slot(player);
    if (!slot) return std::nullopt;
    StrategicDesignationView view;
    view.designation = match_->designation(slot->team);
    if (view.designation.issuer) view.issuer_actor = actor_id(*view.designation.issuer);
    return view;
}

// The index must lie inside the topology's hangar list. It picks the socket there directly, while
// the network is keyed by the side that hangar_at derives from the same index.
StrategicHangarView RuntimeStrategicReplicationSnapshot::hangar(std::size_t hangar_index) const {
    const auto hangars = match_->topology().hangars();
    assert(hangar_index < hangars.size() && "a replicated hangar lies inside the topology");
    const pg::PhysicalSide side = pg::hangar_at(hangar_index);
    const pg::HangarState& state = match_->network().hangar(side);
    StrategicHangarView view;
    view.socket = hangars[hangar_index].root;
    view.team = state.owner;
    view.defence = match_->network().hangar_defence(side, match_->tick());
    // Status is 1 at zero health. Integrity alone cannot show that: 1 health of 2000 rounds down
    // to 0 permille while status is still 0.
    view.status = state.health == 0 ? 1 : 0;
    view.integrity_permille =
        hangar_integrity_permille(state.health, match_->rules().hangar_health);
    return view;
}

std::optional<pg::SocketState> RuntimeStrategicReplicationSnapshot::socket(
    std::uint32_t index) const {
    // The first test protects the 16-bit cast below: 65536 would wrap to 0 and name a different
    // socket.
    if (index > 65535 || index >= match_->network().socket_count()) return std::nullopt;
    return match_->network().socket(pg::SocketIndex{static_cast<std::uint16_t>(index)});
}

// The returned text is a view of the fleet ship's own actor_id, so it must not be kept past that
// ship's lifetime.
std::optional<std::string_view> RuntimeStrategicReplicationSnapshot::actor_id(
    pg::ActorHandle handle) const {
    const pg::ShipState* ship = match_->fleet().find_by_handle(handle);
    if (ship == nullptr) return std::nullopt;
    return std::string_view(ship->actor_id);
}

// An error means the projection into the caller's buffer failed. Success with an empty optional
// means no projected objective names a socket.
std::expected<std::optional<pg::SocketIndex>, pg::ObjectiveBufferError>
RuntimeStrategicReplicationSnapshot::objective_focus_socket(
    drav_gameplay::Team team, pg::PowerGridObjectiveBuffer& buffer) const {
    auto projected = match_->project_objectives(team, buffer);
    if (!projected) return std::unexpected(projected.error());
    return objective_focus(*projected);
}

namespace {

// Attacking or defending a hangar and the reserve patrol carry a hangar, not a socket: their
// socket field is left at 0 and must not become a focus.
bool names_a_socket(pg::ObjectiveKind kind) {
    switch (kind) {
        case pg::ObjectiveKind::Expand:
        case pg::ObjectiveKind::DefendStructure:
        case pg::ObjectiveKind::Cut:
        case pg::ObjectiveKind::Recover:
            return true;
        case pg::ObjectiveKind::AttackHangar:
        case pg::ObjectiveKind::DefendHangar:
        case pg::ObjectiveKind::ReservePatrol:
            return false;
    }
    return false;
}

}  // namespace

// Picks the highest priority among objectives that name a socket, and the lower socket on a tie,
// so input order does not affect the answer. Given Expand at priority 5 on socket 9, Cut at 5 on
// socket 4 and AttackHangar at 8, the result is socket 4.
std::optional<pg::SocketIndex> objective_focus(std::span<const pg::PowerGridObjective> objectives) {
    const pg::PowerGridObjective* best = nullptr;
    for (const pg::PowerGridObjective& objective : objectives) {
        if (!names_a_socket(objective.directive.kind)) continue;
        if (best == nullptr || objective.priority > best->priority ||
            (objective.priority == best->priority &&
             objective.directive.socket < best->directive.socket)) {
            best = &objective;
        }
    }
    if (best == nullptr) return std::nullopt;
    return best->directive.socket;
}

pg::MatchEventRuns RuntimeStrategicReplicationSnapshot::events() const {
    return match_->events();
}

// Unset optional worlds become null pointers, and create turns a missing arena or match into an
// error. The snapshot points into this runtime, and match_epoch becomes its generation.
std::expected<RuntimeStrategicReplicationSnapshot, RuntimeStrategicReplicationSnapshotError>
DravRuntime::strategic_replication_snapshot() const {
    return RuntimeStrategicReplicationSnapshot::create(
        arena ? &*arena : nullptr, power_grid_match ? &*power_grid_match : nullptr,
        player_control_world ? &*player_control_world : nullptr, &relay_construction_world,
        deployable_control_world ? &*deployable_control_world : nullptr, match_epoch);
}

}  // namespace drav_runtime
