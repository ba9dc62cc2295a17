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

namespace {

namespace pg = drav_simulation::power_grid;
using drav_runtime::DravRuntime;
using drav_simulation::Float3;

constexpr std::size_t kShips = 24;
constexpr std::size_t kBolts = 100;
constexpr std::size_t kRockets = 72;
constexpr std::size_t kTurrets = 36;

[[noreturn]] void fail(const std::string& what) {
    std::fprintf(stderr, "weapons_tick: %s\n", what.c_str());
    std::abort();
}

float ground_at(const DravRuntime& runtime, arena_data::ArenaCollisionQueryScratch& scratch,
                float x, float z) {
    const arena_data::ArenaSupportQuery below{x, z, 0.1f, 0.1f, 3, 1000.0f, false};
    const auto top =
        scratch.support_surface_top_within_including_terrain(runtime.arena->data, below);
    if (!top) fail("support query refused");
    return top->value_or(0.0f);
}

Float3 position_of(const drav_runtime::PhysicalPlayerShip& ship) {
    const auto& p = ship.transform.position;
    return {p.x(), p.y(), p.z()};
}

Float3 unit(Float3 v) {
    const float length = std::sqrt(v.x * v.x + v.y * v.y + v.z * v.z);
    return {v.x / length, v.y / length, v.z / length};
}

// The enemy a ship aims at: the ship of the other team in the same rank.
const drav_runtime::PhysicalPlayerShip& enemy_of(const DravRuntime& runtime, std::size_t s) {
    const auto& ships = runtime.physical_ship_world->ships;
    std::size_t rank = 0;
    for (std::size_t q = 0; q < s; ++q)
        rank += ships[q]->team == ships[s]->team;
    for (std::size_t q = 0, n = 0; q < kShips; ++q) {
        if (ships[q]->team != ships[s]->team && n++ == rank) return *ships[q];
    }
    fail("no enemy");
}

// Nine turrets of each kind, half a team's row each, every one operational and charged; each
// ship operates one or two. The rows stand 240 units apart, either side of `centre`.
void place_turrets(DravRuntime& runtime, arena_data::ArenaCollisionQueryScratch& scratch,
                   Float3 centre) {
    auto& match = *runtime.power_grid_match;
    auto& field = pg::PowerGridMatchTestAccess::deployables(match);
    const auto& ships = runtime.physical_ship_world->ships;
    std::uint64_t revision = 0;
    std::array<std::array<std::size_t, kShips / 2>, 2> teams{};
    std::array<std::size_t, 2> members{};
    for (std::size_t s = 0; s < kShips; ++s) {
        const std::size_t team = ships[s]->team & 1u;
        if (members[team] == kShips / 2) fail("teams are not twelve a side");
        teams[team][members[team]++] = s;
    }
    for (std::size_t i = 0; i < kTurrets; ++i) {
        // Eighteen a team, the team's ships taking one and then a second in turn.
        const auto& ship = *ships[teams[i % 2][i / 2 % (kShips / 2)]];
        const bool low = ship.team == 0;
        const float x = centre.x + (low ? -120.0f : 120.0f);
        const float z = centre.z - 108.0f + 12.0f * static_cast<float>(i / 2);
        const auto kind = static_cast<pg::DeployableConfiguration>(i % 4);
        const float y = ground_at(runtime, scratch, x, z);
        const pg::ActorHandle handle{ship.fleet_handle};
        const pg::DeployablePlacementRequest request{
            {static_cast<std::int32_t>(x * 1000.0f), static_cast<std::int32_t>(y * 1000.0f),
             static_cast<std::int32_t>(z * 1000.0f)},
            low ? 90000 : -90000,
            ++revision,
            0,
            kind,
            false};
        const auto outcome =
            field.request_placement(handle, match.fleet().ship_by_handle(handle)->team, request,
                                    1000, pg::DeployablePlacementConstraint::None);
        if (outcome.kind != pg::DeployableRequestOutcome::Kind::Placed) fail("turret refused");
        pg::DeployableState& state = *field.find_mut(outcome.id);
        state.lifecycle = pg::DeployableLifecycle::Operational;
        state.collision = true;
        state.fabrication = field.rules().profile(kind).fabrication_required;
        state.charge = field.rules().profile(kind).capacity;
    }
}

void recharge_turrets(DravRuntime& runtime) {
    auto& field = pg::PowerGridMatchTestAccess::deployables(*runtime.power_grid_match);
    for (const auto& slot : field.slots()) {
        if (!slot) continue;
        pg::DeployableState& state = *field.find_mut(slot->id);
        state.charge = field.rules().profile(state.configuration).capacity;
    }
}

// Bolts up to 100, each fired from a ship at its enemy and met somewhere along its way (4 to 100
// units out, by the order of the refill); with a host, their bodies switched on.
void fill_bolts(DravRuntime& runtime, drav_host_api::PhysicsWorld* host) {
    auto& plasma = *runtime.plasma_weapon_world;
    const auto& ships = runtime.physical_ship_world->ships;
    for (std::size_t n = 0; plasma.pool.live_count() < kBolts; ++n) {
        const auto& from = *ships[n % kShips];
        if (!from.active) continue;
        const Float3 from_position = position_of(from);
        const Float3 to = position_of(enemy_of(runtime, n % kShips));
        const Float3 d =
            unit({to.x - from_position.x, to.y - from_position.y, to.z - from_position.z});
        const float out = 4.0f + 24.0f * static_cast<float>(n / kShips % 5);
        const Float3 p{from_position.x + d.x * out, from_position.y + d.y * out,
                       from_position.z + d.z * out};
        using drav_simulation::ProjectileVector3;
        const auto spec = drav_simulation::PlasmaProjectileSpec::try_new(
            from.player_id, static_cast<drav_gameplay::Team>(from.team & 1u),
            *ProjectileVector3::try_new(p.x, p.y, p.z), *ProjectileVector3::try_new(d.x, d.y, d.z),
            *ProjectileVector3::try_new(0, 0, 0),
            drav_simulation::PlasmaChargeShot{0, 1000, 14000, 1});
        if (!spec) fail("bolt spec refused");
        const auto id = plasma.pool.launch(*spec);
        if (!id) fail("bolt pool refused");
        plasma.owner_handles[id->value()] = from.fleet_handle;
        plasma.damage_milli[id->value()] = 14000;
        plasma.source[id->value()] = drav_runtime::PlasmaProjectileSource::ShipCannon;
        plasma.pending_deactivation[id->value()] = false;
        if (host && !drav_runtime::activate_projectile_body(*host, *id, {p, d, {0, 1, 0}}, {}))
            fail("bolt body refused");
    }
}

// Rockets up to 72, each 100 units short of its target and homing on it, kinetic and EMP in
// turn; with a host, their bodies switched on.
void fill_rockets(DravRuntime& runtime, drav_host_api::PhysicsWorld* host) {
    auto& guided = *runtime.guided_weapon_world;
    const auto& ships = runtime.physical_ship_world->ships;
    const auto& rules = runtime.power_grid_match->rules();
    for (std::size_t n = 0; guided.pool.live_count() < kRockets; ++n) {
        const auto& from = *ships[n % kShips];
        const auto& target = enemy_of(runtime, n % kShips);
        if (!from.active || !target.active) continue;
        const Float3 t = position_of(target);
        const Float3 f = position_of(from);
        const Float3 d = unit({t.x - f.x, t.y - f.y, t.z - f.z});
        const float back = 100.0f + 4.0f * static_cast<float>(n / kShips);
        drav_simulation::GuidedProjectileSpec spec;
        spec.position = {t.x - d.x * back, t.y - d.y * back + 2.0f, t.z - d.z * back};
        spec.direction = d;
        spec.speed = rules.guided_speed;
        spec.lifetime_ticks = rules.guided_lifetime_ticks;
        spec.maximum_range = rules.guided_maximum_range;
        spec.turn_rate_milliradians_per_second = rules.guided_turn_rate_milliradians_per_second;
        spec.tick_rate_hz = rules.strategic_ticks_per_second;
        spec.tags = {from.fleet_handle, target.fleet_handle, static_cast<std::uint8_t>(from.team),
                     static_cast<std::uint8_t>(n % 2)};
        const auto id = guided.pool.launch(spec);
        if (!id || !*id) fail("rocket pool refused");
        const std::uint8_t slot = (*id)->value();
        guided.pending_deactivation[slot] = false;
        const float speed = static_cast<float>(rules.guided_speed);
        if (host && !drav_runtime::guided_weapon_physics::activate_guided_projectile_body(
                        *host, slot, {spec.position, d, {0, 1, 0}, target.fleet_handle},
                        {d.x * speed, d.y * speed, d.z * speed})) {
            fail("rocket body refused");
        }
    }
}

// One risen flare beside every active ship that the fleet lets fly one, each the ship's active
// flare, so that it lures the rockets homing on its ship.
void fill_flares(DravRuntime& runtime) {
    auto& flares = *runtime.decoy_flare_world;
    auto& match = *runtime.power_grid_match;
    const auto& rules = match.rules();
    for (const auto& slot : runtime.physical_ship_world->ships) {
        const auto& ship = *slot;
        if (!ship.active || flares.pool.live_count() >= drav_simulation::kDecoyFlareCapacity)
            continue;
        bool flying = false;
        for (std::uint8_t f = 0; f < drav_simulation::kDecoyFlareCapacity; ++f) {
            const auto flare = flares.pool.flare(*drav_simulation::DecoyFlareId::try_new(f));
            flying = flying || (flare && flares.owner_handles[f] == ship.fleet_handle);
        }
        if (flying) continue;
        const auto fleet = *match.fleet().ship_by_handle(pg::ActorHandle{ship.fleet_handle});
        const std::string actor(fleet.actor_id);
        const auto committed = match.commit_decoy_flare(actor, fleet.team);
        if (!committed) continue;  // the fleet's recovery; the next tick tries again
        const auto plan = drav_simulation::DecoyFlareFlightPlan::try_new(
            position_of(ship), 0.0f, 1.0f, ship.player_id.value % 2 ? 1.0f : -1.0f,
            {rules.decoy_flare_lifetime_ticks, rules.decoy_flare_rise_ticks,
             rules.decoy_flare_fade_ticks, rules.decoy_flare_rise_height,
             rules.decoy_flare_clearance_margin},
            rules.strategic_ticks_per_second, 24.0f);
        if (!plan) fail("flare plan refused");
        const auto id = flares.pool.launch({committed->sequence, *plan, ship.player_id,
                                            static_cast<drav_gameplay::Team>(ship.team & 1u)});
        if (!id) fail("flare pool refused");
        flares.owner_handles[id->value()] = ship.fleet_handle;
        // Risen and clear of the ship: ready to lure.
        flares.pool.advance(*id, 0.6f);
    }
}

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
    const Float3 centre{static_cast<float>(arena.grid_width * arena.tile_size) * 0.5f, 0.0f,
                        static_cast<float>(arena.grid_height * arena.tile_size) * 0.5f};
    std::array<std::size_t, 2> placed{};
    for (auto& slot : world.ships) {
        auto& ship = *slot;
        ship.active = true;
        ship.materialization_elapsed_ticks = 300;
        ship.vitality = {100.0f, 100.0f};
        pg::PowerGridMatchTestAccess::fleet(*runtime.power_grid_match)
            .find_by_handle_mut(pg::ActorHandle{ship.fleet_handle})
            ->active = true;
        const std::size_t side = ship.team & 1u;
        const float x = centre.x + (side == 0 ? -60.0f : 60.0f);
        const float z = centre.z - 99.0f + 18.0f * static_cast<float>(placed[side]++);
        ship.transform.position = *drav_host_api::PhysicsVector3::try_new(
            x, ground_at(runtime, *scratch, x, z) + 6.0f, z);
    }
    place_turrets(runtime, *scratch, centre);
    fill_bolts(runtime, nullptr);
    fill_rockets(runtime, nullptr);
    fill_flares(runtime);
    if (runtime.decoy_flare_world->pool.live_count() != kShips) fail("not every ship has a flare");

