// Per-tick cost of the ship kernels for a full match (24 ships) and of one advance of full
// projectile pools (100 plasma bolts, 72 guided rockets with targets, 24 decoy flares).

#include <benchmark/benchmark.h>

#include <array>
#include <cstdint>
#include <optional>

#include "drav_simulation/decoy_flare.h"
#include "drav_simulation/fixed_step.h"
#include "drav_simulation/guided_projectile.h"
#include "drav_simulation/hover_suspension.h"
#include "drav_simulation/plasma_projectile.h"
#include "drav_simulation/ship_flight.h"

namespace {

using namespace drav_simulation;
using drav_gameplay::ControlAxis;

// Measures two workloads: ships stepped tick after tick with varied but repeatable input, and
// projectile pools advanced by one step. The ship benchmark keeps its state across iterations, so
// each hover result feeds the next tick. The pool benchmarks prepare their set outside the loop
// and copy it per iteration, because advancing changes the pools. Subtract the copy-only time from
// the advance time to get the cost of the advance itself.
constexpr int kShips = 24;
constexpr float DT = kFixedStepSeconds;

struct Ship {
    ShipFlightState flight{};
    HoverSuspensionState hover{};
    SurfaceAttitudeState attitude{};
    float y = 6.0f;
    float v = 0.0f;
};

// The remainder 0, 1 or 2 becomes -1, 0 or 1, so bits = 5 leaves 2 and gives 1.
ControlAxis axis(std::uint32_t bits) {
    return static_cast<ControlAxis>(static_cast<std::int8_t>(bits % 3) - 1);
}

void BM_ShipTick24(benchmark::State& state) {
    std::array<Ship, kShips> ships{};
    std::uint32_t tick = 0;
    for (auto _ : state) {
        ++tick;
        for (int i = 0; i < kShips; ++i) {
            Ship& ship = ships[static_cast<std::size_t>(i)];
            // The integer division holds a ship's input steady for 16 ticks, and adding i gives
            // the ships different hashes within a tick. The unsigned multiply wraps, which is well
            // defined, and the shifts below pick their choices from different bits. No random
            // source is used, so runs repeat.
            const std::uint32_t h = (tick / 16 + static_cast<std::uint32_t>(i)) * 2654435761u;
            const ShipFlightInput input{(h >> 5) % 7 == 0, axis(h >> 8), axis(h >> 12),
                                        axis(h >> 16)};
            const auto flight = ship.flight.step(input, (h >> 20) % 2 ? 100000u : 12000u);
            benchmark::DoNotOptimize(flight);
            // Empty when h >> 3 is a multiple of 9, so the hover step also meets its no-value
            // case; otherwise 0, 0.5, 1 or 1.5.
            const std::optional<float> top =
                (h >> 3) % 9 == 0 ? std::nullopt : std::optional<float>((h >> 24) % 4 * 0.5f);
            const auto hover =
                ship.hover.step(ship.y, ship.v, top, (h >> 2) % 5 == 0, (h >> 10) % 120, DT);
            // An empty result leaves y and v alone, so the next tick starts from the last values
            // that were produced.
            if (hover) {
                ship.y = hover->position_y;
                ship.v = hover->vertical_velocity;
            }
            const SurfaceAttitudeInput surface{{0.05f, 1.0f, -0.1f}, 1.0f, 5.0f};
            benchmark::DoNotOptimize(ship.attitude.step(surface, DT));
        }
        benchmark::ClobberMemory();
    }
    // One item is one ship in one tick, so the reported rate is 24 times the tick rate.
    state.SetItemsProcessed(state.iterations() * kShips);
}
BENCHMARK(BM_ShipTick24);

struct Pools {
    PlasmaProjectilePool plasma;
    GuidedProjectilePool guided;
    DecoyFlarePool flares;
};

// The factory results are dereferenced unchecked, so the literals here must stay values that the
// factories accept.
Pools full_pools() {
    Pools pools;
    const PlasmaChargeShot shot = *plasma_shot_for_energy_milli(8000);
    for (int i = 0; i < kPlasmaProjectileCapacity; ++i) {
        const float f = static_cast<float>(i);
        const auto spec = PlasmaProjectileSpec::try_new(
            drav_gameplay::PlayerId{static_cast<std::uint8_t>(i % 24)}, drav_gameplay::Team::A,
            *ProjectileVector3::try_new(f, 5.0f, -f), *ProjectileVector3::try_new(0.6f, 0.0f, 0.8f),
            *ProjectileVector3::try_new(10.0f, 0.0f, f), shot);
        pools.plasma.launch(*spec);
    }
    for (int i = 0; i < kGuidedProjectileCapacity; ++i) {
        const float f = static_cast<float>(i);
        GuidedProjectileSpec spec{{f, 10.0f, 0.0f},
                                  {0.0f, 0.1f, 1.0f},
                                  {30.0f, 0.0f, 50.0f},
                                  320,
                                  240,
                                  2560,
                                  4000,
                                  30,
                                  {}};
        (void)pools.guided.launch(spec);
    }
    for (int i = 0; i < kDecoyFlareCapacity; ++i) {
        const float f = static_cast<float>(i);
        const auto plan =
            DecoyFlareFlightPlan::try_new({f * 10.0f, 5.0f, 0.0f}, 0.0f, 1.0f, i % 2 ? 1.0f : -1.0f,
                                          {120, 12, 30, 32, 8}, 30, 24.0f);
        pools.flares.launch(DecoyFlareSpec{static_cast<std::uint64_t>(i + 1), *plan,
                                           drav_gameplay::PlayerId{static_cast<std::uint8_t>(i)},
                                           drav_gameplay::Team::B});
    }
    return pools;
}

// Walks the pools by index, without the results of launch. The counters are 8 bits wide, so a
// capacity above 255 would make them wrap and the loops never end.
void advance_all(Pools& pools) {
    for (std::uint8_t i = 0; i < kPlasmaProjectileCapacity; ++i)
        benchmark::DoNotOptimize(
            pools.plasma.advance_projectile(*PlasmaProjectileId::try_new(i), DT));
    for (std::uint8_t i = 0; i < kGuidedProjectileCapacity; ++i) {
        const float f = static_cast<float>(i);
        // The targets spread in x with the index: rocket 0 gets -100 and rocket 71 gets 113.
        const GuidedTargetMotion target{{f * 3.0f - 100.0f, 8.0f, 400.0f}, {40.0f, 0.0f, -20.0f}};
        benchmark::DoNotOptimize(
            pools.guided.advance_projectile(*GuidedProjectileId::try_new(i), DT, target));
    }
    for (std::uint8_t i = 0; i < kDecoyFlareCapacity; ++i)
        benchmark::DoNotOptimize(pools.flares.advance(*DecoyFlareId::try_new(i), DT));
}

// Each iteration starts from the same full pools: the copy is measured on its own below.
void BM_FullPoolsAdvance(benchmark::State& state) {
    const Pools prepared = full_pools();
    for (auto _ : state) {
        Pools pools = prepared;
        advance_all(pools);
        benchmark::ClobberMemory();
    }
}
BENCHMARK(BM_FullPoolsAdvance);

void BM_FullPoolsCopyOnly(benchmark::State& state) {
    const Pools prepared = full_pools();
    for (auto _ : state) {
        Pools pools = prepared;
        // Without this use the copy would have no reader, and the compiler could drop it.
        benchmark::DoNotOptimize(pools);
        benchmark::ClobberMemory();
    }
}
BENCHMARK(BM_FullPoolsCopyOnly);

}  // namespace
