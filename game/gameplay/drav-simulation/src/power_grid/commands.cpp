// Sequenced match commands: registration, movement, energy, destruction, construction, damage
// and captures.

#include <algorithm>
#include <cassert>
#include <cstdlib>
#include <type_traits>
#include <variant>

#include "drav_simulation/power_grid/match_state.h"
#include "exact_math.h"

namespace drav_simulation::power_grid {

namespace {

using Kind = MatchCommandRejectionKind;

std::unexpected<MatchCommandRejection> refuse(Kind kind) {
    return std::unexpected(MatchCommandRejection::of(kind));
}

// The lane a ship launched from a pad flies out along: from 12 units behind the pad to 36 ahead
// along its facing, less than 15 units to either side.
bool in_lane(const PowerGridStagingPad& pad, std::int32_t x, std::int32_t z) {
    // The switch leaves one of fx and fz at plus or minus 1 and the other at 0, so the facing acts
    // as a unit vector in the sums below.
    std::int64_t fx = 0;
    std::int64_t fz = 0;
    switch (pad.facing) {
        case CardinalFacing::NegativeX:
            fx = -1;
            break;
        case CardinalFacing::PositiveX:
            fx = 1;
            break;
        case CardinalFacing::NegativeZ:
            fz = -1;
            break;
        case CardinalFacing::PositiveZ:
            fz = 1;
            break;
    }
    // Widening to 64 bits before subtracting keeps the difference of two far-apart 32-bit
    // coordinates from overflowing.
    const std::int64_t dx = static_cast<std::int64_t>(x) - pad.x;
    const std::int64_t dz = static_cast<std::int64_t>(z) - pad.z;
    // The dot product gives the distance ahead of the pad and the cross product the distance to
    // the side. For a pad at (100, 0) facing PositiveX, a ship at (130, 10) gives along 30 and
    // across 10 and is in the lane; at (130, 15) across is 15 and it is out.
    const std::int64_t along = fx * dx + fz * dz;
    const std::int64_t across = std::llabs(fx * dz - fz * dx);
    return along >= -12 && along <= 36 && across < 15;
}

}  // namespace

// Inactive ships are skipped, so one whose last position lies in the lane does not hold the pad.
bool PowerGridMatch::pad_occupied(const PowerGridStagingPad& pad) const {
    for (const ShipState& ship : fleet_.ships()) {
        if (ship.active && in_lane(pad, ship.position.x, ship.position.z)) return true;
    }
    return false;
}

// Searches the pads once around the ring from the hangar's cursor: with three pads and the cursor
// at 2 it tries 2, 0, 1. The result is empty when the hangar has no pads or all lanes are
// occupied. The cursor itself is not moved here; register_ship does that once the ship is
// admitted.
std::optional<std::size_t> PowerGridMatch::free_pad_from_cursor(PhysicalSide hangar) const {
    const auto& pads = topology().hangar(hangar).staging_pads;
    if (pads.empty()) return std::nullopt;
    // The empty check above must come first, as this would otherwise divide by zero. The remainder
    // also brings a cursor beyond the pad count back into range.
    const std::size_t start = staging_cursor_[hangar_number(hangar)] % pads.size();
    for (std::size_t k = 0; k < pads.size(); ++k) {
        const std::size_t index = (start + k) % pads.size();
        if (!pad_occupied(pads[index])) return index;
    }
    return std::nullopt;
}

// Shared gate for commands that need a living ship. The order of the tests decides the answer: an
// inactive ship of another team yields ActorTeamMismatch, not ActorInactive. The pointer refers to
// the fleet's own ship, not to a copy.
std::expected<ShipState*, MatchCommandRejection> PowerGridMatch::active_ship_for(
    std::string_view actor, Team team) {
    ShipState* ship = fleet_.find_mut(actor);
    if (!ship) return refuse(Kind::ActorMissing);
    if (ship->team != team) return refuse(Kind::ActorTeamMismatch);
    if (!ship->active) return refuse(Kind::ActorInactive);
    return ship;
}

// Takes commands strictly in sequence and hands each to the branch for its type. A command with
// any other number changes nothing and is answered with the number expected, so the sequence does
// not move on past a gap or a repeat.
std::expected<MatchCommandOutcome, MatchCommandRejection> PowerGridMatch::apply(
    const MatchCommand& command) {
    const std::uint64_t expected = next_command_sequence(last_command_sequence_);
    if (command.sequence != expected) {
        return std::unexpected(MatchCommandRejection::out_of_order(expected));
    }
    // From here the number is spent, whatever the answer.
    last_command_sequence_ = expected;
    if (complete_) return refuse(Kind::MatchComplete);

    const std::string_view actor = command.actor;
    return std::visit(
        [&](const auto& kind) -> std::expected<MatchCommandOutcome, MatchCommandRejection> {
            using T = std::decay_t<decltype(kind)>;
            if constexpr (std::is_same_v<T, command::RegisterShip>) {
                return register_ship(actor, kind);
            } else if constexpr (std::is_same_v<T, command::MoveShip>) {
                auto ship = fleet_.ship_for_team_mut(actor, kind.team);
                // Fleet and network errors have their own types and go through rejection_from,
                // while the match's own helpers already return MatchCommandRejection.
                if (!ship) return std::unexpected(rejection_from(ship.error()));
                if (!(*ship)->active) return refuse(Kind::ActorInactive);
                (*ship)->position = PlanarPosition{kind.x, kind.z};
                return outcome::ShipMoved{};
            } else if constexpr (std::is_same_v<T, command::SpendEnergy>) {
                auto ship = fleet_.ship_for_team_mut(actor, kind.team);
                if (!ship) return std::unexpected(rejection_from(ship.error()));
                if (!(*ship)->active) return refuse(Kind::ActorInactive);
                // Spending exactly what is available is allowed: with 500 available, 500 passes
                // and 501 is refused. The test must precede the subtraction from energy_milli.
                if ((*ship)->available_energy_milli() < kind.amount_milli) {
                    return refuse(Kind::InsufficientEnergy);
                }
                (*ship)->energy_milli -= kind.amount_milli;
                return outcome::ShipEnergySpent{};
            } else if constexpr (std::is_same_v<T, command::DestroyShip>) {
                if (auto destroyed = destroy_ship(actor, kind.team); !destroyed) {
                    return std::unexpected(destroyed.error());
                }
                return outcome::ShipDestroyed{};
            } else if constexpr (std::is_same_v<T, command::BeginConstruction>) {
                return begin_construction(actor, kind);
            } else if constexpr (std::is_same_v<T, command::DamageStructure>) {
                auto ship = active_ship_for(actor, kind.team);
                if (!ship) return std::unexpected(ship.error());
                // The ship is resolved first because the damage call takes its handle rather than
                // the actor name.
                auto damage =
                    apply_structure_damage((*ship)->handle, kind.team, kind.socket, kind.amount);
                if (!damage) return std::unexpected(damage.error());
                return outcome::StructureDamaged{*damage};
            } else if constexpr (std::is_same_v<T, command::DamageHangar>) {
                auto ship = active_ship_for(actor, kind.team);
                if (!ship) return std::unexpected(ship.error());
                auto damage =
                    apply_hangar_damage((*ship)->handle, kind.team, kind.hangar, kind.amount);
                if (!damage) return std::unexpected(damage.error());
                return outcome::HangarDamaged{*damage};
            } else if constexpr (std::is_same_v<T, command::StartCapture>) {
                return start_capture(actor, kind);
            } else {
                // A new command type without its own branch stops the build here instead of being
                // treated as an interrupted capture.
                static_assert(std::is_same_v<T, command::InterruptCapture>);
                return interrupt_capture(actor, kind);
            }
        },
        command.kind);
}

// A known actor is refreshed, with no event and no choice of pad. A new one gets a staging
// position worked out from the requested point, is admitted by the fleet and is then announced
// with an event.
std::expected<MatchCommandOutcome, MatchCommandRejection> PowerGridMatch::register_ship(
    std::string_view actor, const command::RegisterShip& command) {
    if (const ShipState* existing = fleet_.find(actor)) {
        if (existing->team != command.team) return refuse(Kind::ActorTeamMismatch);
        const auto refreshed =
            fleet_.register_admitted(actor, command.team, command.x, command.z, std::nullopt);
        if (!refreshed) return std::unexpected(rejection_from(refreshed.error()));
        return outcome::ShipRegistered{Registration::Refreshed, existing->handle, existing->active};
    }

    const PhysicalSide hangar = hangar_of_team(command.team);
    const auto& pads = topology().hangar(hangar).staging_pads;
    std::optional<PlanarPosition> staging;
    // Held back until the fleet admits the ship, so that a refused registration does not use up a
    // turn in the pad rotation.
    std::optional<std::uint64_t> next_cursor;
    const bool in_some_lane = std::any_of(pads.begin(), pads.end(), [&](const auto& pad) {
        return in_lane(pad, command.x, command.z);
    });
    // A point outside all launch lanes blocks no pad, so it is used as requested.
    if (pads.empty() || !in_some_lane) {
        staging = PlanarPosition{command.x, command.z};
    } else {
        const auto exact_pad = std::find_if(pads.begin(), pads.end(), [&](const auto& pad) {
            return pad.x == command.x && pad.z == command.z;
        });
        // Asking for the exact centre of a free pad gets that pad and leaves the cursor alone. Any
        // other point in a lane, or a pad already occupied, goes to the rotation. If no pad is
        // free, staging stays empty and the fleet is called without a position.
        if (exact_pad != pads.end() && !pad_occupied(*exact_pad)) {
            staging = PlanarPosition{exact_pad->x, exact_pad->z};
        } else if (const auto free = free_pad_from_cursor(hangar)) {
            staging = PlanarPosition{pads[*free].x, pads[*free].z};
            // The next search starts one past the pad just given, wrapping at the end: with four
            // pads, taking pad 3 sets the cursor to 0.
            next_cursor = *free + 1 == pads.size() ? 0 : *free + 1;
        }
    }

    const auto registered =
        fleet_.register_admitted(actor, command.team, command.x, command.z, staging);
    if (!registered) return std::unexpected(rejection_from(registered.error()));
    if (next_cursor) staging_cursor_[hangar_number(hangar)] = *next_cursor;
    const ShipState* ship = fleet_.find(actor);
    assert(ship && "a registered ship is found by its identity");
    emit(MatchEventKind::ShipRegistered, command.team, ship->handle, MatchEventTarget::none());
    return outcome::ShipRegistered{Registration::Added, ship->handle, ship->active};
}

// Checks ship, socket, range, exclusion zone and energy before the network is asked to build, so a
// refusal at any of these steps leaves grid and energy unchanged. Payment follows only when the
// network has accepted.
std::expected<MatchCommandOutcome, MatchCommandRejection> PowerGridMatch::begin_construction(
    std::string_view actor, const command::BeginConstruction& command) {
    auto found = active_ship_for(actor, command.team);
    if (!found) return std::unexpected(found.error());
    const ShipState& ship = **found;
    // The index comes from the command and must be tested before the topology lookup below uses
    // it.
    if (command.socket.value >= network_.socket_count()) return refuse(Kind::TargetInvalid);
    const PowerGridSocketSpec& socket = topology().socket(command.socket);
    // Comparing squares avoids a square root; a ship exactly at construction range is still
    // allowed.
    if (exact::distance_sq(ship.position.x, ship.position.z, socket.x, socket.z) >
        exact::radius_sq(rules_.construction_range)) {
        return refuse(Kind::OutOfRange);
    }
    // All active ships count, of either team and including the builder's own.
    if (socket.deployment_exclusion) {
        for (const ShipState& other : fleet_.ships()) {
            if (!other.active) continue;
            // The zone is tested in thousandths relative to the socket: a ship at x 12 and a
            // socket at x 10 give 2000.
            const std::int64_t relative_x =
                (static_cast<std::int64_t>(other.position.x) - socket.x) * 1000;
            const std::int64_t relative_z =
                (static_cast<std::int64_t>(other.position.z) - socket.z) * 1000;
            if (socket.deployment_exclusion->contains_relative_mm(relative_x, relative_z)) {
                return refuse(Kind::DeploymentBayBlocked);
            }
        }
    }
    // Any kind other than Relay is charged the power core price.
    const std::uint32_t cost = command.structure == PowerGridStructureKind::Relay
                                   ? rules_.relay_cost_milli
                                   : rules_.power_core_cost_milli;
    if (cost > ship.available_energy_milli()) return refuse(Kind::InsufficientEnergy);
    const auto started =
        network_.begin_construction(command.socket, command.team, command.structure);
    if (!started) return std::unexpected(rejection_from(started.error()));

    // The checks above already found this ship active and able to pay, so a failure here is
    // reported as InvariantViolation and not as a player's mistake.
    auto payer = fleet_.ship_for_team_mut(actor, command.team);
    if (!payer || !(*payer)->active || (*payer)->available_energy_milli() < cost) {
        return refuse(Kind::InvariantViolation);
    }
    (*payer)->energy_milli -= cost;
    emit(MatchEventKind::ConstructionStarted, command.team, (*payer)->handle,
         MatchEventTarget::of_socket(command.socket));
    return outcome::ConstructionStarted{*started};
}

// A hangar can be captured by a team that does not own it, once its health is 0 and the ship is
// near.
std::expected<MatchCommandOutcome, MatchCommandRejection> PowerGridMatch::start_capture(
    std::string_view actor, const command::StartCapture& command) {
    auto found = active_ship_for(actor, command.team);
    if (!found) return std::unexpected(found.error());
    const ShipState& ship = **found;
    const HangarState& hangar = network_.hangar(command.hangar);
    if (hangar.owner == command.team) return refuse(Kind::CaptureTeamInvalid);
    if (hangar.health != 0) return refuse(Kind::HangarOperational);
    const SocketIndex root = topology().hangar(command.hangar).root;
    if (root.value >= network_.socket_count()) return refuse(Kind::InvariantViolation);
    if (!ship_near_hangar(ship, command.hangar)) return refuse(Kind::OutOfRange);
    HangarCaptureState& capture = captures_[hangar_number(command.hangar)];
    // Progress survives when the same team starts again: at 40 ticks it goes on from 40. Another
    // team, or no previous team, begins at 0. The actor below becomes the latest ship to start.
    if (capture.team != command.team) capture.progress_ticks = 0;
    capture.team = command.team;
    capture.active = true;
    capture.actor = ship.handle;
    emit(MatchEventKind::CaptureStarted, command.team, ship.handle,
         MatchEventTarget::of_hangar(command.hangar));
    return outcome::CaptureStarted{};
}

// Interrupting is for the hangar's owner, through one of its active ships.
std::expected<MatchCommandOutcome, MatchCommandRejection> PowerGridMatch::interrupt_capture(
    std::string_view actor, const command::InterruptCapture& command) {
    auto found = active_ship_for(actor, command.team);
    if (!found) return std::unexpected(found.error());
    if (network_.hangar(command.hangar).owner != command.team) {
        return refuse(Kind::CaptureTeamInvalid);
    }
    HangarCaptureState& capture = captures_[hangar_number(command.hangar)];
    // With no capture under way the command still succeeds, but nothing is cleared and no event is
    // sent.
    if (!capture.team) return outcome::CaptureInterrupted{};
    clear_capture(command.hangar);
    emit(MatchEventKind::CaptureInterrupted, command.team, (*found)->handle,
         MatchEventTarget::of_hangar(command.hangar));
    return outcome::CaptureInterrupted{};
}

}  // namespace drav_simulation::power_grid
