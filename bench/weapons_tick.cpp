// The weapons of a full 12-per-team match on rift-crucible: 24 ships, 100 plasma bolts, 72
// homing rockets, 24 flares ready to lure them and 36 turrets (nine of each kind).
//   WeaponWorkRecording: the weapon work of one physical step over the recording host (the five
//     weapon steps, the projectile sweeps, the host step, contact resolution and explosion
//     chains), every tick from the same staged state.
//   WholeStepBullet: one whole Full fixed tick over the headless host's Bullet physics, the pilots
//     flying and the pools topped up again between ticks.
// Both report the sweep counters per tick; the recording one also the line-of-sight probes of
// the flare diversion per tick, in the written order against the runtime's.
//   build/release/bench/weapons_tick

#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <optional>
#include <string>

#include "arena_data/collision_query.h"
#include "control_scripts.h"
#include "drav_runtime/deployable_weapon_world.h"
#include "drav_runtime/explosion_chain.h"
#include "drav_runtime/runtime.h"
#include "drav_simulation/power_grid/match_state.h"
#include "headless_test_host.h"
#include "physical_match.h"
#include "power_grid/scenario.h"
#include "recording_physics_world.h"
#include "reference_diversion.h"
#include "runtime_fixtures.h"
#include "ship_staging.h"
#include "weapon_pools.h"

