// Staging of single sockets: structures written straight into the network in an
// exact state (completed, damaged to the warning fraction, destroyed), bypassing the commands
// and the construction clock.
#include "drav_simulation/power_grid/network.h"

#include <limits>

namespace drav_simulation::power_grid {
namespace {

Team other_team(Team team) {
    return team == Team::A ? Team::B : Team::A;
}

}  // namespace

// Reads sockets_ without a bounds check, so the index must already be valid. A socket without an
// owner reports 2 as its team, and one without a structure reports 2 as its kind.
StagedSocketState PowerGridNetwork::staged_socket_state(SocketIndex socket) const {
    const SocketState& state = sockets_[socket.value];
    StagedSocketState out;
    out.remaining_work = state.construction_ticks_remaining;
    out.health = state.health;
    out.rebuild_cooldown = state.cooldown_ticks;
    out.progress_permille = state.construction_permille;
    out.owner_team = state.owner ? team_number(*state.owner) : std::uint8_t{2};
    out.structure_kind = state.structure ? static_cast<std::uint8_t>(*state.structure) : 2;
    out.powered = state.powered;
    return out;
}

// Goes through begin_construction, so whatever that refuses is refused here too, then sets the
// finished state by hand: 1000 permille and no ticks left.
std::expected<StagedSocketState, NetworkMutationError>
PowerGridNetwork::stage_commissioned_structure(SocketIndex socket, Team team,
                                               PowerGridStructureKind kind) {
    const auto started = begin_construction(socket, team, kind);
    if (!started) return std::unexpected(started.error());
    SocketState& state = sockets_[socket.value];
    state.construction_permille = 1000;
    state.construction_ticks_remaining = 0;
    // The fields above were written directly, so the network is recomputed before the snapshot
    // reads powered.
    recompute_network();
    return staged_socket_state(socket);
}

// With damaged false the result is the intact structure. Otherwise one hit takes the shield and a
// second brings health down to the alert fraction.
std::expected<StagedSocketState, NetworkMutationError> PowerGridNetwork::stage_damage_warning(
    SocketIndex socket, Team team, PowerGridStructureKind kind, bool damaged) {
    const auto staged = stage_commissioned_structure(socket, team, kind);
    if (!staged || !damaged) return staged;
    const Team attacker = other_team(team);
    const std::uint32_t shield = sockets_[socket.value].relay_shield_health;
    if (shield > 0) {
        const auto absorbed = damage_structure(socket, attacker, shield);
        if (!absorbed) return std::unexpected(absorbed.error());
    }
    const std::uint64_t maximum =
        kind == PowerGridStructureKind::Relay ? rules_.relay_health : rules_.power_core_health;
    // Rounds down: a maximum of 1001 at 400 permille gives 400, so the hit below is 601.
    const std::uint64_t target = maximum * rules_.defence_alert_permille / 1000;
    if (target > std::numeric_limits<std::uint32_t>::max())
        return std::unexpected(NetworkMutationError::InvalidDamage);
    // At 1000 permille or more there is nothing to take off, and the unsigned subtraction would
    // wrap.
    if (maximum > target) {
        const auto damage =
            damage_structure(socket, attacker, static_cast<std::uint32_t>(maximum - target));
        if (!damage) return std::unexpected(damage.error());
    }
    return staged_socket_state(socket);
}

std::expected<StagedSocketState, NetworkMutationError> PowerGridNetwork::destroy_staged_structure(
    SocketIndex socket) {
    if (socket.value >= sockets_.size())
        return std::unexpected(NetworkMutationError::SocketMissing);
    // A reference, not a copy: the health read after the shield hit and the final check both see
    // what damage_structure left behind.
    const SocketState& state = sockets_[socket.value];
    if (!state.constructed() || !state.structure || !state.owner)
        return std::unexpected(NetworkMutationError::StructureMissing);
    // Taken from the owner before any hit, because destruction is expected to clear the owner.
    const Team attacker = other_team(*state.owner);
    if (state.relay_shield_health > 0) {
        const auto absorbed = damage_structure(socket, attacker, state.relay_shield_health);
        if (!absorbed) return std::unexpected(absorbed.error());
    }
    if (state.health == 0) return std::unexpected(NetworkMutationError::InvalidDamage);
    const auto destroyed = damage_structure(socket, attacker, state.health);
    if (!destroyed) return std::unexpected(destroyed.error());
    // A destroyed socket must be ownerless, empty, at zero health and cooling down. The error
    // comes after the hits, which are not undone.
    if (state.owner || state.structure || state.health != 0 || state.cooldown_ticks == 0)
        return std::unexpected(NetworkMutationError::InvalidDamage);
    return staged_socket_state(socket);
}

}  // namespace drav_simulation::power_grid
