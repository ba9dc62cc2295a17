// Deployable placement on rift-crucible: the placement constraint of an operator's request, and a
// bot's proposal with a cold support cache (a fresh world) and a warm one (every support found).

#include <benchmark/benchmark.h>

#include <array>
#include <cstdlib>
#include <optional>

#include "arena_data/arena.h"
#include "arena_loader.h"
#include "drav_runtime/deployable_control.h"
#include "drav_runtime/power_grid_arena.h"
#include "drav_simulation/power_grid/match_state.h"

namespace {

namespace pg = drav_simulation::power_grid;

const arena_data::PreparedArena& rift() {
    return drav_runtime_test::generated_arena("rift-crucible");
}

// A match on rift-crucible with one team A ship beside its hangar and the relays next to the
// hangar built and powered, so that a proposal examines several sockets.
struct Placement {
    std::optional<pg::PowerGridMatch> match;
    pg::ActorHandle ship{};

    Placement() {
        const pg::PowerGridRules rules = pg::PowerGridRules::defaults();
        auto topology = drav_runtime::power_grid_arena::prepare_power_grid_topology(rift(), rules);
        if (!topology) std::abort();
        auto created =
            pg::PowerGridMatch::create(std::move(*topology), rules, pg::SideAssignment::Normal, 24);
        if (!created) std::abort();
        match.emplace(std::move(*created));
        const auto registered = match->apply(
            pg::MatchCommand{"player-00", 1, pg::command::RegisterShip{104, 392, pg::Team::A}});
        if (!registered) std::abort();
        ship = std::get<pg::outcome::ShipRegistered>(*registered).actor;
        pg::PowerGridNetwork& network = match->network_mut();
        for (const std::uint16_t i : {4, 6, 8}) {
            pg::SocketState& state = network.socket_mut(pg::SocketIndex{i});
            state.owner = pg::Team::A;
            state.structure = pg::PowerGridStructureKind::Relay;
            state.construction_permille = 1000;
            state.health = rules.relay_health;
        }
        network.recompute_network();
    }
};

drav_runtime::AuthoritativeDeployableControlWorld make_world() {
    auto world = drav_runtime::AuthoritativeDeployableControlWorld::try_for(rift().data);
    if (!world) std::abort();
    return std::move(*world);
}

void BM_PlacementConstraint(benchmark::State& state) {
    Placement placement;
    auto world = make_world();
    // Operator requests over the team A half of the arena, a quarter of them on open ground.
    std::array<drav_runtime::PlacementPose, 64> poses{};
    for (std::size_t i = 0; i < poses.size(); ++i) {
        poses[i] = {static_cast<std::int32_t>(120000 + 6000 * (i % 16)), 1000,
                    static_cast<std::int32_t>(300000 + 40000 * (i / 16))};
    }
    std::size_t i = 0;
    for (auto _ : state) {
        drav_runtime::PlacementPose pose = poses[i++ % poses.size()];
        benchmark::DoNotOptimize(
            world.placement_constraint(*placement.match, rift().data, pose, std::nullopt));
    }
}
BENCHMARK(BM_PlacementConstraint);

void BM_PlacementProposalColdCache(benchmark::State& state) {
    Placement placement;
    const std::array<std::optional<pg::DeployablePosition>, 3> reserved{};
    for (auto _ : state) {
        state.PauseTiming();
        auto world = make_world();
        state.ResumeTiming();
        benchmark::DoNotOptimize(world.placement_proposal(*placement.match, rift().data,
                                                          placement.ship, 0, 0, reserved));
    }
}
BENCHMARK(BM_PlacementProposalColdCache);

void BM_PlacementProposalWarmCache(benchmark::State& state) {
    Placement placement;
    auto world = make_world();
    const std::array<std::optional<pg::DeployablePosition>, 3> reserved{};
    (void)world.placement_proposal(*placement.match, rift().data, placement.ship, 0, 0, reserved);
    for (auto _ : state) {
        benchmark::DoNotOptimize(world.placement_proposal(*placement.match, rift().data,
                                                          placement.ship, 0, 0, reserved));
    }
    state.counters["cached_supports"] = static_cast<double>(world.support_cache().size());
}
BENCHMARK(BM_PlacementProposalWarmCache);

}  // namespace
