// The fixed-step drivers: accumulation, the order of one fixed tick, parking under Hold and the
// physical step's composition checks.

#include <bit>
#include <cassert>
#include <cmath>

#include "drav_core/bits.h"
#include "drav_host_api/product_host.h"
#include "drav_runtime/deployable_weapon_world.h"
#include "drav_runtime/physical_ship_motion.h"
#include "drav_runtime/physical_ship_start.h"
#include "drav_runtime/physical_ship_sweep.h"
#include "drav_runtime/power_grid_ai_runtime_source.h"
#include "drav_runtime/runtime.h"
#include "drav_runtime/runtime_update.h"

namespace drav_runtime {

namespace {

// One tick's length in seconds. The asserts pin its exact bits, because every accumulator
// comparison and subtraction below uses it and a value one bit off could shift the update in which
// a tick falls due.
constexpr double kStepSeconds = 1.0 / 60.0;
static_assert(drav_core::bit_cast<std::uint64_t>(kStepSeconds) == 0x3F91111111111111ull);
static_assert(kStepSeconds == 0.016666666666666666);
// Slack for rounding in the accumulator. A sum of 0.01666666 is about 6.7e-9 short of a step and
// still counts as a full one, while 0.01666665, about 1.7e-8 short, waits for the next update.
constexpr double kTickEpsilon = 7.947285970052083e-9;
static_assert(drav_core::bit_cast<std::uint64_t>(kTickEpsilon) == 0x3E41111111111111ull);
// Exactly two steps: the pinned bits have the same fraction as kStepSeconds and an exponent one
// higher. Taking one step off a full clamp therefore leaves exactly one step, with no rounding
// residue.
constexpr double kClampSeconds = 1.0 / 30.0;
static_assert(drav_core::bit_cast<std::uint64_t>(kClampSeconds) == 0x3FA1111111111111ull);
static_assert(kClampSeconds == 0.03333333333333333);

// Because of the slack this can answer true for an accumulator slightly below one step, so whoever
// subtracts the step afterwards must keep the result from going negative.
bool tick_due(double accumulator) {
    return accumulator + kTickEpsilon >= kStepSeconds;
}

}  // namespace

std::expected<void, RuntimeError> DravRuntime::update_internal(float elapsed_seconds,
                                                               drav_host_api::ProductHost& host,
                                                               RuntimeTickHook hook) {
    // The cast selects the PhysicsWorld overload. Without it the call would match this same
    // overload again and recurse without end.
    return update_internal(elapsed_seconds, static_cast<drav_host_api::PhysicsWorld&>(host), hook);
}

// Steps 1 to 6 of accumulation; true when ticks are due.
std::expected<bool, RuntimeError> DravRuntime::accumulate(float elapsed_seconds) {
    // The first update after a suspension counts as exactly one step, whatever time the caller
    // measured. The suspension left the accumulator at zero, so one tick runs and the pause itself
    // is never caught up.
    const double added = clock.suspended ? kStepSeconds : static_cast<double>(elapsed_seconds);
    const double accumulator = clock.accumulator + added;
    // Checked on local values before the clock is written, so a failed sum leaves both the
    // accumulator and the suspended flag as they were.
    if (!std::isfinite(accumulator)) {
        return std::unexpected(RuntimeError::of_fixed_step(FixedStepError::AccumulatorOverflowed));
    }
    clock.suspended = false;
    // With the clamp on, a long frame loses its excess here: 0.25 s becomes 1/30 s, worth two
    // ticks at most. That loss does not appear in the report's dropped time, which run_ticks fills
    // in for unclamped clocks.
    clock.accumulator = clock.clamp ? std::min(accumulator, kClampSeconds) : accumulator;
    if (!tick_due(clock.accumulator)) {
        // The report is rewritten even when nothing runs, so a reader of last_update sees zero
        // ticks for this call and not the figures of an earlier one.
        last_update = RuntimeUpdateReport{clock.tick_count, clock.accumulator, 0, false};
        return false;
    }
    return true;
}

std::expected<void, RuntimeError> DravRuntime::update_internal(float elapsed_seconds,
                                                               drav_host_api::PhysicsWorld& physics,
                                                               RuntimeTickHook hook) {
    // The phase is tested before the delta, so a call in the wrong phase reports the lifecycle
    // error even if its elapsed time is also bad. Neither failure touches the clock.
    if (phase != RuntimePhase::Running) {
        return std::unexpected(RuntimeError::invalid_lifecycle("update", phase));
    }
    // The finite test is needed beside the sign test, since NaN compares false with zero and would
    // otherwise pass. Zero is accepted and adds no time.
    if (!std::isfinite(elapsed_seconds) || elapsed_seconds < 0.0f) {
        return std::unexpected(RuntimeError::of(RuntimeErrorKind::InvalidDelta));
    }
    auto due = accumulate(elapsed_seconds);
    if (!due) return std::unexpected(due.error());
    // An update with no tick due is a success, and the hook is not asked for a gate.
    if (!*due) return {};
    // The hook is passed by address and is called once for each tick inside this call, so two
    // ticks of one update can run under different gates.
    return run_ticks(&physics, &hook);
}

// The driver without a physics host. It goes through the same accumulation and tick loop, but can
// also suspend the clock.
std::expected<void, RuntimeError> DravRuntime::update_with_suspension(float elapsed_seconds,
                                                                      bool suspended) {
    if (phase != RuntimePhase::Running) {
        return std::unexpected(RuntimeError::invalid_lifecycle("update", phase));
    }
    if (!std::isfinite(elapsed_seconds) || elapsed_seconds < 0.0f) {
        return std::unexpected(RuntimeError::of(RuntimeErrorKind::InvalidDelta));
    }
    // Physical ships cannot be stepped without a physics world. The refusal comes before the
    // suspension branch, so even a suspended update fails while such a world exists.
    if (physical_ship_world) {
        return std::unexpected(RuntimeError::of(RuntimeErrorKind::MissingNativeHost));
    }
    // Suspending throws away any partial step and runs nothing, while the tick count stands still.
    // Repeated suspended updates leave the same state, and the flag is cleared by the next
    // successful accumulate.
    if (suspended) {
        clock.suspended = true;
        clock.accumulator = 0.0;
        last_update = RuntimeUpdateReport{clock.tick_count, 0.0, 0, true};
        return {};
    }
    auto due = accumulate(elapsed_seconds);
    if (!due) return std::unexpected(due.error());
    if (!*due) return {};
    // The null pair makes fixed_tick use the Full gate and skip its physical part.
    return run_ticks(nullptr, nullptr);
}

std::expected<void, RuntimeError> DravRuntime::update(float elapsed_seconds) {
    return update_with_suspension(elapsed_seconds, false);
}

// Call this when a tick is already due: the loop runs its first tick without testing the
// accumulator. On an error last_update keeps its earlier value, and ticks finished before the
// failing one stay counted.
std::expected<void, RuntimeError> DravRuntime::run_ticks(drav_host_api::PhysicsWorld* physics,
                                                         const RuntimeTickHook* hook) {
    // The clamp flag also picks the budget, so a clamped clock is limited both in stored time and
    // in ticks per call.
    const std::uint8_t budget = clock.clamp ? kClientTicksPerUpdate : kServerTicksPerUpdate;
    std::uint8_t ticks_run = 0;
    do {
        // Tested before the tick runs, which also keeps the tick_count + 1 in fixed_tick from
        // wrapping to zero.
        if (clock.tick_count == UINT64_MAX) {
            return std::unexpected(RuntimeError::of_fixed_step(FixedStepError::TimelineOverflowed));
        }
        // A failed tick is neither counted nor paid for from the accumulator, but nothing here
        // rolls back what it had already changed in the worlds.
        if (auto ticked = fixed_tick(physics, hook); !ticked) return ticked;
        // A tick that fell due through the slack would leave a tiny negative remainder; it is
        // raised to zero.
        clock.accumulator = std::max(clock.accumulator - kStepSeconds, 0.0);
        ++clock.tick_count;
        ++ticks_run;
    } while (ticks_run < budget && tick_due(clock.accumulator));
    // A backlog the budget could not run is a stall: carrying it would only stretch the stall
    // over the next frames, so it goes at once, and the report says how much.
    double dropped = 0.0;
    // A remainder of less than one step is kept, as it is no backlog. For example, if the budget
    // were 4, an accumulator of 0.1 would leave about 0.033 after four ticks, which is two steps,
    // and all of it would be dropped and reported.
    if (!clock.clamp && tick_due(clock.accumulator)) {
        dropped = clock.accumulator;
        clock.accumulator = 0.0;
    }
    last_update =
        RuntimeUpdateReport{clock.tick_count, clock.accumulator, ticks_run, false, dropped};
    return {};
}

// One fixed tick. Without a hook (the host-less driver) the gate is Full and nothing physical
// runs.
std::expected<void, RuntimeError> DravRuntime::fixed_tick(drav_host_api::PhysicsWorld* physics,
                                                          const RuntimeTickHook* hook) {
    // Asked once, before anything in the tick changes, so every stage of this tick works under the
    // same gate.
    const RuntimeTickGate gate = hook ? (*hook)() : RuntimeTickGate::Full;
    const bool full = gate == RuntimeTickGate::Full;

    // Runs ahead of the bots and the physical step, so they work on the match as this tick has
    // left it. Worlds that do not exist are passed as null pointers, here and in the calls below.
    auto strategic = runtime_update::advance_strategic_tick(
        full, rules.strategic_ticks_per_second, strategic_phase,
        power_grid_match ? &*power_grid_match : nullptr,
        physical_ship_world ? &*physical_ship_world : nullptr, deployable_collisions);
    if (!strategic) {
        RuntimeError error = RuntimeError::of(RuntimeErrorKind::PowerGrid);
        error.power_grid = strategic.error();
        return std::unexpected(error);
    }

    // Suspended bots are skipped entirely and cannot fail the tick, while the match, the controls
    // and the ships go on.
    if (!bots_suspended) {
        auto bots = runtime_update::advance_bot_world(
            full, bots_suspended, bot_world ? &*bot_world : nullptr, arena ? &*arena : nullptr,
            ship_products ? &*ship_products : nullptr,
            power_grid_match ? &*power_grid_match : nullptr,
            player_control_world ? &*player_control_world : nullptr,
            physical_ship_world ? &*physical_ship_world : nullptr,
            runtime_update::BotWorldOptionalWorlds{
                plasma_weapon_world ? &*plasma_weapon_world : nullptr,
                guided_weapon_world ? &*guided_weapon_world : nullptr,
                deployable_control_world ? &*deployable_control_world : nullptr},
            arena ? arena_epoch : 0);
        if (!bots) {
            RuntimeError error = RuntimeError::of(RuntimeErrorKind::BotWorld);
            error.bot = bots.error();
            return std::unexpected(error);
        }
    }

    runtime_update::advance_operator_strategic_controls(
        full, player_control_world ? &*player_control_world : nullptr,
        power_grid_match ? &*power_grid_match : nullptr, relay_construction_world,
        deployable_control_world ? &*deployable_control_world : nullptr, arena ? &*arena : nullptr);

    // This comes before the physical step, so the weapon worlds and settle_shields read
    // controls.tick() after the advance. Moving it would shift the tick they work with.
    if (player_control_world) player_control_world->advance_tick();

    if (physics != nullptr && physical_ship_world) {
        // Hold is the one gate that parks the ships. Under any other gate they are stepped in
        // full, even when the stages above were told the tick is not full.
        auto physical =
            gate == RuntimeTickGate::Hold ? park_ships(*physics) : physical_step(*physics);
        if (!physical) return physical;
    }

    // Reached after the physical part has succeeded; a physical error returns with the control
    // world's step not completed.
    if (player_control_world) player_control_world->complete_fixed_step();

    if (full) observe_full_match_counters(*this);
    // The source is built only when a recorder will use it. It is held in a local because the
    // observation takes a pointer to it.
    const auto ai_source = ai_recorder ? RuntimePowerGridAiSource::of(*this) : std::nullopt;
    // The count is raised after fixed_tick returns, so one is added here to give this tick's own
    // number: the first tick, run while the count is 0, is observed as 1.
    auto observed = runtime_update::observe_power_grid_ai(runtime_update::PowerGridAiObservation{
        ai_recorder ? &*ai_recorder : nullptr, ai_source ? &*ai_source : nullptr,
        clock.tick_count + 1, full});
    if (!observed) {
        RuntimeError error = RuntimeError::of(RuntimeErrorKind::PowerGridAiRecorder);
        error.power_grid_ai = observed.error();
        return std::unexpected(error);
    }
    return {};
}

// Runs on every held tick and stops each ship where it is. If the host fails, ships earlier in the
// loop are already parked and the later ones are untouched.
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
        // A second loop, so both bodies have their resting transform before either is switched
        // off.
        for (const auto body : {ship.body, ship.shield_body}) {
            if (auto set = physics.set_physics_body_active(body, false); !set) {
                return std::unexpected(
                    RuntimeError::of_physical(PhysicalShipWorldUpdateError::of_host(set.error())));
            }
        }
        // The ship's own record changes after all four host calls have succeeded, so it does not
        // claim a parking that the host refused.
        ship.transform = parked;
        ship.shield_body_inactive = true;
        // Clearing this flag means the ship does not resume from its parked place. On the next
        // stepped tick fly_or_respawn_ships finds it inactive and puts it back on its pad,
        // provided its fleet entry is active.
        ship.active = false;
        ship.materialization_elapsed_ticks = 0;
        ship.native_dirty = false;
    }
    return {};
}

