/*
 * Decides when a bot fires, which weapon suits the moment and how it reacts to projectiles.
 * Choices that look random come from hashing a seed with a salt and sometimes a key, so equal
 * inputs give equal results. For plasma, intent() walks a repeating pattern one tick at a time and
 * proposes a command; finish_frame() must then be given the trigger the frame really produced, so
 * the cadence follows what happened and not what was asked. RocketPolicy claims the auxiliary
 * channel of a BotFrame itself, while the remaining policies are plain rules on range, energy and
 * timing.
 */
#include "drav_simulation_ai/combat_doctrine.h"

#include <bit>
#include <cmath>
#include <limits>

#include "drav_core/numeric.h"
#include "drav_simulation_ai/splitmix64.h"

namespace drav_simulation_ai {

namespace {

// The constant is odd, so multiplying by it gives each salt a distinct 64-bit value and spreads
// small salts over the high bits before they are mixed with the seed.
constexpr std::uint64_t kGolden = 0x9e3779b97f4a7c15ULL;

// One cycle in ticks: a burst of taps, a pause, a second burst, a second pause and a long charge.
// trigger_held walks the parts in this order.
struct CadencePattern {
    std::uint64_t tap_first = 0;     // p1
    std::uint64_t tap_second = 0;    // p2
    std::uint64_t burst_first = 0;   // F
    std::uint64_t pause_first = 0;   // v + 6
    std::uint64_t burst_second = 0;  // E
    std::uint64_t pause_second = 0;  // e + 6
    std::uint64_t charge = 0;        // H + 19, released on its last tick
    // With the values from cadence_pattern this lies between 106 and 211 ticks, so taking a
    // remainder by it never divides by zero.
    std::uint64_t period() const {
        return burst_first + pause_first + burst_second + pause_second + charge;
    }
};

CadencePattern cadence_pattern(std::uint8_t salt, std::uint64_t seed, const SkillProfile& profile) {
    const std::uint64_t s = seed ^ (std::uint64_t{salt} * kGolden);
    // Each property draws with a constant of its own, so the draws do not depend on their order,
    // and adding one leaves the others unchanged.
    const auto mix = [s](std::uint64_t constant) { return splitmix64_finalise(s ^ constant); };
    const bool g = (mix(0x6e319ab4f2087dc5ULL) & 1U) != 0;
    const std::uint64_t a = mix(0xc59d41e783a62bf0ULL) & 1U;
    const std::uint64_t m = mix(0xc59d41e783a62bf1ULL) & 1U;
    const std::uint64_t v = mix(0x92b85f3c17d4e6a0ULL) % 10;
    const std::uint64_t e = mix(0x92b85f3c17d4e6a1ULL) % 10;
    // The clamp keeps the unsigned subtractions below from wrapping. Reflex 300 to 599 gives band
    // 0, 600 to 899 gives 1 and 900 gives 2, so tap spacing lies between 5 and 8 ticks and shrinks
    // with better reflexes.
    const std::uint64_t reflex =
        profile.reflex < 300 ? 300 : (profile.reflex > 900 ? 900 : profile.reflex);
    const std::uint64_t band = (reflex - 300) / 300;
    const std::uint64_t aggression = profile.aggression > 1000 ? 1000 : profile.aggression;
    CadencePattern p;
    p.tap_first = a + 7 - band;
    p.tap_second = m + 7 - band;
    // g decides whether the short burst of 5 taps or the long one of 10 comes first. Each burst is
    // a whole number of tap intervals, so no tap is cut short.
    p.burst_first = (g ? 5 : 10) * p.tap_first;
    p.pause_first = v + 6;
    p.burst_second = (g ? 10 : 5) * p.tap_second;
    p.pause_second = e + 6;
    // Grows with aggression from 19 ticks at 0 through 40 at 500 to 61 at 1000; multiplying before
    // dividing keeps the precision.
    p.charge = 42 * aggression / 1000 + 19;
    return p;
}

// Rounds up and returns at least one tick, so a delay never vanishes: 450 ms at a rate of 30 gives
// 13500, and (13500 + 999) / 1000 = 14. Zero and negative times also become one tick.
std::uint32_t ticks_of_milliseconds(std::uint32_t rate, std::int64_t ms) {
    const std::int64_t product = std::int64_t{rate} * ms;
    // Ceiling division with the sign of the product.
    const std::int64_t ticks = product >= 0 ? (product + 999) / 1000 : -((-product) / 1000);
    if (ticks < 1) return 1;
    if (ticks > std::int64_t{std::numeric_limits<std::uint32_t>::max()})
        return std::numeric_limits<std::uint32_t>::max();
    return static_cast<std::uint32_t>(ticks);
}

// Salt and key are multiplied by different constants, so equal values of the two do not cancel out
// in the xor.
std::uint64_t evasion_mix(std::uint64_t seed, std::uint8_t salt, std::uint32_t key,
                          std::uint64_t constant) {
    return splitmix64_finalise(seed ^ (std::uint64_t{salt} * kGolden) ^
                               (std::uint64_t{key} * 0xbf58476d1ce4e5b9ULL) ^ constant);
}

}  // namespace

bool PlasmaCadencePolicy::trigger_held(std::uint64_t count, std::uint8_t salt, std::uint64_t seed,
                                       const SkillProfile& profile) {
    const CadencePattern p = cadence_pattern(salt, seed, profile);
    std::uint64_t k = count % p.period();
    // A tap holds the trigger for a single tick: with a spacing of 7 the held ticks are 0, 7, 14
    // and so on. The gap after each one lets intent() emit a release.
    if (k < p.burst_first) return k % p.tap_first == 0;
    k -= p.burst_first;
    if (k < p.pause_first) return false;
    k -= p.pause_first;
    if (k < p.burst_second) return k % p.tap_second == 0;
    k -= p.burst_second;
    if (k < p.pause_second) return false;
    k -= p.pause_second;
    // The last tick of the charge is not held. Without that gap the charge would run into the
    // first tap of the next cycle and never be released: a charge of 40 holds for ticks 0 to 38
    // and lets go on 39.
    return k + 1 < p.charge;
}

std::uint64_t PlasmaCadencePolicy::period(std::uint8_t salt, std::uint64_t seed,
                                          const SkillProfile& profile) {
    return cadence_pattern(salt, seed, profile).period();
}

std::string_view to_string(PlasmaCadenceError /*error*/) {
    return "Plasma cadence timeline";
}

std::expected<PrimaryWeaponCommand, PlasmaCadenceError> PlasmaCadence::intent(
    bool beam_selected, bool in_solution, std::uint8_t envelope_code,
    const PlasmaCadenceContext& context) {
    using drav_gameplay::PrimaryWeaponMode;
    if (beam_selected) {
        reset();
        return in_solution ? PrimaryWeaponCommand::hold(PrimaryWeaponMode::ShieldBeam)
                           : PrimaryWeaponCommand::idle();
    }
    if (!in_solution) {
        // A target briefly out of solution keeps a charge that was building.
        if (envelope_code != 2 && held_last_tick) {
            // The count does not advance here, so the pattern waits where it was. The grace flag
            // tells finish_frame to keep this state although no new tick was played.
            grace = true;
            return PrimaryWeaponCommand::hold(PrimaryWeaponMode::Plasma);
        }
        reset();
        // If the frame's latch still retains a hold, this idle command makes BotFrame::finish()
        // cancel it.
        return PrimaryWeaponCommand::idle();
    }
    // Checked before anything advances, so the error leaves the state untouched. Going on would
    // wrap the count to zero and jump to another place in the pattern.
    if (count == std::numeric_limits<std::uint64_t>::max())
        return std::unexpected(PlasmaCadenceError::Timeline);
    const bool held =
        PlasmaCadencePolicy::trigger_held(count, context.salt, context.seed, context.profile);
    const bool was_held = held_last_tick;
    ++count;
    active = true;
    held_last_tick = held;
    if (held) return PrimaryWeaponCommand::hold(PrimaryWeaponMode::Plasma);
    // Release is sent only on the first tick after a hold: a tap with spacing 7 becomes one hold,
    // one release and five idle ticks.
    return was_held ? PrimaryWeaponCommand::release() : PrimaryWeaponCommand::idle();
}

void PlasmaCadence::finish_frame(const BotTrigger& trigger) {
    using drav_gameplay::PrimaryWeaponMode;
    const bool hold = trigger.kind == BotTriggerKind::Hold;
    if ((hold && trigger.mode == PrimaryWeaponMode::ShieldBeam) ||
        trigger.kind == BotTriggerKind::Cancel) {
        reset();
        return;
    }
    if (active || grace) {
        // Takes the state from the real trigger. If a higher authority silenced the weapon, this
        // becomes false, and the next intent() does not ask to release a hold that the latch no
        // longer has.
        held_last_tick = hold && trigger.mode == PrimaryWeaponMode::Plasma;
        return;
    }
    reset();
}

// Converts to thousandths and caps at 1000 units: 20.5 becomes 20500, and values above 1000 become
// 1000000.
std::uint32_t vitality_milli(float value) {
    const std::uint32_t milli = drav_core::numeric::f32_to_u32_saturating(value * 1000.0F);
    return milli > 1000000U ? 1000000U : milli;
}

bool EnergyWeaponPolicy::select(const SkillProfile& profile, std::uint64_t distance_squared,
                                std::uint32_t target_shield_milli, std::uint64_t own_energy_milli) {
    const std::uint32_t shield = target_shield_milli > 1000000U ? 1000000U : target_shield_milli;
    // Bolder pilots need less energy: aggression 0 requires 62000, 600 requires 42000 and 1000
    // requires 28700. Very high values make this zero or negative, which is tested before the cast
    // because a negative number would turn into a huge unsigned one.
    const std::int64_t needed = (620 - std::int64_t{profile.aggression} / 3) * 100;
    const bool enough_energy =
        needed <= 0 || own_energy_milli >= static_cast<std::uint64_t>(needed);
    // 90000 is the square of 300, so the target must be within 300 units and have a shield of at
    // least 20.
    return distance_squared <= 90000 && shield >= 20000 && enough_energy;
}

bool RocketPolicy::is_within_launch_range(std::uint64_t distance_squared) {
    // Squares of 120 and 700, with both limits included; comparing squares saves a root.
    return distance_squared >= 14400 && distance_squared <= 490000;
}

bool RocketPolicy::is_friendly_blast_clear(std::uint64_t distance_squared) {
    // 36 units or more from the blast, given as a square.
    return distance_squared >= 1296;
}

std::string to_string(const RocketClaimError& error) {
    switch (error.kind) {
        case RocketClaimErrorKind::TickRate:
            return "rocket battle tick rate";
        case RocketClaimErrorKind::Window:
            return "rocket launch window";
        case RocketClaimErrorKind::Executor:
            return to_string(error.executor);
    }
    return "rocket battle tick rate";
}

// False means no launch on this tick, and errors are kept for bad timing input or a claim
// conflict. True says the claim raised no conflict; a stronger claimant may still hold the
// auxiliary channel.
std::expected<bool, RocketClaimError> RocketPolicy::claim(BotFrame& frame,
                                                          const RocketLaunchRequest& r) {
    // A zero rate would make the interval zero and the remainder below undefined.
    if (r.tick_rate == 0) return std::unexpected(RocketClaimError{RocketClaimErrorKind::TickRate});
    constexpr std::uint32_t kHeavy = 60000;
    const std::uint32_t shield = vitality_milli(r.target_shield);
    const std::uint32_t armour = vitality_milli(r.target_armour);
    std::uint32_t priority = r.aggression;
    if (r.target_fires) priority += 200;
    if (r.target_launches) priority += 350;
    if (shield >= kHeavy) priority += 75;
    if (armour >= kHeavy) priority += 75;
    // One window a second, every other second for a hesitant pilot or a minor target.
    std::uint64_t interval = r.tick_rate;
    // Aggression 600 against a firing target with a heavy shield gives 600 + 200 + 75 = 875 and
    // the longer interval; a launching target alone gives 600 + 350 = 950 and the shorter one.
    if (r.aggression < 500 || priority < 900) interval *= 2;
    // Different phases open their windows on different ticks: at an interval of 30, phase 3 adds
    // 15 and launches on ticks 15, 45 and so on.
    const std::uint64_t offset = 5 * std::uint64_t{r.phase};
    // Written as a subtraction so that the test itself cannot overflow.
    if (r.strategic_tick > std::numeric_limits<std::uint64_t>::max() - offset)
        return std::unexpected(RocketClaimError{RocketClaimErrorKind::Window});
    if ((r.strategic_tick + offset) % interval != 0) return false;
    // With no friendly distance given, the blast counts as clear.
    const bool friendly_clear =
        !r.nearest_friendly_squared || is_friendly_blast_clear(*r.nearest_friendly_squared);
    if (!r.line_clear || !is_within_launch_range(r.distance_squared) || !friendly_clear)
        return false;
    // Emp needs a shield strictly above the limit, while the priority bonus above already counts a
    // shield exactly at it.
    const auto payload =
        shield > kHeavy ? drav_gameplay::GuidedPayload::Emp : drav_gameplay::GuidedPayload::Kinetic;
    const auto claimed = frame.claim_auxiliary(BotCommandAuthority::TacticalCombat,
                                               AuxiliaryCommand::rocket(payload, r.target));
    if (!claimed)
        return std::unexpected(RocketClaimError{RocketClaimErrorKind::Executor, claimed.error()});
    return true;
}

std::array<float, 2> FriendlyReposition::goal(float own_x, float own_z, float target_x,
                                              float target_z, std::uint8_t bot) {
    float gx = target_x - own_x;
    float gz = target_z - own_z;
    const float length_squared = gx * gx + gz * gz;
    if (length_squared <= 1e-4F) {
        gx = 1.0F;
        gz = 0.0F;
    } else {
        const float length = std::sqrt(length_squared);
        gx /= length;
        gz /= length;
    }
    // Odd bots go to one side and even ones to the other, so neighbours do not choose the same
    // spot. From (0, 0) with the target at (200, 0), an even bot gets (38, 45) and an odd one (38,
    // -45).
    const float side = (bot & 1U) != 0 ? -45.0F : 45.0F;
    return {target_x - 162.0F * gx + side * -gz, target_z - 162.0F * gz + side * gx};
}

std::uint32_t ProjectileEvasionPolicy::blocked_retry_ticks(std::uint32_t rate) {
    return ticks_of_milliseconds(rate, 450);
}

std::uint32_t ProjectileEvasionPolicy::dodge_duration_ticks(std::uint32_t rate, std::uint64_t seed,
                                                            std::uint8_t salt, std::uint32_t key) {
    const std::uint64_t x = evasion_mix(seed, salt, key, 0x8cb92baa31dd4f27ULL);
    // Yields 360 to 560 ms before the conversion to ticks.
    return ticks_of_milliseconds(rate, static_cast<std::int64_t>(x % 201) + 360);
}

std::uint32_t ProjectileEvasionPolicy::reaction_delay_ticks(std::uint32_t rate, std::uint64_t seed,
                                                            std::uint8_t salt, std::uint32_t key,
                                                            const SkillProfile& profile) {
    const std::uint64_t x = evasion_mix(seed, salt, key, 0x5b8d80b39f8742e1ULL);
    // Reflex 300 takes nothing off and 900 takes off 160 ms, so the delay falls from 360 to 440 ms
    // down to 200 to 280 ms. Reflex below 300 makes this negative and lengthens the delay.
    const std::int64_t quickness = (std::int64_t{profile.reflex} * 160 - 48000) / 600;
    return ticks_of_milliseconds(rate, static_cast<std::int64_t>(x % 81) + 360 - quickness);
}

std::string_view to_string(CombatGeometryError error) {
    switch (error) {
        case CombatGeometryError::NonFiniteVector:
            return "NonFiniteVector";
        case CombatGeometryError::InvalidClearanceRadius:
            return "InvalidClearanceRadius";
        case CombatGeometryError::NonFinitePose:
            return "NonFinitePose";
    }
    return "NonFinitePose";
}

std::expected<DodgePose, CombatGeometryError> DodgePose::create(
    float x, float z, const std::array<float, 4>& orientation) {
    // A single NaN or infinity in the position or the orientation rejects the whole pose.
    bool finite = std::isfinite(x) && std::isfinite(z);
    for (float q : orientation)
        finite = finite && std::isfinite(q);
    if (!finite) return std::unexpected(CombatGeometryError::NonFinitePose);
    return DodgePose{x, z, orientation};
}

// Call once per candidate; the earliest threat seen so far is kept in found, id and time.
// Positions and velocities are taken relative to the point under threat, which lies at the origin.
void ProjectileThreatSelector::consider(const ProjectileThreatCandidate& c) {
    if (!c.valid) return;
    const float speed_squared = c.vx * c.vx + c.vy * c.vy + c.vz * c.vz;
    // Something almost at rest has no useful time of approach, and dividing by its speed would
    // blow up.
    if (!std::isfinite(speed_squared) || speed_squared <= 0.01F) return;
    // The time at which the straight path comes closest to the origin: position (10, 0, 0) with
    // velocity (-20, 0, 0) gives 200 / 400 = 0.5. A receding projectile gives a negative time.
    const float t = -(c.px * c.vx + c.py * c.vy + c.pz * c.vz) / speed_squared;
    // Written as a negated range so that a NaN is rejected as well.
    if (!(t >= 0.08F && t <= 1.15F)) return;
    const float mx = c.px + c.vx * t;
    const float my = c.py + c.vy * t;
    const float mz = c.pz + c.vz * t;
    if (!(mx * mx + my * my + mz * mz <= c.radius * c.radius)) return;
    // Equal times go to the lower id, so the choice does not depend on the order in which
    // candidates arrive.
    if (found && (t > time || (t == time && c.id >= id))) return;
    found = true;
    id = c.id;
    time = t;
}

}  // namespace drav_simulation_ai
