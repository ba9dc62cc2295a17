// The weapon work of one physical step on rift-crucible with 24 ships over the recording host:
// the plasma step with the bolt pool kept full, the projectile sweeps, the host step, contact
// resolution and explosion chains. Reports the sweep counters per tick.

#include <benchmark/benchmark.h>

#include <cmath>

#include "drav_runtime/explosion_chain.h"
#include "drav_runtime/runtime.h"
#include "recording_physics_world.h"
#include "runtime_fixtures.h"
#include "ship_staging.h"

namespace {

void BM_WeaponsTickRecording(benchmark::State& state) {
    auto runtime = drav_runtime_test::server_runtime("rift-crucible", 12);
    runtime.hero_debris = false;
    drav_runtime_test::stage_ship_records(runtime);
    auto& world = *runtime.physical_ship_world;
    for (auto& ship : world.ships) {
        if (!ship) continue;
        ship->active = true;
        ship->materialization_elapsed_ticks = 300;
    }
    auto& plasma = *runtime.plasma_weapon_world;
    drav_runtime_test::RecordingPhysicsWorld host;
    std::uint64_t tick = 0;
    std::uint64_t ticks = 0;
    for (auto _ : state) {
        // Keep 100 bolts in flight, fired from each ship toward the next.
        for (std::uint8_t slot = 0; plasma.pool.live_count() < 100; ++slot) {
            const auto& from = *world.ships[slot % 24];
            const auto& to = *world.ships[(slot + 1) % 24];
            using drav_simulation::ProjectileVector3;
            const float dx = to.transform.position.x() - from.transform.position.x();
            const float dz = to.transform.position.z() - from.transform.position.z();
            const float length = std::sqrt(dx * dx + dz * dz);
            const auto spec = drav_simulation::PlasmaProjectileSpec::try_new(
                from.player_id, from.team == 0 ? drav_gameplay::Team::A : drav_gameplay::Team::B,
                *ProjectileVector3::try_new(from.transform.position.x(),
                                            from.transform.position.y(),
                                            from.transform.position.z()),
                *ProjectileVector3::try_new(dx / length, 0.0f, dz / length),
                *ProjectileVector3::try_new(0, 0, 0),
                drav_simulation::PlasmaChargeShot{0, 1000, 14000, 1});
            const auto id = plasma.pool.launch(*spec);
            plasma.owner_handles[id->value()] = from.fleet_handle;
            plasma.damage_milli[id->value()] = 14000;
        }
        for (auto& ship : world.ships) {
            if (!ship) continue;
            ship->active = true;
            ship->vitality = {100.0f, 100.0f};
        }
        host.clear_calls();
        const auto baseline = drav_runtime::ExplosionChainBaseline::capture(
            *runtime.combat_world, *runtime.power_grid_match);
        auto stepped = plasma.step({host, ++tick, *runtime.player_control_world, world.ships,
                                    *runtime.power_grid_match, &*runtime.ship_products->ship});
        benchmark::DoNotOptimize(stepped);
        auto contacts = world.step_native_contacts(
            host,
            {runtime.arena->data, *runtime.power_grid_match, plasma, *runtime.guided_weapon_world,
             *runtime.combat_world, &*runtime.ship_products->ship, baseline});
        benchmark::DoNotOptimize(contacts);
        ++ticks;
    }
    const auto& counters = world.projectile_contacts.sweep_counters;
    const auto per_tick = [&](std::uint64_t n) {
        return benchmark::Counter(static_cast<double>(n) / static_cast<double>(ticks));
    };
    state.counters["shield_tests"] = per_tick(counters.shield_tests);
    state.counters["shield_hits"] = per_tick(counters.shield_hits);
    state.counters["shield_stops"] = per_tick(counters.shield_stops);
    state.counters["hull_tests"] = per_tick(counters.hull_tests);
    state.counters["hull_hits"] = per_tick(counters.hull_hits);
}
BENCHMARK(BM_WeaponsTickRecording)->Unit(benchmark::kMicrosecond);

}  // namespace
