#pragma once
// Progressive level-of-detail planning for one family instance of three layers (0 full, 1
// reduced, 2 coarse): projected pixel error per layer, a target layer with hysteresis, residency
// respected, and timed cross-fades with complementary dither ranges (the finer layer always holds
// the upper range) so no frame shows both layers over each other or neither. The plan of frame n
// is the state of frame n + 1. All arithmetic is in 64-bit floats.

#include "drav_presentation/projection.h"
#include "drav_presentation/scene.h"

#include <array>
#include <cstdint>
#include <optional>

namespace drav_presentation {

struct ProgressiveLodPolicy {
    double e0 = 0.0;     // always 0
    double e1 = 0.0;     // model units, 0 to 2,000,000
    double e2 = 0.0;     // e1 <= e2 <= 2,000,000
    double lo = 1.0;     // refine below or at; 0 < lo < hi
    double hi = 2.0;     // coarsen above; hi <= 16
    double fade = 0.25;  // seconds, 0.05 to 1

    static std::optional<ProgressiveLodPolicy> try_new(std::array<double, 2> errors, double lo,
                                                       double hi, double fade) noexcept;

    friend bool operator==(const ProgressiveLodPolicy&, const ProgressiveLodPolicy&) = default;
};

struct LodLayer {
    bool visible = false;
    double lower = 0.0;  // draws dither thresholds in [lower, upper)
    double upper = 1.0;
    std::uint8_t layer = 0;

    // Phase 1 with value lower when lower > 0; else phase 0 with value upper when upper < 1;
    // else none. The value narrows to 32 bits exactly.
    std::optional<MeshDither> dither() const noexcept;

    friend bool operator==(const LodLayer&, const LodLayer&) = default;
};

using FamilyKey = std::array<std::uint8_t, 32>;
using ResidentLayers = std::array<bool, 3>;

struct ProgressiveLodPlan {
    bool present = false;
    ProgressiveLodPolicy policy;
    bool transitioning = false;
    double elapsed = 0.0;  // of the current cross-fade
    double total = 0.0;    // since the cross-fade began
    std::uint8_t from_layer = 0;
    std::uint8_t to_layer = 0;
    std::uint64_t generation = 0;
    std::optional<FamilyKey> family_key;
    std::uint8_t settled_layer = 0;
    LodLayer first;
    LodLayer second;
    std::array<double, 3> projected{};  // pixels; infinite when not computable
    // 1; the shown layer; 1 while a cross-fade runs or the target waits for residency; the
    // pending layer (0 when nothing is pending).
    std::array<std::uint8_t, 4> summary{};
    bool restarted = false;

    // The next plan from this state (a default plan is no state); none for a dt that is not
    // finite or is negative.
    static std::optional<ProgressiveLodPlan> plan(const ProgressiveLodPlan& state,
                                                  const std::optional<FamilyKey>& family_key,
                                                  const ProgressiveLodPolicy& policy,
                                                  const LodPerspective& perspective,
                                                  const ResidentLayers& resident,
                                                  std::uint64_t generation, double dt) noexcept;

    // Keeps the visible layer with the wider range (the finer on a tie), settled and alone.
    ProgressiveLodPlan limit_to_single_layer() const noexcept;
};

using ProgressiveLodState = ProgressiveLodPlan;

// Projected error in pixels of a layer with model error `error`.
double projected_error(const LodPerspective& perspective, double error) noexcept;

// The layer to aim for from current layer `current`, with hysteresis between lo and hi.
std::uint8_t target_layer(std::uint8_t current, const std::array<double, 3>& projected, double lo,
                          double hi) noexcept;

}  // namespace drav_presentation
