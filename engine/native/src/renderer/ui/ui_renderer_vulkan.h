#pragma once
// The UI renderer's device side: the compositor's uploader over the renderer core (atlas image,
// region updates, the batch upload buffer), the screen and world-UI sprite pipelines, and the
// recording of the screen UI and of the world panels from the draw list the compositor last
// published. The compositor itself is the scene's: this side sees only plain draw data.

#include "renderer/display_pass.h"
#include "renderer/ui/ui_draw_data.h"

#include <vulkan/vulkan.h>

#include <cstdint>

namespace drav_native {

struct renderer_context;
struct HostCamera;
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
    UiDrawList draw_list;  // what the recordings draw, as of the compositor's last sync
    VkPipeline screen_pipeline;
    VkPipeline world_pipeline;
    VkDescriptorPool descriptor_pool;  // borrowed
    VkDescriptorSet descriptor_set;
};

// None when any part cannot be made (everything made is released again).
UiRendererGpu* createUiRenderer(renderer_context* app, const UiRendererTargets& targets,
                                const char* vertex_path, const char* fragment_path);
void destroyUiRenderer(UiRendererGpu* renderer);
// Where the compositor sends its atlas and vertices (null without a renderer).
UiRendererUploader* ui_renderer_gpu_uploader(UiRendererGpu* renderer);
// The counts and panel draws the next recordings draw; the vertices are already uploaded.
void set_ui_renderer_gpu_draw_list(UiRendererGpu* renderer, const UiDrawList& list);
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

// The display pass over the image: opened by the post-process's draw to the window when there is
// `post`, the screen UI drawn over it (with the pass's pipeline layout and extent), its draw
// counts and the command buffer, or the failed mark.
DisplayPassResult recordDisplayPass(DisplayPass* pass,
                                    const RendererSwapchainGeneration* generation,
                                    std::uint32_t image_index, const UiRendererGpu* ui,
                                    GpuFrameTimer* timer, PostProcessContext* post = nullptr);

}  // namespace drav_native
