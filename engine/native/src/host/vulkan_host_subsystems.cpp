/*
 * Gathers counters from the visibility list, the renderer context and the inherited scene members
 * into one flat record, and provides the single shared subsystems object.
 */
#include "vulkan_host_subsystems.h"

#include "perf_recorder.h"

namespace drav_native {

// The UI is drawn by the display pass as one triangle list over the compositor's vertices.
void VulkanHostSubsystems::read_renderer_figures(const renderer_context* context,
                                                 const RenderVisibleEntityList* visible,
                                                 HostRendererFigures* out) {
    if (out == nullptr) return;
    // Without a list the six visibility fields keep whatever the caller stored, so a caller that
    // reuses the record has to reset it first.
    if (visible != nullptr) {
        out->visibility_candidates = visible->candidates;
        out->visibility_visible = visible->visible;
        out->visibility_frustum_culled = visible->frustumCulled;
        out->visibility_always_visible = visible->alwaysVisible;
        out->visibility_capacity = visible->capacitySnapshot;
        out->visibility_capacity_rejects = visible->capacityRejectsSnapshot;
    }
    if (context != nullptr) getPfxGraphicsCacheStats(context, &out->pfx);
    if (context != nullptr && context->primary_pass != nullptr)
        out->primary = primaryPassSubmissionStats(context->primary_pass);
    out->scene_draws = scene_draws_.draws;
    out->scene_instances = scene_draws_.instancesDrawn;
    out->scene_triangles = scene_draws_.triangles;
    out->particles = particle_stats_;
    out->emitters = emitter_draws_;
    UiRendererTelemetry ui{};
    getUiRendererTelemetry(context, &ui);
    // The UI figures are derived from the vertex count: 12 vertices give 1 draw, 1 instance and 4
    // triangles, while 0 vertices give 0 for all three.
    out->ui_draws = ui.vertices > 0 ? 1 : 0;
    out->ui_instances = out->ui_draws;
    out->ui_triangles = ui.vertices / 3;
    if (context != nullptr) getExplosionFxTelemetry(&out->explosion, context->explosion_fx);
    out->present_mode = application_present_mode(context);
}

HostSubsystems& vulkan_host_subsystems() {
    // Built on the first call and shared by later ones; callers borrow the reference and must not
    // delete it.
    static VulkanHostSubsystems subsystems;
    return subsystems;
}

}  // namespace drav_native
