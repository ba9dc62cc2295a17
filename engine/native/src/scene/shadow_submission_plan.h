#pragma once
// The CPU plan behind the directional shadow map's instanced depth draws: walks every render
// entity (not only the camera-visible ones) with its attachments, culls against the light's clip
// volume, reuses the detail tier the primary plan committed in the same frame, and packs the
// casters into groups and a stream of 144-byte instance records. It makes no graphics-API call,
// has no translucent path, sorts nothing and allocates nothing after creation. Main thread only.

#include "renderer/render_entity.h"
#include "renderer/shadow_draw_data.h"

#include <cstddef>
#include <cstdint>

namespace drav_native {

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
// The prepared plan's output as the shadow instance renderer reads it (the plan's storage: valid
// until the next prepare); empty until the plan is prepared.
ShadowDrawData shadow_submission_plan_draw_data(const ShadowSubmissionPlan* plan);

}  // namespace drav_native
