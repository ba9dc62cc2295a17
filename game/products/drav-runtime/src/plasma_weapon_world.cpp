/*
 * Runs the plasma cannons and their bolts for one fixed step at a time. step first advances the
 * bolts in flight and moves their host bodies, then lets step_player turn a player's controls into
 * pitch, charge and possibly a pending launch, which switches on a body, pays energy and enters
 * the pool. Tables indexed by projectile id sit beside the pool and hold owner, source, remaining
 * damage and structure pass; they must be reset whenever a slot changes hands. Launches, impacts
 * and retirements go into journals of limited room, and a full one is reported as
 * TimelineOverflow.
 */
#include "drav_runtime/plasma_weapon_world.h"
#include "world_helpers.h"

#include <bit>
#include <cassert>
#include <cmath>
#include <limits>

#include "drav_core/bits.h"
#include "drav_core/math.h"
#include "drav_core/numeric.h"
#include "drav_runtime/physical_arena_world.h"
#include "drav_runtime/physical_ship_world.h"
#include "drav_runtime/physics_frame.h"
#include "drav_runtime/plasma_weapon_world_error.h"
#include "drav_runtime/player_control_world.h"
#include "drav_runtime/projectile_contacts.h"
#include "drav_ship_data/prepared_ship.h"
#include "drav_simulation/power_grid/match_state.h"

