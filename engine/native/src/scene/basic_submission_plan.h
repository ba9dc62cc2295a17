#pragma once
// The CPU plan behind the primary pass's instanced draws: turns the frame's visible entities into
// draw groups and a packed stream of 208-byte instance records. It chooses each entity's detail
// tier, splits meshes into index ranges, merges identical opaque draws into instanced groups and
// sorts translucent ranges back to front. It makes no graphics-API call and allocates nothing
// after creation. Main thread only.

#include "renderer/basic_draw_data.h"
#include "renderer/level_of_detail.h"
#include "scene/visibility/render_visibility.h"

#include <cstddef>
#include <cstdint>

namespace drav_native {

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

// The rows of the picture the plan draws into (0: unknown): the detail distances shorten below
// 720 (render_lod_distance_scale), for the default selector.
void basic_submission_plan_set_scene_rows(BasicSubmissionPlan* plan, std::uint32_t rows);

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
// The plan's output as the instanced renderer reads it (the plan's storage: valid until the next
// prepare).
BasicDrawData basic_submission_plan_draw_data(const BasicSubmissionPlan* plan);

}  // namespace drav_native