// Puts a ship on its own hangar pad with a fresh state. Pad, height and facing are all resolved
// before the first host call, so a failed lookup leaves the bodies and the ship untouched.
std::expected<void, RuntimeError> DravRuntime::respawn_ship(drav_host_api::PhysicsWorld& physics,
                                                            PhysicalPlayerShip& ship,
                                                            std::uint8_t team, std::int32_t x,
                                                            std::int32_t z) {
    using Kind = PhysicalShipWorldUpdateErrorKind;
    const auto fail = [](Kind kind) {
        return std::unexpected(RuntimeError::of_physical(PhysicalShipWorldUpdateError::of(kind)));
    };
    auto& resources = *physical_ship_world->resources;
    const auto* pad = spawn::own_hangar_pad(arena->data, team, retained_match.sides_swapped, x, z);
    if (pad == nullptr) return fail(Kind::MissingSpawnHeight);
    const auto position = spawn::spawn_position(arena->data, resources.query_scratch, *pad);
    if (!position) {
        // An arena query error keeps its detail for the caller; every other position failure is
        // reported as a missing spawn height.
        if (position.error().kind == PhysicalShipWorldStartErrorKind::ArenaQuery) {
            auto error = PhysicalShipWorldUpdateError::of(Kind::Arena);
            error.arena = position.error().arena_query;
            return std::unexpected(RuntimeError::of_physical(error));
        }
        return fail(Kind::MissingSpawnHeight);
    }
    const auto facing = spawn::spawn_orientation(pad->facing_x, pad->facing_z);
    if (!facing) return fail(Kind::InvalidSpawnFacing);
    const drav_host_api::PhysicsTransform transform{*position, facing->orientation, zero_vector()};
    // Both bodies are moved before they are activated below, so neither becomes active at the
    // place where the ship last was.
    for (const auto body : {ship.body, ship.shield_body}) {
        if (auto set = physics.set_physics_body_transform(body, transform); !set) {
            return std::unexpected(
                RuntimeError::of_physical(PhysicalShipWorldUpdateError::of_host(set.error())));
        }
    }
    ship.vitality = drav_simulation::ShipVitalityState{100.0f, 100.0f};
    if (auto on = ship.set_native_active(physics, true); !on) {
        return std::unexpected(
            RuntimeError::of_physical(PhysicalShipWorldUpdateError::of_host(on.error())));
    }
    ship.transform = transform;
    ship.spawn_pad_position = {pad->world_x, pad->world_z};
    // The state of the previous life is cleared from here on. The yaw is then taken from the pad's
    // facing, so that the flight state agrees with the orientation just given to the bodies.
    ship.flight = drav_simulation::ShipFlightState{};
    ship.flight.yaw_degrees = facing->yaw_degrees;
    ship.hover = drav_simulation::HoverSuspensionState{};
    ship.surface_attitude = drav_simulation::SurfaceAttitudeState{};
    ship.shield_recharge_resume_tick = 0;
    ship.ram_damage_cooldowns.fill(0);
    ship.static_damage_cooldown_remaining = 0.0f;
    ship.impact_cue_cooldown = 0.0f;
    ship.collision_impact_sequence = 0;
    ship.collision_impulse_velocity = {0.0f, 0.0f, 0.0f};
    // Unlike the cooldowns above, this starts above zero, so the ship begins with its ramming
    // immunity running.
    ship.ramming_immunity_remaining = 2.0f;
    ship.materialization_elapsed_ticks = 0;
    ship.materialization_queued = false;
    ship.manual_lift_delivered = false;
    // Set last, once everything has succeeded. The ship is not flown in the tick that respawns it;
    // move_ship takes it from the next stepped tick.
    ship.active = true;
    return {};
}

