/*
 * Turns a held trigger into a charged plasma shot and flies the resulting bolts in a fixed set of
 * slots. PlasmaChargeState::advance counts one tick per held call and, on release, yields a shot
 * whose charge is the lower of what the hold earned and what the energy covers. A shot must pass
 * valid_shot in PlasmaProjectileSpec::try_new before the pool can launch it. In the pool, a slot's
 * live flag and live_count_ change together when a bolt is launched, expires or is retired.
 */
#include "drav_simulation/plasma_projectile.h"
#include "kernel_values.h"

#include <algorithm>
#include <bit>
#include <cmath>

#include "drav_core/bits.h"
#include "drav_core/invariant.h"
#include "drav_core/math.h"
#include "drav_core/math_vector.h"

namespace drav_simulation {
namespace {

namespace math = drav_core::math;

constexpr std::uint32_t kMinimumShotEnergyMilli = 1000;
constexpr std::uint32_t kEnergyPerChargeMilli = 14;
constexpr std::uint32_t kFullCharge = 1000;
// Equals 1000 + 14 * 1000, the cost at full charge. Raising the minimum or the price per charge
// without raising this makes valid_shot refuse full shots.
constexpr std::uint32_t kMaximumShotEnergyMilli = 15000;
constexpr std::uint32_t kBaseDamageMilli = 14000;
constexpr std::uint32_t kDamagePerCharge = 28;
constexpr std::uint32_t kDoubleStructureDamageCharge = 750;
// Must stay the sum of the delay and the ramp below, 15 + 75; a lower cap on charge_ticks would
// keep time_charge from reaching 1000.
constexpr std::uint8_t kFullChargeTicks = 90;
constexpr std::uint32_t kChargeDelayTicks = 15;  // the first 15 held steps add nothing
constexpr std::uint32_t kChargeRampTicks = 75;

using kernel_values::kOne;
using kernel_values::kZero;
constexpr float kBoltSpeed = 400.0f;
static_assert(drav_core::bit_cast<std::uint32_t>(kBoltSpeed) == 0x43C80000u);
constexpr float kBoltRange = 256.0f;
static_assert(drav_core::bit_cast<std::uint32_t>(kBoltRange) == 0x43800000u);
constexpr float kLaunchProgressDistance = 10.0f;
static_assert(drav_core::bit_cast<std::uint32_t>(kLaunchProgressDistance) == 0x41200000u);

// The charge the energy can pay for; callers check energy >= 1000 first.
std::uint32_t energy_charge(std::uint32_t energy_milli) {
    // Below 1000 the unsigned subtraction wraps and the clamp would grant full charge, hence the
    // callers' check. 8000 gives 7000 / 14 = 500, and rounding down keeps the charge's price
    // within the energy held.
    return std::min((energy_milli - kMinimumShotEnergyMilli) / kEnergyPerChargeMilli, kFullCharge);
}

std::uint32_t time_charge(std::uint32_t held_ticks) {
    if (held_ticks <= kChargeDelayTicks) return 0;
    // Multiplying before dividing keeps the integer ramp fine-grained: 16 held ticks give 1 * 1000
    // / 75 = 13, 52 give 493, and 90 or more give 1000.
    return std::min(held_ticks - kChargeDelayTicks, kChargeRampTicks) * kFullCharge /
           kChargeRampTicks;
}

std::uint8_t structure_multiplier(std::uint32_t charge) {
    return charge < kDoubleStructureDamageCharge ? 1 : 2;
}

PlasmaChargeShot shot_from_charge(std::uint32_t charge) {
    // Charge 500 costs 8000 and deals 28000 at multiplier 1; charge 750 costs 11500, deals 35000
    // and reaches multiplier 2.
    return PlasmaChargeShot{static_cast<std::uint16_t>(charge),
                            kEnergyPerChargeMilli * charge + kMinimumShotEnergyMilli,
                            kDamagePerCharge * charge + kBaseDamageMilli,
                            structure_multiplier(charge)};
}

// Fields are checked against their own ranges, not against each other, so two shots of equal
// charge but different cost can both pass. Damage may run from 14000 to 42000.
bool valid_shot(const PlasmaChargeShot& shot) {
    return shot.charge_permille <= kFullCharge &&
           shot.energy_cost_milli >= kMinimumShotEnergyMilli &&
           shot.energy_cost_milli <= kMaximumShotEnergyMilli &&
           shot.damage_milli >= kBaseDamageMilli &&
           shot.damage_milli <= kBaseDamageMilli + kDamagePerCharge * kFullCharge &&
           (shot.structure_damage_multiplier == 1 || shot.structure_damage_multiplier == 2);
}

float travel_distance(const Float3& origin, const Float3& position) {
    return math::length3_fma(position.x - origin.x, position.y - origin.y, position.z - origin.z);
}

}  // namespace

PlasmaChargeTransition PlasmaChargeState::advance(bool trigger_held, bool enabled, bool can_start,
                                                  std::uint32_t energy_milli, std::uint32_t key) {
    const bool key_changed = key != reset_key;
    // Stored at once, so a new key resets a single step and the next call with the same key
    // proceeds normally.
    if (key_changed) reset_key = key;
    if (key_changed || !enabled) {
        // A reset ends the step: a held trigger must be released before it counts again.
        PlasmaChargeTransition reset{};
        reset.cancelled = charging;
        charge_ticks = 0;
        charging = false;
        trigger_consumed = trigger_held;
        trigger_suppressed = trigger_held;
        return reset;
    }

    const bool affordable = energy_milli >= kMinimumShotEnergyMilli;
    if (!trigger_held) {
        trigger_consumed = false;
        trigger_suppressed = false;
        if (!charging) return {};
        charging = false;
        const std::uint32_t held = charge_ticks;
        charge_ticks = 0;
        const std::uint32_t by_time = time_charge(held);
        PlasmaChargeTransition released{};
        // Energy may have drained during the hold, so it is tested again here; below 1000 the
        // charge is lost and no shot comes out.
        if (!affordable) {
            released.starved = true;
            released.cancelled = true;
            return released;
        }
        const std::uint32_t by_energy = energy_charge(energy_milli);
        // With 8000 energy after 90 ticks the shot gets charge 500, not 1000, and counts as
        // starved. A tap of 15 ticks or fewer still fires, at charge 0 for 1000 energy.
        released.released_shot = shot_from_charge(std::min(by_energy, by_time));
        released.starved = by_energy < by_time;
        return released;
    }

    if (trigger_suppressed) {
        trigger_consumed = true;
        return {};
    }

    if (!charging) {
        // can_start matters only for beginning a charge; later held steps and the release do not
        // consult it.
        if (affordable && can_start && !trigger_consumed) {
            // The starting step is already the first held tick, so full charge arrives on the 90th
            // held step, not the 91st.
            charge_ticks = 1;
            charging = true;
            trigger_consumed = true;
            PlasmaChargeTransition started{};
            started.active = true;
            return started;
        }
        // A refused press is used up: it must be released before the next try.
        trigger_consumed = true;
        return {};
    }

    // The sum is computed as int and is at most 91, so narrowing it loses nothing. Without the cap
    // a long hold would wrap past 255 and throw the charge away.
    charge_ticks = std::min<std::uint8_t>(charge_ticks + 1, kFullChargeTicks);
    trigger_consumed = true;
    const std::uint32_t by_time = time_charge(charge_ticks);
    PlasmaChargeTransition held{};
    held.active = true;
    if (affordable) {
        const std::uint32_t by_energy = energy_charge(energy_milli);
        held.charge_permille = static_cast<std::uint16_t>(std::min(by_energy, by_time));
        held.starved = by_energy < by_time;
    } else {
        // Lack of energy does not end the hold: the ticks keep counting, and the charge is usable
        // if energy returns before release. During the first 15 ticks by_time is 0, so nothing is
        // reported as starved.
        held.starved = by_time > 0;
    }
    return held;
}

std::optional<PlasmaChargeShot> plasma_shot_for_energy_milli(std::uint32_t energy_milli) {
    if (energy_milli < kMinimumShotEnergyMilli) return std::nullopt;
    const std::uint32_t charge = energy_charge(energy_milli);
    // The cost includes the remainder that the charge division drops: 8013 gives charge 500 but
    // costs 8013, where shot_from_charge would ask 8000. Above 15000 the cost stays at 15000.
    return PlasmaChargeShot{
        static_cast<std::uint16_t>(charge), std::min(energy_milli, kMaximumShotEnergyMilli),
        kDamagePerCharge * charge + kBaseDamageMilli, structure_multiplier(charge)};
}

std::expected<ProjectileVector3, SimulationInputError> ProjectileVector3::try_new(float x, float y,
                                                                                  float z) {
    // A NaN here would carry into the travelled distance, where the range comparison is false for
    // NaN and the bolt would not expire.
    if (!std::isfinite(x) || !std::isfinite(y) || !std::isfinite(z))
        return std::unexpected(SimulationInputError::non_finite("plasma projectile vector"));
    return ProjectileVector3(Float3{x, y, z});
}

std::expected<PlasmaProjectileSpec, SimulationInputError> PlasmaProjectileSpec::try_new(
    drav_gameplay::PlayerId owner, drav_gameplay::Team team, ProjectileVector3 origin,
    ProjectileVector3 direction, ProjectileVector3 inherited_velocity, PlasmaChargeShot shot) {
    if (!valid_shot(shot))
        return std::unexpected(SimulationInputError::out_of_range("plasma projectile shot"));
    return PlasmaProjectileSpec(owner, team, origin, direction, inherited_velocity, shot);
}

const PlasmaProjectilePool::Slot& PlasmaProjectilePool::slot(PlasmaProjectileId id) const {
    drav_core::check_invariant(id.value() < kPlasmaProjectileCapacity,
                               "plasma projectile ids are minted below the pool capacity");
    return slots_[id.value()];
}

PlasmaProjectilePool::Slot& PlasmaProjectilePool::slot(PlasmaProjectileId id) {
    drav_core::check_invariant(id.value() < kPlasmaProjectileCapacity,
                               "plasma projectile ids are minted below the pool capacity");
    return slots_[id.value()];
}

PlasmaProjectileSnapshot PlasmaProjectilePool::snapshot(PlasmaProjectileId id,
                                                        const Slot& slot) const {
    // Measured in a straight line from the origin, which matches the path flown because velocity
    // stays fixed after launch. Launch progress is this distance over 10, capped at 1, so 4 gives
    // 0.4.
    const float distance = travel_distance(slot.origin, slot.position);
    return PlasmaProjectileSnapshot{id,
                                    slot.owner,
                                    slot.team,
                                    slot.origin,
                                    slot.position,
                                    slot.direction,
                                    slot.velocity,
                                    slot.shot,
                                    distance,
                                    math::f32_min(distance / kLaunchProgressDistance, kOne)};
}

// Takes the lowest free slot, so an id is reused once its bolt has expired or been retired; a
// holder must drop it then, or it may address a later bolt. An empty result means the pool is
// full.
std::optional<PlasmaProjectileId> PlasmaProjectilePool::next_available_id() const {
    for (std::uint8_t i = 0; i < kPlasmaProjectileCapacity; ++i) {
        if (!slots_[i].live) return PlasmaProjectileId::try_new(i);
    }
    return std::nullopt;
}

std::optional<PlasmaProjectileId> PlasmaProjectilePool::launch(const PlasmaProjectileSpec& spec) {
    const auto id = next_available_id();
    if (!id) return std::nullopt;
    const Float3 direction = spec.direction().value();
    const Float3 inherited = spec.inherited_velocity().value();
    Slot& s = slot(*id);
    s.live = true;
    s.origin = spec.origin().value();
    s.position = s.origin;
    s.direction = direction;
    // The direction is used as given, not normalised, so its length scales the speed. With
    // direction.x 1 and inherited.x 50, velocity.x is 450.
    s.velocity = Float3{math::f32_fma(direction.x, kBoltSpeed, inherited.x),
                        math::f32_fma(direction.y, kBoltSpeed, inherited.y),
                        math::f32_fma(direction.z, kBoltSpeed, inherited.z)};
    s.shot = spec.shot();
    s.owner = spec.owner();
    s.team = spec.team();
    ++live_count_;
    return id;
}

std::optional<PlasmaProjectileSnapshot> PlasmaProjectilePool::projectile(
    PlasmaProjectileId id) const {
    const Slot& s = slot(id);
    if (!s.live) return std::nullopt;
    return snapshot(id, s);
}

std::optional<PlasmaProjectileAdvance> PlasmaProjectilePool::advance_projectile(
    PlasmaProjectileId id, float delta_seconds) {
    Slot& s = slot(id);
    if (!s.live) return std::nullopt;
    // A NaN, infinite or negative step counts as zero, which leaves the bolt where it is.
    const float dt = std::isfinite(delta_seconds) && delta_seconds > kZero ? delta_seconds : kZero;
    s.position = Float3{math::f32_fma(s.velocity.x, dt, s.position.x),
                        math::f32_fma(s.velocity.y, dt, s.position.y),
                        math::f32_fma(s.velocity.z, dt, s.position.z)};
    const PlasmaProjectileSnapshot moved = snapshot(id, s);
    // Range is tested after the whole move and the position is not pulled back: at speed 400 with
    // steps of 0.25, the third step returns a distance of 300 as Expired. The slot is already free
    // when the caller sees that.
    if (moved.travel_distance >= kBoltRange) {
        s.live = false;
        --live_count_;
        return PlasmaProjectileAdvance{moved, PlasmaAdvanceOutcome::Expired};
    }
    return PlasmaProjectileAdvance{moved, PlasmaAdvanceOutcome::Advanced};
}

// Ends a bolt early and returns its last state. A repeated call finds the slot no longer live and
// returns nothing, so live_count_ drops once per bolt.
std::optional<PlasmaProjectileSnapshot> PlasmaProjectilePool::retire(PlasmaProjectileId id) {
    Slot& s = slot(id);
    if (!s.live) return std::nullopt;
    const PlasmaProjectileSnapshot held = snapshot(id, s);
    s.live = false;
    --live_count_;
    return held;
}

}  // namespace drav_simulation
