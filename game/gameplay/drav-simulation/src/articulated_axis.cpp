/*
 * Moves a joint such as a cannon's pitch towards a requested position at a limited rate. A spec is
 * checked once on creation, so the step can rely on its ordered limits and positive rate without
 * failing. Each step repairs unusable inputs, maps the request to a target angle and advances the
 * stored angle.
 */
#include "drav_simulation/articulated_axis.h"
#include "kernel_values.h"

#include <bit>
#include <cmath>
#include <cstdint>

#include "drav_core/bits.h"
#include "drav_core/math.h"
#include "drav_core/numeric.h"

namespace drav_simulation {
namespace {

namespace math = drav_core::math;

using kernel_values::kOne;
using kernel_values::kZero;
constexpr float kPerMille = 1000.0f;
static_assert(drav_core::bit_cast<std::uint32_t>(kPerMille) == 0x447A0000u);

}  // namespace

std::expected<ArticulatedAxisSpec, SimulationInputError> ArticulatedAxisSpec::try_new(float minimum,
                                                                                      float neutral,
                                                                                      float maximum,
                                                                                      float rate) {
    // This must come before the range test: comparisons with NaN are false, so NaN would slip
    // through it.
    if (!std::isfinite(minimum) || !std::isfinite(neutral) || !std::isfinite(maximum) ||
        !std::isfinite(rate))
        return std::unexpected(SimulationInputError::non_finite("articulated axis"));
    if (minimum >= neutral || neutral >= maximum || rate <= kZero)
        return std::unexpected(SimulationInputError::out_of_range("articulated axis"));
    return ArticulatedAxisSpec(minimum, neutral, maximum, rate);
}

float ArticulatedAxisState::step(float request, const ArticulatedAxisSpec& spec,
                                 float elapsed_seconds) {
    // A non-finite stored angle restarts from neutral, so one bad value cannot persist across
    // steps.
    const float current =
        std::isfinite(angle) ? math::clamp(angle, spec.minimum(), spec.maximum()) : spec.neutral();
    const float dt =
        std::isfinite(elapsed_seconds) && elapsed_seconds > kZero ? elapsed_seconds : kZero;
    // With limits -10, 5 and 45, a request of -0.5 gives 0.5 * -15 + 5 = -2.5.
    const float r = std::isfinite(request) ? math::clamp(request, -kOne, kOne) : kZero;
    // -1 maps to minimum, 0 to neutral, +1 to maximum, linearly on each side.
    const float target = r >= kZero
                             ? math::f32_fma(r, spec.maximum() - spec.neutral(), spec.neutral())
                             : math::f32_fma(-r, spec.minimum() - spec.neutral(), spec.neutral());
    const float step = dt * spec.rate();
    const float d = target - current;
    // Landing exactly on the target prevents overshoot and jitter: with 1 degree left and a step
    // of 3, the angle becomes the target.
    if (std::fabs(d) <= step) {
        angle = target;
    } else {
        angle = d > kZero ? current + step : current - step;
    }
    return angle;
}

// Values beyond 1000 are not limited here; 1500 becomes 1.5, which the axis step clamps to 1.
float cannon_pitch_axis_request(drav_gameplay::CannonPitchRequest request) {
    // Every i16 is exact in single precision; the division is the one rounding.
    return drav_core::numeric::i32_to_f32(request.permille) / kPerMille;
}

}  // namespace drav_simulation
