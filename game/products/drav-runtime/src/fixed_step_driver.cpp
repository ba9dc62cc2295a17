// The fixed-step drivers: accumulation, the order of one fixed tick, parking under Hold and the
// physical step's composition checks.

#include <bit>
#include <cassert>
#include <cmath>

#include "drav_host_api/product_host.h"
#include "drav_runtime/deployable_weapon_world.h"
#include "drav_runtime/runtime.h"
#include "drav_runtime/runtime_update.h"

namespace drav_runtime {

namespace {

constexpr double kStepSeconds = 1.0 / 60.0;
static_assert(std::bit_cast<std::uint64_t>(kStepSeconds) == 0x3F91111111111111ull);
static_assert(kStepSeconds == 0.016666666666666666);
constexpr double kTickEpsilon = 7.947285970052083e-9;
static_assert(std::bit_cast<std::uint64_t>(kTickEpsilon) == 0x3E41111111111111ull);
constexpr double kClampSeconds = 1.0 / 30.0;
static_assert(std::bit_cast<std::uint64_t>(kClampSeconds) == 0x3FA1111111111111ull);
static_assert(kClampSeconds == 0.03333333333333333);

bool tick_due(double accumulator) {
    return accumulator + kTickEpsilon >= kStepSeconds;
}

}  // namespace

std::expected<void, RuntimeError> DravRuntime::update_internal(float elapsed_seconds,
                                                               drav_host_api::ProductHost& host,
                                                               RuntimeTickHook hook) {
    return update_internal(elapsed_seconds, static_cast<drav_host_api::PhysicsWorld&>(host), hook);
}

// Steps 1 to 6 of accumulation; true when ticks are due.
std::expected<bool, RuntimeError> DravRuntime::accumulate(float elapsed_seconds) {
    const double added = clock.suspended ? kStepSeconds : static_cast<double>(elapsed_seconds);
    const double accumulator = clock.accumulator + added;
    if (!std::isfinite(accumulator)) {
        return std::unexpected(RuntimeError::of_fixed_step(FixedStepError::AccumulatorOverflowed));
    }
    clock.suspended = false;
    clock.accumulator = clock.clamp ? std::min(accumulator, kClampSeconds) : accumulator;
    if (!tick_due(clock.accumulator)) {
        last_update = RuntimeUpdateReport{clock.tick_count, clock.accumulator, 0, false};
        return false;
    }
    return true;
}

std::expected<void, RuntimeError> DravRuntime::update_internal(float elapsed_seconds,
                                                               drav_host_api::PhysicsWorld& physics,
                                                               RuntimeTickHook hook) {
    if (phase != RuntimePhase::Running) {
        return std::unexpected(RuntimeError::invalid_lifecycle("update", phase));
    }
    if (!std::isfinite(elapsed_seconds) || elapsed_seconds < 0.0f) {
        return std::unexpected(RuntimeError::of(RuntimeErrorKind::InvalidDelta));
    }
    auto due = accumulate(elapsed_seconds);
    if (!due) return std::unexpected(due.error());
    if (!*due) return {};
    return run_ticks(&physics, &hook);
}

std::expected<void, RuntimeError> DravRuntime::update_with_suspension(float elapsed_seconds,
                                                                      bool suspended) {
    if (phase != RuntimePhase::Running) {
        return std::unexpected(RuntimeError::invalid_lifecycle("update", phase));
    }
    if (!std::isfinite(elapsed_seconds) || elapsed_seconds < 0.0f) {
        return std::unexpected(RuntimeError::of(RuntimeErrorKind::InvalidDelta));
    }
    if (physical_ship_world) {
        return std::unexpected(RuntimeError::of(RuntimeErrorKind::MissingNativeHost));
    }
    if (suspended) {
        clock.suspended = true;
        clock.accumulator = 0.0;
        last_update = RuntimeUpdateReport{clock.tick_count, 0.0, 0, true};
        return {};
    }
    auto due = accumulate(elapsed_seconds);
    if (!due) return std::unexpected(due.error());
    if (!*due) return {};
    return run_ticks(nullptr, nullptr);
}

std::expected<void, RuntimeError> DravRuntime::update(float elapsed_seconds) {
    return update_with_suspension(elapsed_seconds, false);
}

std::expected<void, RuntimeError> DravRuntime::run_ticks(drav_host_api::PhysicsWorld* physics,
                                                         const RuntimeTickHook* hook) {
    std::uint8_t ticks_run = 0;
    do {
        if (clock.tick_count == UINT64_MAX) {
            return std::unexpected(RuntimeError::of_fixed_step(FixedStepError::TimelineOverflowed));
        }
        if (auto ticked = fixed_tick(physics, hook); !ticked) return ticked;
        clock.accumulator = std::max(clock.accumulator - kStepSeconds, 0.0);
        ++clock.tick_count;
        ++ticks_run;
    } while (ticks_run < 2 && tick_due(clock.accumulator));
    last_update = RuntimeUpdateReport{clock.tick_count, clock.accumulator, ticks_run, false};
    return {};
}

// One fixed tick. Without a hook (the host-less driver) the gate is Full and nothing physical
// runs.
std::expected<void, RuntimeError> DravRuntime::fixed_tick(drav_host_api::PhysicsWorld* physics,
                                                          const RuntimeTickHook* hook) {
    const RuntimeTickGate gate = hook ? (*hook)() : RuntimeTickGate::Full;
    const bool full = gate == RuntimeTickGate::Full;

    auto strategic = runtime_update::advance_strategic_tick(
        full, rules.strategic_ticks_per_second, strategic_phase,
        power_grid_match ? &*power_grid_match : nullptr,
        physical_ship_world ? &*physical_ship_world : nullptr, deployable_collisions);
    if (!strategic) {
        RuntimeError error = RuntimeError::of(RuntimeErrorKind::PowerGrid);
        error.power_grid = strategic.error();
        return std::unexpected(error);
    }

    if (!bots_suspended) {
        auto bots = runtime_update::advance_bot_world(
            full, bots_suspended, bot_world ? &*bot_world : nullptr, arena ? &*arena : nullptr,
            ship_products ? &*ship_products : nullptr,
            power_grid_match ? &*power_grid_match : nullptr,
            player_control_world ? &*player_control_world : nullptr,
            physical_ship_world ? &*physical_ship_world : nullptr);
        if (!bots) {
            RuntimeError error = RuntimeError::of(RuntimeErrorKind::BotWorld);
            error.inner_text = bots.error().message;
            return std::unexpected(error);
        }
    }

    runtime_update::advance_operator_strategic_controls(
        full, player_control_world ? &*player_control_world : nullptr,
        power_grid_match ? &*power_grid_match : nullptr, relay_construction_world,
        deployable_control_world ? &*deployable_control_world : nullptr, arena ? &*arena : nullptr);

    if (player_control_world) player_control_world->advance_tick();

    if (physics != nullptr && physical_ship_world) {
        auto physical = gate == RuntimeTickGate::Hold ? park_ships(*physics) : physical_step(gate);
        if (!physical) return physical;
    }

    if (player_control_world) player_control_world->complete_fixed_step();

    if (ai_acceptance) {
        auto observed = ai_acceptance->observe(full, clock.tick_count + 1);
        if (!observed) {
            RuntimeError error = RuntimeError::of(RuntimeErrorKind::PowerGridAiAcceptance);
            error.inner_text = observed.error().message;
            return std::unexpected(error);
        }
    }
    return {};
}

std::expected<void, RuntimeError> DravRuntime::park_ships(drav_host_api::PhysicsWorld& physics) {
    for (auto& slot : physical_ship_world->ships) {
        if (!slot) continue;
        PhysicalPlayerShip& ship = *slot;
        const drav_host_api::PhysicsTransform parked{ship.transform.position,
                                                     ship.transform.orientation, zero_vector()};
        for (const auto body : {ship.body, ship.shield_body}) {
            if (auto set = physics.set_physics_body_transform(body, parked); !set) {
                return std::unexpected(
                    RuntimeError::of_physical(PhysicalShipWorldUpdateError::of_host(set.error())));
            }
        }
        for (const auto body : {ship.body, ship.shield_body}) {
            if (auto set = physics.set_physics_body_active(body, false); !set) {
                return std::unexpected(
                    RuntimeError::of_physical(PhysicalShipWorldUpdateError::of_host(set.error())));
            }
        }
        ship.transform = parked;
        ship.shield_body_inactive = true;
        ship.active = false;
        ship.materialization_elapsed_ticks = 0;
        ship.native_dirty = false;
    }
    return {};
}

std::expected<void, RuntimeError> DravRuntime::physical_step(RuntimeTickGate gate) {
    using Kind = PhysicalShipWorldUpdateErrorKind;
    if (!player_control_world) {
        return std::unexpected(
            RuntimeError::of_physical(PhysicalShipWorldUpdateError::of(Kind::MissingPlayer)));
    }
    if (!power_grid_match) {
        return std::unexpected(RuntimeError::of_physical(
            PhysicalShipWorldUpdateError::of(Kind::MissingStrategicShip)));
    }
    assert(arena && "physical world composition requires an arena");
    assert(plasma_weapon_world && "physical world composition requires plasma weapons");
    assert(sustained_beam_world && "physical world composition requires sustained Beam authority");
    assert(guided_weapon_world && "physical world composition requires guided weapon authority");
    assert(decoy_flare_world && "physical world composition requires decoy flare authority");
    assert(combat_world && "physical world composition requires combat state");
    assert(ship_products && ship_products->ship && "physical world composition requires a ship");

    // Motion, contacts and shields come with the physical world's own rules; until then the
    // step records that it ran and the weapon worlds take their (empty) turns in order.
    if (auto stepped = physical_ship_world->step_stand_in(gate); !stepped) {
        return std::unexpected(RuntimeError::of_physical(stepped.error()));
    }
    if (auto step = plasma_weapon_world->step(); !step) {
        RuntimeError error = RuntimeError::of(RuntimeErrorKind::PlasmaWeapon);
        error.plasma = step.error();
        return std::unexpected(error);
    }
    if (auto step = sustained_beam_world->step(); !step) {
        RuntimeError error = RuntimeError::of(RuntimeErrorKind::SustainedBeam);
        error.beam = step.error();
        return std::unexpected(error);
    }
    if (auto step = decoy_flare_world->step(); !step) {
        RuntimeError error = RuntimeError::of(RuntimeErrorKind::DecoyFlare);
        error.flare = step.error();
        return std::unexpected(error);
    }
    if (auto step = deployable_weapon_world::step(); !step) {
        RuntimeError error = RuntimeError::of(RuntimeErrorKind::DeployableWeapon);
        error.deployable_weapon = step.error();
        return std::unexpected(error);
    }
    if (auto step = guided_weapon_world->step(); !step) {
        RuntimeError error = RuntimeError::of(RuntimeErrorKind::GuidedWeapon);
        error.guided = step.error();
        return std::unexpected(error);
    }
    return {};
}

}  // namespace drav_runtime
