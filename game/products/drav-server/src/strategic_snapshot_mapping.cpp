/*
 * Converts the power-grid match of a runtime into the protocol's strategic state. try_from_runtime
 * obtains a view of the match, and try_from_snapshot walks it in numbered steps, from capacity
 * checks over sockets, edges, ships and deployables to the final state, returning the first error
 * it meets. Helpers recode optional teams, structures and reasons as bytes in which 0 means none,
 * and the protocol's try_new functions do the final validation. StrategicSnapshotMapper holds the
 * objective buffer so that successive calls share one.
 */
#include "drav_server/strategic_snapshot_mapping.h"

#include <algorithm>
#include <bit>
#include <cassert>
#include <ostream>

#include <fmt/format.h>

#include "drav_core/bits.h"
#include "drav_protocol/constants.h"
#include "drav_runtime/runtime.h"
#include "strategic_units.h"

namespace drav_server::strategic_snapshot_mapping {

namespace {

namespace pg = drav_simulation::power_grid;
using drav_gameplay::Team;
using drav_protocol::StrategicActorId;
using drav_protocol::StrategicDeployable;
using drav_protocol::StrategicShip;
using drav_protocol::StrategicState;
using drav_protocol::StrategicStateValueError;
using Kind = StrategicSnapshotMappingError::Kind;

constexpr StrategicSnapshotMappingError error_of(Kind kind) {
    return StrategicSnapshotMappingError::of(kind);
}

// The state keeps amounts as signed 32-bit values and refuses negative ones, so a count past
// 2^31 − 1 reaches it as negative and is refused there rather than clamped here.
constexpr std::int32_t as_signed(std::uint32_t value) {
    return drav_core::bit_cast<std::int32_t>(value);
}
// The 64-bit overload behaves the same way, with 2^63 turning negative. The width of the argument
// picks the overload, so changing the type of a source field also changes the type of the result.
constexpr std::int64_t as_signed(std::uint64_t value) {
    return drav_core::bit_cast<std::int64_t>(value);
}

// Team numbers count from zero and also index the two-element arrays below. Adding one gives A the
// code 1 and B the code 2, which frees 0 for no team.
constexpr std::uint8_t team_code(Team team) {
    return static_cast<std::uint8_t>(pg::team_number(team) + 1);
}
constexpr std::uint8_t team_code(const std::optional<Team>& team) {
    return team ? team_code(*team) : 0;
}

// The identity of an actor that must be a ship's pilot: a valid text that is no deployable
// reference.
std::optional<StrategicActorId> actor_identity(std::string_view text) {
    auto actor = StrategicActorId::try_new(text);
    if (!actor) return std::nullopt;
    const auto target = actor->target_identity();
    // A deployable reference is also a valid actor text and passes try_new, so its kind has to be
    // tested separately.
    if (!target || target->kind != drav_protocol::StrategicTargetIdentity::Kind::Actor) {
        return std::nullopt;
    }
    return actor;
}

// Sequence numbers use 0 for none in the match, while the state expects an absent value.
std::optional<std::uint64_t> nonzero(std::uint64_t value) {
    if (value == 0) return std::nullopt;
    return value;
}

// The answer to a ship's latest deployable request as the state carries it; none for no
// request or revision 0. An accepted request whose record lost the deployable's identifier is
// the one state the view cannot describe: MissingDeployableControl.
MappingResult<std::optional<drav_protocol::StrategicDeployableControlResult>> control_result(
    const drav_runtime::DeployableControlResult* record) {
    using Outcome = pg::DeployableRequestOutcome::Kind;
    if (record == nullptr || record->revision == 0) return std::nullopt;
    drav_protocol::StrategicDeployableControlResult result;
    result.revision = record->revision;
    const pg::DeployableRequestOutcome& outcome = record->outcome;
    // Handled before the identifier is required, so a rejection is answered even when the record
    // names no deployable.
    if (outcome.kind == Outcome::Rejected) {
        // Statuses 1 and 2 are taken by the other outcomes, so rejections start at 3: the
        // enumerator with value 0 gives 3. The assertion keeps the byte from overflowing as long
        // as the named rejection is the highest one.
        static_assert(
            static_cast<unsigned>(pg::DeployableRequestRejection::RequestTimelineExhausted) + 3 <=
            255);
        result.status = static_cast<std::uint8_t>(static_cast<unsigned>(outcome.rejection) + 3);
        return result;
    }
    // The remaining outcomes each concern a deployable, so one without an identifier is an error
    // and not an empty answer.
    if (!record->deployable) return std::unexpected(error_of(Kind::MissingDeployableControl));
    result.first_deployable = record->deployable->value;
    switch (outcome.kind) {
        case Outcome::Placed:
            result.status = 1;
            break;
        // Shares status 1 with a plain placement; the second identifier, that of the replaced
        // deployable, is what tells the two apart.
        case Outcome::Relocated:
            result.status = 1;
            result.second_deployable = outcome.replaced.value;
            break;
        case Outcome::Recycled:
        // Rejected has already returned above and is listed to keep the switch complete.
        case Outcome::Rejected:
            result.status = 2;
            break;
    }
    return result;
}

MappingResult<StrategicShip> map_strategic_ship(const drav_runtime::StrategicShipView& record) {
    const pg::FleetShipSnapshot& ship = record.ship;
    // The pilot's identity is checked before the control result, so a ship with both faults is
    // reported as ActorIdentity.
    const auto actor = actor_identity(ship.actor_id);
    if (!actor) return std::unexpected(error_of(Kind::ActorIdentity));
    auto control = control_result(record.deployable_control);
    if (!control) return std::unexpected(control.error());

    StrategicShip::Fields fields;
    fields.actor = *actor;
    fields.team = team_code(ship.team);
    // The ship's position is converted to millimetres, whereas map_deployable passes a
    // deployable's coordinates on as they are.
    fields.x = strategic_units::millimetres(ship.position.x);
    fields.z = strategic_units::millimetres(ship.position.z);
    // Amounts are reinterpreted here without a test; the verdict on a negative one comes from
    // try_new at the end.
    fields.energy = as_signed(ship.energy_milli);
    fields.alive = ship.active;
    fields.respawn_ticks = as_signed(ship.respawn_ticks_remaining);
    for (std::size_t i = 0; i < 3; ++i)
        fields.ordnance_cells[i] = as_signed(ship.ordnance_cells[i]);
    fields.ordnance_service_mode = ship.ordnance_service_mode;
    fields.reserved_energy = as_signed(ship.reserved_energy_milli);
    // The six launch fields are filled together or not at all, so a committed cell comes with its
    // sequence, its ticks and its payload.
    if (const auto& launch = ship.pending_guided_launch) {
        fields.committed_cell = launch->cell_index;
        fields.pending_launch_sequence = launch->sequence;
        fields.pending_launch_requested_tick = launch->requested_tick;
        fields.pending_launch_commit_tick = launch->commit_tick;
        fields.pending_launch_expiry_tick = launch->expiry_tick;
        fields.pending_launch_payload = launch->payload;
    }
    fields.last_guided_launch_sequence = nonzero(ship.guided_sequence);
    // The match keeps no tick of a ship's last destruction, so "lo" stays absent.
    fields.last_flare_sequence = nonzero(ship.decoy_flare_sequence);
    fields.last_flare_commit_tick = ship.last_decoy_flare_tick;
    // Separate from the last flare above: these two fields are present only while the match
    // reports an active flare.
    if (const auto& flare = ship.active_decoy_flare) {
        fields.active_flare_sequence = flare->sequence;
        fields.active_flare_expiry_tick = flare->expiry_tick;
    }
    fields.deployable_control = *control;
    // Refusals by the protocol type are wrapped as Protocol errors, which keeps the exact reason
    // for to_string and debug_string.
    auto mapped = StrategicShip::try_new(fields);
    if (!mapped) return std::unexpected(StrategicSnapshotMappingError::protocol(mapped.error()));
    return *mapped;
}

// A deployable's target as an identity: "deployable-<id>" or the targeted pilot's identity.
MappingResult<std::optional<StrategicActorId>> target_identity(
    const drav_runtime::RuntimeStrategicReplicationSnapshot& view,
    const std::optional<pg::DeployableWeaponTarget>& target) {
    // Having no target is a success with an empty value; an error here means that a target exists
    // but cannot be named.
    if (!target) return std::nullopt;
    if (target->kind == pg::DeployableWeaponTarget::Kind::Deployable) {
        auto identity =
            StrategicActorId::try_from_deployable_id(as_signed(target->deployable.value));
        if (!identity) return std::unexpected(error_of(Kind::ActorIdentity));
        return identity;
    }
    // The handle may have no text, and the text may not be a pilot's identity. Both cases end as
    // the same ActorIdentity error.
    const auto text = view.actor_id(target->ship);
    auto identity = text ? actor_identity(*text) : std::nullopt;
    if (!identity) return std::unexpected(error_of(Kind::ActorIdentity));
    return identity;
}

MappingResult<StrategicDeployable> map_deployable(
    const drav_runtime::RuntimeStrategicReplicationSnapshot& view,
    const pg::DeployableSnapshot& record) {
    // The operator is stored as a handle, so its identity is looked up in the view and must be a
    // pilot's. It is resolved before the target, which decides the error when both fail.
    const auto owner = view.actor_id(record.operator_handle);
    const auto operator_actor = owner ? actor_identity(*owner) : std::nullopt;
    if (!operator_actor) return std::unexpected(error_of(Kind::ActorIdentity));
    auto target = target_identity(view, record.target);
    if (!target) return std::unexpected(target.error());

    StrategicDeployable::Fields fields;
    fields.id = as_signed(record.id.value);
    fields.operator_actor = *operator_actor;
    fields.team = team_code(record.team);
    // The configuration is always present, so its enumerator is sent unshifted; the optional pause
    // below needs the shift by one.
    fields.configuration = static_cast<std::uint8_t>(record.configuration);
    fields.position = {record.position.x, record.position.y, record.position.z};
    fields.yaw = record.yaw;
    fields.supporting_node = record.supporting_node.value;
    fields.efficiency = record.efficiency;
    fields.lifecycle = static_cast<std::uint8_t>(record.lifecycle);
    // Without the added one, the first pause reason would be indistinguishable from no pause.
    fields.pause = record.pause
                       ? static_cast<std::uint8_t>(static_cast<unsigned>(*record.pause) + 1)
                       : std::uint8_t{0};
    fields.fabrication = as_signed(record.fabrication);
    fields.fabrication_required = as_signed(record.fabrication_required);
    fields.health = as_signed(record.health);
    fields.maximum_health = as_signed(record.maximum_health);
    fields.collision = record.collision;
    fields.commissioning = as_signed(record.commissioning);
    fields.charge = as_signed(record.charge);
    fields.capacity = as_signed(record.capacity);
    // Like the required fabrication, maximum health and capacity, the cadence is the profile's.
    fields.cadence =
        as_signed(view.match().deployables().rules().profile(record.configuration).cadence_ticks);
    fields.target = *target;
    fields.aim_yaw = record.aim_yaw;
    fields.aim_pitch = record.aim_pitch;
    fields.fire_sequence = record.fire_sequence;
    fields.cooldown = as_signed(record.cooldown);
    // Negative amounts from as_signed and other values the protocol does not accept surface here
    // as a Protocol error.
    auto mapped = StrategicDeployable::try_new(fields);
    if (!mapped) return std::unexpected(StrategicSnapshotMappingError::protocol(mapped.error()));
    return *mapped;
}

// Returns a plain value and not a result: nothing is refused at this point, and amounts that
// turned negative are left for StrategicState::try_new.
drav_protocol::StrategicSocketState map_socket(const pg::SocketState& socket) {
    drav_protocol::StrategicSocketState out;
    out.owner = team_code(socket.owner);
    // Same coding as a deployable's pause: 0 for an empty socket, otherwise the structure's
    // enumerator plus one.
    out.structure = socket.structure
                        ? static_cast<std::uint8_t>(static_cast<unsigned>(*socket.structure) + 1)
                        : std::uint8_t{0};
    out.construction = socket.construction_permille;
    out.health = as_signed(socket.health);
    out.powered = socket.powered;
    out.cooldown_ticks = as_signed(socket.cooldown_ticks);
    out.relay_shield_eligible = socket.relay_shield_eligible;
    out.relay_shield_health = as_signed(socket.relay_shield_health);
    out.relay_shield_reboot_ticks = as_signed(socket.relay_shield_reboot_ticks);
    out.relay_shield_recharge_delay_ticks = as_signed(socket.relay_shield_recharge_delay_ticks);
    // Left absent when no socket lends support, since a plain number could not be told from a real
    // socket.
    if (socket.relay_shield_support) {
        out.relay_shield_support_socket = socket.relay_shield_support->value;
    }
    return out;
}

drav_protocol::StrategicHangarState map_hangar(const pg::PowerGridMatch& match,
                                               pg::PhysicalSide side) {
    // Two sources are joined: owner and health come from the network, while the capturing team and
    // its progress come from the match.
    const pg::HangarState& hangar = match.network().hangar(side);
    const pg::HangarCaptureView capture = match.capture(side);
    return {team_code(hangar.owner), as_signed(hangar.health), team_code(capture.team),
            capture.progress_permille};
}

// The team's record as the match holds it, with the issuer's identity when it is a fleet ship.
drav_runtime::StrategicDesignationView designation_record(
    const drav_runtime::RuntimeStrategicReplicationSnapshot& view, Team team) {
    drav_runtime::StrategicDesignationView record;
    record.designation = view.match().designation(team);
    // When there is no issuer, or the view finds no text for its handle, issuer_actor stays empty
    // and map_designation sends the designation without an issuer.
    if (record.designation.issuer) record.issuer_actor = view.actor_id(*record.designation.issuer);
    return record;
}

// Yields 0 while there is no victory, 1 for a hangar capture and 2 for any other reason, so a
// newly added reason would be sent as 2 as well.
constexpr std::uint8_t victory_code(const std::optional<pg::VictoryReason>& reason) {
    if (!reason) return 0;
    return *reason == pg::VictoryReason::HangarCapture ? 1 : 2;
}

}  // namespace

std::string to_string(const StrategicSnapshotMappingError& error) {
    switch (error.kind()) {
        case Kind::Runtime:
            // Runtime, Objectives and Protocol wrap an error of another layer, so the text comes
            // from that layer; the other kinds have a fixed sentence here.
            return std::string(drav_runtime::to_string(error.runtime_error()));
        case Kind::Objectives:
            return pg::to_string(error.objectives_error());
        case Kind::Capacity:
            return "strategic arena exceeds protocol capacity";
        case Kind::MissingSocket:
            return "strategic snapshot is missing a socket";
        case Kind::MissingEdge:
            return "strategic snapshot is missing an edge";
        case Kind::MissingShip:
            return "strategic snapshot is missing a ship";
        case Kind::MissingDeployable:
            return "strategic snapshot is missing a deployable";
        case Kind::MissingDeployableControl:
            return "strategic snapshot is missing a deployable control result";
        case Kind::RulesetIdentity:
            return "strategic ruleset identity is invalid";
        case Kind::ActorIdentity:
            return "strategic actor identity is invalid";
        case Kind::Protocol:
            return std::string(drav_protocol::strategic::to_string(error.protocol_error()));
    }
    return "strategic snapshot mapping failed";
}

std::string debug_string(const StrategicSnapshotMappingError& error) {
    switch (error.kind()) {
        case Kind::Runtime:
            // Only MissingArena is tested for; any other runtime error prints as
            // MissingPowerGridMatch.
            return error.runtime_error() ==
                           drav_runtime::RuntimeStrategicReplicationSnapshotError::MissingArena
                       ? "Runtime(MissingArena)"
                       : "Runtime(MissingPowerGridMatch)";
        case Kind::Objectives: {
            const pg::ObjectiveBufferError& e = error.objectives_error();
            // The nested kinds print the numbers that caused them. A required 64 against an actual
            // 32 gives "Objectives(InsufficientCapacity(64, 32))".
            switch (e.kind) {
                case pg::ObjectiveBufferErrorKind::ZeroCapacity:
                    return "Objectives(ZeroCapacity)";
                case pg::ObjectiveBufferErrorKind::CapacityExceeded:
                    return fmt::format("Objectives(CapacityExceeded({}))", e.maximum);
                case pg::ObjectiveBufferErrorKind::InsufficientCapacity:
                    return fmt::format("Objectives(InsufficientCapacity({}, {}))", e.required,
                                       e.actual);
                case pg::ObjectiveBufferErrorKind::ProjectionOverflow:
                    return fmt::format("Objectives(ProjectionOverflow({}))", e.capacity);
            }
            // Reached only if the kind is none of the four above.
            return "Objectives";
        }
        case Kind::Capacity:
            return "Capacity";
        case Kind::MissingSocket:
            return "MissingSocket";
        case Kind::MissingEdge:
            return "MissingEdge";
        case Kind::MissingShip:
            return "MissingShip";
        case Kind::MissingDeployable:
            return "MissingDeployable";
        case Kind::MissingDeployableControl:
            return "MissingDeployableControl";
        case Kind::RulesetIdentity:
            return "RulesetIdentity";
        case Kind::ActorIdentity:
            return "ActorIdentity";
        case Kind::Protocol:
            return fmt::format("Protocol({})",
                               drav_protocol::strategic::debug_name(error.protocol_error()));
    }
    return "StrategicSnapshotMappingError";
}

std::ostream& operator<<(std::ostream& out, const StrategicSnapshotMappingError& error) {
    return out << debug_string(error);
}

// Builds a ship to fill the slots beyond the real ones. It passes the same identity check and the
// same try_new as a mapped ship, so its creation can fail and the result has to be tested.
MappingResult<StrategicShip> placeholder_ship() {
    const auto actor = actor_identity("empty");
    if (!actor) return std::unexpected(error_of(Kind::ActorIdentity));
    StrategicShip::Fields fields;
    fields.actor = *actor;
    fields.team = 1;
    auto ship = StrategicShip::try_new(fields);
    if (!ship) return std::unexpected(StrategicSnapshotMappingError::protocol(ship.error()));
    return *ship;
}

// The counterpart for deployable slots. Required fabrication, maximum health and capacity are set
// to 1, while the amounts they bound keep their defaults.
MappingResult<StrategicDeployable> placeholder_deployable() {
    const auto actor = actor_identity("empty");
    if (!actor) return std::unexpected(error_of(Kind::ActorIdentity));
    StrategicDeployable::Fields fields;
    fields.id = 1;
    fields.operator_actor = *actor;
    fields.team = 1;
    fields.fabrication_required = 1;
    fields.maximum_health = 1;
    fields.capacity = 1;
    auto deployable = StrategicDeployable::try_new(fields);
    if (!deployable) {
        return std::unexpected(StrategicSnapshotMappingError::protocol(deployable.error()));
    }
    return *deployable;
}

MappingResult<DeployableSlots> map_deployables(
    const drav_runtime::RuntimeStrategicReplicationSnapshot& view) {
    const auto placeholder = placeholder_deployable();
    if (!placeholder) return std::unexpected(placeholder.error());
    // The array comes back at full length with placeholders behind the mapped entries, so a caller
    // must cut it to the match's deployable count itself.
    DeployableSlots slots;
    slots.fill(*placeholder);
    // Past 36 the state cannot hold them; the caller's capacity check comes first.
    const std::size_t count = std::min(view.match().deployables().len(), kMaxDeployables);
    for (std::size_t i = 0; i < count; ++i) {
        const auto record = view.deployable(i);
        // The match reported this many deployables, so a hole in the view is an error and is not
        // skipped.
        if (!record) return std::unexpected(error_of(Kind::MissingDeployable));
        auto deployable = map_deployable(view, *record);
        if (!deployable) return std::unexpected(deployable.error());
        slots[i] = *deployable;
    }
    return slots;
}

MappingResult<drav_protocol::StrategicDesignation> map_designation(
    const drav_runtime::StrategicDesignationView& record) {
    drav_protocol::StrategicDesignation out;
    const pg::TacticalDesignation& designation = record.designation;
    // Without a request the revision stays unset, which differs from a revision of zero.
    if (designation.request_revision) {
        out.request_revision = static_cast<std::uint32_t>(*designation.request_revision);
    }
    out.issued_tick = designation.issued_tick;
    // The socket field of the record counts only while something is designated; otherwise its
    // value is ignored and the output stays empty.
    if (designation.designated) out.socket = designation.socket.value;
    // A missing issuer is accepted, but one that is present must be a valid pilot identity or the
    // whole mapping fails.
    if (record.issuer_actor) {
        const auto issuer = actor_identity(*record.issuer_actor);
        if (!issuer) return std::unexpected(error_of(Kind::ActorIdentity));
        out.issuer = *issuer;
    }
    return out;
}

MappingResult<MappedStrategicSnapshot> MappedStrategicSnapshot::try_from_runtime(
    const drav_runtime::DravRuntime& runtime, pg::PowerGridObjectiveBuffer& scratch) {
    const auto view = runtime.strategic_replication_snapshot();
    // No view means there is nothing to map; the runtime's reason is kept inside the Runtime kind.
    if (!view) return std::unexpected(StrategicSnapshotMappingError::runtime(view.error()));
    return try_from_snapshot(*view, scratch);
}

MappingResult<MappedStrategicSnapshot> MappedStrategicSnapshot::try_from_snapshot(
    const drav_runtime::RuntimeStrategicReplicationSnapshot& view,
    pg::PowerGridObjectiveBuffer& scratch) {
    const pg::PowerGridMatch& match = view.match();
    const pg::PowerGridTopology& topology = match.topology();
    const pg::PowerGridNetwork& network = match.network();

    // 1. Bounds, before anything else is looked at.
    const std::size_t socket_count = topology.socket_count();
    const std::size_t edge_count = topology.edge_count();
    const std::size_t ship_count = match.fleet().size();
    const std::size_t deployable_count = match.deployables().len();
    // The loops below index fixed arrays with these counts and do not test them against the array
    // sizes again, so this check has to stay ahead of them.
    if (socket_count > kMaxSockets || edge_count > kMaxEdges || ship_count > kMaxShips ||
        deployable_count > kMaxDeployables) {
        return std::unexpected(error_of(Kind::Capacity));
    }

    // 2, 3. Sockets and edges.
    std::array<drav_protocol::StrategicSocketState, kMaxSockets> sockets{};
    for (std::size_t i = 0; i < socket_count; ++i) {
        // The count comes from the topology but the state from the network, so a network with
        // fewer sockets is reported before it is indexed out of range.
        if (i >= network.socket_count()) return std::unexpected(error_of(Kind::MissingSocket));
        sockets[i] = map_socket(network.sockets()[i]);
    }
    std::array<bool, kMaxEdges> edges{};
    const auto active = network.edge_active();
    for (std::size_t i = 0; i < edge_count; ++i) {
        // The same guard for edges, whose activity flags are a separate list in the network.
        if (i >= active.size()) return std::unexpected(error_of(Kind::MissingEdge));
        edges[i] = active[i] != 0;
    }

    // 4, 5. Ships.
    const auto placeholder = placeholder_ship();
    if (!placeholder) return std::unexpected(placeholder.error());
    std::array<StrategicShip, kMaxShips> ships;
    // Slots past ship_count keep the placeholder; the span given to the state leaves them out.
    ships.fill(*placeholder);
    for (std::size_t i = 0; i < ship_count; ++i) {
        const auto record = view.ship(i);
        if (!record) return std::unexpected(error_of(Kind::MissingShip));
        auto ship = map_strategic_ship(*record);
        if (!ship) return std::unexpected(ship.error());
        // The ship keeps its index from the view, so the order in the state is the order of the
        // view.
        ships[i] = *ship;
    }

    // 6. Deployables.
    const auto deployables = map_deployables(view);
    if (!deployables) return std::unexpected(deployables.error());

    // 7. Hangars, in topology order.
    assert(topology.hangars().size() == 2 && "a power-grid topology has two hangars");
    const std::array<drav_protocol::StrategicHangarState, 2> hangars = {
        map_hangar(match, pg::PhysicalSide::A), map_hangar(match, pg::PhysicalSide::B)};

    // 8. Designations, team A first.
    std::array<drav_protocol::StrategicDesignation, 2> designations{};
    for (const Team team : {Team::A, Team::B}) {
        auto designation = map_designation(designation_record(view, team));
        if (!designation) return std::unexpected(designation.error());
        // The team number picks the slot, so the result has A at 0 and B at 1 whatever the order
        // of the loop.
        designations[pg::team_number(team)] = *designation;
    }

    // 9. Objective focus, both teams through the one buffer.
    std::array<std::optional<std::uint16_t>, 2> focus{};
    for (const Team team : {Team::A, Team::B}) {
        // Both projections use the same scratch buffer, so the focus of team A is copied out as a
        // number before the next round projects team B into it.
        const auto projected = match.project_objectives(team, scratch);
        if (!projected) {
            return std::unexpected(StrategicSnapshotMappingError::objectives(projected.error()));
        }
        // A team without a focus leaves its entry empty; only a failed projection is an error.
        if (const auto socket = drav_runtime::objective_focus(*projected)) {
            focus[pg::team_number(team)] = socket->value;
        }
    }

    // 10. The rules' identity: the digest constant is checked when it is compiled, the version
    // text here.
    const auto ruleset = drav_protocol::ProtocolText<128>::try_new(drav_protocol::kRulesetVersion);
    if (!ruleset) return std::unexpected(error_of(Kind::RulesetIdentity));

    // 11, 12. The arena's identity and the match's own fields.
    const StrategicState::Match fields{
        .ruleset_version = *ruleset,
        .ruleset_digest = drav_protocol::kRulesetSha256,
        .arena_gameplay =
            drav_protocol::Sha256Digest::from_bytes(view.arena().source_gameplay_sha256),
        .tick = match.tick(),
        .last_command_sequence = match.last_command_sequence(),
        .phase = static_cast<std::uint8_t>(match.complete() ? 1 : 0),
        .winner = team_code(match.winner()),
        .victory_reason = victory_code(match.victory_reason()),
        .territory_owner = team_code(match.territory_owner()),
        .team_a_score = match.team_score_milli(Team::A),
        .team_b_score = match.team_score_milli(Team::B),
        .hangars = hangars,
        .designations = designations,
        .objective_focus = focus,
    };

    // 13. The state.
    auto state = StrategicState::try_new(
        fields, std::span(sockets.data(), socket_count), std::span(edges.data(), edge_count),
        std::span(ships.data(), ship_count), std::span(deployables->data(), deployable_count));
    // The spans above end at the real counts, so the placeholder and default entries behind them
    // do not reach the state. With 5 ships the state receives exactly 5.
    if (!state) return std::unexpected(StrategicSnapshotMappingError::protocol(state.error()));
    // The match generation travels next to the state, not inside it, and is taken from the same
    // view.
    return MappedStrategicSnapshot{*state, view.match_generation()};
}

// The buffer is taken straight from the result of create, so kObjectiveScratchCapacity has to be a
// capacity that create accepts.
StrategicSnapshotMapper::StrategicSnapshotMapper()
    : scratch_(*pg::PowerGridObjectiveBuffer::create(kObjectiveScratchCapacity)) {}

MappingResult<MappedStrategicSnapshot> StrategicSnapshotMapper::try_from_runtime(
    const drav_runtime::DravRuntime& runtime) {
    // Each call overwrites scratch_, so two calls on the same mapper must not overlap.
    return MappedStrategicSnapshot::try_from_runtime(runtime, scratch_);
}

// For a caller that already holds a view; it skips fetching one from the runtime but works in the
// same buffer.
MappingResult<MappedStrategicSnapshot> StrategicSnapshotMapper::try_from_snapshot(
    const drav_runtime::RuntimeStrategicReplicationSnapshot& view) {
    return MappedStrategicSnapshot::try_from_snapshot(view, scratch_);
}

}  // namespace drav_server::strategic_snapshot_mapping