// The steps of one physical tick. Each answers the tick's error, or nothing to go on.
struct DravRuntime::PhysicalSteps {
    using Kind = PhysicalShipWorldUpdateErrorKind;
    using Vitalities = std::array<std::optional<drav_simulation::ShipVitalityState>, kShipSlots>;

    // Returning the bare unexpected lets steps with different result types share this helper.
    static std::unexpected<RuntimeError> fail(Kind kind) {
        return std::unexpected(RuntimeError::of_physical(PhysicalShipWorldUpdateError::of(kind)));
    }
    static std::unexpected<RuntimeError> host_fail(drav_host_api::HostPhysicsError error) {
        return std::unexpected(
            RuntimeError::of_physical(PhysicalShipWorldUpdateError::of_host(error)));
    }

    // Every world the tick composes is in place.
    static std::expected<void, RuntimeError> check_composition(const DravRuntime& runtime) {
        // These two absences are reported as errors. The worlds asserted below are preconditions
        // of the composition, and the later steps dereference them without testing again.
        if (!runtime.player_control_world) return fail(Kind::MissingPlayer);
        if (!runtime.power_grid_match) return fail(Kind::MissingStrategicShip);
        assert(runtime.arena && "physical world composition requires an arena");
        assert(runtime.plasma_weapon_world && "physical world composition requires plasma weapons");
        assert(runtime.sustained_beam_world &&
               "physical world composition requires sustained Beam authority");
        assert(runtime.guided_weapon_world &&
               "physical world composition requires guided weapon authority");
        assert(runtime.decoy_flare_world &&
               "physical world composition requires decoy flare authority");
        assert(runtime.combat_world && "physical world composition requires combat state");
        assert(runtime.ship_products && runtime.ship_products->ship &&
               "physical world composition requires a ship");
        return {};
    }

