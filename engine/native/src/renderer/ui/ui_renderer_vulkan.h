#pragma once
// The UI renderer's device side: the compositor's uploader over the renderer core (atlas image,
// region updates, the batch upload buffer), the screen and world-UI sprite pipelines, and the
// recording of the screen UI and of the world panels.

#include "renderer/display_pass.h"

#include <vulkan/vulkan.h>

#include <cstdint>

namespace drav_native {

struct renderer_context;
struct ApplicationFrameHead;
struct HostCamera;
struct UiRenderer;
class UiVulkanUploader;

// Six counts a recorder hands back for the pass's statistics.
struct UiDrawStatistics {
    std::uint64_t values[6];
};

// The passes the renderer draws into: the screen UI's render pass, the world panels' render pass
// (depth-tested, no depth writes), the sprite pipeline layout, its texture set layout and the
// pool the atlas's set comes from (the display pass lends all but the world pass).
struct UiRendererTargets {
    VkRenderPass screen_pass;
    VkRenderPass world_pass;
    VkPipelineLayout pipeline_layout;
    VkDescriptorSetLayout texture_set_layout;
    VkDescriptorPool texture_pool;
    VkExtent2D extent;
    std::uint32_t world_linear_target;  // the render quality's HDR flag
};

struct UiRendererGpu {
    renderer_context* app;
    UiVulkanUploader* uploader;
    UiRenderer* compositor;
    VkPipeline screen_pipeline;
    VkPipeline world_pipeline;
    VkDescriptorPool descriptor_pool;  // borrowed
    VkDescriptorSet descriptor_set;
};

// None when any part cannot be made (everything made is released again).
UiRendererGpu* createUiRenderer(renderer_context* app, const UiRendererTargets& targets,
                                const char* vertex_path, const char* fragment_path);
void destroyUiRenderer(UiRendererGpu* renderer);
bool sync_ui_renderer_gpu(UiRendererGpu* renderer, const ApplicationFrameHead* bridge);
// The screen UI in one draw: push the identity and the orthographic matrix of `extent`.
UiDrawStatistics recordUiRenderer(VkCommandBuffer cb, const UiRendererGpu* renderer,
                                  VkPipelineLayout layout, VkExtent2D extent);
// One draw per panel that faces the camera; `view_projection` is projection x view.
UiDrawStatistics recordWorldUiRenderer(VkCommandBuffer cb, const UiRendererGpu* renderer,
                                       VkPipelineLayout layout, VkExtent2D extent,
                                       const float* camera_position, const float* view_projection);

// The same from the host camera: its projection x view and its eye.
UiDrawStatistics record_world_ui_renderer_for_camera(VkCommandBuffer cb,
                                                     const UiRendererGpu* renderer,
                                                     VkPipelineLayout layout, VkExtent2D extent,
                                                     const HostCamera* camera);

// The display pass over the image: the screen UI drawn over it (with the pass's pipeline layout
// and extent), its draw counts and the command buffer, or the failed mark.
DisplayPassResult recordDisplayPass(DisplayPass* pass,
                                    const RendererSwapchainGeneration* generation,
                                    std::uint32_t image_index, const UiRendererGpu* ui,
                                    GpuFrameTimer* timer);

}  // namespace drav_native
