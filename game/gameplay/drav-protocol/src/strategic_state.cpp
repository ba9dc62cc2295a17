/*
 * Turns loose strategic values into checked objects or a single error code. Ships and deployables
 * each have their own factory that checks one record. The state factory then checks what spans
 * records, such as sizes, duplicates and socket indices, along with the match, socket, hangar and
 * designation values. In each factory the first failing check decides the error, and nothing is
 * built until all checks pass. An accepted state owns copies of its input, which target lookup and
 * equality then read.
 */
#include "drav_protocol/strategic_state.h"

#include <algorithm>
#include <ostream>

namespace drav_protocol::strategic {

namespace {

// Largest signed 64-bit value. The guarded fields are unsigned, so one upper bound is enough to
// keep them representable as signed.
constexpr std::uint64_t kTimelineMax = 0x7FFFFFFFFFFFFFFF;
constexpr std::uint32_t kRevisionMax = 0x7FFFFFFF;

// Rejects both an id that yields no target identity and one that names something other than an
// actor. Presence is tested first because the dereference needs it.
bool is_actor(const StrategicActorId& id) noexcept {
    const auto target = id.target_identity();
    return target && target->kind == StrategicTargetIdentity::Kind::Actor;
}

// Zero fails here. Fields that may also be 0, such as a socket owner or the winner, are compared
// with > 2 instead.
bool is_side(std::uint8_t team) noexcept {
    return team == 1 || team == 2;
}

// An absent value passes, and so does zero; callers that forbid zero test for it themselves.
bool above_timeline(const std::optional<std::uint64_t>& value) noexcept {
    return value && *value > kTimelineMax;
}

// The range is half-open so that each heading has one encoding: a half turn is -180000, and 180000
// is rejected.
bool angle_in_range(std::int32_t millidegrees) noexcept {
    return millidegrees >= -180000 && millidegrees <= 179999;
}

}  // namespace

// The views refer to string literals, so they stay valid for the whole program. The return after
// the switch catches a value cast from outside the enumerators.
std::string_view to_string(StrategicStateValueError error) noexcept {
    switch (error) {
        case StrategicStateValueError::Capacity:
            return "strategic state exceeds its fixed protocol capacity";
        case StrategicStateValueError::Timeline:
            return "strategic timeline is outside signed 64-bit range";
        case StrategicStateValueError::Counter:
            return "strategic counter is outside signed 32-bit range";
        case StrategicStateValueError::Team:
            return "strategic team relationship is invalid";
        case StrategicStateValueError::Identity:
            return "strategic actor identity is invalid";
        case StrategicStateValueError::Enum:
            return "strategic enum value is invalid";
    }
    return "strategic enum value is invalid";
}

std::string_view debug_name(StrategicStateValueError error) noexcept {
    switch (error) {
        case StrategicStateValueError::Capacity:
            return "Capacity";
        case StrategicStateValueError::Timeline:
            return "Timeline";
        case StrategicStateValueError::Counter:
            return "Counter";
        case StrategicStateValueError::Team:
            return "Team";
        case StrategicStateValueError::Identity:
            return "Identity";
        case StrategicStateValueError::Enum:
            return "Enum";
    }
    return "Enum";
}

std::ostream& operator<<(std::ostream& out, StrategicStateValueError error) {
    return out << debug_name(error);
}

// The result is dereferenced unchecked, so the literal must remain one that
// StrategicActorId::try_new accepts.
StrategicActorId StrategicShip::placeholder_actor() noexcept {
    return *StrategicActorId::try_new("empty");
}

std::expected<StrategicShip, StrategicStateValueError> StrategicShip::try_new(
    const Fields& f) noexcept {
    using Error = StrategicStateValueError;
    // A ship belongs to a side; codes above 2 would not decode as teams either.
    if (!is_side(f.team)) return std::unexpected(Error::Team);
    if (!is_actor(f.actor)) return std::unexpected(Error::Identity);
    // An enum object can hold a number that matches no enumerator, so the payload is range-checked
    // through its underlying value.
    if (f.ordnance_service_mode > 3 ||
        (f.pending_launch_payload && static_cast<std::uint8_t>(*f.pending_launch_payload) > 1))
        return std::unexpected(Error::Enum);
    if (f.energy < 0 || f.respawn_ticks < 0 || f.reserved_energy < 0 ||
        std::any_of(f.ordnance_cells.begin(), f.ordnance_cells.end(),
                    [](std::int32_t cell) { return cell < 0; }))
        return std::unexpected(Error::Counter);
    if (above_timeline(f.pending_launch_sequence) ||
        above_timeline(f.pending_launch_requested_tick) ||
        above_timeline(f.pending_launch_commit_tick) ||
        above_timeline(f.pending_launch_expiry_tick) ||
        above_timeline(f.last_guided_launch_sequence) || above_timeline(f.last_destruction_tick) ||
        above_timeline(f.last_flare_sequence) || above_timeline(f.last_flare_commit_tick) ||
        above_timeline(f.active_flare_sequence) || above_timeline(f.active_flare_expiry_tick))
        return std::unexpected(Error::Timeline);
    if (const auto& control = f.deployable_control) {
        // A zero revision and an oversized one give different errors: 0 is Timeline, while
        // anything above the signed 32-bit maximum is Counter.
        if (control->revision == 0) return std::unexpected(Error::Timeline);
        if (control->revision > kRevisionMax) return std::unexpected(Error::Counter);
        // A deployable id may be absent, but a present one must lie between 1 and the signed
        // 64-bit maximum.
        const auto bad_id = [](const std::optional<std::uint64_t>& id) {
            return id && (*id == 0 || *id > kTimelineMax);
        };
        if (bad_id(control->first_deployable) || bad_id(control->second_deployable))
            return std::unexpected(Error::Timeline);
        const bool first = control->first_deployable.has_value();
        const bool second = control->second_deployable.has_value();
        // The status dictates which ids may be present. Status 1 needs the first and allows the
        // second, status 2 needs the first alone, and any other status needs both absent. For
        // example, status 2 with both ids fails, as does status 1 with only the second.
        const bool rule = control->status == 1   ? first
                          : control->status == 2 ? first && !second
                                                 : !first && !second;
        if (!rule) return std::unexpected(Error::Enum);
    }
    return StrategicShip(f);
}

std::expected<StrategicDeployable, StrategicStateValueError> StrategicDeployable::try_new(
    const Fields& f) noexcept {
    using Error = StrategicStateValueError;
    if (f.id < 1) return std::unexpected(Error::Timeline);
    if (!is_side(f.team)) return std::unexpected(Error::Team);
    if (!is_actor(f.operator_actor)) return std::unexpected(Error::Identity);
    // Unlike the operator, a target may be an actor or a deployable. Only its form is checked
    // here, not whether such an object exists.
    if (f.target && !f.target->target_identity()) return std::unexpected(Error::Identity);
    // Pitch includes both ends, -90000 and 90000, whereas yaw excludes +180000. Angles out of
    // range are reported as Enum.
    if (f.configuration > 3 || f.lifecycle > 4 || f.pause > 2 || f.efficiency > 1000 ||
        !angle_in_range(f.yaw) || !angle_in_range(f.aim_yaw) || f.aim_pitch < -90000 ||
        f.aim_pitch > 90000)
        return std::unexpected(Error::Enum);
    if (f.fire_sequence > kTimelineMax) return std::unexpected(Error::Timeline);
    // With negatives excluded, the zero tests force the required fabrication, maximum health and
    // capacity to be at least 1. Current values may run from 0 up to their limit, so health 0 of
    // 100 passes and 101 of 100 fails.
    if (f.fabrication < 0 || f.fabrication_required < 0 || f.health < 0 || f.maximum_health < 0 ||
        f.commissioning < 0 || f.charge < 0 || f.capacity < 0 || f.cadence < 0 || f.cooldown < 0 ||
        f.charge > f.capacity || f.health > f.maximum_health || f.fabrication_required == 0 ||
        f.fabrication > f.fabrication_required || f.maximum_health == 0 || f.capacity == 0)
        return std::unexpected(Error::Counter);
    return StrategicDeployable(f);
}

std::expected<StrategicState, StrategicStateValueError> StrategicState::try_new(
    const Match& match, std::span<const StrategicSocketState> sockets, std::span<const bool> edges,
    std::span<const StrategicShip> ships,
    std::span<const StrategicDeployable> deployables) noexcept {
    using Error = StrategicStateValueError;
    // This must come before the copies below, since std::copy does not check the fixed destination
    // arrays for room.
    if (sockets.size() > kMaxSockets || edges.size() > kMaxEdges || ships.size() > kMaxShips ||
        deployables.size() > kMaxDeployables)
        return std::unexpected(Error::Capacity);
    // A focus is an index into the sockets passed in. With 3 sockets, 0 to 2 pass and 3 fails;
    // with none, every present focus fails.
    for (const auto& focus : match.objective_focus) {
        if (focus && *focus >= sockets.size()) return std::unexpected(Error::Capacity);
    }
    // Starting j below i compares each pair once and needs no allocation. Unique actors mean that
    // resolve_target can stop at its first match.
    for (std::size_t i = 0; i < ships.size(); ++i) {
        for (std::size_t j = 0; j < i; ++j) {
            if (ships[i].actor().as_str() == ships[j].actor().as_str())
                return std::unexpected(Error::Identity);
        }
    }
    for (std::size_t i = 0; i < deployables.size(); ++i) {
        for (std::size_t j = 0; j < i; ++j) {
            if (deployables[i].id() == deployables[j].id()) return std::unexpected(Error::Identity);
        }
    }
    // −2^63 has no signed wire form: the reader stops at −(2^63 − 1).
    if (match.tick > kTimelineMax || match.last_command_sequence > kTimelineMax ||
        match.team_a_score == INT64_MIN || match.team_b_score == INT64_MIN)
        return std::unexpected(Error::Timeline);
    if (match.phase > 1 || match.winner > 2 || match.victory_reason > 2 ||
        match.territory_owner > 2)
        return std::unexpected(Error::Enum);
    for (const auto& socket : sockets) {
        if (socket.owner > 2) return std::unexpected(Error::Team);
        if (socket.structure > 2 || socket.construction > 1000) return std::unexpected(Error::Enum);
        if (socket.health < 0 || socket.cooldown_ticks < 0 || socket.relay_shield_health < 0 ||
            socket.relay_shield_reboot_ticks < 0 || socket.relay_shield_recharge_delay_ticks < 0)
            return std::unexpected(Error::Counter);
    }
    // A hangar must have an owner of 1 or 2, while its capture team may be 0. Progress above 1000
    // is also reported as Team.
    for (const auto& hangar : match.hangars) {
        if (!is_side(hangar.owner) || hangar.capture_team > 2 || hangar.capture_progress > 1000)
            return std::unexpected(Error::Team);
        if (hangar.health < 0) return std::unexpected(Error::Counter);
    }
    for (const auto& designation : match.designations) {
        // A missing revision is accepted, but a present one may not be zero.
        if (designation.request_revision && *designation.request_revision == 0)
            return std::unexpected(Error::Timeline);
        if (designation.issuer && !is_actor(*designation.issuer))
            return std::unexpected(Error::Identity);
        if (designation.issued_tick > kTimelineMax) return std::unexpected(Error::Timeline);
    }
    // Every check has passed by now, so the copies cannot overrun. They fill only the leading
    // slots, and the counts record how many are in use.
    StrategicState state(match);
    std::copy(sockets.begin(), sockets.end(), state.sockets_.begin());
    std::copy(edges.begin(), edges.end(), state.edges_.begin());
    std::copy(ships.begin(), ships.end(), state.ships_.begin());
    std::copy(deployables.begin(), deployables.end(), state.deployables_.begin());
    // These narrowing casts keep the value only while each capacity constant is at most 255.
    state.socket_count_ = static_cast<std::uint8_t>(sockets.size());
    state.edge_count_ = static_cast<std::uint8_t>(edges.size());
    state.ship_count_ = static_cast<std::uint8_t>(ships.size());
    state.deployable_count_ = static_cast<std::uint8_t>(deployables.size());
    return state;
}

// The returned pointer refers to an element held by this state, so it must not outlive the state.
// An id without a target identity and one that matches nothing both give monostate.
StrategicTarget StrategicState::resolve_target(const StrategicActorId& identity) const noexcept {
    const auto target = identity.target_identity();
    if (!target) return std::monostate{};
    if (target->kind == StrategicTargetIdentity::Kind::Actor) {
        for (const auto& ship : ships()) {
            if (ship.actor().as_str() == target->actor) return &ship;
        }
        return std::monostate{};
    }
    for (const auto& deployable : deployables()) {
        if (deployable.id() == target->deployable) return &deployable;
    }
    return std::monostate{};
}

// Order matters: the same ships listed in a different sequence compare unequal. Differing lengths
// also compare unequal.
bool operator==(const StrategicState& a, const StrategicState& b) noexcept {
    return a.match_ == b.match_ && std::ranges::equal(a.sockets(), b.sockets()) &&
           std::ranges::equal(a.edges(), b.edges()) && std::ranges::equal(a.ships(), b.ships()) &&
           std::ranges::equal(a.deployables(), b.deployables());
}

}  // namespace drav_protocol::strategic
