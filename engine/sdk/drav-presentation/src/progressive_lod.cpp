/*
 * Chooses which of three detail layers, 0 being the finest, to draw for an object, and cross-fades
 * between two of them when the choice changes. ProgressiveLodPlan::plan is a pure step: it takes
 * the previous plan as state, projects each layer's error to pixels, picks a target with
 * target_layer and returns a new plan. The caller must feed each result back with the next
 * generation number, otherwise the plan restarts. A layer that is not resident is not faded to,
 * and the summary reports it as pending instead.
 */
#include "drav_presentation/progressive_lod.h"

#include "drav_core/bits.h"
#include "drav_core/numeric.h"

#include <algorithm>
#include <bit>
#include <cassert>
#include <cmath>
#include <limits>

namespace drav_presentation {

namespace {

constexpr double kMaxLayerError = 2'000'000.0;
// The asserts pin the exact bits of these limits, so an edit that changes a value by even one
// rounding step fails the build.
static_assert(drav_core::bit_cast<std::uint64_t>(kMaxLayerError) == 0x413e848000000000ull);
constexpr double kMaxThreshold = 16.0;
static_assert(drav_core::bit_cast<std::uint64_t>(kMaxThreshold) == 0x4030000000000000ull);
constexpr double kMinFade = 0.05;
static_assert(drav_core::bit_cast<std::uint64_t>(kMinFade) == 0x3fa999999999999aull);
constexpr double kMaxFade = 1.0;
constexpr double kMaxContinuedDt = 1.0;
constexpr double kInfinity = std::numeric_limits<double>::infinity();

LodLayer full_layer(std::uint8_t layer) noexcept {
    return LodLayer{true, 0.0, 1.0, layer};
}

// An empty range, such as 0 to 0 at the start of a fade, makes the layer invisible.
LodLayer ranged_layer(std::uint8_t layer, double lower, double upper) noexcept {
    return LodLayer{upper > lower, lower, upper, layer};
}

// A plan settled on one layer (drawn) or on nothing.
void settle(ProgressiveLodPlan& plan, std::uint8_t layer, bool drawn) noexcept {
    plan.transitioning = false;
    plan.elapsed = 0.0;
    plan.total = 0.0;
    plan.from_layer = layer;
    plan.to_layer = layer;
    plan.settled_layer = layer;
    plan.first = drawn ? full_layer(layer) : LodLayer{false, 0.0, 1.0, layer};
    plan.second = LodLayer{false, 0.0, 1.0, layer};
}

// The two ranges of a cross-fade from `from` to `to` at progress w.
void fade_ranges(ProgressiveLodPlan& plan, double w) noexcept {
    const std::uint8_t from = plan.from_layer;
    const std::uint8_t to = plan.to_layer;
    // The two ranges always split 0 to 1 without overlap. Fading 0 to 1 at w = 0.25 gives layer 0
    // the range 0.25 to 1 and layer 1 the range 0 to 0.25; fading 1 to 0 gives layer 1 the range 0
    // to 0.75 and layer 0 the rest.
    if (from < to) {  // finer to coarser: the finer keeps the upper part
        plan.first = ranged_layer(from, w, 1.0);
        plan.second = ranged_layer(to, 0.0, w);
    } else {
        plan.first = ranged_layer(from, 0.0, 1.0 - w);
        plan.second = ranged_layer(to, 1.0 - w, 1.0);
    }
}

// The first frame of a fade has progress 0, so it still shows the old layer in full; time is added
// from the next continued plan on.
void start_fade(ProgressiveLodPlan& plan, std::uint8_t from, std::uint8_t to) noexcept {
    plan.transitioning = true;
    plan.elapsed = 0.0;
    plan.total = 0.0;
    plan.from_layer = from;
    plan.to_layer = to;
    plan.settled_layer = from;
    fade_ranges(plan, 0.0);
}

// Settling from layer f towards target g.
void settle_or_start(ProgressiveLodPlan& plan, std::uint8_t f, std::uint8_t g,
                     const ResidentLayers& resident) noexcept {
    // Without the current layer there is nothing to fade from, so the plan jumps to layer 0, drawn
    // only if that one is resident.
    if (!resident[f]) {
        settle(plan, 0, resident[0]);
        return;
    }
    if (g == f || !resident[g]) {
        settle(plan, f, true);
        return;
    }
    start_fade(plan, f, g);
}

void write_summary(ProgressiveLodPlan& plan, std::uint8_t target,
                   const ResidentLayers& resident) noexcept {
    const std::uint8_t shown = plan.transitioning ? plan.from_layer : plan.settled_layer;
    std::uint8_t pending = 0;
    std::uint8_t pending_layer = 0;
    if (plan.transitioning) {
        pending = 1;
        pending_layer = plan.to_layer;
    } else if (target != shown && !resident[target]) {
        pending = 1;
        pending_layer = target;
    }
    plan.summary = {1, shown, pending, pending_layer};
}

}  // namespace

std::optional<ProgressiveLodPolicy> ProgressiveLodPolicy::try_new(std::array<double, 2> errors,
                                                                  double lo, double hi,
                                                                  double fade) noexcept {
    // This must come before the range tests, because NaN would slip through comparisons such as e1
    // < 0.0.
    for (const double v : {errors[0], errors[1], lo, hi, fade}) {
        if (!std::isfinite(v)) return std::nullopt;
    }
    const auto [e1, e2] = errors;
    // Errors may not shrink from layer 1 to layer 2; target_layer relies on the coarser layer
    // being at least as inaccurate.
    if (e1 < 0.0 || e1 > kMaxLayerError || e2 < 0.0 || e2 > kMaxLayerError || e1 > e2) {
        return std::nullopt;
    }
    if (!(lo > 0.0) || lo >= hi || hi > kMaxThreshold) return std::nullopt;
    if (fade < kMinFade || fade > kMaxFade) return std::nullopt;
    return ProgressiveLodPolicy{0.0, e1, e2, lo, hi, fade};
}

std::optional<MeshDither> LodLayer::dither() const noexcept {
    // A fade range touches 0 or 1 at one end, so a single threshold describes it. The full range
    // needs no dither.
    if (lower > 0.0) {
        return MeshDither{drav_core::numeric::f64_to_f32(lower),
                          static_cast<std::uint8_t>(DitherPhase::AtLeast)};
    }
    if (upper < 1.0) {
        return MeshDither{drav_core::numeric::f64_to_f32(upper),
                          static_cast<std::uint8_t>(DitherPhase::Below)};
    }
    return std::nullopt;
}

double projected_error(const LodPerspective& p, double error) noexcept {
    if (!std::isfinite(error) || error < 0.0) return kInfinity;
    const double s = p.scale * error;
    const double d = p.depth - p.radius;
    // Covers objects that reach the near plane or lie behind the eye. Past this test a positive
    // near_clip keeps both d and d - s positive, so the divisions below are sound.
    if (p.near_clip >= d - s) return kInfinity;
    const double lateral = std::hypot(p.lateral[0], p.lateral[1]);
    // With focal 1000, scale 1, error 0.1, depth 11, radius 1 and no lateral offset, s is 0.1 and
    // d is 10, giving 1.1 * 100 / 9.9, about 11.1 pixels.
    return ((lateral + p.radius) / d + 1.0) * (s * p.focal_pixels) / (d - s);
}

// Hysteresis: a layer is left for a finer one only above hi, and for a coarser one only when that
// one is at or below lo. With lo 1, hi 2 and errors 0, 1.5, 3, layers 0 and 1 both stay put, while
// layer 2 moves to 1.
std::uint8_t target_layer(std::uint8_t h, const std::array<double, 3>& p, double lo,
                          double hi) noexcept {
    assert(h <= 2 && "layer index within 0 to 2");
    if (h > 0 && p[h] > hi) {
        if (h == 1) return 0;
        return p[1] <= hi ? 1 : 0;
    }
    if (h == 2) return 2;
    if (p[h + 1] <= lo) {
        if (h == 1) return 2;
        return p[2] <= lo ? 2 : 1;
    }
    return h;
}

std::optional<ProgressiveLodPlan> ProgressiveLodPlan::plan(
    const ProgressiveLodPlan& state, const std::optional<FamilyKey>& family_key,
    const ProgressiveLodPolicy& policy, const LodPerspective& perspective,
    const ResidentLayers& resident, std::uint64_t generation, double dt) noexcept {
    if (!std::isfinite(dt) || dt < 0.0) return std::nullopt;

    ProgressiveLodPlan out;
    out.present = true;
    out.policy = policy;
    out.generation = generation;
    out.family_key = family_key;
    out.projected = {projected_error(perspective, policy.e0),
                     projected_error(perspective, policy.e1),
                     projected_error(perspective, policy.e2)};

    const bool same_key = state.present && state.family_key == family_key;
    // The test against the maximum stops generation + 1 from wrapping to 0 and matching. A
    // repeated or skipped generation, a changed policy or a dt above one second also restarts.
    const bool continues = same_key && state.policy == policy && dt <= kMaxContinuedDt &&
                           state.generation != std::numeric_limits<std::uint64_t>::max() &&
                           generation == state.generation + 1;

    if (!continues) {
        out.restarted = true;
        std::uint8_t f = 0;
        // With the same key a restart keeps what was on screen where it can, preferring the finer
        // half of a broken-off fade. A new key starts from layer 0.
        if (same_key) {
            const std::uint8_t finer = std::min(state.from_layer, state.to_layer);
            const std::uint8_t coarser = std::max(state.from_layer, state.to_layer);
            if (state.transitioning && resident[finer]) {
                f = finer;
            } else if (state.transitioning && resident[coarser]) {
                f = coarser;
            } else if (resident[state.settled_layer]) {
                f = state.settled_layer;
            } else {
                f = resident[0] ? 0 : resident[1] ? 1 : resident[2] ? 2 : 0;
            }
        }
        const std::uint8_t g = target_layer(f, out.projected, policy.lo, policy.hi);
        settle_or_start(out, f, g, resident);
        write_summary(out, g, resident);
        return out;
    }

    if (!state.transitioning) {
        const std::uint8_t f = state.settled_layer;
        const std::uint8_t g = target_layer(f, out.projected, policy.lo, policy.hi);
        settle_or_start(out, f, g, resident);
        write_summary(out, g, resident);
        return out;
    }

    std::uint8_t a = state.from_layer;
    std::uint8_t b = state.to_layer;
    const std::uint8_t g = target_layer(b, out.projected, policy.lo, policy.hi);
    // A fade needs both layers. If one is gone, the survivor becomes the start and the target is
    // worked out again from it.
    if (!resident[b] || !resident[a]) {
        const std::uint8_t f = resident[b] ? b : a;
        const std::uint8_t g2 = target_layer(f, out.projected, policy.lo, policy.hi);
        settle_or_start(out, f, g2, resident);
        write_summary(out, g2, resident);
        return out;
    }
    double elapsed = state.elapsed;
    double total = state.total;
    // Turn the fade around when the target is back at its start, or when a coarsening fade now
    // wants something finer. Mirroring the time keeps the picture steady: with fade 0.5 and
    // elapsed 0.2, progress 0.4 becomes 0.6, and both layers keep their ranges.
    if (g == a || (a < b && g < b)) {
        std::swap(a, b);
        elapsed = policy.fade - elapsed;
    }
    elapsed += dt;
    // The total is not mirrored, so a fade that keeps reversing still ends after twice the fade
    // time.
    total += dt;
    if (elapsed >= policy.fade || total >= 2.0 * policy.fade) {
        // Out of time while the target moved on: the finer layer of the fade is the safe one.
        const std::uint8_t layer = (total >= 2.0 * policy.fade && g != b) ? std::min(a, b) : b;
        settle(out, layer, true);
        write_summary(out, g, resident);
        return out;
    }
    out.transitioning = true;
    out.elapsed = elapsed;
    out.total = total;
    out.from_layer = a;
    out.to_layer = b;
    out.settled_layer = a;
    fade_ranges(out, std::clamp(elapsed / policy.fade, 0.0, 1.0));
    write_summary(out, g, resident);
    return out;
}

ProgressiveLodPlan ProgressiveLodPlan::limit_to_single_layer() const noexcept {
    const LodLayer* keep = nullptr;
    for (const LodLayer* layer : {&first, &second}) {
        if (!layer->visible) continue;
        if (keep == nullptr) {
            keep = layer;
            continue;
        }
        const double width = layer->upper - layer->lower;
        const double kept_width = keep->upper - keep->lower;
        // The wider range wins and a tie goes to the finer layer: ranges of 0.7 and 0.3 keep the
        // first. The result is settled, so passing it on as state drops the fade's progress.
        if (width > kept_width || (width == kept_width && layer->layer < keep->layer)) {
            keep = layer;
        }
    }
    if (keep == nullptr) return *this;
    ProgressiveLodPlan out = *this;
    const std::uint8_t layer = keep->layer;
    settle(out, layer, true);
    out.summary[0] = 1;
    out.summary[1] = layer;
    out.summary[2] = 0;
    return out;
}

}  // namespace drav_presentation
