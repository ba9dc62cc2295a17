/*
 * Keeps a roster of ships sorted by actor id and lets them spend energy and ordnance cells on
 * guided launches and decoy flares, timed by a shared tick counter. A guided launch takes two
 * calls: the first reserves energy and a cell, the second, at a later or equal tick within a time
 * window, spends them. A decoy flare is paid for in one call and avoids the cell that a pending
 * launch holds. Both actions run their checks before they charge anything, and failures come back
 * as values that the to_string overloads turn into text. Snapshots add the waiting times left at
 * the current tick.
 */
#include "drav_simulation/power_grid/fleet.h"

#include <fmt/format.h>

#include <algorithm>
#include <limits>
#include <utility>

#include "drav_core/utf8.h"
#include "exact_math.h"

namespace drav_simulation::power_grid {

namespace {

// The last sequence number handed out, 2^63 - 1, which still fits a signed 64-bit integer.
constexpr std::uint64_t kSequenceRestart = (std::uint64_t{1} << 63) - 1;

// The code points with the Unicode White_Space property, in decimal. 9 to 13 and 133 are control
// characters too, so validate_actor_id reports them as padding at the edges and as control
// characters inside.
bool is_blank(char32_t c) {
    return (c >= 9 && c <= 13) || c == 32 || c == 133 || c == 160 || c == 5760 ||
           (c >= 8192 && c <= 8202) || c == 8232 || c == 8233 || c == 8239 || c == 8287 ||
           c == 12288;
}

bool is_control(char32_t c) {
    return c < 32 || (c >= 127 && c <= 159);
}

// Counts 1, 2, 3 and so on, then starts again at 1. It never returns 0, which lets
// reserve_guided_launch treat a pending sequence of 0 as broken state.
std::uint64_t next_sequence(std::uint64_t sequence) {
    return sequence >= kSequenceRestart ? 1 : sequence + 1;
}

// Ticks since `last` (0 when the clock is behind), and whether that is still within `window`.
bool within_window(std::optional<std::uint64_t> last, std::uint64_t now, std::uint32_t window) {
    if (!last) return false;
    const std::uint64_t elapsed = now >= *last ? now - *last : 0;
    // The window is half open: with last 100 and window 30, tick 129 is still inside and tick 130
    // is free. A window of 0 never blocks.
    return elapsed <= std::numeric_limits<std::uint32_t>::max() && elapsed < window;
}

// Agrees with within_window: the result is above 0 exactly when that returns true. With last 100,
// window 30 and now 112 it gives 18.
std::uint32_t remaining_in_window(std::optional<std::uint64_t> last, std::uint64_t now,
                                  std::uint32_t window) {
    if (!last) return 0;
    const std::uint64_t elapsed = now >= *last ? now - *last : 0;
    if (elapsed > std::numeric_limits<std::uint32_t>::max() || elapsed >= window) return 0;
    return window - static_cast<std::uint32_t>(elapsed);
}

// Compares against the room left instead of adding, since an unsigned sum would wrap silently.
bool add_overflows(std::uint64_t a, std::uint64_t b) {
    return a > exact::kU64Max - b;
}

}  // namespace

std::string_view to_string(ActorIdError error) {
    switch (error) {
        case ActorIdError::Empty:
            return "actor identity must not be empty";
        case ActorIdError::Padded:
            return "actor identity must not contain surrounding whitespace";
        case ActorIdError::ControlCharacter:
            return "actor identity must not contain control characters";
    }
    // Reached only by a value outside the listed enumerators; the other to_string overloads end in
    // the same way.
    return "actor identity must not be empty";
}

// Decodes the id once, noting the first and last scalar and whether a control character occurred.
// Padding is reported ahead of control characters, so an id that starts with a tab is Padded.
// Blanks inside the id pass unless they are control characters.
std::expected<void, ActorIdError> validate_actor_id(std::string_view actor_id) {
    if (actor_id.empty()) return std::unexpected(ActorIdError::Empty);
    std::optional<char32_t> first;
    std::optional<char32_t> last;
    bool control = false;
    for (std::size_t at = 0; at < actor_id.size();) {
        const auto decoded = drav_core::utf8::decode_next(actor_id.substr(at));
        if (!decoded) {
            // A byte that does not decode counts as a control character, and the scan resumes one
            // byte further on. Clearing `last` keeps a blank before a bad final byte from being
            // taken for trailing padding, so "a", a space and a bad byte give ControlCharacter.
            control = true;
            last.reset();
            ++at;
            continue;
        }
        if (at == 0) first = decoded->scalar;
        last = decoded->scalar;
        control = control || is_control(decoded->scalar);
        at += decoded->length;
    }
    if ((first && is_blank(*first)) || (last && is_blank(*last))) {
        return std::unexpected(ActorIdError::Padded);
    }
    if (control) return std::unexpected(ActorIdError::ControlCharacter);
    return {};
}

std::string to_string(const FleetMutationError& error) {
    switch (error.kind) {
        case FleetMutationErrorKind::ActorMissing:
            return "fleet actor is missing";
        case FleetMutationErrorKind::ActorTeamMismatch:
            return "fleet actor belongs to another team";
        case FleetMutationErrorKind::ActorInactive:
            return "fleet actor is inactive";
        case FleetMutationErrorKind::CapacityReached:
            return fmt::format("fleet capacity of {} has been reached", error.capacity);
        case FleetMutationErrorKind::InsufficientEnergy:
            return "fleet actor has insufficient available energy";
        case FleetMutationErrorKind::RespawnNotReady:
            return "fleet actor is not ready to respawn";
        case FleetMutationErrorKind::StateConflict:
            return "fleet state violates its validated rules";
    }
    return "fleet actor is missing";
}

std::string_view to_string(GuidedLaunchRejection rejection) {
    switch (rejection) {
        case GuidedLaunchRejection::ActorMissing:
            return "guided launch actor is missing";
        case GuidedLaunchRejection::ActorTeamMismatch:
            return "guided launch actor belongs to another team";
        case GuidedLaunchRejection::ActorInactive:
            return "guided launch actor is inactive";
        case GuidedLaunchRejection::PendingTransaction:
            return "a guided launch is already pending";
        case GuidedLaunchRejection::CadenceBlocked:
            return "guided launch cadence has not recovered";
        case GuidedLaunchRejection::InsufficientEnergy:
            return "guided launch has insufficient available energy";
        case GuidedLaunchRejection::NoChargedCell:
            return "guided launch has no fully charged ordnance cell";
        case GuidedLaunchRejection::TransactionMismatch:
            return "guided launch transaction does not match";
        case GuidedLaunchRejection::NotReady:
            return "guided launch transaction is not ready";
        case GuidedLaunchRejection::Expired:
            return "guided launch transaction has expired";
        case GuidedLaunchRejection::TimelineOverflow:
            return "guided launch timeline overflowed";
        case GuidedLaunchRejection::StateConflict:
            return "guided launch resources conflict with its reservation";
    }
    return "guided launch actor is missing";
}

std::string_view to_string(DecoyFlareRejection rejection) {
    switch (rejection) {
        case DecoyFlareRejection::ActorMissing:
            return "decoy flare actor is missing";
        case DecoyFlareRejection::ActorTeamMismatch:
            return "decoy flare actor belongs to another team";
        case DecoyFlareRejection::ActorInactive:
            return "decoy flare actor is inactive";
        case DecoyFlareRejection::RecoveryBlocked:
            return "decoy flare recovery has not completed";
        case DecoyFlareRejection::InsufficientEnergy:
            return "decoy flare has insufficient available energy";
        case DecoyFlareRejection::NoChargedCell:
            return "decoy flare has no unreserved charged ordnance cell";
        case DecoyFlareRejection::ActiveFlareMismatch:
            return "active decoy flare does not match";
        case DecoyFlareRejection::TimelineOverflow:
            return "decoy flare timeline overflowed";
        case DecoyFlareRejection::StateConflict:
            return "decoy flare state conflicts with its committed resources";
    }
    return "decoy flare actor is missing";
}

PowerGridFleet PowerGridFleet::create(std::size_t capacity, const PowerGridRules& rules) {
    PowerGridFleet fleet;
    fleet.capacity_ = capacity;
    fleet.rules_ = rules;
    // Reserving the full capacity spares later registrations a reallocation. Ships are still
    // shifted when one is inserted before them, so pointers into the list do not outlive an added
    // ship.
    fleet.ships_.reserve(capacity);
    return fleet;
}

// Returns the index of the first ship whose id is not below `actor_id`, or the size of the list if
// there is none. It serves both as lookup and as insertion point, and depends on ships_ staying
// sorted by id.
std::size_t PowerGridFleet::lower_bound(std::string_view actor_id) const {
    // std::string_view compares like memcmp: unsigned bytes, a prefix before its extensions.
    const auto at = std::lower_bound(ships_.begin(), ships_.end(), actor_id,
                                     [](const ShipState& ship, std::string_view id) {
                                         return std::string_view(ship.actor_id) < id;
                                     });
    return static_cast<std::size_t>(at - ships_.begin());
}

const ShipState* PowerGridFleet::find(std::string_view actor_id) const {
    const std::size_t at = lower_bound(actor_id);
    // The index may be the end of the list or the next greater id, so both cases are ruled out
    // before a match is reported.
    if (at < ships_.size() && ships_[at].actor_id == actor_id) return &ships_[at];
    return nullptr;
}

ShipState* PowerGridFleet::find_mut(std::string_view actor_id) {
    return const_cast<ShipState*>(std::as_const(*this).find(actor_id));
}

// A linear scan, because the list is ordered by id while handles follow the order of registration.
const ShipState* PowerGridFleet::find_by_handle(ActorHandle handle) const {
    for (const ShipState& ship : ships_) {
        if (ship.handle == handle) return &ship;
    }
    return nullptr;
}

ShipState* PowerGridFleet::find_by_handle_mut(ActorHandle handle) {
    return const_cast<ShipState*>(std::as_const(*this).find_by_handle(handle));
}

// At the largest tick the clock stays put and false is returned. Wrapping to 0 would leave every
// stored tick in the future, and the time windows would then count as just begun.
bool PowerGridFleet::advance_tick() {
    if (tick_ == exact::kU64Max) return false;
    ++tick_;
    return true;
}

// Registering a known id again for the same team only moves the ship; home, energy, cells and
// activity stay, and `staging` is ignored. A new ship has its home at (x, z). With `staging` it
// starts there and active, without it at home and inactive.
std::expected<Registration, FleetMutationError> PowerGridFleet::register_admitted(
    std::string_view actor_id, Team team, std::int32_t x, std::int32_t z,
    std::optional<PlanarPosition> staging) {
    const std::size_t at = lower_bound(actor_id);
    if (at < ships_.size() && ships_[at].actor_id == actor_id) {
        ShipState& existing = ships_[at];
        if (existing.team != team) {
            return std::unexpected(
                FleetMutationError::of(FleetMutationErrorKind::ActorTeamMismatch));
        }
        existing.position = PlanarPosition{x, z};
        return Registration::Refreshed;
    }
    // Tested after the lookup, so a full fleet still refreshes the ships it has.
    if (ships_.size() >= capacity_) {
        return std::unexpected(
            FleetMutationError{FleetMutationErrorKind::CapacityReached, capacity_});
    }
    // Handles are 8 bits wide. 256 ships use up 0 to 255, and one more would wrap to 0 and share
    // the first ship's handle.
    if (ships_.size() >= 256) {
        return std::unexpected(FleetMutationError::of(FleetMutationErrorKind::StateConflict));
    }
    ShipState ship;
    ship.actor_id = std::string(actor_id);
    ship.position = staging.value_or(PlanarPosition{x, z});
    ship.home = PlanarPosition{x, z};
    ship.energy_milli = rules_.initial_energy_milli;
    // Cells start at exactly the full charge, the value that launches and flares compare for
    // equality.
    ship.ordnance_cells.fill(rules_.ordnance_cell_charge_milli);
    ship.team = team;
    ship.active = staging.has_value();
    // The handle is the number of ships registered before, not the position in the list:
    // registering "b" and then "a" gives them 0 and 1, though "a" is stored first. It stays unique
    // only as long as no ship is removed.
    ship.handle = ActorHandle{static_cast<std::uint8_t>(ships_.size())};
    // Inserting at the lower bound keeps the order that every lookup by id relies on.
    ships_.insert(ships_.begin() + static_cast<std::ptrdiff_t>(at), std::move(ship));
    return Registration::Added;
}

// The pointer leads into ships_ and must not be kept across a registration that adds a ship. A
// missing actor is reported before a team mismatch.
std::expected<ShipState*, FleetMutationError> PowerGridFleet::ship_for_team_mut(
    std::string_view actor_id, Team team) {
    ShipState* ship = find_mut(actor_id);
    if (!ship) return std::unexpected(FleetMutationError::of(FleetMutationErrorKind::ActorMissing));
    if (ship->team != team) {
        return std::unexpected(FleetMutationError::of(FleetMutationErrorKind::ActorTeamMismatch));
    }
    return ship;
}

std::optional<ActorHandle> PowerGridFleet::actor_handle(std::string_view actor_id) const {
    const ShipState* ship = find(actor_id);
    if (!ship) return std::nullopt;
    return ship->handle;
}

std::optional<FleetShipSnapshot> PowerGridFleet::ship(std::string_view actor_id) const {
    const ShipState* found = find(actor_id);
    if (!found) return std::nullopt;
    return snapshot_for(*found);
}

std::optional<FleetShipSnapshot> PowerGridFleet::ship_by_handle(ActorHandle handle) const {
    const ShipState* found = find_by_handle(handle);
    if (!found) return std::nullopt;
    return snapshot_for(*found);
}

FleetShipSnapshot PowerGridFleet::snapshot_for(const ShipState& ship) const {
    FleetShipSnapshot snapshot;
    snapshot.last_guided_launch_tick = ship.last_guided_launch_tick;
    snapshot.active_decoy_flare = ship.active_decoy_flare;
    snapshot.last_decoy_flare_tick = ship.last_decoy_flare_tick;
    snapshot.pending_guided_launch = ship.pending_guided_launch;
    snapshot.actor_id = ship.actor_id;
    snapshot.position = ship.position;
    snapshot.home = ship.home;
    snapshot.guided_sequence = ship.guided_sequence;
    snapshot.decoy_flare_sequence = ship.decoy_flare_sequence;
    snapshot.energy_milli = ship.energy_milli;
    snapshot.available_energy_milli = ship.available_energy_milli();
    snapshot.ordnance_cells = ship.ordnance_cells;
    snapshot.respawn_ticks_remaining = ship.respawn_ticks_remaining;
    snapshot.reserved_energy_milli = ship.reserved_energy_milli;
    // Both waiting times are worked out from the tick at the moment of the call, so a snapshot
    // kept past advance_tick is out of date. They reach 0 on the first tick at which the window no
    // longer blocks the action.
    snapshot.guided_launch_cadence_ticks_remaining =
        remaining_in_window(ship.last_guided_launch_tick, tick_, rules_.guided_cadence_ticks);
    snapshot.decoy_flare_recovery_ticks_remaining =
        remaining_in_window(ship.last_decoy_flare_tick, tick_, rules_.decoy_flare_recovery_ticks);
    snapshot.team = ship.team;
    snapshot.active = ship.active;
    snapshot.ordnance_service_mode = ship.ordnance_service_mode;
    snapshot.handle = ship.handle;
    return snapshot;
}

// First step of a launch. Nothing on the ship changes until every check has passed. Energy and
// cell are only set aside here; commit_guided_launch deducts them and needs the sequence returned
// from this call.
std::expected<GuidedLaunchTransaction, GuidedLaunchRejection> PowerGridFleet::reserve_guided_launch(
    std::string_view actor_id, Team team, GuidedPayload payload) {
    ShipState* ship = find_mut(actor_id);
    if (!ship) return std::unexpected(GuidedLaunchRejection::ActorMissing);
    if (ship->team != team) return std::unexpected(GuidedLaunchRejection::ActorTeamMismatch);
    if (!ship->active) return std::unexpected(GuidedLaunchRejection::ActorInactive);
    // One reservation per ship. The expiry tick is not consulted, so even an expired reservation
    // blocks a new one until it is cleared, as commit_guided_launch does when it finds it expired.
    if (ship->pending_guided_launch) {
        return std::unexpected(ship->pending_guided_launch->sequence == 0
                                   ? GuidedLaunchRejection::StateConflict
                                   : GuidedLaunchRejection::PendingTransaction);
    }
    const std::uint64_t now = tick_;
    if (within_window(ship->last_guided_launch_tick, now, rules_.guided_cadence_ticks)) {
        return std::unexpected(GuidedLaunchRejection::CadenceBlocked);
    }
    if (ship->available_energy_milli() < rules_.guided_launch_energy_milli) {
        return std::unexpected(GuidedLaunchRejection::InsufficientEnergy);
    }
    // Takes the lowest cell holding exactly the full charge; a partly charged one does not count.
    // With only cells 1 and 2 full, cell 1 is chosen.
    const auto cell = std::find(ship->ordnance_cells.begin(), ship->ordnance_cells.end(),
                                rules_.ordnance_cell_charge_milli);
    if (cell == ship->ordnance_cells.end()) {
        return std::unexpected(GuidedLaunchRejection::NoChargedCell);
    }
    // Checked before the first write, so an overflow leaves the ship as it was and the two sums
    // below cannot wrap.
    if (add_overflows(now, rules_.guided_commit_delay_ticks) ||
        add_overflows(now, rules_.guided_expiry_ticks)) {
        return std::unexpected(GuidedLaunchRejection::TimelineOverflow);
    }
    ship->guided_sequence = next_sequence(ship->guided_sequence);
    ship->reserved_energy_milli = rules_.guided_launch_energy_milli;
    // With now 100, a delay of 5 and an expiry of 20, a commit is accepted from tick 105 to tick
    // 119. The delay has to be shorter than the expiry, or no tick would qualify.
    const GuidedLaunchTransaction transaction{
        .sequence = ship->guided_sequence,
        .payload = payload,
        .cell_index = static_cast<std::uint8_t>(cell - ship->ordnance_cells.begin()),
        .reserved_energy_milli = rules_.guided_launch_energy_milli,
        .requested_tick = now,
        .commit_tick = now + rules_.guided_commit_delay_ticks,
        .expiry_tick = now + rules_.guided_expiry_ticks,
    };
    ship->pending_guided_launch = transaction;
    return transaction;
}

// Second step of a launch. A wrong sequence or a commit that comes too early leaves the
// reservation in place, so the caller can try again. Expiry and a resource conflict release it
// without charging the ship, and success charges the ship and then releases it.
std::expected<GuidedLaunchTransaction, GuidedLaunchRejection> PowerGridFleet::commit_guided_launch(
    std::string_view actor_id, Team team, std::uint64_t sequence) {
    ShipState* ship = find_mut(actor_id);
    if (!ship) return std::unexpected(GuidedLaunchRejection::ActorMissing);
    if (ship->team != team) return std::unexpected(GuidedLaunchRejection::ActorTeamMismatch);
    if (!ship->active) return std::unexpected(GuidedLaunchRejection::ActorInactive);
    if (!ship->pending_guided_launch || ship->pending_guided_launch->sequence != sequence) {
        return std::unexpected(GuidedLaunchRejection::TransactionMismatch);
    }
    // Copied because drop() clears the pending launch, while its values are still needed for the
    // return.
    const GuidedLaunchTransaction transaction = *ship->pending_guided_launch;
    const std::uint64_t now = tick_;
    // Clears the transaction and the reserved energy together, so no energy stays held for a
    // launch that is gone.
    const auto drop = [ship] {
        ship->pending_guided_launch.reset();
        ship->reserved_energy_milli = 0;
    };
    if (now >= transaction.expiry_tick) {
        drop();
        return std::unexpected(GuidedLaunchRejection::Expired);
    }
    if (now < transaction.commit_tick) return std::unexpected(GuidedLaunchRejection::NotReady);
    // Time has passed since the reservation, so the resources are checked again. The index test
    // has to come before the cell is read, and the energy test keeps the subtraction below from
    // going under zero.
    if (transaction.reserved_energy_milli != ship->reserved_energy_milli ||
        ship->energy_milli < transaction.reserved_energy_milli || transaction.cell_index > 2 ||
        ship->ordnance_cells[transaction.cell_index] != rules_.ordnance_cell_charge_milli) {
        drop();
        return std::unexpected(GuidedLaunchRejection::StateConflict);
    }
    ship->energy_milli -= transaction.reserved_energy_milli;
    ship->ordnance_cells[transaction.cell_index] = 0;
    // The cadence runs from the commit, not from the reservation, so a reservation that expires
    // costs no waiting time.
    ship->last_guided_launch_tick = now;
    drop();
    return transaction;
}

// Commits in a single step and may run while a guided launch is pending. The new flare replaces
// whatever flare the ship still has recorded.
std::expected<DecoyFlareCommit, DecoyFlareRejection> PowerGridFleet::commit_decoy_flare(
    std::string_view actor_id, Team team) {
    ShipState* ship = find_mut(actor_id);
    if (!ship) return std::unexpected(DecoyFlareRejection::ActorMissing);
    if (ship->team != team) return std::unexpected(DecoyFlareRejection::ActorTeamMismatch);
    if (!ship->active) return std::unexpected(DecoyFlareRejection::ActorInactive);
    const std::uint64_t now = tick_;
    if (within_window(ship->last_decoy_flare_tick, now, rules_.decoy_flare_recovery_ticks)) {
        return std::unexpected(DecoyFlareRejection::RecoveryBlocked);
    }
    if (ship->available_energy_milli() < rules_.decoy_flare_energy_milli) {
        return std::unexpected(DecoyFlareRejection::InsufficientEnergy);
    }
    const std::optional<std::uint8_t> reserved_cell =
        ship->pending_guided_launch
            ? std::optional<std::uint8_t>(ship->pending_guided_launch->cell_index)
            : std::nullopt;
    std::optional<std::uint8_t> cell;
    for (std::uint8_t i = 0; i < 3; ++i) {
        // An empty optional differs from every index, so without a pending launch no cell is
        // excluded. If cells 0 and 2 are full and a launch holds 0, the flare takes 2, and the
        // launch still finds its cell charged at commit.
        if (ship->ordnance_cells[i] == rules_.ordnance_cell_charge_milli && reserved_cell != i) {
            cell = i;
            break;
        }
    }
    if (!cell) return std::unexpected(DecoyFlareRejection::NoChargedCell);
    // The last check before the writes: a failure here costs neither energy nor a cell, and the
    // expiry below cannot wrap.
    if (add_overflows(now, rules_.decoy_flare_lifetime_ticks)) {
        return std::unexpected(DecoyFlareRejection::TimelineOverflow);
    }
    ship->decoy_flare_sequence = next_sequence(ship->decoy_flare_sequence);
    // Only the ship's energy is charged. The amount reserved for a pending launch stays as it is,
    // since commit_guided_launch compares it with its transaction.
    ship->energy_milli -= rules_.decoy_flare_energy_milli;
    ship->ordnance_cells[*cell] = 0;
    ship->last_decoy_flare_tick = now;
    const std::uint64_t expiry = now + rules_.decoy_flare_lifetime_ticks;
    ship->active_decoy_flare = ActiveDecoyFlare{ship->decoy_flare_sequence, now, expiry};
    return DecoyFlareCommit{ship->decoy_flare_sequence, now, expiry,
                            rules_.decoy_flare_energy_milli, *cell};
}

}  // namespace drav_simulation::power_grid
