/*
 * Adapts the shadow plan to the callback form the shadow pass draws from: the source carries the
 * casters as an opaque owner, and calling it prepares the plan and returns its draw data.
 */
#include "scene/shadow_scene.h"

#include "renderer/shadow_instance_renderer.h"
#include "scene/shadow_submission_plan.h"

namespace drav_native {

namespace {

bool prepare_casters(void* owner, const RenderClipVolume* light_volume, ShadowDrawData* out) {
    const auto* casters = static_cast<const ShadowSceneCasters*>(owner);
    // On failure `out` is left untouched, so the caller must go by the result.
    if (casters == nullptr || out == nullptr ||
        !shadowSubmissionPlanPrepare(casters->plan, casters->entities, casters->count, light_volume,
                                     casters->frame_index))
        return false;
    *out = shadow_submission_plan_draw_data(casters->plan);
    return true;
}

}  // namespace

ShadowSubmissionPlan* create_shadow_scene_plan(const ShadowInstanceRenderer* renderer) {
    return renderer == nullptr ? nullptr : shadowSubmissionPlanCreate(renderer->meshCulling);
}

ShadowDrawSource shadow_scene_source(const ShadowSceneCasters* casters) {
    // The owner pointer is not const, hence the cast; prepare_casters only reads the casters
    // through it.
    return {const_cast<ShadowSceneCasters*>(casters), &prepare_casters};
}

}  // namespace drav_native
