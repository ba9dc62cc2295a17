// Cut leases: observation and booking of accepted damage, and the renewal run by each plan.

#include "drav_simulation_ai/cut_lease.h"

#include <fmt/format.h>

#include "drav_simulation/power_grid/match_state.h"
#include "drav_simulation_ai/planner.h"

namespace drav_simulation_ai {
namespace {

using drav_simulation::power_grid::PowerGridMatch;
using drav_simulation::power_grid::PowerGridNetwork;
using drav_simulation::power_grid::PowerGridObjective;
using drav_simulation::power_grid::PowerGridStructureKind;
using drav_simulation::power_grid::SocketIndex;

// The zeros fill the socket and revision fields, which the overflow text does not print.
std::unexpected<CutLeaseError> lease_overflow() {
    return std::unexpected(CutLeaseError{CutLeaseErrorKind::CounterOverflow, 0, 0, 0});
}

// Caps at the largest value, so an expiry tick near the limit cannot wrap round to a small number
// and end a block at once.
std::uint64_t saturating_add(std::uint64_t a, std::uint64_t b) {
    return a > UINT64_MAX - b ? UINT64_MAX : a + b;
}

}  // namespace

std::string to_string(const CutLeaseError& error) {
    switch (error.kind) {
        case CutLeaseErrorKind::SocketNotInMatch:
            return fmt::format("cut damage socket {} is not in the match", error.socket);
        case CutLeaseErrorKind::StaleObservation:
            return fmt::format(
                "cut damage observation revision {} is stale; current revision is {}",
                error.observed, error.current);
        case CutLeaseErrorKind::CounterOverflow:
            return "cut lease counter overflowed";
    }
    return "cut lease counter overflowed";
}

// Copies the old revision before comparing, so the revision itself cannot count as a change. An
// unchanged lease keeps its number and earlier damage observations stay valid; any real change
// raises it by one and makes them stale.
std::expected<CutLease, CutLeaseError> CutLease::finish(CutLease lease, const CutLease& previous) {
    lease.revision = previous.revision;
    if (lease == previous) return lease;
    if (lease.revision == UINT64_MAX) return lease_overflow();
    ++lease.revision;
    return lease;
}

// Cuts at stage 3 do not count as alternatives. `enabled` receives the roster flag from the
// renewal, so without a roster a stalled cut is not given up.
bool alternate_cut_exists(std::span<const PowerGridObjective> candidates, std::uint16_t socket,
                          bool enabled) {
    if (!enabled) return false;
    for (const PowerGridObjective& candidate : candidates) {
        const ObjectiveDirective& d = candidate.directive;
        if (is_unflagged_cut(d) && d.socket.value != socket && cut_stage(d) != 3) return true;
    }
    return false;
}

// Finds the neighbour one step closer to the supply source over an active edge, taking the first
// in edge order. A negative distance means the socket is unsupplied and has no parent, while a
// socket at distance 0 is its own parent.
std::optional<std::uint16_t> supply_parent(const PowerGridNetwork& network, std::uint16_t socket) {
    if (socket >= network.socket_count()) return std::nullopt;
    const std::int32_t distance = network.distances()[socket];
    if (distance < 0) return std::nullopt;
    if (distance == 0) return socket;
    const auto& topology = network.topology();
    for (const auto edge : topology.incident_edges(SocketIndex{socket})) {
        if (network.edge_active()[edge.value] == 0) continue;
        const SocketIndex other = topology.neighbour(SocketIndex{socket}, edge);
        if (network.distances()[other.value] == distance - 1) return other.value;
    }
    return std::nullopt;
}

bool supply_chain_reaches(const PowerGridNetwork& network, std::uint16_t from, std::uint16_t to) {
    std::uint16_t s = from;
    // The socket count bounds the walk. In a chain 7 → 4 → 1 with 1 at distance 0, going from 7
    // reaches 1, but going from 4 does not reach 7. The target is compared before the self-parent
    // test, so a source can still be the match.
    for (std::size_t step = 0; step < network.socket_count(); ++step) {
        const auto parent = supply_parent(network, s);
        if (!parent) return false;
        if (*parent == to) return true;
        if (*parent == s) return false;
        s = *parent;
    }
    return false;
}

// Health missing from the structure on a socket. The relay shield counts only at stage 3: a relay
// at 70 of 100 with a shield at 10 of 50 lacks 30 at other stages and 70 at stage 3. An unknown or
// empty socket gives 0, as does health above the full value.
std::uint64_t cut_deficit(const PowerGridMatch& match, std::uint16_t socket,
                          std::uint8_t cut_stage) {
    const PowerGridNetwork& network = match.network();
    if (socket >= network.socket_count()) return 0;
    const auto& state = network.socket(SocketIndex{socket});
    if (!state.structure) return 0;
    const auto& rules = match.rules();
    std::uint64_t full = *state.structure == PowerGridStructureKind::Relay
                             ? rules.relay_health
                             : rules.power_core_health;
    std::uint64_t current = state.health;
    if (cut_stage == 3) {
        full += rules.relay_shield_health;
        current += state.relay_shield_health;
    }
    return full > current ? full - current : 0;
}

CutDamageObservation observe_cut_damage(const CutLease& lease, std::uint64_t tick,
                                        const PowerGridNetwork& network, std::uint16_t socket) {
    // Stores the lease revision so that booking can detect a lease that changed in between. The
    // damaged socket is its own anchor unless the confirmed case below replaces it.
    CutDamageObservation observation{tick, lease.revision, socket, socket, true, false};
    if (!lease.anchor) {
        observation.accepted = !lease.confirmed;
    } else if (*lease.anchor != socket && lease.confirmed) {
        // A confirmed lease keeps its anchor when another socket is hit, and the damage counts
        // only if that socket lies on the anchor's supply path.
        observation.anchor = *lease.anchor;
        observation.related = supply_chain_reaches(network, *lease.anchor, socket);
        observation.accepted = observation.related;
    }
    return observation;
}

// Adds an observed hit to the lease. Every check that can fail comes before the first write, so an
// error leaves the lease untouched.
std::expected<AcceptedCutDamage, CutLeaseError> record_accepted_cut_damage(
    CutLease& lease, const CutDamageObservation& observation, std::uint32_t amount) {
    if (observation.revision != lease.revision) {
        return std::unexpected(CutLeaseError{CutLeaseErrorKind::StaleObservation, 0,
                                             observation.revision, lease.revision});
    }
    // Block state 2 marks damage that was not accepted; accepted damage ends with 1 if it lifted a
    // block on the damaged socket and 0 otherwise.
    AcceptedCutDamage result{lease.damage,       lease.revision,      observation.damaged_socket,
                             observation.anchor, observation.related, 2};
    if (!observation.accepted) return result;
    if (lease.revision == UINT64_MAX) return lease_overflow();
    // The total carries over only while the anchor stays the same. With 40 booked on socket 5, a
    // hit of 25 anchored there makes 65, while one anchored on socket 9 starts again at 25.
    const std::uint64_t base =
        lease.anchor && *lease.anchor == observation.anchor ? lease.damage : 0;
    if (base > UINT64_MAX - amount) return lease_overflow();
    const std::uint64_t total = base + amount;
    result.block_state = 0;
    if (lease.block && lease.block->socket == observation.damaged_socket) {
        lease.block.reset();
        result.block_state = 1;
    }
    lease.anchor = observation.anchor;
    lease.damage = total;
    lease.last_progress_tick = observation.tick;
    lease.confirmed = true;
    // Makes every other observation taken at the old revision stale, so the same one cannot be
    // booked twice.
    ++lease.revision;
    result.damage = total;
    result.revision = lease.revision;
    return result;
}

// Works on a copy and returns it, leaving the committed lease unchanged. It keeps, moves or drops
// the anchor according to the cuts on offer, and gives up a cut that has stalled.
std::expected<CutLease, CutLeaseError> renew_cut_lease(
    const CutLease& committed, const PowerGridMatch& match,
    std::span<const PowerGridObjective> candidates, std::optional<std::uint16_t> dominant_socket,
    bool roster_present) {
    const std::uint64_t t = match.tick();
    // Thirty seconds in strategic ticks, 300 at 10 per second. It is both the patience with a
    // stalled cut and the length of a block.
    const std::uint64_t window = std::uint64_t{30} * match.rules().strategic_ticks_per_second;
    CutLease lease = committed;
    if (lease.block && lease.block->until <= t) lease.block.reset();
    const auto blocked = [&](std::uint16_t socket) {
        return lease.block && lease.block->socket == socket;
    };
    const auto first_cut_on = [&](std::uint16_t socket) -> const PowerGridObjective* {
        for (const PowerGridObjective& candidate : candidates) {
            if (is_unflagged_cut(candidate.directive) &&
                candidate.directive.socket.value == socket) {
                return &candidate;
            }
        }
        return nullptr;
    };

    const PowerGridObjective* chosen = nullptr;
    // An anchor with damage on it takes precedence over the dominant socket, so begun work is not
    // dropped for a new favourite. Either one needs an unflagged cut among the candidates and must
    // not be blocked.
    if (committed.anchor && committed.damage != 0 && !blocked(*committed.anchor)) {
        chosen = first_cut_on(*committed.anchor);
    }
    if (chosen == nullptr && dominant_socket && !blocked(*dominant_socket)) {
        chosen = first_cut_on(*dominant_socket);
    }

    // With nothing to pursue, the anchor and its progress are cleared, but the block and the
    // generation stay.
    if (chosen == nullptr) {
        lease.anchor.reset();
        lease.damage = 0;
        lease.last_progress_tick.reset();
        lease.confirmed = false;
        return CutLease::finish(lease, committed);
    }

    const std::uint16_t s = chosen->directive.socket.value;
    const std::uint64_t deficit = cut_deficit(match, s, cut_stage(chosen->directive));
    // Progress on this socket pushes back the expiry of a block on another one, so the plan does
    // not return there while the present cut is working.
    const auto extend_other_block = [&] {
        if (lease.block && lease.block->socket != s) lease.block->until = saturating_add(t, window);
    };
    if (lease.anchor && *lease.anchor == s) {
        // The recorded damage is a high-water mark: repairs that shrink the deficit do not lower
        // it, and only a new maximum restarts the stall timer.
        if (deficit > lease.damage) {
            lease.damage = deficit;
            lease.last_progress_tick = t;
            // Giving up needs an unconfirmed lease, some damage, a full window without progress
            // and another cut to go to. With a window of 300 and progress last seen at tick 1000,
            // tick 1300 blocks the socket until 1600, when the next renewal removes the block.
            extend_other_block();
        } else if (lease.last_progress_tick && lease.damage != 0 && !lease.confirmed &&
                   (t > *lease.last_progress_tick ? t - *lease.last_progress_tick : 0) >= window &&
                   alternate_cut_exists(candidates, s, roster_present)) {
            if (lease.generation == UINT64_MAX) return lease_overflow();
            ++lease.generation;
            lease.block = CutLeaseBlock{saturating_add(t, window), s};
            lease.anchor.reset();
            lease.damage = 0;
            lease.last_progress_tick.reset();
            lease.confirmed = false;
        }
    } else {
        // A new anchor starts from the damage already present and must be confirmed afresh by
        // booked damage.
        lease.anchor = s;
        lease.damage = deficit;
        lease.last_progress_tick = t;
        lease.confirmed = false;
        if (deficit != 0) extend_other_block();
    }
    return CutLease::finish(lease, committed);
}

}  // namespace drav_simulation_ai
