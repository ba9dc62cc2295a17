/*
 * Advances a held beam tick by tick and works out where it touches a sphere and how long to draw
 * it. Each step call first handles a release, then an ended beam, then a due pulse, and only then
 * counts the tick. Progress, countdown and the end latch live in the state between calls, while
 * the two geometry functions keep nothing.
 */
#include "drav_simulation/sustained_beam.h"
#include "kernel_values.h"

#include <algorithm>
#include <bit>
#include <cmath>

#include "drav_core/bits.h"
#include "drav_core/math.h"
#include "drav_core/math_vector.h"

namespace drav_simulation {
namespace {

namespace math = drav_core::math;

constexpr std::uint16_t kPulseInterval = 6;
constexpr std::uint16_t kMaximumActiveTicks = 180;
constexpr std::uint32_t kFullProgress = 1000;

using kernel_values::kOne;
using kernel_values::kZero;
constexpr float kMinimumDirectionLengthSquared = 1e-6f;
// Stops the build if the literal does not convert to exactly this bit pattern, so the threshold
// cannot drift.
static_assert(drav_core::bit_cast<std::uint32_t>(kMinimumDirectionLengthSquared) == 0x358637BDu);
constexpr float kMinimumPresentationLength = 0.01f;
static_assert(drav_core::bit_cast<std::uint32_t>(kMinimumPresentationLength) == 0x3C23D70Au);

using kernel_values::finite;

using kernel_values::positive_finite;

}  // namespace

SustainedBeamStep SustainedBeamState::step(const SustainedBeamInput& input) {
    // Losing one of the three conditions wipes the whole state, so the next held tick starts with
    // a pulse due at once.
    if (!input.ship_ready || !input.beam_selected || !input.trigger_held) {
        *this = SustainedBeamState{};
        return SustainedBeamStep{};
    }
    // An ended beam repeats its last progress until the reset above, whatever energy is offered.
    if (ended) {
        const std::uint8_t flags =
            kSustainedBeamEnded | (starved ? kSustainedBeamStarved : std::uint8_t{0});
        return SustainedBeamStep{progress_permille, pulse_countdown, flags};
    }
    starved = false;

    bool pulse_due = false;
    if (pulse_countdown == 0) {
        // Energy is only compared here, not deducted; the caller learns of the pulse from its
        // flag.
        if (input.available_energy_milli < sustained_beam::kPulseEnergyMilli) {
            ended = true;
            starved = true;
            return SustainedBeamStep{progress_permille, 0,
                                     kSustainedBeamStarved | kSustainedBeamEnded};
        }
        pulse_countdown = kPulseInterval;
        pulse_due = true;
    }
    // Cannot wrap below zero, because a zero countdown was refilled to 6 above. A pulse tick
    // therefore reports 5.
    pulse_countdown = static_cast<std::uint16_t>(pulse_countdown - 1);

    active_ticks = static_cast<std::uint16_t>(active_ticks + 1);
    // Multiplies in 32 bits before dividing, which rounds down: tick 1 gives 1000 / 180 = 5, tick
    // 6 gives 33.
    progress_permille = static_cast<std::uint16_t>(std::min<std::uint32_t>(
        std::uint32_t{active_ticks} * kFullProgress / kMaximumActiveTicks, kFullProgress));
    const bool ends_now = active_ticks >= kMaximumActiveTicks;
    if (ends_now) ended = true;

    // Tick 180 still counts as active, so it carries the active and ended flags together.
    std::uint8_t flags = kSustainedBeamActive;
    if (pulse_due) flags |= kSustainedBeamPulseDue;
    if (ends_now) flags |= kSustainedBeamEnded;
    return SustainedBeamStep{progress_permille, pulse_countdown, flags};
}

std::optional<float> sustained_beam::beam_ray_sphere_contact_distance(Float3 origin,
                                                                      Float3 direction,
                                                                      Float3 centre, float radius,
                                                                      float maximum_distance) {
    if (!finite(origin) || !finite(direction) || !finite(centre)) return std::nullopt;
    if (!positive_finite(radius) || !positive_finite(maximum_distance)) return std::nullopt;

    const float length_squared = math::dot3_fma(direction.x, direction.y, direction.z, direction.x,
                                                direction.y, direction.z);
    // Rejects directions of length 0.001 or less before the division below.
    if (length_squared <= kMinimumDirectionLengthSquared) return std::nullopt;
    const float inverse = kOne / math::f32_sqrt(length_squared);
    const Float3 u{direction.x * inverse, direction.y * inverse, direction.z * inverse};
    const Float3 w{centre.x - origin.x, centre.y - origin.y, centre.z - origin.z};

    // Distance along the ray to the point nearest the centre. A negative value means the centre
    // lies behind, which is refused even if the origin is inside the sphere.
    const float t = math::f32_fma(w.x, u.x, math::f32_fma(w.y, u.y, u.z * w.z));
    if (!std::isfinite(t) || t < kZero) return std::nullopt;
    // Squared distance from the centre to the ray, by Pythagoras.
    const float q = math::f32_fma(w.x, w.x, math::f32_fma(w.y, w.y, w.z * w.z)) - t * t;
    if (!std::isfinite(q) || q > radius * radius) return std::nullopt;

    const float contact = t - math::f32_sqrt(math::f32_max(radius * radius - q, kZero));
    // Written as a negated comparison so that a NaN contact is refused too.
    if (!(maximum_distance >= contact)) return std::nullopt;
    // From inside the sphere the entry point lies behind the origin, so the contact becomes 0.
    return math::f32_max(contact, kZero);
}

sustained_beam::BeamPresentationDimensions sustained_beam::sustained_beam_presentation_dimensions(
    bool active, bool local_contact, float local_contact_distance, float authoritative_length,
    float maximum_length) {
    if (!active || !positive_finite(maximum_length)) return BeamPresentationDimensions{};
    // The floor shrinks with the maximum: a maximum of 0.005 gives 0.005, not 0.01.
    const float lower = math::f32_min(maximum_length, kMinimumPresentationLength);
    const float fallback =
        positive_finite(authoritative_length) ? authoritative_length : maximum_length;
    // -0 counts as a contact at the muzzle.
    const float candidate =
        local_contact && std::isfinite(local_contact_distance) && local_contact_distance >= kZero
            ? local_contact_distance
            : fallback;
    return BeamPresentationDimensions{
        kOne, math::f32_min(maximum_length, math::f32_max(lower, candidate))};
}

}  // namespace drav_simulation
