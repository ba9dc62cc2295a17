// The bots' strategy on the clock: a team plan for 12 bots (rift-crucible's topology and a
// 1,024-socket grid of sockets) and a route search (rift-crucible's grid and a 512 × 512 one).

#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "arena_loader.h"
#include "drav_runtime/power_grid_arena.h"
#include "drav_simulation_ai/navigation.h"
#include "drav_simulation_ai/team_director.h"
#include "power_grid/scenario.h"

namespace {

namespace pg = drav_simulation::power_grid;
using drav_simulation_ai::BotRole;
using drav_simulation_ai::BotSnapshot;
using drav_simulation_ai::NavigationView;
using drav_simulation_ai::Navigator;
using drav_simulation_ai::TeamDirector;

const arena_data::PreparedArena& rift() {
    return drav_runtime_test::generated_arena("rift-crucible");
}

// The arena's sockets, power edges and hangars as a power-grid topology.
pg::PowerGridTopology rift_topology(const pg::PowerGridRules& rules) {
    // A refusal prints its reason and aborts, since the plan bench cannot run without a topology.
    auto topology = drav_runtime::power_grid_arena::prepare_power_grid_topology(rift(), rules);
    if (!topology) {
        std::fprintf(stderr, "rift-crucible's topology is refused: %s\n",
                     drav_runtime::to_string(topology.error()).c_str());
        std::abort();
    }
    return std::move(*topology);
}

// 32 × 32 sockets 60 units apart joined to their right and lower neighbours; the hangar roots
// stand at two opposite corners.
pg::PowerGridTopology socket_grid(const pg::PowerGridRules& rules) {
    pg::PowerGridTopologySpec spec;
    constexpr std::uint16_t kSide = 32;
    for (std::uint16_t y = 0; y < kSide; ++y) {
        for (std::uint16_t x = 0; x < kSide; ++x) {
            // The roots are the corners (0, 0) and (31, 31), which are sockets 0 and 1023. The
            // hangars below refer to them by those indexes.
            const bool root = (x == 0 && y == 0) || (x == kSide - 1 && y == kSide - 1);
            // The root test comes first because corner (0, 0) would otherwise count as a power
            // core. Elsewhere each fifth diagonal holds cores: (2, 3) is a core and (2, 4) a
            // relay.
            const auto kind = root ? pg::PowerGridSocketKind::HangarRoot
                                   : ((x + y) % 5 == 0 ? pg::PowerGridSocketKind::PowerCore
                                                       : pg::PowerGridSocketKind::Relay);
            spec.sockets.push_back({std::nullopt, 60 * x, 60 * y, kind});
            const auto index = static_cast<std::uint16_t>(y * kSide + x);
            // Linking only to the right and downwards lists each edge once. The bounds matter
            // because indexes run on across rows: without this test socket 31, the end of row 0,
            // would be joined to socket 32, the start of row 1.
            if (x + 1 < kSide)
                spec.edges.push_back({{index}, {static_cast<std::uint16_t>(index + 1)}});
            if (y + 1 < kSide) {
                spec.edges.push_back({{index}, {static_cast<std::uint16_t>(index + kSide)}});
            }
        }
    }
    // Each hangar stands 60 units outside the grid beside its root: this one at (-60, 0) next to
    // socket 0, the other at (1920, 1860) next to socket 1023 at (1860, 1860).
    spec.hangars.push_back({{{-60, 0, pg::CardinalFacing::NegativeX}}, {0}, pg::PhysicalSide::A});
    spec.hangars.push_back({{{60 * kSide, 60 * (kSide - 1), pg::CardinalFacing::PositiveX}},
                            {kSide * kSide - 1},
                            pg::PhysicalSide::B});
    auto topology = pg::PowerGridTopologySpec::validate(spec, rules);
    if (!topology) {
        std::fprintf(stderr, "the socket grid is refused: %s\n",
                     pg::to_string(topology.error()).c_str());
        std::abort();
    }
    return std::move(*topology);
}

// Both teams hold the sockets of their half (every other one) with some damage; team A plans.
void run_plan(benchmark::State& state, pg::PowerGridTopology topology) {
    const pg::PowerGridRules rules = pg::testing::roomy_rules();
    // Taken before the topology is moved into the scenario, after which the parameter must no
    // longer be read.
    const std::size_t count = topology.socket_count();
    pg::testing::MatchScenario scenario(rules, pg::SideAssignment::Normal, std::move(topology));
    const auto& sockets = scenario.match().topology().sockets();
    std::int32_t max_x = 1;
    for (const auto& socket : sockets)
        max_x = std::max(max_x, socket.x);
    for (std::size_t i = 0; i < count; ++i) {
        // Leaves the roots alone and stages only odd indexes. In the 32-wide grid an odd index
        // means an odd column, so the held sockets there form whole columns with free ones between
        // them.
        if (sockets[i].kind == pg::PowerGridSocketKind::HangarRoot || i % 2 == 0) continue;
        // Splits the map at half the largest x. In the grid that x is 1860, so columns up to 900
        // go to team A and those from 960 go to team B.
        const pg::Team team = sockets[i].x * 2 < max_x ? pg::Team::A : pg::Team::B;
        const auto kind = sockets[i].kind == pg::PowerGridSocketKind::PowerCore
                              ? pg::PowerGridStructureKind::PowerCore
                              : pg::PowerGridStructureKind::Relay;
        scenario.stage(pg::SocketIndex{static_cast<std::uint16_t>(i)}, team, kind);
        // Of the odd indexes this picks 3, 9, 15 and so on, so about a third of the staged
        // structures are at half health.
        if (i % 3 == 0) scenario.socket(pg::SocketIndex{static_cast<std::uint16_t>(i)}).health /= 2;
    }
    auto buffer = pg::PowerGridObjectiveBuffer::create(count + 4).value();
    const auto projected = scenario.match().project_objectives(pg::Team::A, buffer).value();
    // The projected objectives are copied into a list of their own before the loop, so projecting
    // them is not part of the timing.
    const std::vector<pg::PowerGridObjective> candidates(projected.begin(), projected.end());
    std::vector<BotSnapshot> roster;
    // Bots are scattered by steps of 37 sockets, wrapping at the count. In the grid, bot 11 stands
    // at socket 407 and no two bots share one, as 37 and 1,024 have no common factor. The roles
    // rotate, four bots to each of three.
    for (std::uint8_t id = 0; id < 12; ++id) {
        roster.push_back(BotSnapshot{sockets[(id * 37) % count].x, sockets[(id * 37) % count].z, id,
                                     static_cast<BotRole>(id % 3)});
    }
    // One director serves all passes, so whatever it keeps from one plan is present for the next.
    // Its assignment count after the loop describes the last plan.
    auto director = TeamDirector::create(0, count + 4).value();
    for (auto _ : state) {
        auto planned = director.plan(scenario.match(), roster, candidates);
        benchmark::DoNotOptimize(planned);
    }
    state.counters["candidates"] = static_cast<double>(candidates.size());
    state.counters["assigned"] = static_cast<double>(director.assignment_count());
}

void BM_TeamPlan_RiftCrucible(benchmark::State& state) {
    run_plan(state, rift_topology(pg::testing::roomy_rules()));
}
BENCHMARK(BM_TeamPlan_RiftCrucible);

void BM_TeamPlan_1024Sockets(benchmark::State& state) {
    run_plan(state, socket_grid(pg::testing::roomy_rules()));
}
BENCHMARK(BM_TeamPlan_1024Sockets);

void BM_RouteSearch_RiftCrucible(benchmark::State& state) {
    const auto& data = rift().data;
    const auto view =
        NavigationView::create({data.grid_width, data.grid_height, data.tile_size},
                               data.navigation.walkable_words, data.navigation.blocked_words, 1)
            .value();
    const auto& grid = view.grid();
    // The route runs between the first staging pads of the two hangars, from one team's base to
    // the other.
    const auto& a = data.hangars[0].staging_pads.front();
    const auto& b = data.hangars[1].staging_pads.front();
    const std::uint32_t from = drav_simulation_ai::start_cell(grid, static_cast<float>(a.world_x),
                                                              static_cast<float>(a.world_z));
    const std::uint32_t to = drav_simulation_ai::goal_cell(grid, static_cast<float>(b.world_x),
                                                           static_cast<float>(b.world_z));
    // A pad's own cell need not be walkable, so both ends move to a nearby walkable one. The cell
    // number is split into column and row: with a width of 100, cell 205 is column 5, row 2.
    const auto start =
        drav_simulation_ai::nearest_walkable(view, from % grid.width, from / grid.width);
    const auto goal = drav_simulation_ai::nearest_walkable(view, to % grid.width, to / grid.width);
    // Prepared once for this view and then reused, so the loop times the search alone.
    Navigator navigator;
    (void)navigator.prepare(view);
    for (auto _ : state) {
        benchmark::DoNotOptimize(navigator.search_route(view, *start, *goal));
    }
    state.counters["route_cells"] = static_cast<double>(navigator.route().size());
}
BENCHMARK(BM_RouteSearch_RiftCrucible);

void BM_RouteSearch_512x512(benchmark::State& state) {
    // Open ground with a wall every 32 rows, each with a gap at alternating ends.
    constexpr std::uint32_t kSide = 512;
    // Each word carries 32 cells in its low half although its type has 64 bits, so a row of 512
    // cells takes 16 words.
    constexpr std::uint32_t kWords = kSide / 32;
    std::vector<std::uint64_t> walkable(std::size_t{kSide} * kWords, 0xFFFFFFFFu);
    const std::vector<std::uint64_t> blocked(walkable.size(), 0);
    // Walls stand at rows 32, 64 and so on up to 480, fifteen in all.
    for (std::uint32_t y = 32; y < kSide; y += 32) {
        for (std::uint32_t w = 0; w < kWords; ++w)
            walkable[y * kWords + w] = 0;
        // Row 32 has its gap at column 503 (word 15, bit 23) and row 64 at column 8 (word 0, bit
        // 8). A route must cross almost the full width between one wall and the next, which makes
        // the search long.
        const std::uint32_t gap = (y / 32) % 2 == 0 ? 8 : kSide - 9;
        walkable[y * kWords + gap / 32] |= std::uint64_t{1} << (gap % 32);
    }
    const auto view = NavigationView::create({kSide, kSide, 16}, walkable, blocked, 1).value();
    Navigator navigator;
    (void)navigator.prepare(view);
    // Start and goal are the cells (2, 2) and (509, 509), near opposite corners. Neither row is a
    // wall row, so both cells are open.
    const std::uint32_t start = 2 * kSide + 2;
    const std::uint32_t goal = (kSide - 3) * kSide + (kSide - 3);
    for (auto _ : state) {
        benchmark::DoNotOptimize(navigator.search_route(view, start, goal));
    }
    state.counters["route_cells"] = static_cast<double>(navigator.route().size());
}
BENCHMARK(BM_RouteSearch_512x512);

}  // namespace
