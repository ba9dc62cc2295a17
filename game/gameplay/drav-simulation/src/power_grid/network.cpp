/*
 * Simulates who owns each socket, how construction proceeds, which sockets are powered and which
 * relays carry a shield. A started, finished or destroyed structure triggers recompute_network,
 * which rebuilds power, active edges, hop distances and shield support outward from the hangar
 * roots. advance_tick runs the timers and rebuilds only when something was completed. The
 * transition buffer is shared: advance_tick and the mutating calls clear it before refilling it,
 * so each result covers one call. Queries read the state left by the latest rebuild.
 */
#include "drav_simulation/power_grid/network.h"

#include <algorithm>
#include <cassert>

#include "exact_math.h"

namespace drav_simulation::power_grid {

// The return after the switch covers values outside the enumeration and falls back to the
// protected state.
std::string_view to_string(HangarDefence defence) {
    switch (defence) {
        case HangarDefence::Fortified:
            return "fortified";
        case HangarDefence::Vulnerable:
            return "vulnerable";
        case HangarDefence::Exposed:
            return "exposed";
    }
    return "fortified";
}

// Yields the enumerator names. An unlisted value reads as SocketMissing.
std::string_view to_debug_string(NetworkMutationError error) {
    switch (error) {
        case NetworkMutationError::SocketMissing:
            return "SocketMissing";
        case NetworkMutationError::HangarRootImmutable:
            return "HangarRootImmutable";
        case NetworkMutationError::SocketOccupied:
            return "SocketOccupied";
        case NetworkMutationError::SocketCoolingDown:
            return "SocketCoolingDown";
        case NetworkMutationError::StructureUnsupported:
            return "StructureUnsupported";
        case NetworkMutationError::OutOfConstructionReach:
            return "OutOfConstructionReach";
        case NetworkMutationError::StructureMissing:
            return "StructureMissing";
        case NetworkMutationError::FriendlyTarget:
            return "FriendlyTarget";
        case NetworkMutationError::InvalidDamage:
            return "InvalidDamage";
        case NetworkMutationError::HangarProtected:
            return "HangarProtected";
        case NetworkMutationError::HangarOperational:
            return "HangarOperational";
    }
    return "SocketMissing";
}

// Builds a network in which only the hangar roots are owned, then runs one full rebuild so that
// power and distances are valid before the first tick.
PowerGridNetwork PowerGridNetwork::create(PowerGridTopology topology, const PowerGridRules& rules,
                                          SideAssignment side_assignment) {
    PowerGridNetwork network;
    // Read before the topology is moved from on the next line.
    const std::size_t count = topology.socket_count();
    network.topology_ = std::move(topology);
    network.rules_ = rules;
    network.side_assignment_ = side_assignment;
    network.sockets_.assign(count, SocketState{});
    network.edge_active_.assign(network.topology_.edge_count(), 0);
    // A distance of -1 means that no active path leads to a powered root.
    network.distance_.assign(count, -1);
    // In each pass a socket enters the queue at most once, so one slot per socket is enough.
    network.queue_.reserve(count);
    network.completions_.reserve(count);
    // Within one tick a relay can start recharging, be restored and then lose its support
    // (collapsed, exposed) when a completion reshapes the grid: four transitions per socket.
    network.relay_transitions_.reserve(4 * count);
    // The side assignment decides which team holds which side. A root gets an owner and full
    // construction but no structure, so it can never count as a relay in the shield pass.
    for (const PhysicalSide side : {PhysicalSide::A, PhysicalSide::B}) {
        const Team team = team_holding(side, side_assignment);
        SocketState& root = network.sockets_[network.topology_.hangar(side).root.value];
        root.owner = team;
        root.health = 1000;
        root.construction_permille = 1000;
        root.powered = true;
        // Hangar health is kept here, apart from the health of the root socket set above.
        network.hangars_[hangar_number(side)] = HangarState{rules.hangar_health, team};
    }
    network.recompute_network();
    // Drops anything the first rebuild reported, so a new network starts with no pending
    // transitions.
    network.relay_transitions_.clear();
    return network;
}

// Callers must have cleared the buffer at the start of their operation; otherwise entries from
// several operations would add up and exceed the reserve.
void PowerGridNetwork::push_transition(SocketIndex socket, RelayShieldTransitionKind kind,
                                       std::optional<Team> team) {
    assert(relay_transitions_.size() < relay_transitions_.capacity() &&
           "relay transitions stay within their reserved capacity");
    relay_transitions_.push_back(RelayShieldTransition{socket, kind, team});
}

// Rebuilds everything from ownership and conduction rather than patching it. The passes depend on
// each other: power and active edges first, then distances over those edges, then shield support
// from the distances. The old shield eligibility must survive until the last pass, which compares
// it with the new value to find transitions.
void PowerGridNetwork::recompute_network() {
    const std::size_t count = sockets_.size();
    for (SocketState& state : sockets_)
        state.powered = false;
    std::fill(edge_active_.begin(), edge_active_.end(), 0);
    queue_.clear();

    for (const PhysicalSide side : {PhysicalSide::A, PhysicalSide::B}) {
        const std::uint16_t root = topology_.hangar(side).root.value;
        SocketState& state = sockets_[root];
        // The powered test stops a root from being queued twice if both sides name the same one.
        if (state.owner && state.conducts() && !state.powered) {
            state.powered = true;
            queue_.push_back(root);
        }
    }
    // Breadth-first flood. The loop indexes the queue because it grows while being read.
    for (std::size_t head = 0; head < queue_.size(); ++head) {
        const SocketIndex socket{queue_[head]};
        const std::optional<Team> owner = sockets_[socket.value].owner;
        for (const EdgeIndex edge : topology_.incident_edges(socket)) {
            const SocketIndex other = topology_.neighbour(socket, edge);
            SocketState& neighbour = sockets_[other.value];
            // Power passes only between conducting sockets with the same owner, so it never
            // crosses into the other team's grid.
            if (neighbour.owner != owner || !neighbour.conducts()) continue;
            // Marked before the powered test so that links closing a loop count as well. In a
            // powered triangle all three edges become active, although only two of them brought
            // power to a new socket.
            edge_active_[edge.value] = 1;
            if (!neighbour.powered) {
                neighbour.powered = true;
                queue_.push_back(other.value);
            }
        }
    }

    std::fill(distance_.begin(), distance_.end(), -1);
    queue_.clear();
    // Every powered root starts at distance 0 in the same search, so each socket gets the hop
    // count to its nearest root. Breadth-first order makes the first value assigned the shortest.
    for (const PhysicalSide side : {PhysicalSide::A, PhysicalSide::B}) {
        const std::uint16_t root = topology_.hangar(side).root.value;
        if (sockets_[root].powered && distance_[root] < 0) {
            distance_[root] = 0;
            queue_.push_back(root);
        }
    }
    for (std::size_t head = 0; head < queue_.size(); ++head) {
        const SocketIndex socket{queue_[head]};
        for (const EdgeIndex edge : topology_.incident_edges(socket)) {
            if (!edge_active_[edge.value]) continue;
            const SocketIndex other = topology_.neighbour(socket, edge);
            if (sockets_[other.value].powered && distance_[other.value] < 0) {
                distance_[other.value] = distance_[socket.value] + 1;
                queue_.push_back(other.value);
            }
        }
    }

    // A relay earns a shield when a powered relay farther from the root is linked to it. This pass
    // finds that support and updates the shield according to whether eligibility was lost, gained
    // or kept.
    for (std::size_t i = 0; i < count; ++i) {
        const SocketIndex socket{static_cast<std::uint16_t>(i)};
        SocketState& state = sockets_[i];
        bool eligible = false;
        std::optional<SocketIndex> support;
        if (state.structure == PowerGridStructureKind::Relay && state.conducts() && state.powered &&
            distance_[i] >= 0) {
            std::int32_t support_distance = 0;
            for (const EdgeIndex edge : topology_.incident_edges(socket)) {
                if (!edge_active_[edge.value]) continue;
                const SocketIndex other = topology_.neighbour(socket, edge);
                const SocketState& neighbour = sockets_[other.value];
                const std::int32_t d = distance_[other.value];
                // Support must be strictly farther out. In a chain of root, relay at distance 1
                // and relay at distance 2, the inner relay is shielded by the outer one, while the
                // outer one has no support.
                if (neighbour.structure != PowerGridStructureKind::Relay || !neighbour.conducts() ||
                    !neighbour.powered || d <= distance_[i]) {
                    continue;
                }
                // Equal distances are settled by the smaller socket index, so the choice does not
                // depend on the order in which edges are listed.
                if (!support || d < support_distance ||
                    (d == support_distance && other < *support)) {
                    support = other;
                    support_distance = d;
                }
            }
            eligible = support.has_value();
        }
        // Support was lost. Collapsed is reported only if charge was left, and Exposed follows in
        // either case. After a destruction the owner is already cleared, so these transitions
        // carry no team.
        if (state.relay_shield_eligible && !eligible) {
            const bool had_shield = state.relay_shield_health > 0;
            state.relay_shield_health = 0;
            state.relay_shield_reboot_ticks = 0;
            state.relay_shield_recharge_delay_ticks = 0;
            if (had_shield)
                push_transition(socket, RelayShieldTransitionKind::Collapsed, state.owner);
            push_transition(socket, RelayShieldTransitionKind::Exposed, state.owner);
        } else if (!state.relay_shield_eligible) {
            state.relay_shield_health = 0;
            state.relay_shield_recharge_delay_ticks = 0;
            // A newly supported relay starts with an empty shield and a full reboot countdown. A
            // relay that stays eligible matches neither branch, so its charge and timers survive
            // the rebuild.
            if (eligible) {
                state.relay_shield_reboot_ticks = rules_.relay_shield_reboot_ticks;
                push_transition(socket, RelayShieldTransitionKind::Screened, state.owner);
            } else {
                state.relay_shield_reboot_ticks = 0;
            }
        }
        // Stored only after the comparison above. The support may change from one relay to another
        // without any transition being reported.
        state.relay_shield_eligible = eligible;
        state.relay_shield_support = support;
    }
}

// Advances shields before construction, so a relay that becomes shielded through a completion in
// this tick starts its reboot countdown on the next one.
NetworkTick PowerGridNetwork::advance_tick() {
    completions_.clear();
    relay_transitions_.clear();
    const std::uint32_t full_shield = rules_.relay_shield_health;
    for (std::size_t i = 0; i < sockets_.size(); ++i) {
        SocketState& state = sockets_[i];
        if (!state.relay_shield_eligible) continue;
        const SocketIndex socket{static_cast<std::uint16_t>(i)};
        // The reboot, the recharge delay and the refill run one after another, one step per tick.
        // With 3 reboot ticks and 2 delay ticks pending, the first charge arrives on the sixth
        // tick.
        if (state.relay_shield_reboot_ticks > 0) {
            --state.relay_shield_reboot_ticks;
        } else if (state.relay_shield_recharge_delay_ticks > 0) {
            --state.relay_shield_recharge_delay_ticks;
        } else if (state.relay_shield_health < full_shield) {
            // Recharging is reported only when starting from empty. Refilling a partly drained
            // shield reports just Restored.
            if (state.relay_shield_health == 0) {
                push_transition(socket, RelayShieldTransitionKind::Recharging, state.owner);
            }
            // The addition saturates and is capped at the full value. With a full shield of 100
            // and a step of 40, charge goes 40, 80, 100, and the last step reports Restored.
            state.relay_shield_health =
                std::min(exact::saturating_add(state.relay_shield_health,
                                               rules_.relay_shield_recharge_milli),
                         full_shield);
            if (state.relay_shield_health == full_shield) {
                push_transition(socket, RelayShieldTransitionKind::Restored, state.owner);
            }
        }
    }
    for (std::size_t i = 0; i < sockets_.size(); ++i) {
        SocketState& state = sockets_[i];
        if (state.cooldown_ticks > 0) --state.cooldown_ticks;
        if (state.construction_ticks_remaining == 0) continue;
        --state.construction_ticks_remaining;
        // A countdown without an owner or a structure has nothing to finish, so it is dropped
        // without a completion.
        if (!state.owner || !state.structure) {
            state.construction_ticks_remaining = 0;
            state.construction_permille = 0;
        } else if (state.construction_ticks_remaining == 0) {
            state.construction_permille = 1000;
            completions_.push_back(ConstructionCompletion{
                SocketIndex{static_cast<std::uint16_t>(i)}, *state.owner, *state.structure});
        } else {
            // Progress in thousandths of the structure's own build time. With a duration of 300
            // and 200 ticks remaining, 100 are done and the result is 333.
            const std::uint64_t duration = *state.structure == PowerGridStructureKind::Relay
                                               ? rules_.relay_construction_ticks
                                               : rules_.power_core_construction_ticks;
            const std::uint64_t remaining = state.construction_ticks_remaining;
            const std::uint64_t done = remaining >= duration ? 0 : duration - remaining;
            const std::uint64_t permille = done * 1000 / duration;
            // The clamp reserves 1000 for finished structures and shows at least 1 once work has
            // begun. One tick out of 5000 would otherwise truncate to 0.
            state.construction_permille =
                static_cast<std::uint16_t>(std::clamp<std::uint64_t>(permille, 1, 999));
        }
    }
    // One rebuild serves all of this tick's completions, so new structures see each other whatever
    // their index order.
    if (!completions_.empty()) recompute_network();
    return NetworkTick{completions_, relay_transitions_};
}

// Uses the powered flags of the last rebuild. A neighbour of any kind counts, including a hangar
// root.
bool PowerGridNetwork::has_powered_neighbour(SocketIndex socket, Team team) const {
    for (const EdgeIndex edge : topology_.incident_edges(socket)) {
        const SocketState& neighbour = sockets_[topology_.neighbour(socket, edge).value];
        if (neighbour.owner == team && neighbour.powered) return true;
    }
    return false;
}

// An empty result means the socket does not exist, while false means it is out of reach. Occupancy
// and cooldown are not considered here; begin_construction checks them.
std::optional<bool> PowerGridNetwork::in_construction_reach(SocketIndex socket, Team team) const {
    if (socket.value >= sockets_.size()) return std::nullopt;
    return has_powered_neighbour(socket, team);
}

// All checks come before the first write, so a rejected request changes nothing. Their order
// decides which error is reported when several apply.
std::expected<ConstructionStarted, NetworkMutationError> PowerGridNetwork::begin_construction(
    SocketIndex socket, Team team, PowerGridStructureKind structure) {
    if (socket.value >= sockets_.size())
        return std::unexpected(NetworkMutationError::SocketMissing);
    const PowerGridSocketKind kind = topology_.socket(socket).kind;
    if (kind == PowerGridSocketKind::HangarRoot) {
        return std::unexpected(NetworkMutationError::HangarRootImmutable);
    }
    SocketState& state = sockets_[socket.value];
    if (state.owner || state.structure)
        return std::unexpected(NetworkMutationError::SocketOccupied);
    if (state.cooldown_ticks > 0) return std::unexpected(NetworkMutationError::SocketCoolingDown);
    // Relay sockets accept only relays; a power core needs another kind of socket.
    if (structure == PowerGridStructureKind::PowerCore && kind == PowerGridSocketKind::Relay) {
        return std::unexpected(NetworkMutationError::StructureUnsupported);
    }
    if (!has_powered_neighbour(socket, team)) {
        return std::unexpected(NetworkMutationError::OutOfConstructionReach);
    }
    const bool relay = structure == PowerGridStructureKind::Relay;
    const std::uint32_t duration =
        relay ? rules_.relay_construction_ticks : rules_.power_core_construction_ticks;
    const std::uint32_t health = relay ? rules_.relay_health : rules_.power_core_health;
    // Resets the whole socket so that no shield or timer values carry over from an earlier
    // structure. The new structure has its full health from the start, before construction is
    // finished.
    state = SocketState{};
    state.construction_ticks_remaining = duration;
    state.health = health;
    state.owner = team;
    state.structure = structure;
    // An unfinished structure conducts nothing, so this reports no transitions.
    relay_transitions_.clear();
    recompute_network();
    return ConstructionStarted{socket, team, structure, duration, health};
}

// Applies one hit either to the shield or to the hull, never to both. Hangar roots are turned away
// as having no structure.
std::expected<StructureDamageResult, NetworkMutationError> PowerGridNetwork::damage_structure(
    SocketIndex socket, Team attacker, std::uint32_t amount) {
    if (socket.value >= sockets_.size())
        return std::unexpected(NetworkMutationError::SocketMissing);
    SocketState& state = sockets_[socket.value];
    if (topology_.socket(socket).kind == PowerGridSocketKind::HangarRoot || !state.structure) {
        return std::unexpected(NetworkMutationError::StructureMissing);
    }
    if (state.owner == attacker) return std::unexpected(NetworkMutationError::FriendlyTarget);
    if (amount == 0) return std::unexpected(NetworkMutationError::InvalidDamage);
    relay_transitions_.clear();

    // Any remaining shield takes the entire hit and the excess is discarded. With 30 shield and 50
    // damage, 30 is absorbed, the shield collapses and the hull stays intact.
    if (state.relay_shield_health > 0) {
        const std::uint32_t before = state.relay_shield_health;
        const std::uint32_t absorbed = std::min(amount, before);
        state.relay_shield_health -= absorbed;
        // Each hit on the shield restarts the recharge delay.
        state.relay_shield_recharge_delay_ticks = rules_.relay_shield_recharge_delay_ticks;
        const bool collapsed = amount >= before;
        // The reboot countdown is added on top of the delay set above, and advance_tick works
        // through both in turn. This collapse is reported through the result's flag, not as a
        // transition, because the relay keeps its support.
        if (collapsed) state.relay_shield_reboot_ticks = rules_.relay_shield_reboot_ticks;
        return StructureDamageResult{
            StructureDamage{socket, StructureDamageLayer::RelayShield, absorbed, collapsed, false},
            relay_transitions_};
    }

    const std::uint32_t before = state.health;
    const std::uint32_t absorbed = std::min(amount, before);
    const bool destroyed = amount >= before;
    // Damage that leaves the structure standing does not affect conduction, so no rebuild is
    // needed.
    if (!destroyed) {
        state.health -= amount;
    } else {
        // The shield fields are deliberately not cleared here: the rebuild needs the old
        // eligibility to report that the shield was lost.
        state.owner.reset();
        state.structure.reset();
        state.construction_permille = 0;
        state.construction_ticks_remaining = 0;
        state.health = 0;
        state.powered = false;
        // Blocks new construction on this socket until advance_tick has counted it down to 0.
        state.cooldown_ticks = rules_.socket_cooldown_ticks;
        recompute_network();
    }
    return StructureDamageResult{
        StructureDamage{socket, StructureDamageLayer::Hull, absorbed, false, destroyed},
        relay_transitions_};
}

// Rates a hangar by its directly linked, powered relay sockets. The grace period overrides the
// grid and ends on the tick equal to hangar_grace_ticks.
HangarDefence PowerGridNetwork::hangar_defence(PhysicalSide hangar, std::uint64_t tick) const {
    if (tick < rules_.hangar_grace_ticks) return HangarDefence::Fortified;
    const SocketIndex root = topology_.hangar(hangar).root;
    const std::span<const EdgeIndex> incident = topology_.incident_edges(root);
    const std::uint8_t required = rules_.required_defence_branches;
    if (incident.empty()) return required > 0 ? HangarDefence::Exposed : HangarDefence::Fortified;
    const Team owner = hangars_[hangar_number(hangar)].owner;
    std::uint32_t branches = 0;
    for (const EdgeIndex edge : incident) {
        const SocketIndex other = topology_.neighbour(root, edge);
        const SocketState& state = sockets_[other.value];
        // Only neighbours of relay kind that the hangar's current owner holds count; they must
        // also conduct and be powered.
        if (topology_.socket(other).kind == PowerGridSocketKind::Relay && state.owner == owner &&
            state.conducts() && state.powered) {
            ++branches;
        }
    }
    // With 2 branches required, 2 or more give Fortified, 1 gives Vulnerable and 0 gives Exposed.
    // A requirement of 0 is always met.
    if (branches >= required) return HangarDefence::Fortified;
    return branches == 0 ? HangarDefence::Exposed : HangarDefence::Vulnerable;
}

// Builds a read-only summary, or returns nothing for an index out of range. Without a path to a
// powered root the hop distance is left unset.
std::optional<RelayShieldView> PowerGridNetwork::relay_shield(SocketIndex socket) const {
    if (socket.value >= sockets_.size()) return std::nullopt;
    const SocketState& state = sockets_[socket.value];
    RelayShieldView view;
    const std::int32_t distance = distance_[socket.value];
    if (distance >= 0) view.hop_distance = static_cast<std::uint32_t>(distance);
    view.relay_shield_support = state.relay_shield_support;
    view.relay_shield_health = state.relay_shield_health;
    view.relay_shield_reboot_ticks = state.relay_shield_reboot_ticks;
    view.relay_shield_recharge_delay_ticks = state.relay_shield_recharge_delay_ticks;
    view.relay_shield_eligible = state.relay_shield_eligible;
    // The first match decides the status, so an unpowered relay reads as Unpowered whatever its
    // shield fields say.
    if (state.structure != PowerGridStructureKind::Relay) {
        view.status = RelayShieldStatus::NotRelay;
    } else if (!state.powered) {
        view.status = RelayShieldStatus::Unpowered;
    } else if (!state.relay_shield_eligible) {
        view.status = RelayShieldStatus::Unsupported;
    } else if (state.relay_shield_health == rules_.relay_shield_health) {
        view.status = RelayShieldStatus::Full;
    } else if (state.relay_shield_health == 0 && state.relay_shield_reboot_ticks > 0) {
        view.status = RelayShieldStatus::Rebooting;
    } else {
        // Covers the rest: a partly filled shield, and an empty one whose reboot has ended but
        // whose recharge delay may still be running.
        view.status = RelayShieldStatus::Charging;
    }
    return view;
}

}  // namespace drav_simulation::power_grid
