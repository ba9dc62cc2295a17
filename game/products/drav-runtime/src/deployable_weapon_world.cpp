/*
 * Steps the field's turrets slot by slot, turning aim into a decision by the match rules and that
 * decision into a beam, a plasma bolt or a guided rocket. For an operational turret with a known
 * operator, data runs from a fresh field snapshot through the targeting solution to the rules, and
 * a Fire answer returns the shot that poses the muzzle and feeds the launch. The pools, the match
 * and the skip counter are shared through the context, so one launch lowers the capacity the next
 * turret sees. Subsystem failures come back as one tagged error.
 */
#include "drav_runtime/deployable_weapon_world.h"
#include "world_helpers.h"

#include <algorithm>
#include <array>
#include <cassert>
#include <cmath>
#include <cstdlib>
#include <limits>

#include "drav_runtime/combat_world.h"
#include "drav_runtime/deployable_targeting.h"
#include "drav_runtime/deployable_weapon_world_error.h"
#include "drav_runtime/guided_weapon_world.h"
#include "drav_runtime/physical_ship_world.h"
#include "drav_runtime/plasma_weapon_world.h"
#include "drav_runtime/sustained_beam_world.h"
#include "drav_simulation/power_grid/match_state.h"

namespace drav_runtime {

namespace {

namespace pg = drav_simulation::power_grid;
using DeployableError = DeployableWeaponWorldUpdateError;
using DeployableErrorKind = DeployableWeaponWorldUpdateError::Kind;
using drav_simulation::Float3;
using drav_simulation::SimulationInputError;

// step tests these two limits to tell the rules whether a slot is free, and the fire functions
// test them again before they launch. Both tests must use the same limits, or the rules could
// grant a shot that the launch then refuses.
constexpr std::uint64_t kPlasmaCapacity = drav_simulation::kPlasmaProjectileCapacity;
constexpr std::uint64_t kGuidedCapacity = drav_simulation::kGuidedProjectileCapacity;
constexpr std::uint32_t kMinimumCannonCost = 1000;
constexpr std::uint32_t kMaximumShotCost = 15000;
constexpr double kPi = 3.141592653589793;

// The error is a tag plus payload fields for the subsystems, and to_string reads just the payload
// that kind names. These helpers set tag and payload together; this one suits a kind that carries
// no payload.
std::unexpected<DeployableError> deployable_failure(DeployableErrorKind kind) {
    DeployableError error;
    error.kind = kind;
    return std::unexpected(error);
}

std::unexpected<DeployableError> plasma_failure(const PlasmaWeaponWorldUpdateError& plasma) {
    DeployableError error;
    error.kind = DeployableErrorKind::Plasma;
    error.plasma = plasma;
    return std::unexpected(error);
}

std::unexpected<DeployableError> guided_failure(const GuidedWeaponWorldUpdateError& guided) {
    DeployableError error;
    error.kind = DeployableErrorKind::Guided;
    error.guided = guided;
    return std::unexpected(error);
}

std::unexpected<DeployableError> rejected(pg::DeployableWeaponRejection rejection) {
    DeployableError error;
    error.kind = DeployableErrorKind::Rejected;
    error.rejected = rejection;
    return std::unexpected(error);
}

using detail::finite;

// The field as the targeting sees it now, one entry per field slot.
std::array<std::optional<pg::DeployableSnapshot>, pg::kDeployableSlots> field_snapshot(
    const pg::PowerGridMatch& match) {
    // Entry i mirrors slot i, empty slots included, so step can use one index for both. The
    // entries are copies of the present state and must be rebuilt after a turret has acted.
    std::array<std::optional<pg::DeployableSnapshot>, pg::kDeployableSlots> field{};
    const auto slots = match.deployables().slots();
    for (std::size_t i = 0; i < slots.size(); ++i) {
        if (slots[i]) field[i] = slots[i]->snapshot(match.deployables().rules());
    }
    return field;
}

std::expected<void, DeployableError> fire_cannon(
    const deployable_weapon_world::DeployableWeaponStepContext& c, const pg::DeployableShot& shot,
    drav_gameplay::PlayerId player, const PlasmaMuzzleFrame& muzzle) {
    using PlasmaKind = PlasmaWeaponWorldUpdateError::Kind;
    if (c.plasma.pool.live_count() >= kPlasmaCapacity) {
        return plasma_failure(PlasmaWeaponWorldUpdateError::of(PlasmaKind::PoolExhausted));
    }
    // The subtraction below is unsigned, so a cost under the minimum would wrap to a huge value
    // and come out as a full charge.
    if (shot.shot_cost < kMinimumCannonCost) {
        return plasma_failure(PlasmaWeaponWorldUpdateError::of_simulation(
            SimulationInputError::out_of_range("deployable cannon fire cost")));
    }
    // One permille of charge per 14 units of cost above the minimum, capped at 1000. A cost of
    // 8000 gives 7000 / 14 = 500 permille and damage 14000 + 28 * 500 = 28000; a cost of 15000
    // gives 1000 permille and 42000.
    const std::uint32_t charge =
        std::min<std::uint32_t>((shot.shot_cost - kMinimumCannonCost) / 14, 1000);
    drav_simulation::PlasmaChargeShot charged;
    charged.charge_permille = static_cast<std::uint16_t>(charge);
    charged.energy_cost_milli = std::min(shot.shot_cost, kMaximumShotCost);
    charged.damage_milli = 14000 + 28 * charge;
    // The doubled structure damage starts at 750 permille, which is a cost of 11500.
    charged.structure_damage_multiplier = static_cast<std::uint8_t>(charge >= 750 ? 2 : 1);
    PendingPlasmaLaunch launch;
    // The clamp is done on the 64-bit value, because a plain cast of a sequence above the int32
    // maximum could turn negative.
    launch.shot_sequence = static_cast<std::int32_t>(
        std::min<std::uint64_t>(shot.fire_sequence, std::numeric_limits<std::int32_t>::max()));
    launch.shot = charged;
    launch.energy_before_milli = shot.charge_before;
    // aim_pitch is in thousandths of a degree: 45000 becomes 45 degrees and about 0.785 radians.
    // The product is formed in double and narrowed once at the end.
    launch.cannon_pitch_radians =
        drav_core::numeric::f64_to_f32(static_cast<double>(shot.aim_pitch) * kPi / 180.0 / 1000.0);
    launch.muzzle = muzzle;
    launch.inherited_velocity = Float3{};
    launch.player_id = player;
    launch.actor = shot.operator_handle;
    launch.source = PlasmaProjectileSource::DeployableCannon;
    launch.team = shot.team;
    const auto spec = launch.projectile_spec();
    if (!spec) return plasma_failure(spec.error());
    // Checked before the launch so that an exhausted journal leaves no bolt behind.
    if (c.plasma.launches.exhausted()) {
        return plasma_failure(PlasmaWeaponWorldUpdateError::of(PlasmaKind::TimelineOverflow));
    }
    // The turret's charge paid for the shot in the rules; no fleet energy is spent.
    auto launched = c.plasma.launch_paid(c.host, launch, *spec, c.server_tick);
    if (!launched) return plasma_failure(launched.error());
    return {};
}

std::expected<void, DeployableError> fire_guided(
    const deployable_weapon_world::DeployableWeaponStepContext& c, const pg::DeployableShot& shot,
    const PlasmaMuzzleFrame& muzzle) {
    using GuidedKind = GuidedWeaponWorldUpdateError::Kind;
    if (c.guided.pool.live_count() >= kGuidedCapacity) {
        return guided_failure(GuidedWeaponWorldUpdateError::of(GuidedKind::InvalidProjectileBody));
    }
    // The target tag and the launch frame below are filled from target->ship, so a shot without a
    // target or at another deployable is refused here.
    if (!shot.target || shot.target->kind == pg::DeployableWeaponTarget::Kind::Deployable) {
        return guided_failure(GuidedWeaponWorldUpdateError::of_simulation(
            SimulationInputError::out_of_range("deployable guided target")));
    }
    if (!finite(muzzle.position) || !finite(muzzle.forward)) {
        return guided_failure(GuidedWeaponWorldUpdateError::of_simulation(
            SimulationInputError::non_finite("plasma projectile vector")));
    }
    const pg::PowerGridRules& rules = c.match.rules();
    if (rules.guided_speed == 0 || rules.guided_lifetime_ticks == 0 ||
        rules.guided_maximum_range == 0 || rules.guided_turn_rate_milliradians_per_second == 0 ||
        rules.strategic_ticks_per_second == 0) {
        return guided_failure(GuidedWeaponWorldUpdateError::of_simulation(
            SimulationInputError::out_of_range("guided projectile rules")));
    }
    // The id itself is not used. Asking for it shows that the launch below will find a slot, which
    // is why an empty launch result is treated as a broken invariant and aborts.
    const auto slot = c.guided.pool.next_available_id();
    if (!slot) {
        return guided_failure(GuidedWeaponWorldUpdateError::of(GuidedKind::InvalidProjectileBody));
    }
    const auto velocity = guided_weapon_targeting::composed_launch_velocity(
        muzzle.forward, Float3{}, rules.guided_speed);
    if (!velocity) return guided_failure(velocity.error());

    drav_simulation::GuidedProjectileSpec spec;
    spec.position = muzzle.position;
    spec.direction = muzzle.forward;
    spec.inherited_velocity = Float3{};
    spec.speed = rules.guided_speed;
    spec.lifetime_ticks = rules.guided_lifetime_ticks;
    spec.maximum_range = rules.guided_maximum_range;
    spec.turn_rate_milliradians_per_second = rules.guided_turn_rate_milliradians_per_second;
    spec.tick_rate_hz = rules.strategic_ticks_per_second;
    // Owner, target, team and payload travel with the rocket as plain numbers. step sends only
    // Missile and Emp here, so what is not Emp is Kinetic.
    spec.tags[kGuidedTagOwner] = shot.operator_handle.value;
    spec.tags[kGuidedTagTarget] = shot.target->ship.value;
    spec.tags[kGuidedTagTeam] = static_cast<std::uint8_t>(shot.team);
    spec.tags[kGuidedTagPayload] =
        static_cast<std::uint8_t>(shot.configuration == pg::DeployableConfiguration::Emp
                                      ? drav_gameplay::GuidedPayload::Emp
                                      : drav_gameplay::GuidedPayload::Kinetic);
    // The rocket enters the pool before its body is switched on, so a refused launch leaves no
    // active body behind, and a refused activation frees the slot again.
    const auto launched = c.guided.pool.launch(spec);
    if (!launched) {
        return guided_failure(GuidedWeaponWorldUpdateError::of_simulation(launched.error()));
    }
    if (!*launched) {
        assert(false && "guided deployable capacity was validated before launch");
        std::abort();
    }
    const std::uint8_t id = (*launched)->value();
    // A deactivation still marked for this id is cleared before the new body is switched on, so
    // that it cannot carry over to this rocket.
    c.guided.pending_deactivation[id] = false;
    const GuidedLaunchSolution frame{muzzle.position, muzzle.forward, muzzle.up,
                                     shot.target->ship.value};
    if (auto on =
            guided_weapon_physics::activate_guided_projectile_body(c.host, id, frame, *velocity);
        !on) {
        (void)c.guided.pool.retire(**launched);
        return guided_failure(on.error());
    }
    return {};
}

}  // namespace

std::string to_string(const DeployableWeaponWorldUpdateError& error) {
    switch (error.kind) {
        case DeployableErrorKind::InvalidMuzzleFrame:
            return "deployable weapon muzzle frame is invalid";
        case DeployableErrorKind::Arena:
            return arena_data::to_string(error.arena);
        case DeployableErrorKind::Rejected:
            return std::string(pg::to_string(error.rejected));
        case DeployableErrorKind::Plasma:
            return to_string(error.plasma);
        case DeployableErrorKind::Beam:
            return to_string(error.beam);
        case DeployableErrorKind::Guided:
            return to_string(error.guided);
    }
    // The switch has no default, so a compiler can warn about an unhandled kind; a value outside
    // the enumerators ends here as an empty string.
    return {};
}

namespace deployable_weapon_world {

// Scans the slots in order and returns the first ship with this fleet handle. Whether that ship is
// active is not checked, so an eliminated ship that still fills its slot counts as an operator.
std::optional<drav_gameplay::PlayerId> player_for_actor(const AuthoritativePhysicalShipWorld& ships,
                                                        pg::ActorHandle handle) {
    for (const auto& slot : ships.ships) {
        if (slot && slot->fleet_handle == handle.value) return slot->player_id;
    }
    return std::nullopt;
}

// Asks the rules at most twice. The second request keeps yaw, pitch and capacity but drops the
// target and the two flags that go with it, so the aim still reaches the rules in this step. A
// second rejection is returned as it is.
std::expected<pg::DeployableWeaponStep, pg::DeployableWeaponRejection> resolve_weapon_step(
    pg::PowerGridMatch& match, pg::DeployableId id, const pg::DeployableWeaponSolution& request) {
    auto decided = match.resolve_deployable_weapon(id, request);
    if (decided) return decided;
    if (decided.error() == pg::DeployableWeaponRejection::TargetInactive) {
        // The target died within the rules' own check: ask again without it, keeping the aim.
        pg::DeployableWeaponSolution untargeted = request;
        untargeted.target.reset();
        untargeted.locked = false;
        untargeted.clear_shot = false;
        return match.resolve_deployable_weapon(id, untargeted);
    }
    return decided;
}

// Runs the slots in ascending order, which decides who gets the last free pool slot. An error
// returns at once: later turrets are not stepped, and what earlier ones fired stays fired.
std::expected<void, DeployableError> step(const DeployableWeaponStepContext& c) {
    const pg::DeployableRules& rules = c.match.deployables().rules();
    for (std::size_t index = 0; index < pg::kDeployableSlots; ++index) {
        // Earlier turrets' shots are visible to this one.
        const auto field = field_snapshot(c.match);
        if (!field[index] || field[index]->lifecycle != pg::DeployableLifecycle::Operational) {
            continue;
        }
        const pg::DeployableSnapshot& turret = *field[index];

        // A turret whose operator has left the roster is passed over before anything is asked
        // of the rules, so its charge is not taken for a shot that cannot be credited.
        if (!player_for_actor(c.ships, turret.operator_handle)) {
            // The counter sticks at its maximum instead of wrapping to 0.
            c.operatorless_turret_skips =
                c.operatorless_turret_skips == std::numeric_limits<std::uint64_t>::max()
                    ? c.operatorless_turret_skips
                    : c.operatorless_turret_skips + 1;
            continue;
        }

        // 1-3. Aim, capacity and the rules' decision.
        auto solved = deployable_targeting::solution(turret, rules, c.ships, c.arena, field);
        if (!solved) {
            DeployableError error;
            error.kind = DeployableErrorKind::Arena;
            error.arena = solved.error();
            return std::unexpected(error);
        }
        // A laser takes no slot in either pool and keeps true, while Missile and Emp share the
        // guided pool. The rules get this flag with the request, so a full pool is known to them
        // before they decide.
        bool capacity = true;
        if (turret.configuration == pg::DeployableConfiguration::Cannon) {
            capacity = c.plasma.pool.live_count() < kPlasmaCapacity;
        } else if (turret.configuration != pg::DeployableConfiguration::Laser) {
            capacity = c.guided.pool.live_count() < kGuidedCapacity;
        }
        // Filled by position, so the order here must follow the order in which the request type
        // declares its members.
        const pg::DeployableWeaponSolution request{
            solved->target, solved->yaw_millidegrees, solved->pitch_millidegrees,
            solved->aimed,  solved->line_clear,       capacity};
        auto decided = resolve_weapon_step(c.match, turret.id, request);
        if (!decided) {
            if (decided.error() == pg::DeployableWeaponRejection::EntityNotOperational) continue;
            return rejected(decided.error());
        }
        if (decided->kind != pg::DeployableWeaponStep::Kind::Fire) continue;
        const pg::DeployableShot& shot = decided->shot;

        // 6. The operator, looked up again for the shot's own handle.
        const auto player = player_for_actor(c.ships, shot.operator_handle);
        if (!player) {
            c.operatorless_turret_skips =
                c.operatorless_turret_skips == std::numeric_limits<std::uint64_t>::max()
                    ? c.operatorless_turret_skips
                    : c.operatorless_turret_skips + 1;
            continue;
        }

        // 7. The muzzle, from where the rules say the turret stands and aims.
        pg::DeployableSnapshot posed = turret;
        posed.position = shot.position;
        posed.yaw = shot.yaw;
        const auto muzzle = deployable_targeting::muzzle_frame(posed, shot.configuration,
                                                               shot.aim_yaw, shot.aim_pitch, rules);
        if (!muzzle) return deployable_failure(DeployableErrorKind::InvalidMuzzleFrame);

        // 8. The shot.
        switch (shot.configuration) {
            case pg::DeployableConfiguration::Laser:
                if (auto fired = c.beam.fire_deployable(shot, c.ships, c.match, c.combat, *muzzle);
                    !fired) {
                    DeployableError error;
                    error.kind = DeployableErrorKind::Beam;
                    error.beam = fired.error();
                    return std::unexpected(error);
                }
                break;
            case pg::DeployableConfiguration::Cannon:
                if (auto fired = fire_cannon(c, shot, *player, *muzzle); !fired) return fired;
                break;
            case pg::DeployableConfiguration::Missile:
            case pg::DeployableConfiguration::Emp:
                // The guided path takes no player: the operator's handle in the rocket's tags
                // identifies the owner.
                if (auto fired = fire_guided(c, shot, *muzzle); !fired) return fired;
                break;
        }
    }
    return {};
}

}  // namespace deployable_weapon_world

}  // namespace drav_runtime
