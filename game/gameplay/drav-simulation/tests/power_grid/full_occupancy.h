/*
 * Builds one large, busy PowerGridMatch and keeps it ticking, as a heavy but repeatable load.
 * build() validates the grid, writes structures straight into the network, registers ships by
 * command, then alternates place_wave() and advance() so that the three waves differ in age.
 * Damage, recycling, launches and energy spending follow the last tick, so their effects are still
 * pending when the fixture is handed over. The Fixture carries the match together with the
 * collision report for its next tick. A refused step calls std::abort, so callers need no test
 * framework.
 */
#pragma once
// A match at full occupancy, built through the public operations only: a 1,024-socket grid with
// about 600 structures, 24 active ships, 36 deployables in mixed lifecycles and a collision
// report naming every live deployable. Shared by the allocation test and the tick benchmark.

#include <cstdint>
#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

#include "drav_simulation/power_grid/match_state.h"

namespace drav_simulation::power_grid::full_occupancy {

inline constexpr int kSide = 32;  // sockets per grid row and column
inline constexpr std::int32_t kSpacing = 60;

// The match is optional because a Fixture starts empty and build() fills it once the match exists;
// advance() and place_wave() dereference it unchecked. The report must fit the deployables live at
// the coming tick, so placing, destroying or recycling one makes it stale.
struct Fixture {
    std::optional<PowerGridMatch> match;
    std::vector<DeployableCollision> report;
};

// Row-major index: socket_at(1, 0) is 32 and socket_at(31, 31) is 1023. grid_topology() has to
// push its sockets in this same order, because edges, roots and staging address them by this
// number.
inline int socket_at(int row, int column) {
    return row * kSide + column;
}

inline PowerGridTopology grid_topology(const PowerGridRules& rules) {
    PowerGridTopologySpec spec;
    for (int row = 0; row < kSide; ++row) {
        for (int column = 0; column < kSide; ++column) {
            const int index = socket_at(row, column);
            PowerGridSocketKind kind = (row + 2 * column) % 5 == 0 ? PowerGridSocketKind::PowerCore
                                                                   : PowerGridSocketKind::Relay;
            if (index == 0 || index == kSide * kSide - 1) kind = PowerGridSocketKind::HangarRoot;
            // The roots' neighbours are relay sockets: two defence branches each.
            if (index == 1 || index == kSide || index == kSide * kSide - 2 ||
                index == kSide * kSide - 1 - kSide) {
                kind = PowerGridSocketKind::Relay;
            }
            spec.sockets.push_back({std::nullopt, column * kSpacing, row * kSpacing, kind});
        }
    }
    for (int row = 0; row < kSide; ++row) {
        for (int column = 0; column < kSide; ++column) {
            const auto here = static_cast<std::uint16_t>(socket_at(row, column));
            // Linking a socket only to its right and lower neighbours adds each grid edge once, 2
            // * 32 * 31 = 1984 in total.
            if (column + 1 < kSide) {
                spec.edges.push_back(
                    {SocketIndex{here}, SocketIndex{static_cast<std::uint16_t>(here + 1)}});
            }
            if (row + 1 < kSide) {
                spec.edges.push_back(
                    {SocketIndex{here}, SocketIndex{static_cast<std::uint16_t>(here + kSide)}});
            }
        }
    }
    // Side B mirrors side A through the grid's centre: far is 31 * 60 = 1860, so its hangar points
    // lie at x = 1940, 80 beyond the last column.
    const std::int32_t far = (kSide - 1) * kSpacing;
    spec.hangars.push_back(
        {{{-80, 0, CardinalFacing::NegativeX}, {-80, 60, CardinalFacing::NegativeX}},
         SocketIndex{0},
         PhysicalSide::A});
    spec.hangars.push_back({{{far + 80, far, CardinalFacing::PositiveX},
                             {far + 80, far - 60, CardinalFacing::PositiveX}},
                            SocketIndex{static_cast<std::uint16_t>(kSide * kSide - 1)},
                            PhysicalSide::B});
    auto topology = PowerGridTopologySpec::validate(std::move(spec), rules);
    if (!topology) std::abort();
    return std::move(*topology);
}

// Team A holds the corner triangle row + column < 24, team B the one above 38.
inline std::optional<Team> owner_of(int row, int column) {
    if (row + column < 24) return Team::A;
    if (row + column > 38) return Team::B;
    // The 15 diagonals with sums 24 to 38 stay neutral. Each corner covers 300 sockets, so 598 get
    // a structure once the two roots are left out.
    return std::nullopt;
}

// The order of steps matters: sockets are filled by hand, recompute_network() derives the network
// state from them, and only then are shields set, since the first loop does not write the
// eligibility they depend on.
inline void stage_structures(PowerGridMatch& match) {
    PowerGridNetwork& network = match.network_mut();
    const PowerGridRules& rules = match.rules();
    for (int row = 0; row < kSide; ++row) {
        for (int column = 0; column < kSide; ++column) {
            const SocketIndex index{static_cast<std::uint16_t>(socket_at(row, column))};
            const auto owner = owner_of(row, column);
            const PowerGridSocketKind kind = match.topology().socket(index).kind;
            if (!owner || kind == PowerGridSocketKind::HangarRoot) continue;
            SocketState& state = network.socket_mut(index);
            state.owner = owner;
            const bool core = kind == PowerGridSocketKind::PowerCore && (row + column) % 2 == 0;
            state.structure =
                core ? PowerGridStructureKind::PowerCore : PowerGridStructureKind::Relay;
            state.health = core ? rules.power_core_health : rules.relay_health;
            state.construction_permille = 1000;
            // A few structures still being built, far from done (never on a deployable's row).
            if ((row * 7 + column) % 23 == 0 && row % 4 != 1 && row % 4 != 2) {
                state.construction_permille = 100;
                // The 5000 remaining ticks outlast the 160 that build() runs, so these sites are
                // still unfinished in the finished fixture.
                state.construction_ticks_remaining = 5000;
            }
        }
    }
    network.recompute_network();
    // Shields at every stage: full, recharging, rebooting.
    int i = 0;
    for (std::size_t s = 0; s < network.socket_count(); ++s) {
        SocketState& state = network.socket_mut(SocketIndex{static_cast<std::uint16_t>(s)});
        if (!state.relay_shield_eligible) continue;
        switch (i++ % 3) {
            case 0:
                state.relay_shield_health = rules.relay_shield_health;
                break;
            case 1:
                state.relay_shield_health = 1000;
                state.relay_shield_reboot_ticks = 0;
                break;
            default:
                state.relay_shield_reboot_ticks = 40;
                break;
        }
    }
    network.clear_relay_transitions();
}

inline void advance(Fixture& fixture, int ticks) {
    for (int t = 0; t < ticks; ++t) {
        // Rebuilt before each tick because a tick can change which deployables exist or are in
        // removal. clear() keeps the vector's capacity, so a steady number of deployables needs no
        // new allocation here.
        fixture.report.clear();
        for (const auto& slot : fixture.match->deployables().slots()) {
            if (!slot || slot->in_removal()) continue;
            // Every third ghost is blocked by a ship.
            fixture.report.push_back({slot->id, slot->id.value % 3 != 0});
        }
        if (!fixture.match->advance_tick_with_deployable_collisions(fixture.report)) std::abort();
    }
}

// Two digits for 0 to 99: 7 gives player-07 and 23 gives player-23. Registration and the later
// calls by name must agree on it.
inline std::string actor_name(int i) {
    return std::string("player-") + static_cast<char>('0' + i / 10) +
           static_cast<char>('0' + i % 10);
}

inline void place_wave(Fixture& fixture, int wave) {
    PowerGridMatch& match = *fixture.match;
    for (int i = 0; i < 12; ++i) {
        const bool team_a = i < 6;
        // Ships 0 to 5 act for team A and 12 to 17 for team B. The handle is taken to equal the
        // order in which build() registers the ships.
        const int ship = team_a ? i : 12 + (i - 6);
        // Each deployable stands beside a node of its own corner, one node per deployable, ever
        // farther from it: full, reduced and low efficiency.
        const int row = team_a ? 2 + wave * 4 : kSide - 3 - wave * 4;
        // In the last wave ship 5 gets row 10, column 11 and ship 17 gets row 21, column 20. Their
        // sums, 21 and 41, still lie inside the owned corners, below 24 and above 38.
        const int column = team_a ? 1 + (i % 6) * 2 : kSide - 2 - (i % 6) * 2;
        const std::int32_t offset_mm = wave == 0 ? 20000 : wave == 1 ? 260000 : 400000;
        const auto node = static_cast<std::uint16_t>(socket_at(row, column));
        const PowerGridSocketSpec& spec = match.topology().socket(SocketIndex{node});
        const DeployablePlacementRequest request{
            {spec.x * 1000 + offset_mm, 0, spec.z * 1000},
            (i * 30000) % 180000,
            static_cast<std::uint64_t>(wave + 1),
            node,
            static_cast<DeployableConfiguration>((i + wave) % 4),
            false};
        const auto outcome = match.request_deployable(ActorHandle{static_cast<std::uint8_t>(ship)},
                                                      request, DeployablePlacementConstraint::None);
        if (outcome.kind != DeployableRequestOutcome::Kind::Placed) std::abort();
    }
}

inline Fixture build() {
    PowerGridRules rules = PowerGridRules::defaults();
    Fixture fixture;
    auto created = PowerGridMatch::create(grid_topology(rules), rules, SideAssignment::Normal, 24);
    if (!created) std::abort();
    fixture.match.emplace(std::move(*created));
    PowerGridMatch& match = *fixture.match;
    stage_structures(match);

    std::uint64_t sequence = 0;
    for (int i = 0; i < 24; ++i) {
        const bool team_a = i < 12;
        // Spread over the grid: own ground, the contested middle and deep in enemy ground.
        const int row = team_a ? (i * 5) % kSide : kSide - 1 - ((i - 12) * 5) % kSide;
        // Ship 0 starts at row 0, column 2 on its own ground, ship 3 at row 15, column 11 in the
        // neutral band and ship 6 at row 30, column 20 in team B's corner. Team B's ships take the
        // mirrored sockets.
        const int column = team_a ? (i * 3 + 2) % kSide : kSide - 1 - ((i - 12) * 3 + 2) % kSide;
        const std::string actor = actor_name(i);
        const MatchCommand registration{
            actor, ++sequence,
            command::RegisterShip{column * kSpacing + 17, row * kSpacing + 23,
                                  team_a ? Team::A : Team::B}};
        if (!match.apply(registration)) std::abort();
    }
    // The gaps set the ages: at the end the first wave has lived 160 ticks, the second 60 and the
    // third none.
    place_wave(fixture, 0);
    advance(fixture, 100);
    place_wave(fixture, 1);
    advance(fixture, 60);
    place_wave(fixture, 2);

    // Some destroyed and some recycled, waiting for removal.
    for (std::uint64_t id : {2u, 9u, 15u, 21u}) {
        const DeployableState* state = match.deployables().find(DeployableId{id});
        if (!state) std::abort();
        const Team enemy = state->team == Team::A ? Team::B : Team::A;
        if (!match.damage_deployable(DeployableId{id}, enemy, 100000)) std::abort();
    }
    for (const std::uint8_t ship : {3, 4, 15, 16}) {
        if (match.cancel_deployable(ActorHandle{ship}, 10).kind !=
            DeployableRequestOutcome::Kind::Recycled) {
            std::abort();
        }
    }
    // Ships neither full nor empty, with ordnance in flight.
    for (int i = 0; i < 24; ++i) {
        const Team team = i < 12 ? Team::A : Team::B;
        if (i % 4 == 0 &&
            !match.reserve_guided_launch(actor_name(i), team, GuidedPayload::Kinetic)) {
            std::abort();
        }
        if (i % 5 == 0 && !match.commit_decoy_flare(actor_name(i), team)) std::abort();
        const auto handle = match.fleet().actor_handle(actor_name(i));
        if (!handle) std::abort();
        const std::uint32_t spend =
            match.fleet().ship_by_handle(*handle)->available_energy_milli / 3;
        if (!match.spend_flight_energy(*handle, spend)) std::abort();
    }
    // Each team points at an enemy power core within reach of one of its ships.
    if (!match.request_tactical_designation(
            actor_name(11), Team::A, true,
            SocketIndex{static_cast<std::uint16_t>(socket_at(20, 20))}, 1) ||
        !match.request_tactical_designation(
            actor_name(23), Team::B, true,
            SocketIndex{static_cast<std::uint16_t>(socket_at(10, 10))}, 1)) {
        std::abort();
    }
    // The last advance() ran before the third wave and the removals, so its report no longer fits
    // the live deployables.
    fixture.report.clear();
    for (const auto& slot : match.deployables().slots()) {
        if (slot && !slot->in_removal())
            fixture.report.push_back({slot->id, slot->id.value % 3 != 0});
    }
    return fixture;
}

}  // namespace drav_simulation::power_grid::full_occupancy