namespace {

namespace pg = drav_simulation::power_grid;
using drav_runtime::DravRuntime;
using drav_simulation::Float3;

// Two teams of twelve; the staging is refused unless this many flares are live.
constexpr std::size_t kShips = 24;

// Aborts instead of skipping the benchmark, so a match that could not be staged yields no timing
// at all.
[[noreturn]] void fail(const std::string& what) {
    std::fprintf(stderr, "weapons_tick: %s\n", what.c_str());
    std::abort();
}

// The staging helpers return their error as text, and an empty string means success.
void check(const std::string& failure) {
    if (!failure.empty()) fail(failure);
}

// Unwraps the optional ground height for the staging code; a point without ground ends the
// program, since a ship placed there would have no height to hover over.
float ground_at(const DravRuntime& runtime, arena_data::ArenaCollisionQueryScratch& scratch,
                float x, float z) {
    const auto y = drav_app_test::ground_at(runtime, scratch, x, z);
    if (!y) fail("no ground");
    return *y;
}

// Divides totals gathered over the whole loop by its ticks, so 2400 shield tests in 100 ticks are
// reported as 24. The caller must zero the counters before its loop and pass the number of ticks
// that ran after that.
void report_sweeps(benchmark::State& state, const drav_runtime::ProjectileSweepCounters& c,
                   std::uint64_t ticks) {
    const auto per_tick = [&](std::uint64_t n) {
        return benchmark::Counter(static_cast<double>(n) / static_cast<double>(ticks));
    };
    state.counters["shield_tests"] = per_tick(c.shield_tests);
    state.counters["shield_hits"] = per_tick(c.shield_hits);
    state.counters["shield_stops"] = per_tick(c.shield_stops);
    state.counters["hull_tests"] = per_tick(c.hull_tests);
    state.counters["hull_hits"] = per_tick(c.hull_hits);
}

// --- the recording host ---------------------------------------------------------------------

void BM_WeaponWorkRecording(benchmark::State& state) {
    auto runtime = drav_runtime_test::server_runtime("rift-crucible", 12);
    runtime.hero_debris = false;
    drav_runtime_test::stage_ship_records(runtime);
    auto& world = *runtime.physical_ship_world;
    auto scratch = arena_data::ArenaCollisionQueryScratch::try_for(runtime.arena->data);
    if (!scratch) fail("no query scratch");

    // Two lines of twelve facing each other 120 units apart over the middle of the arena, each
    // ship hovering 6 units over the ground under it.
    const auto& arena = runtime.arena->data;
    // Half the arena's extent in world units, taking the grid's corner as the origin. The height
    // stays 0 because ships and turrets find their own ground.
    const Float3 centre{static_cast<float>(arena.grid_width * arena.tile_size) * 0.5f, 0.0f,
                        static_cast<float>(arena.grid_height * arena.tile_size) * 0.5f};
    // Ships already placed on each side; it serves as the next ship's position in its line.
    std::array<std::size_t, 2> placed{};
    for (auto& slot : world.ships) {
        auto& ship = *slot;
        ship.active = true;
        // Puts the ship past the first 300 ticks, which the Bullet benchmark has to run through
        // before everything may fire.
        ship.materialization_elapsed_ticks = 300;
        ship.vitality = {100.0f, 100.0f};
        // The ship and its fleet record hold separate active flags, tied by the fleet handle, and
        // both are set so that the two agree.
        pg::PowerGridMatchTestAccess::fleet(*runtime.power_grid_match)
            .find_by_handle_mut(pg::ActorHandle{ship.fleet_handle})
            ->active = true;
        const std::size_t side = ship.team & 1u;
        const float x = centre.x + (side == 0 ? -60.0f : 60.0f);
        // Twelve ships 18 units apart span 11 · 18 = 198 units, so starting at -99 centres the
        // line: the first stands at -99 and the last at +99.
        const float z = centre.z - 99.0f + 18.0f * static_cast<float>(placed[side]++);
        ship.transform.position = *drav_host_api::PhysicsVector3::try_new(
            x, ground_at(runtime, *scratch, x, z) + 6.0f, z);
    }
    // The null arguments stand where the Bullet benchmark passes its headless host; here the pools
    // are filled without a physics host.
    check(drav_app_test::place_turrets(runtime, *scratch, {centre.x, centre.z}));
    check(drav_app_test::fill_bolts(runtime, nullptr));
    check(drav_app_test::fill_rockets(runtime, nullptr));
    check(drav_app_test::fill_flares(runtime));
    if (runtime.decoy_flare_world->pool.live_count() != kShips) fail("not every ship has a flare");

    // The diversion's probes in both orders, from the staged state.
    std::uint64_t probes = 0;
    // Counts the probes of the reference routine, which answers the same staged situation in the
    // other order.
    std::uint64_t written_order_probes = 0;
    {
        // Works on copies, because a diversion changes the flares and rockets it is given and the
        // staged state is still needed for the timed loop.
        auto flares = *runtime.decoy_flare_world;
        auto rockets = runtime.guided_weapon_world->pool;
        auto match = *runtime.power_grid_match;
        if (!flares.divert_threats(rockets, {world, match, arena, *scratch, &probes}))
            fail("diversion refused");
        // Fresh copies again, so that the second order starts from the same flares, rockets and
        // match as the first and the two probe counts can be compared.
        flares = *runtime.decoy_flare_world;
        rockets = runtime.guided_weapon_world->pool;
        match = *runtime.power_grid_match;
        if (!drav_runtime_test::reference_divert_threats(
                flares, rockets, {world, match, arena, *scratch}, &written_order_probes)) {
            fail("written-order diversion refused");
        }
    }

    // Every tick starts from the staged state.
    const auto ships = world.ships;
    // These snapshots are values and not references, so the steps in the loop cannot alter what
    // the next tick is restored from.
    const auto match = *runtime.power_grid_match;
    const auto plasma = *runtime.plasma_weapon_world;
    const auto guided = *runtime.guided_weapon_world;
    const auto flares = *runtime.decoy_flare_world;
    const auto beam = *runtime.sustained_beam_world;
    const auto combat = *runtime.combat_world;
    drav_runtime_test::RecordingPhysicsWorld host;
    // Only referred to and not restored: the loop submits no input, so every tick is stepped with
    // the same controls.
    const auto& controls = *runtime.player_control_world;
    const auto* ship_product = &*runtime.ship_products->ship;
    // The counters live in the projectile contacts, which the loop does not restore, so they add
    // up over all ticks. They have to start from zero here.
    world.projectile_contacts.sweep_counters = {};
    std::uint64_t ticks = 0;
    std::uint64_t lured = 0;
    std::uint64_t turret_shots = 0;
    for (auto _ : state) {
        // Copying the staged state back is kept out of the measured time.
        state.PauseTiming();
        world.ships = ships;
        *runtime.power_grid_match = match;
        *runtime.plasma_weapon_world = plasma;
        *runtime.guided_weapon_world = guided;
        *runtime.decoy_flare_world = flares;
        *runtime.sustained_beam_world = beam;
        *runtime.combat_world = combat;
        // Drops the calls recorded in the last tick, which would otherwise pile up in the host for
        // as long as the benchmark runs.
        host.clear_calls();
        state.ResumeTiming();

        auto& m = *runtime.power_grid_match;
        // Captured before the first weapon step and used by the last one, so contact resolution
        // sees the combat world and the match as they stood when the tick began.
        const auto baseline =
            drav_runtime::ExplosionChainBaseline::capture(*runtime.combat_world, m);
        // The order of the steps matters, because they share state: the turret step takes the
        // plasma, beam and guided worlds, the guided step takes the flares already stepped, and
        // contacts come last, when the projectiles of this tick are in their pools.
        if (!runtime.plasma_weapon_world->step(
                {host, controls.tick(), controls, world.ships, m, ship_product}))
            fail("plasma step failed");
        if (!runtime.sustained_beam_world->step({controls, world, m, arena,
                                                 *runtime.plasma_weapon_world,
                                                 *runtime.combat_world, ship_product}))
            fail("beam step failed");
        if (!runtime.decoy_flare_world->step({controls, world, m})) fail("flare step failed");
        if (!drav_runtime::deployable_weapon_world::step(
                {host, world, m, arena, *runtime.plasma_weapon_world, *runtime.sustained_beam_world,
                 *runtime.guided_weapon_world, *runtime.combat_world, controls.tick(),
                 runtime.operatorless_turret_skips}))
            fail("turret step failed");
        if (!runtime.guided_weapon_world->step(
                {host, controls, world, m, arena, world.resources->query_scratch, ship_product,
                 *runtime.decoy_flare_world, *runtime.combat_world, controls.tick()}))
            fail("guided step failed");
        if (!world.step_native_contacts(
                host, {arena, m, *runtime.plasma_weapon_world, *runtime.guided_weapon_world,
                       *runtime.combat_world, ship_product, baseline}))
            fail("contacts failed");

        state.PauseTiming();
        // Walks every slot of the rocket pool; an empty slot adds nothing, and a rocket counts as
        // lured if its guidance is the diverted kind at the end of the tick.
        for (std::uint8_t s = 0; s < drav_simulation::kGuidedProjectileCapacity; ++s) {
            const auto id = *drav_simulation::GuidedProjectileId::try_new(s);
            const auto rocket = runtime.guided_weapon_world->pool.projectile(id);
            lured +=
                rocket && std::holds_alternative<drav_simulation::GuidedDiverted>(rocket->guidance);
        }
        // Shots are the difference of the fire sequences after and before the tick. A turret
        // staged at 5 that ends at 7 adds 7 here and takes 5 away below, leaving 2.
        for (const auto& slot : m.deployables().slots()) {
            if (slot) turret_shots += slot->fire_sequence;
        }
        // Here match is the staged copy, whereas m above is the match that was just stepped.
        for (const auto& slot : match.deployables().slots()) {
            if (slot) turret_shots -= slot->fire_sequence;
        }
        state.ResumeTiming();
        ++ticks;
    }
    report_sweeps(state, world.projectile_contacts.sweep_counters, ticks);
    // Given as plain totals, since each diversion was run once before the loop and not once per
    // tick.
    state.counters["probes"] = benchmark::Counter(static_cast<double>(probes));
    state.counters["probes_written_order"] =
        benchmark::Counter(static_cast<double>(written_order_probes));
    state.counters["lured"] =
        benchmark::Counter(static_cast<double>(lured) / static_cast<double>(ticks));
    state.counters["turret_shots"] =
        benchmark::Counter(static_cast<double>(turret_shots) / static_cast<double>(ticks));
}
BENCHMARK(BM_WeaponWorkRecording)->Unit(benchmark::kNanosecond);

// --- Bullet -----------------------------------------------------------------------------------

void BM_WholeStepBullet(benchmark::State& state) {
    // Declared before the runtime, so it is destroyed after it; the runtime's physical world is
    // started on this host.
    drav_headless::HeadlessTestHost headless;
    auto runtime = drav_runtime_test::server_runtime("rift-crucible", 12);
    runtime.hero_debris = false;
    const auto started = runtime.start_physical_ship_world(headless.host());
    // Two failures are told apart by the result, an error and a false value, and either leaves no
    // world to step.
    if (!started || !*started) fail("no physical world");
    auto scratch = arena_data::ArenaCollisionQueryScratch::try_for(runtime.arena->data);
    if (!scratch) fail("no query scratch");
    // The pilots' input comes from a fixed seed, so separate runs fly the same script.
    const drav_runtime_test::SeededControlScript pilots(drav_app_test::kPilotSeed);
    drav_runtime_test::GateScript gate(60, 120);
    std::uint64_t tick = 0;
    // One tick in its required order: the pilots' input is submitted under the new tick number,
    // the runtime updates with it, and the host advances last. The warm-up and the measured loop
    // both go through here, so the numbering has no gap between them.
    const auto run_tick = [&] {
        ++tick;
        if (!pilots.submit(runtime, tick)) fail("a pilot was refused");
        const auto updated =
            runtime.update_internal(drav_app_test::kTickSeconds, headless.host(), gate);
        if (!updated) fail(drav_runtime::to_string(updated.error()));
        headless.advance();
    };
    // Past the gate and the ships' first 300 ticks, so that everything may fire.
    while (tick < 480)
        run_tick();
    const auto& arena = runtime.arena->data;
    check(drav_app_test::place_turrets(
        runtime, *scratch,
        {static_cast<float>(arena.grid_width * arena.tile_size) * 0.5f,
         static_cast<float>(arena.grid_height * arena.tile_size) * 0.5f}));

    auto& world = *runtime.physical_ship_world;
    // Clears what the warm-up ticks swept, so that the averages cover the measured ticks alone.
    world.projectile_contacts.sweep_counters = {};
    std::uint64_t ticks = 0;
    std::uint64_t bolts = 0, rockets = 0, flares = 0;
    for (auto _ : state) {
        // Topping up the match is left out of the time; only run_tick and the tick count are
        // measured.
        state.PauseTiming();
        // Ships stay alive, and their energy and cells full, so that every one can fly a flare
        // again as soon as the fleet's recovery allows.
        const auto& rules = runtime.power_grid_match->rules();
        auto& fleet = pg::PowerGridMatchTestAccess::fleet(*runtime.power_grid_match);
        for (auto& slot : world.ships) {
            // An inactive ship is left as it is: the loop keeps living ships alive but does not
            // bring one back.
            if (!slot->active) continue;
            slot->vitality = {100.0f, 100.0f};
            pg::ShipState& record = *fleet.find_by_handle_mut(pg::ActorHandle{slot->fleet_handle});
            record.energy_milli = rules.initial_energy_milli;
            record.ordnance_cells.fill(rules.ordnance_cell_charge_milli);
        }
        // Turrets are recharged and the pools refilled before each tick, because the match runs on
        // from tick to tick here and would otherwise use up its weapons.
        drav_app_test::recharge_turrets(runtime);
        check(drav_app_test::fill_bolts(runtime, &headless.host()));
        check(drav_app_test::fill_rockets(runtime, &headless.host()));
        check(drav_app_test::fill_flares(runtime));
        // Counted after the refill and before the step, so the averages say how full the pools
        // were when each tick began.
        bolts += runtime.plasma_weapon_world->pool.live_count();
        rockets += runtime.guided_weapon_world->pool.live_count();
        flares += runtime.decoy_flare_world->pool.live_count();
        state.ResumeTiming();
        run_tick();
        ++ticks;
    }
    report_sweeps(state, world.projectile_contacts.sweep_counters, ticks);
    const auto per_tick = [&](std::uint64_t n) {
        return benchmark::Counter(static_cast<double>(n) / static_cast<double>(ticks));
    };
    state.counters["bolts"] = per_tick(bolts);
    state.counters["rockets"] = per_tick(rockets);
    state.counters["flares"] = per_tick(flares);
}
BENCHMARK(BM_WholeStepBullet)->Unit(benchmark::kNanosecond);

}  // namespace
