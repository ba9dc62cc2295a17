// The guided rocket world: reservations with the fleet, their commit into the pool, and the
// flight of every rocket. Refusals a player causes are stored in the player's slot; only what
// input cannot cause is an error of the tick.

#include "drav_runtime/guided_weapon_world.h"
#include "world_helpers.h"

#include <cassert>
#include <cmath>
#include <limits>
#include <string>

#include "drav_core/bits.h"
#include "drav_runtime/decoy_flare_world.h"
#include "drav_runtime/explosion_chain.h"
#include "drav_runtime/physical_arena_world.h"
#include "drav_runtime/physical_ship_world.h"
#include "drav_runtime/player_control_world.h"
#include "drav_runtime/projectile_contacts.h"
#include "drav_simulation/power_grid/match_state.h"

namespace drav_runtime {

namespace {

namespace pg = drav_simulation::power_grid;
using drav_simulation::Float3;
using Error = GuidedWeaponWorldUpdateError;

// One fixed step of 1/60 s.
using detail::kFixedStepSeconds;

// Errors built here stop the tick, since step() returns them to its caller at once; a refusal
// meant for a player goes into last_rejection instead.
std::unexpected<Error> guided_world_failure(Error::Kind kind) {
    return std::unexpected(Error::of(kind));
}

using detail::team_of;

using detail::vector_of;

using detail::array_of;

using detail::finite;

// Slot s owns body kFirstGuidedBodyId + s for good, so a slot and its body are found from each
// other without a table. The result of try_new is dereferenced unchecked: every slot below the
// pool's capacity must map to an id it accepts.
drav_host_api::PhysicsBodyId rocket_body(std::uint8_t slot) {
    return *drav_host_api::PhysicsBodyId::try_new(kFirstGuidedBodyId + slot);
}

// The count must exceed 299, so tick 300 is the first that may launch, 5 s at 60 steps a second.
// The armor test is also false for NaN.
bool can_launch(const PhysicalPlayerShip& ship) {
    return ship.active && ship.vitality.armor > 0.0f && ship.materialization_elapsed_ticks > 299;
}

// Target and transaction are set together and cleared together, because mature() treats a
// transaction without a target as an error. last_rejection is left alone, so a caller may store
// the reason before or after this call.
void clear_pending(GuidedWeaponPlayerSnapshot& slot) {
    slot.pending_target_player_id.reset();
    slot.pending_transaction.reset();
    slot.pool_exhausted = false;
}

// The fleet still holds exactly this reservation.
bool fleet_holds(const pg::FleetShipSnapshot& fleet, std::uint64_t sequence) {
    // The sequence is compared, not just the presence of a reservation: the fleet may hold a newer
    // one, and that one must not be taken for the slot's.
    return fleet.pending_guided_launch && fleet.pending_guided_launch->sequence == sequence;
}

}  // namespace

// A count above the array's size is clamped to it. Slots past the count are left as construction
// made them, and player() reports MissingPlayer for a slot that holds nothing.
AuthoritativeGuidedWeaponWorld AuthoritativeGuidedWeaponWorld::new_world(std::size_t player_count) {
    AuthoritativeGuidedWeaponWorld world;
    const std::size_t present =
        player_count < world.players.size() ? player_count : world.players.size();
    for (std::size_t i = 0; i < present; ++i)
        world.players[i] = GuidedWeaponPlayerSnapshot{};
    return world;
}

std::expected<std::uint64_t, GuidedWeaponWorldUpdateError>
AuthoritativeGuidedWeaponWorld::publish_launch(const GuidedLaunchEvent& event) {
    const auto written = launches.append(event);
    if (!written) return guided_world_failure(Error::Kind::TimelineOverflow);
    return *written;
}

std::expected<std::uint64_t, GuidedWeaponWorldUpdateError>
AuthoritativeGuidedWeaponWorld::record_retirement(std::array<float, 3> position, std::uint8_t slot,
                                                  GuidedRetirementReason reason) {
    const auto written = retirements.append({0, position, slot, reason});
    if (!written) return guided_world_failure(Error::Kind::TimelineOverflow);
    return *written;
}

// Stores the player's refusals in the slot and returns success, so a bad press never stops the
// tick. The fleet reserves first because launch_solution takes the reservation as input; when no
// solution exists, the reservation is given back before returning. Only a launch that can be
// solved now leaves anything pending.
std::expected<void, GuidedWeaponWorldUpdateError>
AuthoritativeGuidedWeaponWorld::reserve_player_launch(const GuidedWeaponStepContext& context,
                                                      drav_gameplay::PlayerId player,
                                                      std::optional<drav_gameplay::PlayerId> target,
                                                      drav_gameplay::GuidedPayload payload,
                                                      const PhysicalPlayerShip& launcher) {
    // The slot is dereferenced unchecked; player() has already established that it exists.
    auto& slot = *players[player.value];
    if (!target) {
        slot.last_rejection = GuidedWeaponRejection::of(GuidedWeaponRejection::Kind::NoTarget);
        return {};
    }
    // The range test must come first, since the target comes straight from the control frame and
    // indexes the ships. Teams are compared by their lowest bit, so 0 and 2 count as the same
    // side, and the differing fleet handle keeps a ship from targeting itself.
    const bool valid_target = [&] {
        if (target->value >= kShipSlots) return false;
        const auto& ship = context.ships.ships[target->value];
        return ship && ship->active && ship->vitality.armor > 0.0f &&
               (ship->team & 1u) != (launcher.team & 1u) &&
               ship->fleet_handle != launcher.fleet_handle;
    }();
    if (!valid_target) {
        slot.last_rejection = GuidedWeaponRejection::of(GuidedWeaponRejection::Kind::InvalidTarget);
        return {};
    }
    const auto fleet = context.match.fleet().ship_by_handle(pg::ActorHandle{launcher.fleet_handle});
    if (!fleet) return guided_world_failure(Error::Kind::MissingStrategicShip);
    // The fleet's calls change ship records in place: the identity stays valid, uncopied.
    const std::string_view actor = fleet->actor_id;
    const drav_gameplay::Team team = team_of(launcher.team);

    // From here on the fleet holds the reservation, and the slot learns of it only once a solution
    // is found.
    const auto reserved = context.match.reserve_guided_launch(actor, team, payload);
    if (!reserved) {
        // The fleet's own reason is read only when the match is not complete, as it is
        // dereferenced without a check.
        slot.last_rejection =
            reserved.error().is_match_complete()
                ? GuidedWeaponRejection::of(GuidedWeaponRejection::Kind::MatchComplete)
                : GuidedWeaponRejection::of_domain(*reserved.error().fleet);
        return {};
    }
    if (context.ship == nullptr) return guided_world_failure(Error::Kind::MissingPlayer);
    const auto solution = guided_weapon_targeting::launch_solution(
        launcher, *target, *reserved, context.ships, context.match, context.arena, context.scratch,
        *context.ship);
    // Two levels of result: a failed solution is an error of the tick, while a successful but
    // empty one means this target cannot be fired at and falls through to the cancellation.
    if (!solution) return std::unexpected(solution.error());
    if (*solution) {
        // The solution itself is not kept. mature() solves again from the ships' state on the
        // commit tick, so only the target and the transaction need to be remembered.
        slot.pending_target_player_id = *target;
        slot.pending_transaction = *reserved;
        return {};
    }
    // Without this the fleet would go on holding a reservation that no slot points to, and neither
    // withdraw() nor mature() would ever release it.
    if (auto cancelled = context.match.cancel_guided_launch(actor, team, reserved->sequence);
        !cancelled) {
        return std::unexpected(Error::of_guided(cancelled.error()));
    }
    slot.last_rejection = GuidedWeaponRejection::of(GuidedWeaponRejection::Kind::InvalidTarget);
    return {};
}

// Turns a matured reservation into a flying rocket. What can be checked beforehand (vectors,
// rules, free slot, velocity, body frame) is checked before the fleet commits, because the commit
// is not undone here. Then follow the pool, the physics body, the launch event and last the
// clearing of the slot. A refusal by the fleet counts as success and is told to the player.
std::expected<void, GuidedWeaponWorldUpdateError> AuthoritativeGuidedWeaponWorld::commit_launch(
    drav_host_api::PhysicsWorld& host, const GuidedLaunchRequest& request) {
    const GuidedLaunchSolution& solution = request.solution;
    const Float3 launcher_velocity = vector_of(request.launcher.transform.linear_velocity);
    // Only the verdict of projectile_vector matters here; the converted values are dropped and the
    // originals used below.
    if (auto checked = guided_weapon_targeting::projectile_vector(solution.position); !checked) {
        return std::unexpected(checked.error());
    }
    if (auto checked = guided_weapon_targeting::projectile_vector(solution.forward); !checked) {
        return std::unexpected(checked.error());
    }
    if (auto checked = guided_weapon_targeting::projectile_vector(launcher_velocity); !checked) {
        return std::unexpected(checked.error());
    }
    const pg::PowerGridRules& rules = request.match.rules();
    // A zero in any of these rules is refused before the commit, so the reservation is not spent
    // on a rocket that could not fly.
    if (rules.guided_speed == 0 || rules.guided_lifetime_ticks == 0 ||
        rules.guided_maximum_range == 0 || rules.guided_turn_rate_milliradians_per_second == 0 ||
        rules.strategic_ticks_per_second == 0) {
        return std::unexpected(Error::of_simulation(
            drav_simulation::SimulationInputError::out_of_range("guided projectile rules")));
    }
    // This only looks up the slot and does not take it. Nothing may launch into the pool between
    // here and pool.launch, or s would name the wrong body and event slot. mature() has already
    // turned away a full pool, so having no slot here is an error.
    const auto free_slot = pool.next_available_id();
    if (!free_slot) return guided_world_failure(Error::Kind::InvalidProjectileBody);
    const std::uint8_t s = free_slot->value();
    // The composed velocity serves the body's frame alone; the pool gets direction, inherited
    // velocity and speed separately through the spec.
    const auto velocity = guided_weapon_targeting::composed_launch_velocity(
        solution.forward, launcher_velocity, rules.guided_speed);
    if (!velocity) return std::unexpected(velocity.error());
    // The frame is checked here; the body is switched on only once the pool holds the rocket,
    // so a refused commit leaves no live body behind.
    const auto body_transform = guided_weapon_physics::launch_transform(solution, *velocity);
    if (!body_transform) return std::unexpected(body_transform.error());

    const auto fleet =
        request.match.fleet().ship_by_handle(pg::ActorHandle{request.launcher.fleet_handle});
    if (!fleet) return guided_world_failure(Error::Kind::MissingStrategicShip);
    const std::string_view actor = fleet->actor_id;
    const drav_gameplay::Team team = team_of(request.launcher.team);
    const auto committed =
        request.match.commit_guided_launch(actor, team, request.transaction.sequence);
    if (!committed) {
        assert(players[request.player_id.value] && "guided player exists");
        auto& slot = *players[request.player_id.value];
        const auto& refusal = committed.error();
        // NotReady alone keeps the reservation pending, so mature() tries again on the next tick.
        // Every other refusal ends it, and the slot is cleared to let the player press anew.
        if (refusal.is_match_complete()) {
            slot.last_rejection =
                GuidedWeaponRejection::of(GuidedWeaponRejection::Kind::MatchComplete);
            clear_pending(slot);
        } else if (*refusal.fleet == pg::GuidedLaunchRejection::NotReady) {
            slot.last_rejection = GuidedWeaponRejection::of_domain(*refusal.fleet);
        } else {
            slot.last_rejection = GuidedWeaponRejection::of_domain(*refusal.fleet);
            clear_pending(slot);
        }
        return {};
    }

    drav_simulation::GuidedProjectileSpec spec;
    spec.position = solution.position;
    spec.direction = solution.forward;
    spec.inherited_velocity = launcher_velocity;
    spec.speed = rules.guided_speed;
    spec.lifetime_ticks = rules.guided_lifetime_ticks;
    spec.maximum_range = rules.guided_maximum_range;
    spec.turn_rate_milliradians_per_second = rules.guided_turn_rate_milliradians_per_second;
    spec.tick_rate_hz = rules.strategic_ticks_per_second;
    // The tags carry through the flight what later steps need without the launcher: the target
    // steers guidance() and finds the flare, while owner, team and payload describe the blast in
    // detonate().
    spec.tags[kGuidedTagOwner] = request.launcher.fleet_handle;
    spec.tags[kGuidedTagTarget] = solution.target_handle;
    spec.tags[kGuidedTagTeam] = static_cast<std::uint8_t>(request.launcher.team & 1u);
    spec.tags[kGuidedTagPayload] = static_cast<std::uint8_t>(committed->payload);
    const auto launched = pool.launch(spec);
    // The outer result is a rejected spec, the inner one a pool without room; both are errors,
    // since the spec and the slot were checked above.
    if (!launched) return std::unexpected(Error::of_simulation(launched.error()));
    if (!*launched) return guided_world_failure(Error::Kind::InvalidProjectileBody);
    assert((*launched)->value() == s && "the pool launches into its lowest free slot");
    // The slot may have served an earlier rocket, so its mark is reset for the new one.
    pending_deactivation[s] = false;

    const auto body = rocket_body(s);
    // The transform goes first, so that the body never becomes active at the place its previous
    // rocket left it.
    auto placed = host.set_physics_body_transform(body, *body_transform);
    if (placed) placed = host.set_physics_body_active(body, true);
    if (!placed) {
        // Taking the rocket out again keeps the pool from flying one whose body the host refused.
        pool.retire(**launched);
        return std::unexpected(Error::of_host(placed.error()));
    }

    // Sequence, energy, cell and payload come from what the fleet committed, not from the request,
    // so the event reports what was really spent.
    GuidedLaunchEvent event;
    event.server_tick = request.server_tick;
    event.transaction_sequence = committed->sequence;
    event.reserved_energy_milli = committed->reserved_energy_milli;
    event.launch_position = array_of(solution.position);
    event.launch_forward = array_of(solution.forward);
    event.launch_up = array_of(solution.up);
    event.launcher_velocity = array_of(launcher_velocity);
    event.projectile_slot = s;
    event.player_id = request.player_id;
    event.target_player_id = request.target_player_id;
    event.cell_index = committed->cell_index;
    event.payload = committed->payload;
    if (auto published = publish_launch(event); !published) {
        return std::unexpected(published.error());
    }
    // The slot is released last: an error in any earlier step returns before this and leaves the
    // pending pair in place.
    if (players[request.player_id.value]) clear_pending(*players[request.player_id.value]);
    return {};
}

namespace {

// One tick of the guided world in its steps: each player's press and matured reservation, then
// every rocket's flight and its end.
struct GuidedTickSteps {
    // Both members are references, so the steps must not outlive the world and context they were
    // built from; step() keeps them on its stack for one tick.
    AuthoritativeGuidedWeaponWorld& world;
    const GuidedWeaponStepContext& context;

