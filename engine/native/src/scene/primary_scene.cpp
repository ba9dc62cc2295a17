/*
 * Joins a BasicSubmissionPlan to the instanced renderer that draws from it. The plan is created
 * from the renderer's settings, and its draw data is handed to the renderer at creation and again
 * after each prepare. A frame's sync sets the scene rows, prepares and publishes the plan, commits
 * its presentation state, and only then syncs the pass.
 */
#include "scene/primary_scene.h"

#include "renderer/basic_instance_renderer.h"
#include "renderer/primary_pass.h"
#include "scene/basic_submission_plan.h"

namespace drav_native {

BasicSubmissionPlan* create_primary_scene_plan(BasicInstanceRenderer* renderer) {
    const BasicSubmissionSettings* settings = basic_instance_renderer_settings(renderer);
    if (settings == nullptr) return nullptr;
    BasicSubmissionPlan* plan = basicSubmissionPlanCreate(*settings);
    if (plan != nullptr)
        set_basic_instance_renderer_draw_data(renderer, basic_submission_plan_draw_data(plan));
    return plan;
}

bool prepare_basic_instance_scene(BasicSubmissionPlan* plan, BasicInstanceRenderer* renderer,
                                  const RenderVisibleEntityList* visible, const HostCamera* camera,
                                  const void* lighting_uniform,
                                  const void* local_lighting_uniform) {
    if (plan == nullptr || !basic_instance_renderer_can_sync(renderer, local_lighting_uniform))
        return false;
    const bool prepared = basicSubmissionPlanPrepare(plan, visible, camera, lighting_uniform);
    set_basic_instance_renderer_draw_data(renderer, basic_submission_plan_draw_data(plan));
    // The chain's order matters: the commit runs only when the prepare succeeded and the instances
    // fit, so a rejected frame commits no presentation state.
    return prepared && basicSubmissionPlanInstanceCount(plan) <= kBasicInstanceCapacity &&
           basicSubmissionPlanCommitPresentationState(plan);
}

bool sync_primary_scene(BasicSubmissionPlan* plan, PrimaryPass* pass,
                        const RenderVisibleEntityList* visible, const HostCamera* camera,
                        const void* lighting_uniform, const void* local_lighting_uniform) {
    if (pass == nullptr) return false;
    // Must precede the prepare, so that the plan is prepared with the row count of the pass's
    // current extent.
    basic_submission_plan_set_scene_rows(plan, primaryPassSceneExtent(pass).height);
    return prepare_basic_instance_scene(plan, pass->renderer, visible, camera, lighting_uniform,
                                        local_lighting_uniform) &&
           syncPrimaryPass(pass, local_lighting_uniform);
}

}  // namespace drav_native