    static std::expected<void, RuntimeError> upkeep_debris(AuthoritativePhysicalShipWorld& world,
                                                           drav_host_api::PhysicsWorld& physics) {
        if (auto kept = world.tower_debris.upkeep(physics); !kept) return host_fail(kept.error());
        if (auto kept = world.deployable_debris.upkeep(physics); !kept)
            return host_fail(kept.error());
        if (auto kept = world.ship_debris.upkeep(physics); !kept) return host_fail(kept.error());
        return {};
    }

    // The vitalities before anything of this tick can hurt a ship: a wall struck in the motion
    // step and a ram of the sweeps must hold the shield recharge off like any other damage.
    static Vitalities vitalities(const AuthoritativePhysicalShipWorld& world) {
        // Indexed by ship slot, with empty slots left as nullopt, so the comparison in
        // settle_shields lines up with world.ships.
        Vitalities before{};
        for (std::size_t s = 0; s < kShipSlots; ++s) {
            if (world.ships[s]) before[s] = world.ships[s]->vitality;
        }
        return before;
    }

    // Each ship flown, respawned at its pad, or waiting for its materialization.
    static std::expected<void, RuntimeError> fly_or_respawn_ships(
        DravRuntime& runtime, drav_host_api::PhysicsWorld& physics) {
        auto& world = *runtime.physical_ship_world;
        auto& match = *runtime.power_grid_match;
        const auto& controls = *runtime.player_control_world;
        for (auto& slot : world.ships) {
            if (!slot) continue;
            PhysicalPlayerShip& ship = *slot;
            ship.native_dirty = false;
            // The player's control slot must exist, be bound and name the same fleet handle as the
            // ship, or the tick ends. This is checked before the ship moves, though ships in
            // earlier slots may have moved already.
            const auto& control = controls.slot(ship.player_id);
            if (!control) return fail(Kind::MissingPlayer);
            if (!control->bound || control->fleet_handle.value != ship.fleet_handle) {
                return fail(Kind::MissingStrategicActor);
            }
            const auto fleet = match.fleet().ship_by_handle(control->fleet_handle);
            if (!fleet) return fail(Kind::MissingStrategicShip);
            // The ship's own flag is tested first, so an active ship is flown without a look at
            // its fleet entry's active flag. That flag matters for inactive ships, where it
            // triggers the respawn.
            if (ship.active) {
                if (auto moved = physical_ship_motion::move_ship(
                        physics, ship, controls, match, runtime.arena->data, *world.resources);
                    !moved) {
                    return std::unexpected(RuntimeError::of_physical(moved.error()));
                }
            } else if (fleet->active) {
                if (auto respawned = runtime.respawn_ship(physics, ship, ship.team, fleet->home.x,
                                                          fleet->home.z);
                    !respawned) {
                    return respawned;
                }
            } else {
                // True once the countdown has reached 0 but the fleet entry is not active yet;
                // with 3 ticks left it is false. respawn_ship clears it.
                ship.materialization_queued = fleet->respawn_ticks_remaining == 0;
            }
        }
        return {};
    }