    std::expected<void, Error> player(std::uint8_t p);
    std::expected<void, Error> cancel(const pg::FleetShipSnapshot& fleet,
                                      const GuidedWeaponPlayerSnapshot& slot);
    std::expected<void, Error> withdraw(GuidedWeaponPlayerSnapshot& slot,
                                        const PhysicalPlayerShip& launcher);
    std::expected<void, Error> mature(drav_gameplay::PlayerId id, GuidedWeaponPlayerSnapshot& slot,
                                      const PhysicalPlayerShip& launcher);
    std::optional<drav_simulation::GuidedTargetMotion> guidance(
        drav_simulation::GuidedProjectileId id) const;
    std::expected<void, Error> fly(std::uint8_t s);
    std::expected<void, Error> retire_spent(std::uint8_t s,
                                            const drav_simulation::GuidedProjectileSnapshot& moved);
    std::expected<void, Error> detonate(std::uint8_t s,
                                        const drav_simulation::GuidedProjectileSnapshot& moved);
};

// A press reserves a launch; a ship that cannot launch withdraws its reservation, and a matured
// one is committed.
std::expected<void, Error> GuidedTickSteps::player(std::uint8_t p) {
    // The bounds test guards the array accesses below. Control, ship and slot must all exist for
    // every counted player, and a gap in any of them stops the tick.
    if (p >= kShipSlots) return guided_world_failure(Error::Kind::MissingPlayer);
    const drav_gameplay::PlayerId id{p};
    const auto& control = context.controls.slot(id);
    if (!control) return guided_world_failure(Error::Kind::MissingPlayer);
    const auto& physical = context.ships.ships[p];
    if (!physical) return guided_world_failure(Error::Kind::MissingPlayer);
    if (!world.players[p]) return guided_world_failure(Error::Kind::MissingPlayer);
    auto& slot = *world.players[p];

    // Both are reset on each tick, so a reader sees only what happened in the latest one. A pool
    // that is still full sets its flag again in mature().
    slot.last_rejection.reset();
    slot.pool_exhausted = false;
    const auto& frame = control->applied;
    const bool trigger = frame.weapons.guided_ordnance;
    const auto payload = frame.weapons.rocket_warhead;
    // Only the change from released to held counts as a press. The held state is stored before the
    // launch check, so a press made too early is used up: holding from tick 250 does not fire at
    // tick 300, the trigger must be released and pressed again.
    const bool pressed = trigger && !slot.trigger_held;
    slot.trigger_held = trigger;

    const PhysicalPlayerShip launcher = *physical;
    if (!can_launch(launcher)) return withdraw(slot, launcher);
    // One reservation at a time: a press while one is pending is ignored and leaves no rejection.
    if (pressed && !slot.pending_transaction) {
        if (auto reserved =
                world.reserve_player_launch(context, id, frame.target_player, payload, launcher);
            !reserved) {
            return reserved;
        }
    }
    // This also runs on the tick of the reservation itself, so one that is due at once launches
    // without waiting a tick.
    return mature(id, slot, launcher);
}

// The reservation of a ship that cannot launch is cancelled while the fleet still holds it.
std::expected<void, Error> GuidedTickSteps::withdraw(GuidedWeaponPlayerSnapshot& slot,
                                                     const PhysicalPlayerShip& launcher) {
    if (!slot.pending_transaction) return {};
    const auto fleet = context.match.fleet().ship_by_handle(pg::ActorHandle{launcher.fleet_handle});
    if (!fleet) return guided_world_failure(Error::Kind::MissingStrategicShip);
    // A cancellation the match refuses is an error of the tick, so it is asked for only while the
    // fleet holds this very sequence. If the fleet has already let go, clearing the slot is
    // enough.
    if (fleet_holds(*fleet, slot.pending_transaction->sequence)) {
        if (auto cancelled = cancel(*fleet, slot); !cancelled) return cancelled;
    }
    clear_pending(slot);
    return {};
}

// The match's cancellation of the slot's pending reservation, held by the fleet ship.
std::expected<void, Error> GuidedTickSteps::cancel(const pg::FleetShipSnapshot& fleet,
                                                   const GuidedWeaponPlayerSnapshot& slot) {
    const std::string_view actor = fleet.actor_id;
    // Team and actor are taken from the fleet's record rather than the physical ship. The caller
    // must have checked that a transaction is pending, as it is dereferenced here.
    if (auto cancelled = context.match.cancel_guided_launch(actor, fleet.team,
                                                            slot.pending_transaction->sequence);
        !cancelled) {
        return std::unexpected(Error::of_guided(cancelled.error()));
    }
    return {};
}

// A reservation due by the match's tick launches when its target can still be solved and the
// pool has room; an unsolvable one is cancelled.
std::expected<void, Error> GuidedTickSteps::mature(drav_gameplay::PlayerId id,
                                                   GuidedWeaponPlayerSnapshot& slot,
                                                   const PhysicalPlayerShip& launcher) {
    if (!slot.pending_transaction) return {};
    const auto fleet = context.match.fleet().ship_by_handle(pg::ActorHandle{launcher.fleet_handle});
    if (!fleet) return guided_world_failure(Error::Kind::MissingStrategicShip);
    // The fleet dropped or replaced the reservation on its own; the slot forgets it without a
    // rejection.
    if (!fleet_holds(*fleet, slot.pending_transaction->sequence)) {
        clear_pending(slot);
        return {};
    }
    // The commit tick itself is already due: with commit_tick 120 the reservation waits at tick
    // 119 and goes on at 120.
    if (context.match.tick() < slot.pending_transaction->commit_tick) return {};
    if (!slot.pending_target_player_id || context.ship == nullptr) {
        return guided_world_failure(Error::Kind::MissingPlayer);
    }
    const auto solution = guided_weapon_targeting::launch_solution(
        launcher, *slot.pending_target_player_id, *slot.pending_transaction, context.ships,
        context.match, context.arena, context.scratch, *context.ship);
    if (!solution) return std::unexpected(solution.error());
    // The target was valid at the press but can no longer be fired at. The fleet is released
    // before the slot is cleared, because cancel() reads the sequence from the slot.
    if (!*solution) {
        if (auto cancelled = cancel(*fleet, slot); !cancelled) return cancelled;
        clear_pending(slot);
        slot.last_rejection = GuidedWeaponRejection::of(GuidedWeaponRejection::Kind::InvalidTarget);
        return {};
    }
    // Checked before the commit so that a full pool costs nothing: the reservation stays with the
    // fleet and is tried again on each tick until a rocket ends or the launch is withdrawn.
    if (world.pool.live_count() >= drav_simulation::kGuidedProjectileCapacity) {
        slot.pool_exhausted = true;
        return {};
    }
    const GuidedLaunchRequest request{context.server_tick,           **solution, context.match,
                                      *slot.pending_transaction,     launcher,   id,
                                      *slot.pending_target_player_id};
    return world.commit_launch(context.host, request);
}

// A lured rocket homes on its flare while the flare lasts; any other on its original target.
std::optional<drav_simulation::GuidedTargetMotion> GuidedTickSteps::guidance(
    drav_simulation::GuidedProjectileId id) const {
    const auto rocket = world.pool.projectile(id);
    if (!rocket) return std::nullopt;
    // A rocket whose flare is gone gets no target at all; it does not return to the ship it was
    // homing on.
    if (const auto* lure = std::get_if<drav_simulation::GuidedDiverted>(&rocket->guidance)) {
        // Sequences count per ship: the flare is the one of the ship the rocket was homing on
        // when it was lured.
        if (const auto flare = context.flares.flare_by_sequence(lure->flare_identity,
                                                                rocket->tags[kGuidedTagTarget])) {
            return drav_simulation::GuidedTargetMotion{flare->sample.position,
                                                       flare->sample.velocity};
        }
        return std::nullopt;
    }
    return guided_weapon_targeting::original_guidance_target(rocket->tags[kGuidedTagTarget],
                                                             context.ships);
}

// A rocket that advanced moves its body; one whose flight ended switches its body off and is
// retired, detonating first when it hit.
std::expected<void, Error> GuidedTickSteps::fly(std::uint8_t s) {
    // The id is dereferenced unchecked, which holds because step() passes only slots below the
    // pool's capacity.
    const auto id = *drav_simulation::GuidedProjectileId::try_new(s);
    const auto advanced = world.pool.advance_projectile(id, kFixedStepSeconds, guidance(id));
    if (!advanced) return std::unexpected(Error::of_simulation(advanced.error()));
    // Nothing advanced in this slot, so its body is not touched and no retirement is recorded.
    if (!*advanced) return {};
    const auto& outcome = **advanced;
    const auto& moved = outcome.snapshot;
    if (outcome.outcome == drav_simulation::GuidedAdvanceOutcome::Advanced) {
        const auto transform = guided_weapon_physics::guided_projectile_transform(moved);
        if (!transform) return std::unexpected(transform.error());
        if (auto placed = context.host.set_physics_body_transform(rocket_body(s), *transform);
            !placed) {
            return std::unexpected(Error::of_host(placed.error()));
        }
        return {};
    }
    // The body is switched off before the end is worked out, so neither kind of ending leaves it
    // active. What follows uses the snapshot returned by the advance and does not ask the pool
    // again.
    if (auto off = context.host.set_physics_body_active(rocket_body(s), false); !off) {
        return std::unexpected(Error::of_host(off.error()));
    }
    if (!outcome.detonated) return retire_spent(s, moved);
    return detonate(s, moved);
}

std::expected<void, Error> GuidedTickSteps::retire_spent(
    std::uint8_t s, const drav_simulation::GuidedProjectileSnapshot& moved) {
    // A position that is not finite stops the tick before it can enter the retirement timeline.
    if (!finite(moved.position)) return guided_world_failure(Error::Kind::InvalidLaunchFrame);
    if (auto retired = world.record_retirement(array_of(moved.position), s,
                                               GuidedRetirementReason::LifetimeOrRange);
        !retired) {
        return std::unexpected(retired.error());
    }
    return {};
}

// A lured rocket bursts where its flare was, retiring the flare; only an armed rocket deals its
// blast.
std::expected<void, Error> GuidedTickSteps::detonate(
    std::uint8_t s, const drav_simulation::GuidedProjectileSnapshot& moved) {
    Float3 point = moved.position;
    if (const auto* lure = std::get_if<drav_simulation::GuidedDiverted>(&moved.guidance)) {
        // The flare is looked up by sequence and ship together, just as in guidance(). If it is
        // already gone, the result is empty and the burst stays at the rocket's own position.
        const auto flare =
            context.flares.retire_intercepted(lure->flare_identity, moved.tags[kGuidedTagTarget]);
        if (!flare) return std::unexpected(Error::of_flare(flare.error()));
        if (*flare) point = (*flare)->sample.position;
    }
    if (!finite(point)) return guided_world_failure(Error::Kind::InvalidLaunchFrame);
    // An unarmed rocket skips the blast but is still recorded as retired below.
    if (moved.armed) {
        const GuidedDetonatingRocket detonating{
            moved.velocity, team_of(moved.tags[kGuidedTagTeam]),
            static_cast<drav_gameplay::GuidedPayload>(moved.tags[kGuidedTagPayload] & 1u), s,
            moved.tags[kGuidedTagOwner]};
        const GuidedDetonationContext detonation{context.ships, context.scratch, context.match,
                                                 context.arena, context.combat};
        if (auto detonated =
                world.detonate_parts(detonation, detonating, point, nullptr, std::nullopt, 2);
            !detonated) {
            return std::unexpected(detonated.error());
        }
    }
    if (auto retired =
            world.record_retirement(array_of(point), s, GuidedRetirementReason::FlareIntercept);
        !retired) {
        return std::unexpected(retired.error());
    }
    return {};
}

}  // namespace

// Players go first, then flares, then rockets, so a rocket launched in this tick can be lured and
// takes its first flight step in the same tick. The first error ends the tick, and what earlier
// steps changed stays changed.
std::expected<void, GuidedWeaponWorldUpdateError> AuthoritativeGuidedWeaponWorld::step(
    const GuidedWeaponStepContext& context) {
    GuidedTickSteps steps{*this, context};
    // Both teams share one run of slots: 3 players per team gives slots 0 to 5.
    const auto player_count = static_cast<std::uint8_t>(context.controls.players_per_team() * 2u);
    for (std::uint8_t p = 0; p < player_count; ++p) {
        if (auto stepped = steps.player(p); !stepped) return stepped;
    }
    // Flares lure the rockets homing on their ships before any rocket flies.
    if (auto diverted = context.flares.divert_threats(
            pool, {context.ships, context.match, context.arena, context.scratch});
        !diverted) {
        return diverted;
    }
    // Every slot is visited, free ones included; fly() leaves those alone.
    for (std::uint8_t s = 0; s < drav_simulation::kGuidedProjectileCapacity; ++s) {
        if (auto flown = steps.fly(s); !flown) return flown;
    }
    return {};
}

}  // namespace drav_runtime
