#pragma once
// Clustered local lighting: every point and spot light with a positive range is ranked by its
// estimated contribution at the camera, the strongest within the tier's source budget are kept,
// and the kept lights are binned into a 16 × 16 grid of square cells over the horizontal extent of
// their influence, at most a per-cell budget each. A selection state carried across frames
// favours last frame's lights by one eighth of their score and fades lights out and in where they
// trade places, so an unchanged light set does not flicker while the camera moves. All storage is
// fixed; nothing allocates. Main thread only.

#include "renderer/render_bridge.h"

#include <cstddef>
#include <cstdint>

namespace drav_native {

struct HostCamera;

inline constexpr std::uint32_t kLocalLightingGridDimension = 16;
inline constexpr std::uint32_t kLocalLightingClusterCount = 256;
inline constexpr std::uint32_t kLocalLightingMaxSelected = 64;
inline constexpr std::uint32_t kLocalLightingClusterListLength = 8;
inline constexpr std::uint32_t kLocalLightingMaxCandidates = 128;

struct LocalLightEntry {
    float position_range[4];
    float color_intensity[4];  // intensity already multiplied by the transition weight
    float direction_cone[4];   // zeros for a point light
};
static_assert(sizeof(LocalLightEntry) == 48);

struct LocalLightingUniform {
    float origin_x;
    float origin_z;
    float inverse_cell_size;
    float cell_size;
    std::uint32_t selected_count;
    std::uint32_t dimension;
    std::uint32_t per_cluster;
    std::uint32_t candidates;
    LocalLightEntry lights[kLocalLightingMaxSelected];
    std::uint32_t cluster_counts[kLocalLightingClusterCount][4];  // count in the first word
    std::uint32_t cluster_lists[kLocalLightingClusterCount][kLocalLightingClusterListLength];
};
static_assert(sizeof(LocalLightingUniform) == kLocalLightingUniformBytes);
static_assert(offsetof(LocalLightingUniform, origin_x) == 0);
static_assert(offsetof(LocalLightingUniform, origin_z) == 4);
static_assert(offsetof(LocalLightingUniform, inverse_cell_size) == 8);
static_assert(offsetof(LocalLightingUniform, cell_size) == 12);
static_assert(offsetof(LocalLightingUniform, selected_count) == 16);
static_assert(offsetof(LocalLightingUniform, dimension) == 20);
static_assert(offsetof(LocalLightingUniform, per_cluster) == 24);
static_assert(offsetof(LocalLightingUniform, candidates) == 28);
static_assert(offsetof(LocalLightingUniform, lights) == 32);
static_assert(offsetof(LocalLightingUniform, cluster_counts) == 3104);
static_assert(offsetof(LocalLightingUniform, cluster_lists) == 7200);

// Last frame's selection; all zero is invalid.
struct LocalLightingSelection {
    std::uint64_t signature;
    std::uint32_t identities[kLocalLightingMaxSelected];
    std::uint32_t partners[kLocalLightingMaxSelected];
    std::uint8_t fading_in[kLocalLightingMaxSelected];
    std::uint32_t count;
    std::uint32_t tier;
    std::uint8_t valid;
};

struct LocalLightingTelemetry {
    std::uint32_t source;
    std::uint32_t selected;
    std::uint32_t references;
    std::uint32_t overflow;
    std::uint32_t populated_clusters;
    std::uint32_t source_budget;
    std::uint32_t per_cluster;
    std::uint32_t bytes;
    std::uint32_t hysteresis;
    std::uint32_t fade_out;
    std::uint32_t fade_in;
    float cell_size;
};

struct RankedLight {
    const HostLightRecord* light;
    std::uint32_t raw_key;
    std::uint64_t biased_key;
    float weight;
    std::uint32_t partner;
    std::uint8_t fading_in;
};

using LocalLightsView = BridgeView<const HostLightRecord*>;

bool buildTransitionedLocalLightingUBO(LocalLightingUniform* uniform,
                                       LocalLightingTelemetry* telemetry,
                                       LocalLightingSelection* selection, const HostCamera* camera,
                                       const LocalLightsView* lights, std::uint32_t tier);
bool buildLocalLightingUBO(LocalLightingUniform* uniform, LocalLightingTelemetry* telemetry,
                           const HostCamera* camera, const LocalLightsView* lights,
                           std::uint32_t tier);
void resetLocalLightingSelection(LocalLightingSelection* selection);
std::uint32_t localLightingSourceBudget(std::uint32_t tier);
std::uint32_t localLightingPerClusterBudget(std::uint32_t tier);
std::uint32_t localLightingUniformBytes();
// Stable insertion sort: priority descending, biased key descending, identity ascending.
void sortRankedLights(RankedLight* lights, std::uint32_t count);
// The SplitMix64 finalizer the candidate-set signature is made of.
std::uint64_t local_lighting_mix(std::uint64_t z);

}  // namespace drav_native
