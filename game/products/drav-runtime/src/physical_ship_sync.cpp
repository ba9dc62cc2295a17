// Keeping hull and shield bodies in step with their ship records, shield recharge, the host step
// with its follow-up, and the projectile sweeps that feed the contact recorder.

#include <bit>
#include <cassert>
#include <cmath>
#include <limits>

#include "drav_core/bits.h"
#include "drav_core/math.h"
#include "drav_core/numeric.h"
#include "drav_runtime/guided_weapon_world.h"
#include "drav_runtime/physical_events.h"
#include "drav_runtime/physical_ship_motion.h"
#include "drav_runtime/physical_ship_start.h"
#include "drav_runtime/physical_ship_world.h"
#include "drav_runtime/physics_frame.h"
#include "drav_runtime/plasma_weapon_world.h"
#include "drav_runtime/player_control_world.h"
#include "drav_runtime/projectile_contacts.h"
#include "drav_runtime/runtime_error.h"
#include "drav_simulation/power_grid/match_state.h"

namespace drav_runtime {

namespace {

using drav_core::math::f32_fma;
using ErrorKind = PhysicalShipWorldUpdateErrorKind;

// Length of one tick in seconds, 1/60. Projectile back-projection and the host step share it, so a
// swept path covers the same time as the physics step.
constexpr float kStep = 0.016666668f;
static_assert(drav_core::bit_cast<std::uint32_t>(kStep) == 0x3c888889u);
// Tick counts at 60 per second: recharge waits 1.5 seconds after damage, then runs at most once
// every 0.1 seconds.
constexpr std::uint64_t kRechargeDeferTicks = 90;
constexpr std::uint64_t kRechargeIntervalTicks = 6;
constexpr float kPlasmaRadius = 0.32f;
static_assert(drav_core::bit_cast<std::uint32_t>(kPlasmaRadius) == 0x3ea3d70au);
constexpr float kPlasmaFactor = 0.85f;
static_assert(drav_core::bit_cast<std::uint32_t>(kPlasmaFactor) == 0x3f59999au);
constexpr float kRocketRadius = 0.21f;
static_assert(drav_core::bit_cast<std::uint32_t>(kRocketRadius) == 0x3e570a3du);
constexpr float kRocketFactor = 0.8968799f;
static_assert(drav_core::bit_cast<std::uint32_t>(kRocketFactor) == 0x3f6599ecu);
// Shared by bolts and rockets, so the code alone does not tell the two apart; the record's guided
// flag does.
constexpr std::uint8_t kSweepCode = 4;

RuntimeError physical(PhysicalShipWorldUpdateError error) {
    return RuntimeError::of_physical(error);
}

// Sets the outer kind and the matching detail field together, so a reader can pick the field by
// kind.
RuntimeError plasma_error(PlasmaWeaponWorldUpdateError inner) {
    RuntimeError error = RuntimeError::of(RuntimeErrorKind::PlasmaWeapon);
    error.plasma = inner;
    return error;
}

RuntimeError guided_error(GuidedWeaponWorldUpdateError inner) {
    RuntimeError error = RuntimeError::of(RuntimeErrorKind::GuidedWeapon);
    error.guided = inner;
    return error;
}

// The move of one projectile this tick: from position − velocity/60 to the position, facing its
// direction.
std::optional<ProjectileSweepRecord> projectile_move(const drav_simulation::Float3& p,
                                                     const drav_simulation::Float3& direction,
                                                     const drav_simulation::Float3& v) {
    // Each conversion below can refuse its input, and any refusal gives nullopt, which the callers
    // turn into an error for the whole recording.
    const auto end_position = drav_host_api::PhysicsVector3::try_new(p.x, p.y, p.z);
    if (!end_position) return std::nullopt;
    // The frame is built from the flight direction with world Y as the up reference.
    const auto q = physics_frame::frame_orientation({direction.x, direction.y, direction.z},
                                                    {0.0f, 1.0f, 0.0f});
    if (!q) return std::nullopt;
    const auto orientation =
        drav_host_api::PhysicsOrientation::try_new((*q)[0], (*q)[1], (*q)[2], (*q)[3]);
    const auto velocity = drav_host_api::PhysicsVector3::try_new(v.x, v.y, v.z);
    if (!orientation || !velocity) return std::nullopt;
    // Rebuilds the start from velocity, so the position passed in must already be the one after
    // this tick's move. At x = 10 with a velocity of 60 the start is about 9.
    const auto start_position = drav_host_api::PhysicsVector3::try_new(
        f32_fma(v.x, -kStep, p.x), f32_fma(v.y, -kStep, p.y), f32_fma(v.z, -kStep, p.z));
    if (!start_position) return std::nullopt;
    // Both ends share orientation and velocity: the projectile is swept in a straight line without
    // turning.
    ProjectileSweepRecord record{{*start_position, *orientation, *velocity},
                                 {*end_position, *orientation, *velocity}};
    return record;
}

}  // namespace

// Switches both host bodies but leaves the active field to the caller. If the shield write fails,
// the hull body goes back to the state in that field, so the field must still hold the old value
// during the call.
std::expected<void, drav_host_api::HostPhysicsError> PhysicalPlayerShip::set_native_active(
    drav_host_api::PhysicsWorld& host, bool active_state) {
    if (auto set = host.set_physics_body_active(body, active_state); !set) return set;
    // An active ship with an empty shield keeps its shield body off.
    const bool shield_on = active_state && vitality.shield > 0.0f;
    if (auto set = host.set_physics_body_active(shield_body, shield_on); !set) {
        (void)host.set_physics_body_active(body, active);
        return set;
    }
    // Updated only after both writes succeeded, so the flag mirrors what the host accepted.
    shield_body_inactive = !shield_on;
    return {};
}

// Moves both bodies without touching the transform field, which serves as the fallback pose for
// the hull body when the shield write fails.
std::expected<void, drav_host_api::HostPhysicsError> PhysicalPlayerShip::set_native_transform(
    drav_host_api::PhysicsWorld& host, const drav_host_api::PhysicsTransform& t) {
    if (auto set = host.set_physics_body_transform(body, t); !set) return set;
    if (auto set = host.set_physics_body_transform(shield_body, t); !set) {
        (void)host.set_physics_body_transform(body, transform);
        return set;
    }
    return {};
}

// Brings the shield body in line with the shield value, for instance switching it off once the
// shield reaches zero.
std::expected<void, drav_host_api::HostPhysicsError> PhysicalPlayerShip::synchronize_shield_body(
    drav_host_api::PhysicsWorld& host) {
    const bool wanted = vitality.shield > 0.0f && active;
    // Skips the host call when the flag already agrees. Because the flag changes only after a
    // successful write, a failed switch is tried again on the next call.
    if (wanted == !shield_body_inactive) return {};
    if (auto set = host.set_physics_body_active(shield_body, wanted); !set) return set;
    shield_body_inactive = !wanted;
    return {};
}

// Finds damaged ships by comparing with an earlier snapshot and postpones their recharge. A slot
// empty on either side is skipped. The resume tick is returned even if no ship was hit.
std::uint64_t AuthoritativePhysicalShipWorld::defer_shield_recharge_after_damage(
    const std::array<std::optional<drav_simulation::ShipVitalityState>, kShipSlots>& before,
    std::uint64_t tick) {
    // Damage at tick 1000 gives 1090. Near the top of the range it stays at the maximum, since a
    // wrapped sum would allow recharge at once.
    const std::uint64_t resume =
        tick > std::numeric_limits<std::uint64_t>::max() - kRechargeDeferTicks
            ? std::numeric_limits<std::uint64_t>::max()
            : tick + kRechargeDeferTicks;
    for (std::size_t s = 0; s < kShipSlots; ++s) {
        if (!ships[s] || !before[s]) continue;
        // A loss in either value is enough, so armor damage postpones recharge even when the
        // shield rose. A new hit overwrites the earlier resume tick.
        if (ships[s]->vitality.shield < before[s]->shield ||
            ships[s]->vitality.armor < before[s]->armor) {
            ships[s]->shield_recharge_resume_tick = resume;
        }
    }
    return resume;
}

// Trades fleet energy for shield on ships that are due. An error stops the loop, and ships handled
// before it keep their recharge.
std::expected<void, PhysicalShipWorldUpdateError> AuthoritativePhysicalShipWorld::recharge_shields(
    const AuthoritativePlayerControlWorld& controls,
    drav_simulation::power_grid::PowerGridMatch& match) {
    // Works with the tick before the control world's counter, and holds at zero instead of
    // wrapping when no tick has passed.
    const std::uint64_t c = controls.tick() == 0 ? 0 : controls.tick() - 1;
    for (auto& slot : ships) {
        if (!slot) continue;
        PhysicalPlayerShip& ship = *slot;
        // The resume tick itself is allowed: with a resume at 1090, tick 1089 is skipped and 1090
        // goes on to the interval check.
        if (!ship.active || ship.recharge_suppressed || c < ship.shield_recharge_resume_tick)
            continue;
        // A last recharge at or after the current tick counts as no time passed, which avoids
        // unsigned wraparound.
        const std::uint64_t since =
            c > ship.last_shield_recharge_tick ? c - ship.last_shield_recharge_tick : 0;
        if (since < kRechargeIntervalTicks) continue;
        const drav_simulation::power_grid::ActorHandle handle{ship.fleet_handle};
        const auto fleet = match.fleet().ship_by_handle(handle);
        if (!fleet)
            return std::unexpected(
                PhysicalShipWorldUpdateError::of(ErrorKind::MissingStrategicShip));
        if (!fleet->active) continue;
        // Stamped before the outcome is known, so a ship that can't use or pay for a recharge also
        // waits six ticks before the next attempt.
        ship.last_shield_recharge_tick = c;
        // Recharge works on a copy, so a refused payment leaves the ship's shield as it was.
        drav_simulation::ShipVitalityState vitality = ship.vitality;
        const auto recharge = vitality.recharge_shield(1.0f, fleet->energy_milli);
        if (recharge.energy_spent_milli == 0) continue;
        if (auto spent = match.spend_flight_energy(handle, recharge.energy_spent_milli); !spent) {
            auto error = PhysicalShipWorldUpdateError::of(ErrorKind::Fleet);
            error.fleet = spent.error();
            return std::unexpected(error);
        }
        // Reached only after the energy was spent, which keeps shield gain and payment together.
        ship.vitality = vitality;
    }
    return {};
}

// Fills one contact buffer per live projectile with the ships its path meets this tick. The host
// step comes afterwards and the damage later still, so this only gathers candidates.
std::expected<void, RuntimeError> AuthoritativePhysicalShipWorld::record_projectile_sweeps(
    const AuthoritativePlasmaWeaponWorld& plasma, const AuthoritativeGuidedWeaponWorld& guided) {
    auto& batch = projectile_contacts;
    // Clears the marks of the last tick first; otherwise a slot without new contacts could be
    // resolved again from old data.
    batch.reset_dirty();
    assert(resources && "a running physical world holds its resources");
    const PhysicalShipProfile& profile = resources->profiles.get();
    // Prepared once from the current ships and passed to every projectile in both loops, so the
    // ships must not move until recording is done.
    batch.ship_sweeps.prepare(ships, profile);
    for (std::uint8_t slot = 0; slot < drav_simulation::kPlasmaProjectileCapacity; ++slot) {
        const auto id = drav_simulation::PlasmaProjectileId::try_new(slot);
        if (!id) continue;
        const auto bolt = plasma.pool.projectile(*id);
        if (!bolt) continue;
        auto record = projectile_move(bolt->position, bolt->direction, bolt->velocity);
        // One projectile that can't be represented ends the recording with an error instead of
        // being skipped.
        if (!record) {
            return std::unexpected(plasma_error(PlasmaWeaponWorldUpdateError::of(
                PlasmaWeaponWorldUpdateError::Kind::UnrepresentableMuzzleFrame)));
        }
        record->contact_radius = kPlasmaRadius;
        // In f32 milli-units: whole units would let a bolt break a shield and skip the hull.
        record->damage =
            drav_core::numeric::u32_to_f32(plasma.remaining_damage_milli(slot)) / 1000.0f;
        record->impact_parameters = {kPlasmaRadius, kPlasmaRadius};
        record->factor = kPlasmaFactor;
        record->code = kSweepCode;
        record->source = plasma.owner_handles[slot];
        record->slot = slot;
        // Only a true result marks the slot dirty, so slots without a mark need no contact work.
        if (collision_pipeline::record_swept_player_contacts(batch.plasma_contacts[slot], *record,
                                                             ships, profile, batch.sweep_counters,
                                                             &batch.ship_sweeps)) {
            batch.plasma_dirty[slot] = true;
        }
    }
    for (std::uint8_t slot = 0; slot < drav_simulation::kGuidedProjectileCapacity; ++slot) {
        const auto id = drav_simulation::GuidedProjectileId::try_new(slot);
        if (!id) continue;
        const auto rocket = guided.pool.projectile(*id);
        if (!rocket) continue;
        auto record = projectile_move(rocket->position, rocket->direction, rocket->velocity);
        if (!record) {
            return std::unexpected(
                guided_error({GuidedWeaponWorldUpdateError::Kind::InvalidLaunchFrame,
                              drav_host_api::HostPhysicsError::HostFailure}));
        }
        record->contact_radius = kRocketRadius;
        // Only the lowest bit of the payload tag matters: a tag of 3 gives 100 damage, a tag of 2
        // gives 60.
        record->damage = (rocket->tags[kGuidedTagPayload] & 1u) != 0 ? 100.0f : 60.0f;
        record->impact_parameters = {kRocketRadius, kRocketRadius};
        record->factor = kRocketFactor;
        record->code = kSweepCode;
        record->source = rocket->tags[kGuidedTagOwner];
        record->slot = slot;
        // Bolts and rockets both count slots from zero, so this flag is needed to tell which pool
        // the slot belongs to.
        record->guided = true;
        if (collision_pipeline::record_swept_player_contacts(batch.guided_contacts[slot], *record,
                                                             ships, profile, batch.sweep_counters,
                                                             &batch.ship_sweeps)) {
            batch.guided_dirty[slot] = true;
        }
    }
    return {};
}

// Runs one physics tick in a fixed order: record sweeps, step the host, apply weapon contacts and
// explosions, then write the outcome back to bodies and fleet. Any failure returns at once and the
// later stages do not run.
std::expected<void, RuntimeError> AuthoritativePhysicalShipWorld::step_native_contacts(
    drav_host_api::PhysicsWorld& host, NativeContactContext context) {
    // 1.
    if (auto swept = record_projectile_sweeps(context.plasma, context.guided); !swept) return swept;
    // 2 and 3.
    PhysicalEvents events(*this, context.arena, context.match);
    assert(resources && "a running physical world holds its resources");
    // Bundles references to the live state, so whatever a contact handler changes is seen by the
    // stages after it.
    const WeaponContactContext weapons{*this,
                                       ships,
                                       strategic_bodies,
                                       context.match,
                                       projectile_contacts,
                                       context.plasma,
                                       context.guided,
                                       context.combat,
                                       ship_debris,
                                       context.arena,
                                       resources->query_scratch};
    // Receives the host's callbacks and later resolves the recorded contacts, so events and
    // weapons must stay alive until both resolve calls are done.
    RuntimePhysicsEvents sink(events, weapons);
    if (auto stepped = host.step_physics_world(kStep, sink); !stepped) {
        return std::unexpected(physical(PhysicalShipWorldUpdateError::of_host(stepped.error())));
    }
    // An error met while handling events is stored, because the host step can still report
    // success; it is checked before any contact is applied.
    if (events.error) return std::unexpected(physical(*events.error));
    // 4.
    if (auto resolved = sink.resolve_plasma_contacts(); !resolved) {
        return std::unexpected(plasma_error(resolved.error()));
    }
    if (auto resolved = sink.resolve_guided_contacts(); !resolved) {
        return std::unexpected(guided_error(resolved.error()));
    }
    // Explosion chains follow both kinds of direct contact, so they start from the state those
    // left behind.
    if (auto chains = explosion_chain::resolve_explosion_chains(weapons, context.baseline);
        !chains) {
        return std::unexpected(physical(chains.error()));
    }
    // 5. Spent projectile bodies.
    for (std::uint32_t i = 0; i < kPlasmaBodyCount; ++i) {
        // Bodies are switched off here, after the host step and the contact work have finished
        // with them.
        if (!context.plasma.pending_deactivation[i]) continue;
        if (auto off = host.set_physics_body_active(physics_body_id(kFirstPlasmaBodyId + i), false);
            !off) {
            return std::unexpected(
                plasma_error({PlasmaWeaponWorldUpdateError::Kind::Host, off.error()}));
        }
        // Cleared only after the host accepted the change, so a failed deactivation stays pending.
        context.plasma.pending_deactivation[i] = false;
    }
    for (std::uint32_t i = 0; i < kGuidedBodyCount; ++i) {
        if (!context.guided.pending_deactivation[i]) continue;
        if (auto off = host.set_physics_body_active(physics_body_id(kFirstGuidedBodyId + i), false);
            !off) {
            return std::unexpected(
                guided_error({GuidedWeaponWorldUpdateError::Kind::Host, off.error()}));
        }
        context.guided.pending_deactivation[i] = false;
    }
    // 6.
    if (auto synced = synchronize_strategic_bodies(host, context.arena, context.match, *this);
        !synced) {
        return std::unexpected(physical(PhysicalShipWorldUpdateError::of_host(synced.error())));
    }
    // 7.
    if (auto synced =
            physical_ship_motion::synchronize_physical_ship_positions(ships, context.match);
        !synced) {
        return std::unexpected(physical(synced.error()));
    }
    // 8.
    for (auto& slot : ships) {
        // Only records marked as changed are written, which leaves other ships to the host's own
        // result.
        if (!slot || !slot->native_dirty) continue;
        // An active ship has its pose written to both bodies. An inactive one has both bodies
        // switched off, since set_native_active(false) also rules out the shield; its pose is not
        // written.
        auto written = slot->active ? slot->set_native_transform(host, slot->transform)
                                    : slot->set_native_active(host, false);
        if (!written) {
            return std::unexpected(
                physical(PhysicalShipWorldUpdateError::of_host(written.error())));
        }
        // Cleared after a successful write, so a ship whose write failed stays marked.
        slot->native_dirty = false;
    }
    // 9.
    if (auto synced = ship_debris.synchronize(host, context.ship, ships, context.plasma); !synced) {
        return std::unexpected(physical(PhysicalShipWorldUpdateError::of_host(synced.error())));
    }
    return {};
}

}  // namespace drav_runtime
