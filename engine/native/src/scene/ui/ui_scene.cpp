/*
 * Glue with no state of its own: a null uploader comes back as no compositor, and the sync runs
 * before the draw list is read, so the device side gets what that sync left.
 */
#include "scene/ui/ui_scene.h"

#include "renderer/ui/ui_renderer_vulkan.h"
#include "scene/ui/ui_renderer.h"

namespace drav_native {

UiRenderer* create_ui_scene_compositor(UiRendererGpu* gpu) {
    UiRendererUploader* uploader = ui_renderer_gpu_uploader(gpu);
    return uploader == nullptr ? nullptr : create_ui_compositor(uploader);
}

bool sync_ui_scene(UiRenderer* compositor, UiRendererGpu* gpu, const ApplicationFrameHead* bridge) {
    if (gpu == nullptr) return false;
    const bool synced = syncUiRenderer(compositor, bridge);
    set_ui_renderer_gpu_draw_list(gpu, ui_renderer_draw_list(compositor));
    return synced;
}

}  // namespace drav_native
