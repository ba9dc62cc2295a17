#pragma once
// The post-process pass: with HDR the primary pass renders into this pass's floating-point scene
// colour, and the pass tone maps it into the acquired swapchain image, optionally with a bloom
// pyramid (a prefilter draw into a half-resolution image, then blits down its levels). Without
// the pyramid the tone map applies a cheaper threshold bloom itself. On the software shading path
// a scaled scene is tone mapped at its own extent into an 8-bit image, which a bare copy then
// scales up to the window: the tone map runs once a scene pixel, not once a window pixel.
// The pass's own command buffer holds the work off the window (the pyramid, the scaled tone map);
// its draw to the window opens the display pass (recordPostProcessWindowDraw), so the window is
// rendered to once a frame. Swapchain changes arrive as generation candidates built beside the
// current images. Main thread only.

#include "drav_native/host/host_subsystems.h"
#include "drav_native/host/vulkan_handles.h"
#include "gpu/swapchain.h"

#include <vulkan/vulkan.h>

#include <cstdint>

namespace drav_native {

struct RendererDeviceServices;
struct PipelineConfig;
struct GpuFrameTimer;
struct PostProcessContext;

inline constexpr std::uint32_t kPostPushBytes = 36;
inline constexpr std::uint32_t kPostMaxBloomLevels = 4;
// Tone-map pipelines by bloom mode (0 none, 1 threshold, 2 pyramid), then the copy of an LDR
// scene.
inline constexpr std::uint32_t kPostBloomModes = 3;
inline constexpr std::uint32_t kPostCopyPipeline = 3;

// The fragment push block both post draws use.
struct PostPushConstants {
    float exposure;
    float parameter1;
    float parameter2;
    float bloom_mode;
    float inverse_width;
    float inverse_height;
    float bloom_levels;
    float post_quality;
    float scene_scale;
};
static_assert(sizeof(PostPushConstants) == kPostPushBytes);

struct PostProcessCandidate {
    PostProcessContext* context;
    std::uint32_t generation;
    VkExtent2D extent;
    ImageAllocation* scene_color;
    VkCommandBuffer* command_buffers;
    std::uint32_t image_count;
    ImageAllocation* pyramid;
    VkImageView level0_view;
    VkFramebuffer bloom_framebuffer;
    std::uint8_t pyramid_active;
    std::uint32_t bloom_levels;
    ImageAllocation* tone_mapped;
    VkFramebuffer tone_mapped_framebuffer;
};

struct PostProcessContext {
    const RendererDeviceServices* services;
    VkDevice device;
    VkPhysicalDevice physical_device;
    VkCommandPool command_pool;
    VkFormat scene_format;
    PipelineConfig* config;  // post pool, set layout 1, layout, pipelines 0 to 3 (see above)
    // The window pipelines' pass: the display pass's opening by a full-window draw (compatible
    // with both of the display's passes).
    VkRenderPass window_pass;
    VkCommandBuffer* command_buffers;
    std::uint32_t image_count;
    VkExtent2D extent;
    VkDescriptorSet descriptor_set;
    VkSampler sampler;
    ImageAllocation* scene_color;
    VkRenderPass bloom_pass;
    VkPipeline prefilter_pipeline;
    ImageAllocation* pyramid;
    VkImageView level0_view;
    VkFramebuffer bloom_framebuffer;
    std::uint32_t requested_levels;
    std::uint32_t active_levels;
    std::uint8_t pyramid_requested;
    std::uint8_t pyramid_active;
    std::uint8_t levels_initialised;
    // The scaled tone map: the swapchain's format at the window's extent, of which the scene's
    // extent is drawn (without bloom, by a pipeline of its own pass), sampled through
    // `upscale_set` by the copy pipeline.
    std::uint8_t scaled_tone_map;
    VkFormat output_format;
    VkRenderPass tone_mapped_pass;
    VkPipeline tone_mapped_pipeline;
    ImageAllocation* tone_mapped;
    VkFramebuffer tone_mapped_framebuffer;
    VkDescriptorSet upscale_set;
    RenderQualityPolicy* policy;  // borrowed from the renderer context
    // The frame's draw to the window, planned by recordPostProcessCommandBuffer and recorded once
    // by recordPostProcessWindowDraw.
    VkPipeline window_pipeline;
    VkDescriptorSet window_set;
    PostPushConstants window_push;
    std::uint8_t window_draw_planned;
    GenerationState state;
    PostProcessCandidate* pending;
};

struct PostProcessCreateInfo {
    const RendererDeviceServices* services;
    const RendererSwapchainGeneration* generation;
    VkFormat scene_format;
    RenderQualityPolicy* policy;
    const char* vertex_path;
    const char* fragment_path;
    const char* prefilter_path;  // required when the policy asks for the pyramid
};

PostProcessContext* createPostProcessContext(const PostProcessCreateInfo& info);
void destroyPostProcessContext(PostProcessContext* context);

PostProcessCandidate* createPostProcessGenerationCandidate(
    PostProcessContext* context, const RendererSwapchainGeneration* generation);
bool postProcessGenerationCandidateCanCommit(const PostProcessContext* context,
                                             const PostProcessCandidate* candidate);
bool commitPostProcessGenerationCandidate(PostProcessContext* context,
                                          PostProcessCandidate* candidate);
void destroyPostProcessGenerationCandidate(PostProcessContext* context,
                                           PostProcessCandidate* candidate);
std::uint32_t postProcessGenerationCandidateId(const PostProcessCandidate* candidate);
VkImageView postProcessGenerationCandidateSceneColorView(const PostProcessCandidate* candidate);

// The frame's work off the window into the image's command buffer, the post timer started, and
// the draw to the window planned. False when nothing is recorded (and nothing planned).
bool recordPostProcessCommandBuffer(PostProcessContext* context, std::uint32_t image_index,
                                    VkExtent2D extent, const RenderQualityPolicy* policy,
                                    GpuFrameTimer* timer);
// The planned draw to the window over `extent`, into `command_buffer` inside a render pass
// compatible with the display pass's, and the post timer stopped. False, recording nothing, when
// no draw is planned since the last one.
bool recordPostProcessWindowDraw(PostProcessContext* context, VkCommandBuffer command_buffer,
                                 VkExtent2D extent, GpuFrameTimer* timer);

VkImageView postProcessSceneColorView(const PostProcessContext* context);
std::uint32_t postProcessImageCount(const PostProcessContext* context);
std::uint32_t postProcessGeneration(const PostProcessContext* context);
VkCommandBuffer postProcessCommandBuffer(const PostProcessContext* context,
                                         std::uint32_t image_index);

// With `specialise`, the tone map's constants: the post quality, the bloom mode (0 none,
// 1 threshold, 2 pyramid, 3 a plain copy of an LDR scene) and the shading path.
VkPipeline createPostPipeline(VkDevice device, VkPipelineLayout layout, VkRenderPass render_pass,
                              VkShaderModule vertex_module, VkShaderModule fragment_module,
                              bool specialise, std::uint32_t post_quality,
                              std::uint32_t bloom_mode = 0, std::uint32_t shading_path = 0);

// Levels of a pyramid over `extent`: level 0 is the half extent, each next one halves again,
// never below 1. Writes up to `count` extents.
void post_process_bloom_level_extents(VkExtent2D extent, std::uint32_t count, VkExtent2D* out);
// 8 bytes per texel over the levels (16-bit float RGBA).
std::uint64_t post_process_bloom_target_bytes(VkExtent2D extent, std::uint32_t levels);

}  // namespace drav_native
