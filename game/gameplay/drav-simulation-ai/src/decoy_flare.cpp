/*
 * Decides when a bot should release a countermeasure against guided rockets. Each call to `react`
 * picks the eligible rocket with the shortest time to impact, remembers when it was first chosen
 * and claims the countermeasure once a fixed delay has passed. The tracked key, first tick and
 * delay persist between calls, so `react` has to run regularly with advancing ticks; losing the
 * threat or the readiness clears them. The policy functions are pure calculations that keep no
 * state.
 */
#include "drav_simulation_ai/decoy_flare.h"

#include <bit>
#include <cmath>
#include <limits>

#include "drav_core/bits.h"
#include "drav_core/numeric.h"

namespace drav_simulation_ai {

namespace {

constexpr float kEarliestImpact = 0.55F;
static_assert(drav_core::bit_cast<std::uint32_t>(kEarliestImpact) == 0x3f0ccccdU);
constexpr float kLatestImpact = 1.35F;
static_assert(drav_core::bit_cast<std::uint32_t>(kLatestImpact) == 0x3faccccdU);
constexpr float kMinimumDistance = 0.0001F;
static_assert(drav_core::bit_cast<std::uint32_t>(kMinimumDistance) == 0x38d1b717U);

bool positive_normal(float v) {
    return std::isnormal(v) && v > 0.0F;
}

// Rounds up using integers alone: 60 / 4 gives 15 and 61 / 4 gives 16. The divisor must not be
// zero.
std::uint64_t rounded_up_quotient(std::uint64_t n, std::uint64_t d) {
    return (n + d - 1) / d;
}

}  // namespace

bool DecoyFlarePolicy::earlier_threat(std::uint32_t id, float time,
                                      const std::optional<FlareThreatBest>& best) {
    if (!std::isfinite(time)) return false;
    if (!best) return true;
    // Equal times go to the lower id, so the choice does not depend on the order of the rocket
    // list.
    return time < best->time || (time == best->time && id < best->id);
}

bool DecoyFlarePolicy::eligible_threat(bool aimed_at_ship, bool hostile, bool already_decoyed,
                                       float distance_squared, float radius, bool closing_valid,
                                       float time_to_impact) {
    // Distances are compared squared, and both ends of the impact window count as inside. A time
    // that is not a number fails both comparisons.
    return aimed_at_ship && hostile && !already_decoyed && std::isfinite(radius) && radius > 0.0F &&
           std::isfinite(distance_squared) && distance_squared >= 0.0F &&
           distance_squared <= radius * radius && closing_valid &&
           time_to_impact >= kEarliestImpact && time_to_impact <= kLatestImpact;
}

std::optional<float> DecoyFlarePolicy::reaction_radius(std::uint32_t a, std::uint32_t b,
                                                       std::uint32_t c, std::uint32_t d) {
    if (a == 0 || b == 0 || c == 0) return std::nullopt;
    // Computes a + c × b / d in double, as the product of two 32-bit integers can exceed 32 bits.
    // For 50, 100, 30 and 60 the radius is 100. `react` passes the tick rate as d and screens out
    // zero beforehand.
    const double radius = double(a) + double(c) * double(b) / double(d);
    const float narrowed = drav_core::numeric::f64_to_f32(radius);
    if (!std::isfinite(narrowed) || !(narrowed > 0.0F)) return std::nullopt;
    return narrowed;
}

// Picks a delay between a quarter and two fifths of a second, rounded up to ticks: 15 to 24 at a
// rate of 60. The same salt and key give the same delay, so a replay reacts alike; salt 1 and key
// 1000 leave a remainder of 7, hence 22 ticks.
std::uint32_t DecoyFlarePolicy::reaction_delay_ticks(std::uint32_t rate, std::uint8_t salt,
                                                     std::uint32_t key) {
    std::uint64_t lower = rounded_up_quotient(rate, 4);
    if (lower < 1) lower = 1;
    std::uint64_t upper = rounded_up_quotient(std::uint64_t{rate} * 400, 1000);
    if (upper < 1) upper = 1;
    // ceil(rate / 4) never exceeds ceil(rate × 0.4).
    const std::uint64_t span = upper - lower + 1;
    const std::uint64_t mixed = std::uint64_t{salt} * 1103515247ULL + std::uint64_t{key} * 12347ULL;
    return static_cast<std::uint32_t>(lower + mixed % span);
}

std::expected<void, FlareReactionError> FlareReaction::react(BotFrame& frame,
                                                             const FlareReactionInput& in) {
    if (!in.readiness.ready()) {
        forget();
        return {};
    }
    const std::optional<float> radius =
        in.tick_rate == 0 ? std::nullopt
                          : DecoyFlarePolicy::reaction_radius(in.reaction_a, in.reaction_b,
                                                              in.reaction_c, in.tick_rate);
    // Unlike the early exits around it, this failure leaves the tracking state as it was.
    if (!radius) return std::unexpected(FlareReactionError{FlareReactionErrorKind::Composition});
    if (!in.rockets) {
        forget();
        return {};
    }
    std::optional<FlareThreatBest> best;
    for (const GuidedThreat& rocket : *in.rockets) {
        const Vector3 d{rocket.position.x - in.ship_position.x,
                        rocket.position.y - in.ship_position.y,
                        rocket.position.z - in.ship_position.z};
        const float distance_squared = d.x * d.x + d.y * d.y + d.z * d.z;
        const float distance = std::sqrt(distance_squared);
        if (!std::isfinite(distance) || distance <= kMinimumDistance) continue;
        const Vector3 w{rocket.velocity.x - in.ship_velocity.x,
                        rocket.velocity.y - in.ship_velocity.y,
                        rocket.velocity.z - in.ship_velocity.z};
        // The speed at which the gap shrinks; rockets that keep their distance or move away are
        // skipped. A rocket 100 units off approaching at 100 per second has a time of 1 and falls
        // inside the window.
        const float closing = -(d.x * w.x + d.y * w.y + d.z * w.z) / distance;
        if (!std::isfinite(closing) || closing <= kMinimumDistance) continue;
        const float time = distance / closing;
        const bool closing_valid = positive_normal(time);
        if (!positive_normal(*radius)) continue;
        if (!DecoyFlarePolicy::eligible_threat(rocket.aimed_at_ship, rocket.hostile, rocket.decoyed,
                                               distance_squared, *radius, closing_valid, time))
            continue;
        // This local hides the member `key` inside the loop; the member is written only after the
        // best threat is known.
        const std::uint32_t key = rocket.slot + 1000;
        if (DecoyFlarePolicy::earlier_threat(key, time, best)) best = FlareThreatBest{key, time};
    }
    if (!best) {
        forget();
        return {};
    }
    // A new or different best threat restarts the wait, even if the earlier one was nearly due.
    // The delay is at least 1, so no claim is made on the tick of first sight.
    if (tracking == 0 || key != best->id) {
        tracking = 1;
        key = best->id;
        first_seen = in.match_tick;
        delay = DecoyFlarePolicy::reaction_delay_ticks(in.tick_rate, in.bot, key);
        return {};
    }
    const bool delay_valid = delay >= 1 && delay <= std::numeric_limits<std::uint32_t>::max() - 1;
    // Testing the order first keeps the unsigned subtraction from wrapping if the match tick lies
    // before the first sighting.
    const bool due = in.match_tick >= first_seen && in.match_tick - first_seen >= delay;
    if (delay_valid && due) {
        // A successful claim does not reset the tracking, so the claim is repeated on later calls
        // for as long as the same rocket remains the best threat.
        const auto claimed = frame.claim_auxiliary(BotCommandAuthority::Countermeasure,
                                                   AuxiliaryCommand::countermeasure());
        if (!claimed)
            return std::unexpected(
                FlareReactionError{FlareReactionErrorKind::Executor, claimed.error()});
    }
    return {};
}

}  // namespace drav_simulation_ai
