#pragma once
// The display pass: the last pass of a frame. The UI renderer's sprites are drawn in it over the
// finished 3D picture, and it leaves the acquired swapchain image ready to present. Without a
// post-process the primary pass drew the picture into the image and this pass loads it; with one
// the post-process's draw to the window opens this pass (one render pass over the window a frame,
// not two: a software rasterizer pays for each in waking its threads and passing over the tiles).
// It lends the UI renderer its render pass, pipeline layout and texture set layout. Framebuffers
// and command buffers follow swapchain generations through candidates. Main thread only.

#include "drav_native/host/vulkan_handles.h"
#include "gpu/swapchain.h"

#include <vulkan/vulkan.h>

#include <cstdint>

namespace drav_native {

struct RendererDeviceServices;
struct PipelineConfig;
struct GpuFrameTimer;
struct DisplayPass;
struct PostProcessContext;

struct DisplayPassCandidate {
    DisplayPass* pass;
    std::uint32_t generation;
    VkExtent2D extent;
    VkFramebuffer* framebuffers;
    VkCommandBuffer* command_buffers;
    std::uint32_t image_count;
};

struct DisplayPass {
    const RendererDeviceServices* services;
    VkDevice device;
    VkCommandPool command_pool;
    PipelineConfig* config;    // the sprite family: texture pool, set layout 1, layout, pipeline 0
    VkRenderPass render_pass;  // loads the image (SpritePassOpening::kLoad)
    VkRenderPass overwrite_pass;  // opened by a draw over the whole image (kOverwrite)
    VkFramebuffer* framebuffers;
    VkCommandBuffer* command_buffers;
    std::uint32_t image_count;
    VkExtent2D extent;
    GenerationState state;
    DisplayPassCandidate* pending;
};

struct DisplayPassCreateInfo {
    const RendererDeviceServices* services;
    const RendererSwapchainGeneration* generation;
    const char* vertex_path;
    const char* fragment_path;
};

// What a recording hands back: the command buffer (null on failure) and the UI's draw counts.
struct DisplayPassResult {
    VkCommandBuffer command_buffer;
    std::uint64_t ui[6];
    std::uint8_t failed;
};

DisplayPass* createDisplayPass(const DisplayPassCreateInfo& info);
void destroyDisplayPass(DisplayPass* pass);

DisplayPassCandidate* createDisplayPassGenerationCandidate(
    DisplayPass* pass, const RendererSwapchainGeneration* generation);
bool displayPassGenerationCandidateCanCommit(const DisplayPass* pass,
                                             const DisplayPassCandidate* candidate);
bool commitDisplayPassGenerationCandidate(DisplayPass* pass, DisplayPassCandidate* candidate);
void destroyDisplayPassGenerationCandidate(DisplayPass* pass, DisplayPassCandidate* candidate);
std::uint32_t displayPassGenerationCandidateGeneration(const DisplayPassCandidate* candidate);

// The image's command buffer begun in the pass with the frame's GPU timer started, or null when
// the generation is not the pass's committed one, the image is out of range, there is no timer or
// the recording cannot begin. With `post`, the pass opens with the post-process's draw to the
// window, and the answer is null too when the post-process planned none for this frame. What is
// drawn over the image goes between it and end_display_pass, which stops the timer and ends the
// recording (false when it cannot). The UI renderer's recordDisplayPass draws the screen UI this
// way.
VkCommandBuffer begin_display_pass(DisplayPass* pass, const RendererSwapchainGeneration* generation,
                                   std::uint32_t image_index, GpuFrameTimer* timer,
                                   PostProcessContext* post = nullptr);
bool end_display_pass(VkCommandBuffer command_buffer, GpuFrameTimer* timer);

bool displayPassAllocateTextureDescriptorSet(DisplayPass* pass, VkDescriptorSet* out);
bool displayPassReleaseTextureDescriptorSet(DisplayPass* pass, VkDescriptorSet* set);
VkPipelineLayout displayPassPipelineLayout(const DisplayPass* pass);
VkRenderPass displayPassRenderPass(const DisplayPass* pass);
VkDescriptorSetLayout displayPassTextureDescriptorSetLayout(const DisplayPass* pass);
VkExtent2D displayPassExtent(const DisplayPass* pass);
std::uint32_t displayPassGeneration(const DisplayPass* pass);

}  // namespace drav_native