    // The plasma, beam, flare, deployable and guided weapon worlds, in that order.
    static std::expected<void, RuntimeError> step_weapon_worlds(
        DravRuntime& runtime, drav_host_api::PhysicsWorld& physics) {
        auto& world = *runtime.physical_ship_world;
        auto& match = *runtime.power_grid_match;
        const auto& controls = *runtime.player_control_world;
        const auto* ship = &*runtime.ship_products->ship;
        // Plasma steps first because the beam and deployable steps are handed this world and so
        // work with its state of this tick. A failure in any step ends the sequence, with the
        // earlier worlds already advanced.
        if (auto step = runtime.plasma_weapon_world->step(
                {physics, controls.tick(), controls, world.ships, match, ship});
            !step) {
            RuntimeError error = RuntimeError::of(RuntimeErrorKind::PlasmaWeapon);
            error.plasma = step.error();
            return std::unexpected(error);
        }
        if (auto step = runtime.sustained_beam_world->step(
                {controls, world, match, runtime.arena->data, *runtime.plasma_weapon_world,
                 *runtime.combat_world, ship});
            !step) {
            RuntimeError error = RuntimeError::of(RuntimeErrorKind::SustainedBeam);
            error.beam = step.error();
            return std::unexpected(error);
        }
        if (auto step = runtime.decoy_flare_world->step({controls, world, match}); !step) {
            RuntimeError error = RuntimeError::of(RuntimeErrorKind::DecoyFlare);
            error.flare = step.error();
            return std::unexpected(error);
        }
        // Receives the guided weapon world before that world has stepped, and the plasma and beam
        // worlds after they have.
        if (auto step = deployable_weapon_world::step(
                {physics, world, match, runtime.arena->data, *runtime.plasma_weapon_world,
                 *runtime.sustained_beam_world, *runtime.guided_weapon_world, *runtime.combat_world,
                 controls.tick(), runtime.operatorless_turret_skips});
            !step) {
            RuntimeError error = RuntimeError::of(RuntimeErrorKind::DeployableWeapon);
            error.deployable_weapon = step.error();
            return std::unexpected(error);
        }
        // Last of the five, so it sees flares already stepped in this tick and whatever the
        // deployables changed.
        if (auto step = runtime.guided_weapon_world->step(
                {physics, controls, world, match, runtime.arena->data,
                 world.resources->query_scratch, ship, *runtime.decoy_flare_world,
                 *runtime.combat_world, controls.tick()});
            !step) {
            RuntimeError error = RuntimeError::of(RuntimeErrorKind::GuidedWeapon);
            error.guided = step.error();
            return std::unexpected(error);
        }
        return {};
    }

