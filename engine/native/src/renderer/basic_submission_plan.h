#pragma once
// The CPU plan behind the primary pass's instanced draws: turns the frame's visible entities into
// draw groups and a packed stream of 208-byte instance records. It chooses each entity's detail
// tier, splits meshes into index ranges, merges identical opaque draws into instanced groups and
// sorts translucent ranges back to front. It makes no graphics-API call and allocates nothing
// after creation. Main thread only.

#include "renderer/level_of_detail.h"

#include <cstddef>
#include <cstdint>

namespace drav_native {

inline constexpr std::uint32_t kBasicInstanceCapacity = 8192;
inline constexpr std::uint32_t kBasicGroupCapacity = 8192;
inline constexpr std::size_t kBasicInstanceStride = 208;
inline constexpr std::size_t kBasicFrameUniformBytes = 128;
inline constexpr std::size_t kBasicLightingUniformBytes = 448;

struct BasicSubmissionGroup {
    RenderResources* resource;
    std::uint32_t skinIndex;
    std::uint8_t mirrored;
    std::uint8_t translucent;
    std::uint8_t discardVariant;
    std::uint8_t hasAttachment;
    // The first instance's detail class (the sky is 1), for timing labels.
    std::uint8_t renderClass;
    // The shading channels its instance records can use (renderer/basic_shading_variants.h), worked
    // out once the records are packed.
    std::uint8_t shadingChannels;
    std::uint32_t firstIndex;
    std::uint32_t indexCount;
    std::uint32_t firstInstance;
    std::uint32_t instanceCount;
};

// The keys of the host's "[perf]" report, in order.
struct BasicSubmissionStats {
    std::uint64_t instanceCandidates;
    std::uint64_t instanceSubmitted;
    std::uint64_t instancedObjects;
    std::uint64_t instanceGroups;
    std::uint64_t attachmentCandidates;
    std::uint64_t attachmentSubmitted;
    std::uint64_t attachmentInstanced;
    std::uint64_t attachmentGroups;
    std::uint64_t attachmentInstanceBytes;
    std::uint64_t singletonDraws;
    std::uint64_t opaqueGroups;
    std::uint64_t transparentDraws;
    std::uint64_t transparentSortViolations;
    std::uint64_t materialBinds;
    std::uint64_t instanceBytes;
    std::uint64_t instanceBufferGrowths;
    std::uint64_t lod0;
    std::uint64_t lod1;
    std::uint64_t lod2;
    std::uint64_t lodTransitions;
    std::uint64_t lodHysteresisRetains;
    std::uint64_t lodForced0;
    std::uint64_t lodFallbacks;
    std::uint64_t lodAutoFallbacks;
    std::uint64_t lodComponentCulled;
    std::uint64_t clusterCandidates;
    std::uint64_t clustersVisible;
    std::uint64_t clustersCulled;
    std::uint64_t clusteredComponents;
};
static_assert(sizeof(BasicSubmissionStats) == 29 * 8);

struct BasicSubmissionSettings {
    bool lodEnabled;
    bool lodResourceTelemetry;
    bool meshCulling;
};

// DRAV_RENDER_LOD ("off" or "0" disable), DRAV_RENDER_LOD_RESOURCE_TELEMETRY ("1" enables) and
// DRAV_RENDER_MESH_CULLING ("off" or "0" disable).
BasicSubmissionSettings basic_submission_settings_from_environment();

// The plan asks the selector for each entity's decision; tests install a script.
using RenderLodSelector = void (*)(void* context, RenderLodSelection* out, std::uint32_t lodClass,
                                   const float* eye, const float centre[3], float radius,
                                   std::uint32_t previousTier, bool previousValid);

struct BasicSubmissionPlan;

// Null when the block cannot be allocated.
BasicSubmissionPlan* basicSubmissionPlanCreate(const BasicSubmissionSettings& settings);
void basicSubmissionPlanDestroy(BasicSubmissionPlan* plan);
void basic_submission_plan_set_lod_selector(BasicSubmissionPlan* plan, RenderLodSelector selector,
                                            void* context);

bool basicSubmissionPlanPrepare(BasicSubmissionPlan* plan, const RenderVisibleEntityList* visible,
                                const HostCamera* camera, const void* lightingUniform);
bool basicSubmissionPlanCommitPresentationState(BasicSubmissionPlan* plan);

const BasicSubmissionSettings& basic_submission_plan_settings(const BasicSubmissionPlan* plan);
const std::uint8_t* basic_submission_plan_frame_uniform(const BasicSubmissionPlan* plan);
const std::uint8_t* basic_submission_plan_lighting_uniform(const BasicSubmissionPlan* plan);
const std::uint8_t* basicSubmissionPlanInstances(const BasicSubmissionPlan* plan);
std::uint64_t basicSubmissionPlanInstanceCount(const BasicSubmissionPlan* plan);
const BasicSubmissionGroup* basicSubmissionPlanGroups(const BasicSubmissionPlan* plan);
std::uint64_t basicSubmissionPlanGroupCount(const BasicSubmissionPlan* plan);
const BasicSubmissionStats& basicSubmissionPlanStats(const BasicSubmissionPlan* plan);
std::uint64_t basicSubmissionPlanFrameIndex(const BasicSubmissionPlan* plan);

}  // namespace drav_native
