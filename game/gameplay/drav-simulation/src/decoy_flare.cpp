/*
 * Plans and runs the flight of decoy flares held in a fixed set of pool slots.
 * DecoyFlareFlightPlan::try_new turns a launch pose and tick counts into a checked path in
 * seconds, and sample reads position, velocity and intensity off that path for a given time.
 * DecoyFlarePool stores a plan per slot, adds time in advance and builds its snapshots through
 * sample. A flare stays live from launch until advance expires it or retire frees its slot.
 */
#include "drav_simulation/decoy_flare.h"
#include "kernel_values.h"

#include <bit>
#include <cmath>

#include "drav_core/bits.h"
#include "drav_core/invariant.h"
#include "drav_core/math.h"
#include "drav_core/math_vector.h"
#include "drav_core/numeric.h"

namespace drav_simulation {
namespace {

namespace math = drav_core::math;
using drav_core::numeric::u32_to_f32;

using kernel_values::kOne;
using kernel_values::kZero;
constexpr float kNegativeOne = -1.0f;
// Pins the exact bit pattern, so a literal that changes or rounds differently fails to compile
// instead of shifting the simulation.
static_assert(drav_core::bit_cast<std::uint32_t>(kNegativeOne) == 0xBF800000u);
using kernel_values::kThree;
constexpr float kFour = 4.0f;
static_assert(drav_core::bit_cast<std::uint32_t>(kFour) == 0x40800000u);
constexpr float kSix = 6.0f;
static_assert(drav_core::bit_cast<std::uint32_t>(kSix) == 0x40C00000u);
constexpr float kMinimumHeadingLength = 0.0001f;
static_assert(drav_core::bit_cast<std::uint32_t>(kMinimumHeadingLength) == 0x38D1B717u);

using kernel_values::finite;

float distance(Float3 from, Float3 to) {
    return math::length3_fma(to.x - from.x, to.y - from.y, to.z - from.z);
}

}  // namespace

std::expected<DecoyFlareFlightPlan, SimulationInputError> DecoyFlareFlightPlan::try_new(
    Float3 origin, float heading_x, float heading_z, float side, const DecoyFlareTiming& timing,
    std::uint32_t tick_rate, float base_clearance) {
    // The order inside this chain matters: lifetime above rise is tested before the subtraction,
    // so the difference cannot wrap. A fade shorter than that difference starts after the flare
    // has finished rising.
    const bool plan_valid = tick_rate != 0 && (side == kNegativeOne || side == kOne) &&
                            timing.rise_height != 0 && timing.rise_ticks != 0 &&
                            timing.lifetime_ticks > timing.rise_ticks && timing.fade_ticks >= 1 &&
                            timing.fade_ticks < timing.lifetime_ticks - timing.rise_ticks &&
                            std::isfinite(base_clearance) && base_clearance > kZero &&
                            std::isfinite(heading_x) && std::isfinite(heading_z);
    if (!plan_valid) return std::unexpected(SimulationInputError::out_of_range("decoy flare plan"));

    const float length = math::f32_sqrt(math::f32_fma(heading_x, heading_x, heading_z * heading_z));
    if (length < kMinimumHeadingLength)
        return std::unexpected(SimulationInputError::out_of_range("decoy flare heading"));

    // 3 units behind the heading and 4 to the chosen side.
    const float a = (-heading_x) / length;
    const float b = heading_z / length;
    // With heading (0, 1) and side 1, a is 0 and b is 1, which gives dx = 4 and dz = -3, 5 units
    // away on the ground plane.
    const float dx = math::f32_fma(a, kThree, b * kFour * side);
    const float dz = math::f32_fma(-b, kThree, a * kFour * side);

    DecoyFlareFlightPlan plan{};
    plan.origin = origin;
    plan.start = Float3{origin.x + dx, origin.y + kSix, dz + origin.z};
    // Also catches a non-finite origin, which is not tested on its own.
    if (!finite(plan.start))
        return std::unexpected(SimulationInputError::non_finite("plasma projectile vector"));
    plan.end = Float3{plan.start.x, u32_to_f32(timing.rise_height) + origin.y, plan.start.z};
    if (!std::isfinite(plan.end.y))
        return std::unexpected(SimulationInputError::non_finite("plasma projectile vector"));

    plan.diversion_clearance = base_clearance + u32_to_f32(timing.clearance_margin);
    // The flare stays at end once risen, so a clearance beyond that point could never be met. A
    // rise_height of 12 puts end 13 units from origin (5 across, 12 up), so a clearance of up to
    // 13 passes.
    if (plan.diversion_clearance > distance(origin, plan.end))
        return std::unexpected(
            SimulationInputError::out_of_range("decoy flare diversion clearance"));

    const float rate = u32_to_f32(tick_rate);
    plan.rise_seconds = u32_to_f32(timing.rise_ticks) / rate;
    plan.lifetime_seconds = u32_to_f32(timing.lifetime_ticks) / rate;
    plan.fade_seconds = u32_to_f32(timing.fade_ticks) / rate;
    return plan;
}

DecoyFlareSample DecoyFlareFlightPlan::sample(float elapsed_seconds) const {
    const float t = std::isfinite(elapsed_seconds)
                        ? math::f32_min(lifetime_seconds, math::f32_max(kZero, elapsed_seconds))
                        : kZero;
    const float h = math::f32_min(kOne, math::f32_max(kZero, t / rise_seconds));
    // Smoothstep easing: h = 0.5 gives s = 2 * 0.25 = 0.5, and the slope is zero at both ends, so
    // the flare starts and stops without a jump in speed.
    const float s = (kThree - (h + h)) * (h * h);
    const Float3 travel{end.x - start.x, end.y - start.y, end.z - start.z};

    DecoyFlareSample result{};
    result.position =
        Float3{math::f32_fma(travel.x, s, start.x), math::f32_fma(travel.y, s, start.y),
               math::f32_fma(travel.z, s, start.z)};
    if (h < kOne) {
        // Derivative of the easing, 6h(1 - h), over the rise time, so velocity matches the change
        // in position. At h = 1 the result keeps its zero velocity.
        const float speed = (kOne - h) * (kSix * h) / rise_seconds;
        result.velocity = Float3{travel.x * speed, travel.y * speed, travel.z * speed};
    }
    // Full until fade_seconds before the end, then linear to 0: with a lifetime of 10 s and a fade
    // of 2 s, t = 9 gives 0.5.
    result.intensity =
        lifetime_seconds - fade_seconds >= t
            ? kOne
            : math::f32_min(kOne, math::f32_max(kZero, (lifetime_seconds - t) / fade_seconds));
    if (!finite(result.position)) result.position = end;
    if (!finite(result.velocity)) result.velocity = Float3{};
    return result;
}

const DecoyFlarePool::Slot& DecoyFlarePool::slot(DecoyFlareId id) const {
    drav_core::check_invariant(id.value() < kDecoyFlareCapacity,
                               "decoy flare ids are minted below the pool capacity");
    return slots_[id.value()];
}

DecoyFlarePool::Slot& DecoyFlarePool::slot(DecoyFlareId id) {
    drav_core::check_invariant(id.value() < kDecoyFlareCapacity,
                               "decoy flare ids are minted below the pool capacity");
    return slots_[id.value()];
}

DecoyFlareSnapshot DecoyFlarePool::snapshot(DecoyFlareId id, const Slot& s) {
    const DecoyFlareFlightPlan& plan = s.spec.plan;
    const DecoyFlareSample sample = plan.sample(s.elapsed_seconds);
    // Diversion opens once the rise is over and the flare is far enough from its launch origin.
    // The use mark is reported beside it and does not affect it.
    const bool can_divert = s.elapsed_seconds >= plan.rise_seconds &&
                            distance(plan.origin, sample.position) >= plan.diversion_clearance;
    return DecoyFlareSnapshot{id,          s.spec.identity, s.elapsed_seconds, sample, s.spec.owner,
                              s.spec.team, s.use,           can_divert};
}

// Takes the lowest free slot. Returns nullopt both for identity 0 and for a full pool. The id is
// the slot index, so it comes round again after the slot is freed.
std::optional<DecoyFlareId> DecoyFlarePool::launch(const DecoyFlareSpec& spec) {
    if (spec.identity == 0) return std::nullopt;
    for (std::uint8_t i = 0; i < kDecoyFlareCapacity; ++i) {
        if (slots_[i].live) continue;
        const auto id = DecoyFlareId::try_new(i);
        slot(*id) = Slot{true, spec, kZero, DecoyFlareUse::Live};
        ++live_count_;
        return id;
    }
    return std::nullopt;
}

std::optional<DecoyFlareSnapshot> DecoyFlarePool::flare(DecoyFlareId id) const {
    const Slot& s = slot(id);
    if (!s.live) return std::nullopt;
    return snapshot(id, s);
}

std::optional<DecoyFlareAdvance> DecoyFlarePool::advance(DecoyFlareId id, float delta_seconds) {
    Slot& s = slot(id);
    if (!s.live) return std::nullopt;
    // A zero, negative or non-finite delta adds no time, but the snapshot and the expiry test
    // still run.
    if (std::isfinite(delta_seconds) && delta_seconds > kZero)
        s.elapsed_seconds = s.elapsed_seconds + delta_seconds;
    // Taken before the slot is freed, so the caller also gets the last state of an expiring flare.
    const DecoyFlareSnapshot moved = snapshot(id, s);
    if (s.elapsed_seconds >= s.spec.plan.lifetime_seconds) {
        s.live = false;
        --live_count_;
        return DecoyFlareAdvance{moved, DecoyFlareAdvanceOutcome::Expired};
    }
    return DecoyFlareAdvance{moved, DecoyFlareAdvanceOutcome::Advanced};
}

std::optional<DecoyFlareSnapshot> DecoyFlarePool::retire(DecoyFlareId id) {
    Slot& s = slot(id);
    if (!s.live) return std::nullopt;
    const DecoyFlareSnapshot held = snapshot(id, s);
    s.live = false;
    // live_count_ must drop wherever live is cleared, here and in advance.
    --live_count_;
    return held;
}

bool DecoyFlarePool::mark_used(DecoyFlareId id) {
    Slot& s = slot(id);
    if (!s.live) return false;
    s.use = DecoyFlareUse::Used;
    return true;
}

}  // namespace drav_simulation