    // The recharge held off after this tick's damage, then each shield's body kept with its ship.
    static std::expected<void, RuntimeError> settle_shields(DravRuntime& runtime,
                                                            drav_host_api::PhysicsWorld& physics,
                                                            const Vitalities& before) {
        auto& world = *runtime.physical_ship_world;
        const auto& controls = *runtime.player_control_world;
        // One less than the control tick, which was advanced earlier in this tick, with zero kept
        // at zero so the unsigned value cannot wrap: 120 gives 119, and both 1 and 0 give 0.
        const std::uint64_t tick = controls.tick() == 0 ? 0 : controls.tick() - 1;
        // Must come before the recharge. In the other order a ship hurt in this tick could still
        // regain shield in the same tick.
        world.defer_shield_recharge_after_damage(before, tick);
        if (auto recharged = world.recharge_shields(controls, *runtime.power_grid_match);
            !recharged) {
            return std::unexpected(RuntimeError::of_physical(recharged.error()));
        }
        // Done after damage and recharge have settled, so each shield body follows the vitality
        // the tick ends with.
        for (auto& slot : world.ships) {
            if (!slot) continue;
            if (auto synced = slot->synchronize_shield_body(physics); !synced) {
                return host_fail(synced.error());
            }
        }
        return {};
    }
};