    // The diversion's probes in both orders, from the staged state.
    std::uint64_t probes = 0;
    std::uint64_t written_order_probes = 0;
    {
        auto flares = *runtime.decoy_flare_world;
        auto rockets = runtime.guided_weapon_world->pool;
        auto match = *runtime.power_grid_match;
        if (!flares.divert_threats(rockets, {world, match, arena, *scratch, &probes}))
            fail("diversion refused");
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
    const auto match = *runtime.power_grid_match;
    const auto plasma = *runtime.plasma_weapon_world;
    const auto guided = *runtime.guided_weapon_world;
    const auto flares = *runtime.decoy_flare_world;
    const auto beam = *runtime.sustained_beam_world;
    const auto combat = *runtime.combat_world;
    drav_runtime_test::RecordingPhysicsWorld host;
    const auto& controls = *runtime.player_control_world;
    const auto* ship_product = &*runtime.ship_products->ship;
    world.projectile_contacts.sweep_counters = {};
    std::uint64_t ticks = 0;
    std::uint64_t lured = 0;
    std::uint64_t turret_shots = 0;
    for (auto _ : state) {
        state.PauseTiming();
        world.ships = ships;
        *runtime.power_grid_match = match;
        *runtime.plasma_weapon_world = plasma;
        *runtime.guided_weapon_world = guided;
        *runtime.decoy_flare_world = flares;
        *runtime.sustained_beam_world = beam;
        *runtime.combat_world = combat;
        host.clear_calls();
        state.ResumeTiming();

        auto& m = *runtime.power_grid_match;
        const auto baseline =
            drav_runtime::ExplosionChainBaseline::capture(*runtime.combat_world, m);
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
        for (std::uint8_t s = 0; s < drav_simulation::kGuidedProjectileCapacity; ++s) {
            const auto id = *drav_simulation::GuidedProjectileId::try_new(s);
            const auto rocket = runtime.guided_weapon_world->pool.projectile(id);
            lured +=
                rocket && std::holds_alternative<drav_simulation::GuidedDiverted>(rocket->guidance);
        }
        for (const auto& slot : m.deployables().slots()) {
            if (slot) turret_shots += slot->fire_sequence;
        }
        for (const auto& slot : match.deployables().slots()) {
            if (slot) turret_shots -= slot->fire_sequence;
        }
        state.ResumeTiming();
        ++ticks;
    }
    report_sweeps(state, world.projectile_contacts.sweep_counters, ticks);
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
    drav_headless::HeadlessTestHost headless;
    auto runtime = drav_runtime_test::server_runtime("rift-crucible", 12);
    runtime.hero_debris = false;
    const auto started = runtime.start_physical_ship_world(headless.host());
    if (!started || !*started) fail("no physical world");
    auto scratch = arena_data::ArenaCollisionQueryScratch::try_for(runtime.arena->data);
    if (!scratch) fail("no query scratch");
    const drav_runtime_test::SeededControlScript pilots(drav_app_test::kPilotSeed);
    drav_runtime_test::GateScript gate(60, 120);
    std::uint64_t tick = 0;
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
    place_turrets(runtime, *scratch,
                  {static_cast<float>(arena.grid_width * arena.tile_size) * 0.5f, 0.0f,
                   static_cast<float>(arena.grid_height * arena.tile_size) * 0.5f});

    auto& world = *runtime.physical_ship_world;
    world.projectile_contacts.sweep_counters = {};
    std::uint64_t ticks = 0;
    std::uint64_t bolts = 0, rockets = 0, flares = 0;
    for (auto _ : state) {
        state.PauseTiming();
        for (auto& slot : world.ships) {
            if (slot->active) slot->vitality = {100.0f, 100.0f};
        }
        recharge_turrets(runtime);
        fill_bolts(runtime, &headless.host());
        fill_rockets(runtime, &headless.host());
        fill_flares(runtime);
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