namespace drav_runtime {

namespace {

using drav_core::math::f32_fma;
using drav_simulation::Float3;
using PlasmaError = PlasmaWeaponWorldUpdateError;
using PlasmaErrorKind = PlasmaWeaponWorldUpdateError::Kind;

using detail::kFixedStepSeconds;
// Steps a ship must have spent materializing before its cannon responds.
constexpr std::uint16_t kMaterializedTicks = 300;
constexpr double kF32Max = 3.4028234663852886e38;

std::unexpected<PlasmaError> plasma_world_failure(PlasmaErrorKind kind) {
    return std::unexpected(PlasmaError::of(kind));
}

using detail::finite;

Float3 float3_of(const drav_host_api::PhysicsVector3& v) {
    return {v.x(), v.y(), v.z()};
}

// Bounds the value before narrowing it. A finite value too large for a float is refused as well,
// and reported with the same non-finite error.
std::expected<float, PlasmaWeaponWorldStartError> joint_value(double value) {
    if (!std::isfinite(value) || std::fabs(value) > kF32Max) {
        return std::unexpected(PlasmaWeaponWorldStartError{
            PlasmaWeaponWorldStartError::Kind::InvalidCannonPitchJoint,
            drav_simulation::SimulationInputError::non_finite("cannon-pitch joint")});
    }
    return drav_core::numeric::f64_to_f32(value);
}

}  // namespace

// The simulation, fleet, match, combat and host members are read only under their own kind, since
// each is meaningful just there.
std::string to_string(const PlasmaWeaponWorldUpdateError& error) {
    switch (error.kind) {
        case PlasmaErrorKind::MissingPlayer:
            return "plasma weapon player is missing";
        case PlasmaErrorKind::MissingStrategicShip:
            return "plasma weapon strategic fleet entry is missing";
        case PlasmaErrorKind::PoolExhausted:
            return "plasma projectile pool is exhausted";
        case PlasmaErrorKind::UnrepresentableMuzzleFrame:
            return "plasma weapon muzzle frame is not representable";
        case PlasmaErrorKind::InvalidProjectileBody:
            return "plasma projectile physics body is invalid";
        case PlasmaErrorKind::TimelineOverflow:
            return "plasma event timeline overflowed";
        case PlasmaErrorKind::Simulation:
            return error.simulation.message();
        case PlasmaErrorKind::Fleet:
            return drav_simulation::power_grid::to_string(error.fleet);
        case PlasmaErrorKind::Match:
            return drav_simulation::power_grid::to_string(error.match);
        case PlasmaErrorKind::Combat:
            return std::string(message(error.combat));
        // Leaves the switch so that the final return handles it, which also gives the function a
        // return on every path.
        case PlasmaErrorKind::Host:
            break;
    }
    return std::string(drav_host_api::message(error.host));
}

namespace plasma_weapon_transform {

// A refused vector is reported as an unrepresentable muzzle frame, whether it held a position or a
// velocity.
std::expected<drav_host_api::PhysicsVector3, PlasmaError> physics_vector(Float3 value) {
    const auto vector = drav_host_api::PhysicsVector3::try_new(value.x, value.y, value.z);
    if (!vector) return plasma_world_failure(PlasmaErrorKind::UnrepresentableMuzzleFrame);
    return *vector;
}

// physics_frame returns w, x, y, z, and the components are passed on in that order.
std::expected<drav_host_api::PhysicsOrientation, PlasmaError> frame_orientation(Float3 forward,
                                                                                Float3 up) {
    const auto q =
        physics_frame::frame_orientation({forward.x, forward.y, forward.z}, {up.x, up.y, up.z});
    if (!q) return plasma_world_failure(PlasmaErrorKind::UnrepresentableMuzzleFrame);
    const auto orientation =
        drav_host_api::PhysicsOrientation::try_new((*q)[0], (*q)[1], (*q)[2], (*q)[3]);
    if (!orientation) return plasma_world_failure(PlasmaErrorKind::UnrepresentableMuzzleFrame);
    return *orientation;
}

std::expected<drav_host_api::PhysicsTransform, PlasmaError> projectile_transform(
    const drav_simulation::PlasmaProjectileSnapshot& bolt) {
    const auto position = physics_vector(bolt.position);
    if (!position) return std::unexpected(position.error());
    // A bolt in flight keeps no up vector, so world up stands in. A vertical bolt is still
    // handled, because physics_frame then falls back to another axis. The roll a body got from the
    // muzzle at launch is replaced on its first step.
    const auto orientation = frame_orientation(bolt.direction, Float3{0.0f, 1.0f, 0.0f});
    if (!orientation) return std::unexpected(orientation.error());
    const auto velocity = physics_vector(bolt.velocity);
    if (!velocity) return std::unexpected(velocity.error());
    return drav_host_api::PhysicsTransform{*position, *orientation, *velocity};
}

}  // namespace plasma_weapon_transform

// Adds 400 along the muzzle's forward to the velocity of the ship. Forward (0, 0, 1) with an
// inherited (10, 0, 50) gives (10, 0, 450).
std::expected<Float3, PlasmaError> plasma_launch_velocity(const PlasmaMuzzleFrame& muzzle,
                                                          Float3 inherited) {
    constexpr float kSpeed = 400.0f;
    const Float3 velocity{f32_fma(muzzle.forward.x, kSpeed, inherited.x),
                          f32_fma(muzzle.forward.y, kSpeed, inherited.y),
                          f32_fma(muzzle.forward.z, kSpeed, inherited.z)};
    // Large finite inputs can still overflow in the sum, so the result is checked as well.
    if (!finite(velocity)) return plasma_world_failure(PlasmaErrorKind::UnrepresentableMuzzleFrame);
    return velocity;
}

// Finishes the conversions before the first host call, so a bad frame leaves the host untouched.
std::expected<void, PlasmaError> activate_projectile_body(drav_host_api::PhysicsWorld& host,
                                                          drav_simulation::PlasmaProjectileId id,
                                                          const PlasmaMuzzleFrame& muzzle,
                                                          Float3 inherited_velocity) {
    const auto velocity = plasma_launch_velocity(muzzle, inherited_velocity);
    if (!velocity) return std::unexpected(velocity.error());
    const auto orientation = plasma_weapon_transform::frame_orientation(muzzle.forward, muzzle.up);
    if (!orientation) return std::unexpected(orientation.error());
    const auto position = plasma_weapon_transform::physics_vector(muzzle.position);
    if (!position) return std::unexpected(position.error());
    const auto linear = plasma_weapon_transform::physics_vector(*velocity);
    if (!linear) return std::unexpected(linear.error());
    // Plasma bodies have consecutive ids, so the pool id is the offset from the first one.
    const auto body = physics_body_id(kFirstPlasmaBodyId + id.value());
    // The body is placed while still off; switching it on first would let it appear where the
    // slot's last bolt ended.
    if (auto placed = host.set_physics_body_transform(
            body, drav_host_api::PhysicsTransform{*position, *orientation, *linear});
        !placed) {
        return std::unexpected(PlasmaError::of_host(placed.error()));
    }
    if (auto on = host.set_physics_body_active(body, true); !on) {
        return std::unexpected(PlasmaError::of_host(on.error()));
    }
    return {};
}

std::expected<drav_simulation::PlasmaProjectileSpec, PlasmaError>
PendingPlasmaLaunch::projectile_spec() const {
    // The up vector is not checked because the spec has no use for it; the orientation code
    // validates it separately.
    if (!finite(muzzle.position) || !finite(muzzle.forward) || !finite(inherited_velocity)) {
        return plasma_world_failure(PlasmaErrorKind::UnrepresentableMuzzleFrame);
    }
    const auto origin = drav_simulation::ProjectileVector3::try_new(
        muzzle.position.x, muzzle.position.y, muzzle.position.z);
    const auto direction = drav_simulation::ProjectileVector3::try_new(
        muzzle.forward.x, muzzle.forward.y, muzzle.forward.z);
    const auto inherited = drav_simulation::ProjectileVector3::try_new(
        inherited_velocity.x, inherited_velocity.y, inherited_velocity.z);
    // Relies on try_new accepting finite components, which were checked at the top.
    assert(origin && direction && inherited && "launch vectors checked finite");
    auto spec = drav_simulation::PlasmaProjectileSpec::try_new(player_id, team, *origin, *direction,
                                                               *inherited, shot);
    if (!spec) return std::unexpected(PlasmaError::of_simulation(spec.error()));
    return *spec;
}

// Reads the cannon joint from the ship product and sets up one weapon state per roster slot. A
// null product leaves the axis empty, and the loop below then fails on its first player, so it
// works only with an empty roster.
std::expected<AuthoritativePlasmaWeaponWorld, PlasmaWeaponWorldStartError>
AuthoritativePlasmaWeaponWorld::try_new(const drav_ship_data::PreparedShip* product,
                                        const AuthoritativePlayerControlWorld& controls) {
    using StartKind = PlasmaWeaponWorldStartError::Kind;
    AuthoritativePlasmaWeaponWorld world;
    if (product) {
        if (product->weapon_rig().plasma_muzzles.empty()) {
            return std::unexpected(PlasmaWeaponWorldStartError{StartKind::MissingPlasmaMuzzle, {}});
        }
        const auto joint = product->cannon_pitch_joint();
        if (!joint) {
            return std::unexpected(
                PlasmaWeaponWorldStartError{StartKind::MissingCannonPitchJoint, {}});
        }
        // The limits and the speed are narrowed one at a time, so the first bad value decides the
        // error.
        const auto minimum = joint_value(joint->minimumRadians);
        if (!minimum) return std::unexpected(minimum.error());
        const auto neutral = joint_value(joint->neutralRadians);
        if (!neutral) return std::unexpected(neutral.error());
        const auto maximum = joint_value(joint->maximumRadians);
        if (!maximum) return std::unexpected(maximum.error());
        const auto speed = joint_value(joint->maximumSpeedRadiansPerSecond);
        if (!speed) return std::unexpected(speed.error());
        auto axis =
            drav_simulation::ArticulatedAxisSpec::try_new(*minimum, *neutral, *maximum, *speed);
        if (!axis) {
            return std::unexpected(
                PlasmaWeaponWorldStartError{StartKind::InvalidCannonPitchJoint, axis.error()});
        }
        world.cannon_pitch_axis = *axis;
    }
    // Two teams, capped at the slot count: 5 players per team fill slots 0 to 9. step does not cap
    // but reports a larger roster as an error.
    const std::size_t count =
        std::min<std::size_t>(std::size_t{controls.players_per_team()} * 2, kShipSlots);
    for (std::size_t i = 0; i < count; ++i) {
        if (!controls.slot(drav_gameplay::PlayerId{static_cast<std::uint8_t>(i)}) ||
            !world.cannon_pitch_axis) {
            return std::unexpected(PlasmaWeaponWorldStartError{StartKind::MissingPlayerFrame, {}});
        }
        PlasmaWeaponPlayerState state;
        // Each cannon starts at the joint's neutral angle, from which step_player then slews.
        state.cannon_pitch_radians = world.cannon_pitch_axis->neutral();
        world.players[i] = state;
    }
    return world;
}

// Joins the pool's snapshot with the owner handle kept beside it. An empty result means the slot
// holds no live bolt, and the contact code uses that to notice a retirement.
std::optional<PlasmaProjectileView> AuthoritativePlasmaWeaponWorld::bolt(
    std::uint8_t projectile) const {
    assert(projectile < kPlasmaSlots && "plasma projectile id within its pool");
    const auto snapshot =
        pool.projectile(*drav_simulation::PlasmaProjectileId::try_new(projectile));
    if (!snapshot) return std::nullopt;
    return PlasmaProjectileView{*snapshot,
                                drav_simulation::power_grid::ActorHandle{owner_handles[projectile]},
                                snapshot->team};
}

std::uint32_t AuthoritativePlasmaWeaponWorld::remaining_damage_milli(
    std::uint8_t projectile) const {
    assert(projectile < kPlasmaSlots && "plasma projectile id within its pool");
    // A stored 0 means no entry, not a spent bolt, and falls back to the shot's full damage. A
    // live bolt must therefore not be left at 0. A free slot gives 0.
    if (damage_milli[projectile] != 0) return damage_milli[projectile];
    const auto view = bolt(projectile);
    return view ? view->snapshot.shot.damage_milli : 0;
}

std::optional<PlasmaWeaponPlayerState> AuthoritativePlasmaWeaponWorld::player(
    drav_gameplay::PlayerId player) const {
    // An id past the end is answered like an empty seat instead of being read out of bounds.
    if (player.value >= players.size()) return std::nullopt;
    return players[player.value];
}

std::optional<PlasmaWeaponPlayerSnapshot> AuthoritativePlasmaWeaponWorld::player_snapshot(
    drav_gameplay::PlayerId player) const {
    const auto state = this->player(player);
    if (!state) return std::nullopt;
    // Copies the visible part of the state; the charge state itself is left out.
    return PlasmaWeaponPlayerSnapshot{state->transition, state->cannon_pitch_radians,
                                      state->release_recovery_ticks, state->next_shot_sequence,
                                      state->pool_exhausted};
}

// Writes the journal entry and nothing else; freeing the slot and clearing its tables is up to the
// caller.
std::expected<void, PlasmaError> AuthoritativePlasmaWeaponWorld::record_retirement(
    std::uint8_t projectile, PlasmaRetirementCause cause, Float3 position) {
    PlasmaRetirementRecord record;
    record.position = position;
    record.projectile_id = projectile;
    record.cause = cause;
    if (!retirements.append(record)) return plasma_world_failure(PlasmaErrorKind::TimelineOverflow);
    return {};
}

std::expected<void, PlasmaError> AuthoritativePlasmaWeaponWorld::retire_with(
    std::uint8_t projectile, PlasmaRetirementCause cause, Float3 position) {
    assert(projectile < kPlasmaSlots && "plasma projectile id within its pool");
    // The journal is checked first so that a refusal leaves the bolt as it was.
    if (retirements.exhausted()) return plasma_world_failure(PlasmaErrorKind::TimelineOverflow);
    // A slot that is already free counts as success and adds no second record, so a repeated call
    // does no harm.
    if (!pool.retire(*drav_simulation::PlasmaProjectileId::try_new(projectile))) return {};
    // The host is not called here. The mark notes that the body still has to be switched off, and
    // it is taken back if the slot is launched again first.
    pending_deactivation[projectile] = true;
    structure_pass[projectile] = false;
    // The owner handle and source stay as they are until the next launch overwrites them.
    damage_milli[projectile] = 0;
    return record_retirement(projectile, cause, position);
}

std::expected<void, PlasmaError> AuthoritativePlasmaWeaponWorld::retire_contact(
    std::uint8_t projectile, Float3 position) {
    // Used for bolts that end on a ship, friendly or hostile; structures and the arena pass their
    // own cause to retire_with.
    return retire_with(projectile, PlasmaRetirementCause::ShipContact, position);
}

// Takes the bolt's values from the view and its source from the table beside the pool, so it must
// run before a new launch reuses the slot. The bolt itself is not changed.
std::expected<void, PlasmaError> AuthoritativePlasmaWeaponWorld::record_impact(
    const PlasmaProjectileView& bolt, drav_gameplay::PlayerId owner, PlasmaImpactTarget target,
    PlasmaImpactLayer layer, Float3 position, const std::optional<PlasmaShipImpact>& ship_impact) {
    const std::uint8_t id = bolt.snapshot.id.value();
    assert(id < kPlasmaSlots && "plasma projectile id within its pool");
    PlasmaImpactEvent event;
    event.projectile_id = id;
    event.owner_player_id = owner;
    event.source = source[id];
    event.target = target;
    event.layer = layer;
    event.position = position;
    event.shot = bolt.snapshot.shot;
    event.ship_impact = ship_impact;
    if (!impacts.append(event)) return plasma_world_failure(PlasmaErrorKind::TimelineOverflow);
    return {};
}

// Switches on the body for the slot the pool would hand out next, without claiming it.
// pool_launched has to follow before another launch starts, and the two must agree on the slot.
// The caller makes sure beforehand that one is free.
std::expected<drav_simulation::PlasmaProjectileId, PlasmaError>
AuthoritativePlasmaWeaponWorld::switch_on_next_body(drav_host_api::PhysicsWorld& host,
                                                    const PendingPlasmaLaunch& launch) {
    const auto id = pool.next_available_id();
    assert(id && "plasma capacity guarantees a free slot");
    if (auto on = activate_projectile_body(host, *id, launch.muzzle, launch.inherited_velocity);
        !on) {
        return std::unexpected(on.error());
    }
    // A mark left by an abandoned tick would switch the new bolt's body off.
    pending_deactivation[id->value()] = false;
    return *id;
}

// Claims the slot and writes its tables anew, because they may still hold the values of the bolt
// that used it before. Needs a free slot and room in the launch journal; both are asserted, not
// reported.
std::expected<PlasmaLaunchEvent, PlasmaError> AuthoritativePlasmaWeaponWorld::pool_launched(
    const PendingPlasmaLaunch& launch, const drav_simulation::PlasmaProjectileSpec& spec,
    std::uint64_t server_tick) {
    const auto id = pool.launch(spec);
    assert(id && "plasma capacity guarantees a free slot");
    const std::uint8_t slot = id->value();
    owner_handles[slot] = launch.actor.value;
    structure_pass[slot] = false;
    damage_milli[slot] = launch.shot.damage_milli;
    source[slot] = launch.source;
    PlasmaLaunchEvent event;
    event.server_tick = server_tick;
    event.player_id = launch.player_id;
    event.actor = launch.actor;
    event.team = launch.team;
    event.source = launch.source;
    event.projectile_id = slot;
    event.shot_sequence = launch.shot_sequence;
    event.shot = launch.shot;
    event.energy_before_milli = launch.energy_before_milli;
    // Expects the cost to be no larger than the energy before. launch_acceptance sets the two
    // equal, so the event shows 0 left.
    event.energy_after_milli = launch.energy_before_milli - launch.shot.energy_cost_milli;
    event.cannon_pitch_radians = launch.cannon_pitch_radians;
    event.muzzle = launch.muzzle;
    event.inherited_velocity = launch.inherited_velocity;
    const auto sequence = launches.append(event);
    assert(sequence && "launch timeline checked before launching");
    // The number exists only after the append, so it is written into the copy that is returned.
    event.event_sequence = *sequence;
    return event;
}

// Joins the two halves of a launch for a caller with no energy to collect. step calls them
// separately so that the payment fits in between.
std::expected<PlasmaLaunchEvent, PlasmaError> AuthoritativePlasmaWeaponWorld::launch_paid(
    drav_host_api::PhysicsWorld& host, const PendingPlasmaLaunch& launch,
    const drav_simulation::PlasmaProjectileSpec& spec, std::uint64_t server_tick) {
    if (auto on = switch_on_next_body(host, launch); !on) return std::unexpected(on.error());
    return pool_launched(launch, spec, server_tick);
}

// Fires a fixed shot from a given muzzle frame, past the trigger, the charge, the materialization
// wait and the energy account. The conditions are tested before the first change, so a refusal
// there leaves the player, pool and host as they were.
std::expected<PlasmaLaunchEvent, PlasmaError> AuthoritativePlasmaWeaponWorld::launch_acceptance(
    drav_host_api::PhysicsWorld& host, std::uint64_t server_tick, drav_gameplay::PlayerId player,
    drav_simulation::power_grid::ActorHandle actor, drav_gameplay::Team team,
    const PlasmaMuzzleFrame& frame) {
    constexpr drav_simulation::PlasmaChargeShot kFullCharge{1000, 15000, 42000, 1};
    if (pool.live_count() >= kPlasmaSlots)
        return plasma_world_failure(PlasmaErrorKind::PoolExhausted);
    if (player.value >= players.size() || !players[player.value])
        return plasma_world_failure(PlasmaErrorKind::MissingPlayer);
    if (!finite(frame.position) || !finite(frame.forward) || !finite(frame.up))
        return plasma_world_failure(PlasmaErrorKind::UnrepresentableMuzzleFrame);
    if (!pool.next_available_id()) return plasma_world_failure(PlasmaErrorKind::PoolExhausted);
    // The orientation is thrown away; it is computed here just to refuse a bad frame early.
    if (!plasma_weapon_transform::frame_orientation(frame.forward, frame.up))
        return plasma_world_failure(PlasmaErrorKind::UnrepresentableMuzzleFrame);
    // pool_launched asserts that the append succeeds, so a full journal has to be caught here.
    if (launches.exhausted()) return plasma_world_failure(PlasmaErrorKind::TimelineOverflow);
    PlasmaWeaponPlayerState& state = *players[player.value];
    PendingPlasmaLaunch launch;
    launch.shot_sequence = state.next_shot_sequence;
    launch.shot = kFullCharge;
    launch.energy_before_milli = kFullCharge.energy_cost_milli;
    launch.cannon_pitch_radians = 0.0f;
    launch.muzzle = frame;
    launch.player_id = player;
    launch.actor = actor;
    launch.source = PlasmaProjectileSource::Acceptance;
    launch.team = team;
    const auto spec = launch.projectile_spec();
    if (!spec) return std::unexpected(spec.error());
    auto launched = launch_paid(host, launch, *spec, server_tick);
    if (!launched) return launched;
    // Counted in unsigned arithmetic, where passing the largest int32 wraps to the smallest
    // instead of overflowing. The counter moves only after a successful launch.
    state.next_shot_sequence =
        static_cast<std::int32_t>(static_cast<std::uint32_t>(launch.shot_sequence) + 1u);
    return launched;
}

// Advances one player's cannon by a step and returns a launch if a shot was released. It changes
// the weapon state but neither spends energy nor touches the pool; step does both and may still
// drop the shot.
std::expected<std::optional<PendingPlasmaLaunch>, PlasmaError>
AuthoritativePlasmaWeaponWorld::step_player(PlasmaWeaponPlayerState& state,
                                            const drav_simulation::ArticulatedAxisSpec& axis,
                                            drav_gameplay::PlayerId player,
                                            const PlayerControlFrame& control,
                                            const PhysicalPlayerShip& ship,
                                            std::uint32_t available_energy_milli,
                                            const drav_ship_data::PreparedShip& product) {
    // Kept from before the countdown because the charge logic below looks at the old value: the
    // step after a release remembers 1 while the counter falls to 0.
    const std::uint8_t remembered_recovery = state.release_recovery_ticks;
    if (state.release_recovery_ticks > 0) --state.release_recovery_ticks;
    // The flag describes the current step alone; step raises it again if the pool is full.
    state.pool_exhausted = false;

    const bool held = control.weapons.primary_fire;
    // A dead, inactive or still materializing ship loses its charge and its cannon returns to
    // neutral at once. The shot sequence is kept.
    if (!ship.active || !(ship.vitality.armor > 0.0f) ||
        ship.materialization_elapsed_ticks < kMaterializedTicks) {
        state.charge = drav_simulation::PlasmaChargeState{};
        // A trigger held at this point is marked as suppressed, so the fresh charge state knows
        // that the button was already down.
        state.charge.trigger_suppressed = held;
        state.transition = drav_simulation::PlasmaChargeTransition{};
        state.release_recovery_ticks = 0;
        state.cannon_pitch_radians = axis.neutral();
        return std::nullopt;
    }

    // Pitch slews toward the request within the joint's limits and speed.
    float pitch = state.cannon_pitch_radians;
    // Brings the stored angle back into the joint's range; one that is not finite restarts at
    // neutral.
    pitch = std::isfinite(pitch) ? drav_core::math::clamp(pitch, axis.minimum(), axis.maximum())
                                 : axis.neutral();
    const float request = drav_core::math::clamp(
        drav_simulation::cannon_pitch_axis_request(control.weapons.cannon_pitch), -1.0f, 1.0f);
    // Each direction is scaled on its own because neutral need not lie midway. With limits -0.2
    // and 0.7 and neutral 0.1, a request of 0.5 aims at 0.4 and one of -0.5 at -0.05.
    const float target = request >= 0.0f
                             ? f32_fma(request, axis.maximum() - axis.neutral(), axis.neutral())
                             : f32_fma(-request, axis.minimum() - axis.neutral(), axis.neutral());
    const float step = axis.rate() * kFixedStepSeconds;
    const float distance = target - pitch;
    // Landing on the target once it is within one step keeps the cannon from overshooting and
    // swinging back and forth.
    if (std::fabs(distance) <= step) {
        pitch = target;
    } else {
        pitch = distance > 0.0f ? pitch + step : pitch - step;
    }
    state.cannon_pitch_radians = pitch;

    // Runs after the pitch update, so a shot released in this step leaves at the new angle.
    state.transition = state.charge.advance(
        held, control.weapons.primary_weapon == drav_gameplay::PrimaryWeaponMode::Plasma,
        remembered_recovery < 2, available_energy_milli,
        drav_core::bit_cast<std::uint32_t>(control.control_counter));
    // Most steps end here: a shot is present only in the step that releases it.
    if (!state.transition.released_shot) return std::nullopt;

    const std::size_t muzzles = product.weapon_rig().plasma_muzzles.size();
    // An empty list would mean a modulo by zero, and the count has to fit the int32 used for the
    // index.
    if (muzzles < 1 ||
        muzzles > static_cast<std::size_t>(std::numeric_limits<std::int32_t>::max())) {
        return plasma_world_failure(PlasmaErrorKind::UnrepresentableMuzzleFrame);
    }
    const auto n = static_cast<std::int32_t>(muzzles);
    // Successive shots take the muzzles in turn. The sequence can wrap to negative values, and the
    // second modulo keeps the index valid: with n = 3, -1 becomes (-1 + 3) % 3 = 2.
    const std::int32_t index = ((state.next_shot_sequence % n) + n) % n;
    const auto local = product.plasma_muzzle_frame(index, pitch);
    if (!local) return plasma_world_failure(PlasmaErrorKind::UnrepresentableMuzzleFrame);
    // The muzzle frame is relative to the ship, so the ship's current transform takes it into the
    // world.
    const auto frame = physics_frame::world_ship_frame(
        physics_frame::ShipLocalFrame{{local->position.x, local->position.y, local->position.z},
                                      {local->forward.x, local->forward.y, local->forward.z},
                                      {local->up.x, local->up.y, local->up.z}},
        ship.transform);
    if (!frame) return plasma_world_failure(PlasmaErrorKind::UnrepresentableMuzzleFrame);

    // Set once the muzzle frame is known to be usable, so the error returns above leave the
    // countdown alone.
    state.release_recovery_ticks = 1;
    PendingPlasmaLaunch launch;
    launch.shot_sequence = state.next_shot_sequence;
    launch.shot = *state.transition.released_shot;
    launch.energy_before_milli = available_energy_milli;
    launch.cannon_pitch_radians = pitch;
    launch.muzzle = PlasmaMuzzleFrame{float3_of(frame->position), float3_of(frame->forward),
                                      float3_of(frame->up)};
    // The bolt keeps the ship's own motion; the muzzle speed is added on top of it in
    // plasma_launch_velocity.
    launch.inherited_velocity = float3_of(ship.transform.linear_velocity);
    launch.player_id = player;
    launch.actor = drav_simulation::power_grid::ActorHandle{ship.fleet_handle};
    launch.source = PlasmaProjectileSource::ShipCannon;
    launch.team = ship.team == 0 ? drav_gameplay::Team::A : drav_gameplay::Team::B;
    return launch;
}

// Bolts come before players, so a bolt launched in this step first moves in the next one, and a
// slot freed by expiry can be reused right away.
std::expected<void, PlasmaError> AuthoritativePlasmaWeaponWorld::step(const StepContext& context) {
    // Bolts in flight.
    for (std::uint8_t slot = 0; slot < kPlasmaSlots; ++slot) {
        const auto id = *drav_simulation::PlasmaProjectileId::try_new(slot);
        const auto advance = pool.advance_projectile(id, kFixedStepSeconds);
        // Nothing to advance in this slot.
        if (!advance) continue;
        const auto body = physics_body_id(kFirstPlasmaBodyId + slot);
        // Expiry switches the body off on the spot, unlike a contact, which only marks it in
        // pending_deactivation.
        if (advance->outcome == drav_simulation::PlasmaAdvanceOutcome::Expired) {
            damage_milli[slot] = 0;
            structure_pass[slot] = false;
            if (auto off = context.host.set_physics_body_active(body, false); !off) {
                return std::unexpected(PlasmaError::of_host(off.error()));
            }
            // The last position goes into the retirement record, so it must be finite.
            if (!finite(advance->snapshot.position))
                return plasma_world_failure(PlasmaErrorKind::UnrepresentableMuzzleFrame);
            if (auto recorded = record_retirement(slot, PlasmaRetirementCause::RangeExpired,
                                                  advance->snapshot.position);
                !recorded) {
                return recorded;
            }
            continue;
        }
        const auto transform = plasma_weapon_transform::projectile_transform(advance->snapshot);
        if (!transform) return std::unexpected(transform.error());
        // The pool decides where a bolt is; the host body is set to match it in each step.
        if (auto placed = context.host.set_physics_body_transform(body, *transform); !placed) {
            return std::unexpected(PlasmaError::of_host(placed.error()));
        }
    }

    // Players.
    const std::size_t roster = std::size_t{context.controls.players_per_team()} * 2;
    for (std::size_t index = 0; index < roster; ++index) {
        // Stops before the fixed-size arrays would be indexed past their end.
        if (index >= kShipSlots) return plasma_world_failure(PlasmaErrorKind::MissingPlayer);
        const drav_gameplay::PlayerId player{static_cast<std::uint8_t>(index)};
        const auto& control = context.controls.slot(player);
        if (!control || !context.ships[index])
            return plasma_world_failure(PlasmaErrorKind::MissingPlayer);
        const PhysicalPlayerShip& ship = *context.ships[index];
        const auto fleet = context.match.fleet().ship_by_handle(
            drav_simulation::power_grid::ActorHandle{ship.fleet_handle});
        if (!fleet) return plasma_world_failure(PlasmaErrorKind::MissingStrategicShip);
        // Read in each player's turn, and it serves both as the limit for charging and as the
        // energy shown before the shot.
        const std::uint32_t available = fleet->available_energy_milli;
        if (!players[index] || !cannon_pitch_axis || context.product == nullptr) {
            return plasma_world_failure(PlasmaErrorKind::MissingPlayer);
        }
        PlasmaWeaponPlayerState& state = *players[index];
        auto pending = step_player(state, *cannon_pitch_axis, player, control->applied, ship,
                                   available, *context.product);
        if (!pending) return std::unexpected(pending.error());
        // No shot was released, so the next player follows.
        if (!*pending) continue;
        const PendingPlasmaLaunch& launch = **pending;
        auto spec = launch.projectile_spec();
        if (!spec) return std::unexpected(spec.error());
        // A full pool is no error: the released shot is lost, the player is flagged, and the
        // others still get their turn. No energy is spent and the shot sequence stays where it
        // was.
        if (pool.live_count() >= kPlasmaSlots) {
            state.pool_exhausted = true;
            continue;
        }
        // Tested before the body is switched on and energy is taken, because pool_launched can
        // only assert that the journal has room.
        if (launches.exhausted()) return plasma_world_failure(PlasmaErrorKind::TimelineOverflow);
        // The body goes on before the shot is paid, so a host that refuses it costs nothing.
        if (auto on = switch_on_next_body(context.host, launch); !on) {
            return std::unexpected(on.error());
        }
        if (auto paid =
                context.match.spend_flight_energy(launch.actor, launch.shot.energy_cost_milli);
            !paid) {
            return std::unexpected(PlasmaError::of_fleet(paid.error()));
        }
        auto launched = pool_launched(launch, *spec, context.server_tick);
        if (!launched) return std::unexpected(launched.error());
        // Wraps through unsigned as in launch_acceptance, and moves only for a shot that entered
        // the pool, so a dropped one does not use up its muzzle's turn.
        state.next_shot_sequence =
            static_cast<std::int32_t>(static_cast<std::uint32_t>(launch.shot_sequence) + 1u);
    }
    return {};
}

}  // namespace drav_runtime