// Runs one physical tick in a fixed order: snapshots, motion, sweeps, weapons, contacts, shields.
// The first error ends it, and the steps already done stand.
std::expected<void, RuntimeError> DravRuntime::physical_step(drav_host_api::PhysicsWorld& physics) {
    using Steps = PhysicalSteps;
    // Has to be first, since the lines below dereference the optional worlds it checks.
    if (auto composed = Steps::check_composition(*this); !composed) return composed;
    auto& world = *physical_ship_world;
    auto& match = *power_grid_match;
    // What explodes this tick is told against the state before anything moves or fires.
    const auto baseline = ExplosionChainBaseline::capture(*combat_world, match);
    if (auto kept = Steps::upkeep_debris(world, physics); !kept) return kept;
    // Taken before any ship flies. The sweeps need where each ship began as well as where the
    // motion step left it, and the old transform is gone once it has moved.
    const auto starting = physical_ship_motion::starting_ship_transforms(world.ships);
    const auto before = Steps::vitalities(world);
    if (auto flown = Steps::fly_or_respawn_ships(*this, physics); !flown) return flown;
    // Runs after the whole ship loop, so every ship's motion for this tick is finished before
    // ships are swept against one another.
    if (auto swept = physical_ship_sweep::resolve_ship_sweeps(physics, world, starting, match);
        !swept) {
        return std::unexpected(RuntimeError::of_physical(swept.error()));
    }
    // The strategic bodies are brought in line with the match before the weapons step and the
    // native contacts are taken.
    if (auto synced = synchronize_strategic_bodies(physics, arena->data, match, world); !synced) {
        return Steps::host_fail(synced.error());
    }
    if (auto stepped = Steps::step_weapon_worlds(*this, physics); !stepped) return stepped;
    if (auto contacts = world.step_native_contacts(
            physics, {arena->data, match, *plasma_weapon_world, *guided_weapon_world, *combat_world,
                      &*ship_products->ship, baseline});
        !contacts) {
        return contacts;
    }
    // Comes last so that wall hits, rams, weapons and contacts have all changed the vitalities
    // before they are compared with the snapshot.
    return Steps::settle_shields(*this, physics, before);
}

}  // namespace drav_runtime
