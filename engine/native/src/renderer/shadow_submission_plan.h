#pragma once
// The CPU plan behind the directional shadow map's instanced depth draws: walks every render
// entity (not only the camera-visible ones) with its attachments, culls against the light's clip
// volume, reuses the detail tier the primary plan committed in the same frame, and packs the
// casters into groups and a stream of 144-byte instance records. It makes no graphics-API call,
// has no translucent path, sorts nothing and allocates nothing after creation. Main thread only.

#include "renderer/render_entity.h"

#include <cstddef>
#include <cstdint>

namespace drav_native {

inline constexpr std::uint32_t kShadowInstanceCapacity = 8192;
inline constexpr std::uint32_t kShadowGroupCapacity = 8192;
inline constexpr std::size_t kShadowInstanceStride = 144;
inline constexpr std::uint64_t kShadowInstanceStreamBytes =
    std::uint64_t{kShadowInstanceCapacity} * kShadowInstanceStride;
static_assert(kShadowInstanceStreamBytes == 1179648);

// Binding 1 of the shadow pipelines, locations 3 to 11.
struct ShadowInstanceRecord {
    float transform[16];
    float surface[4];            // the second surface-treatment vector (w is the kind)
    float material[4];           // procedural material, or the surface-reveal vector
    float proceduralTerrain[4];  // three parameters and the mode's bits
    float revealPair;
    float lodTier;
    float revealPresent;
    float lodDither;
    float morph[2];
    float reserved[2];
};
static_assert(sizeof(ShadowInstanceRecord) == kShadowInstanceStride);
static_assert(offsetof(ShadowInstanceRecord, surface) == 64 &&
              offsetof(ShadowInstanceRecord, material) == 80 &&
              offsetof(ShadowInstanceRecord, proceduralTerrain) == 96 &&
              offsetof(ShadowInstanceRecord, revealPair) == 112 &&
              offsetof(ShadowInstanceRecord, lodTier) == 116 &&
              offsetof(ShadowInstanceRecord, revealPresent) == 120 &&
              offsetof(ShadowInstanceRecord, lodDither) == 124 &&
              offsetof(ShadowInstanceRecord, morph) == 128 &&
              offsetof(ShadowInstanceRecord, reserved) == 136);

struct ShadowSubmissionGroup {
    RenderResources* resource;
    std::uint8_t mirrored;        // front face clockwise
    std::uint8_t discardVariant;  // the fragment stage runs
    std::uint32_t firstIndex;
    std::uint32_t indexCount;
    std::uint32_t firstInstance;
    std::uint32_t instanceCount;
};

// Reported as shadowCandidates, shadowVisible, shadowVolumeCulled, shadowConservative.
struct ShadowVisibilityStats {
    std::uint64_t rangesConsidered;
    std::uint64_t rangesAccepted;
    std::uint64_t rangesCulled;
    std::uint64_t conservative;
};
static_assert(sizeof(ShadowVisibilityStats) == 32);

struct ShadowSubmissionPlan;

// Null when the block cannot be allocated.
ShadowSubmissionPlan* shadowSubmissionPlanCreate(bool meshCulling);
void shadowSubmissionPlanDestroy(ShadowSubmissionPlan* plan);

// `frameIndex` is the primary plan's frame: a detail tier committed with it is this frame's.
bool shadowSubmissionPlanPrepare(ShadowSubmissionPlan* plan, RenderEntity* const* entities,
                                 std::uint64_t count, const RenderClipVolume* lightVolume,
                                 std::uint64_t frameIndex);

// Null or zero until the plan is prepared.
const std::uint8_t* shadowSubmissionPlanInstances(const ShadowSubmissionPlan* plan);
std::uint64_t shadowSubmissionPlanInstanceCount(const ShadowSubmissionPlan* plan);
const ShadowSubmissionGroup* shadowSubmissionPlanGroups(const ShadowSubmissionPlan* plan);
std::uint64_t shadowSubmissionPlanGroupCount(const ShadowSubmissionPlan* plan);
std::uint64_t shadowSubmissionPlanCandidateCount(const ShadowSubmissionPlan* plan);
const ShadowVisibilityStats* shadowSubmissionPlanVisibilityStats(const ShadowSubmissionPlan* plan);

}  // namespace drav_native
