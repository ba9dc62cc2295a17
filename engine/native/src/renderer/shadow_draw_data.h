#pragma once
// What the shadow pass's instanced depth renderer draws from, as plain data: the instance stream's
// capacity and record layout, the caster groups, the visibility figures, and the source the pass
// asks for them when a refresh is due. The shadow plan (scene/shadow_submission_plan.h) fills it.

#include <cstddef>
#include <cstdint>

namespace drav_native {

struct RenderClipVolume;
struct RenderResources;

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

// A prepared plan's output: pointers into the plan's storage, valid until its next prepare.
struct ShadowDrawData {
    const std::uint8_t* instances;  // instance_count records of kShadowInstanceStride bytes
    std::uint64_t instance_count;
    const ShadowSubmissionGroup* groups;
    std::uint64_t group_count;
    std::uint64_t candidate_count;
    const ShadowVisibilityStats* visibility;
};

// Where the pass gets its casters: `prepare` plans them against the light's clip volume and
// fills the draw data, false when it cannot.
struct ShadowDrawSource {
    void* owner;
    bool (*prepare)(void* owner, const RenderClipVolume* light_volume, ShadowDrawData* out);
};

}  // namespace drav_native
