#pragma once
// The primary pass: renders the 3D world of a frame into one colour and one depth attachment
// through the basic instance renderer. With a shared scene-colour image (HDR) the world goes
// there for the post-process pass; otherwise straight into the swapchain images. One command
// buffer and framebuffer per swapchain image; swapchain changes arrive as generation candidates
// built beside the current resources and swapped in at commit. Main thread only.

#include "gpu/swapchain.h"
#include "renderer/basic_instance_renderer.h"
#include "renderer/render_entity.h"

#include "drav_native/host/vulkan_handles.h"

#include <vulkan/vulkan.h>

#include <cstdint>

namespace drav_native {

struct RendererDeviceServices;
struct PipelineConfig;
struct EnvironmentLighting;
struct GpuFrameTimer;
struct FrameContext;

enum PrimaryRecordingState : std::uint32_t {
    kPrimaryIdle = 0,
    kPrimaryRecordingWorld = 1,
    kPrimaryWorldEnded = 2,
};

struct PrimaryPass;

// A swapchain generation's framebuffers and command buffers, built beside the current ones.
struct PrimaryPassCandidate {
    PrimaryPass* pass;
    std::uint32_t generation;
    VkExtent2D extent;
    VkExtent2D framebuffer_extent;
    float scene_scale;
    std::uint8_t scene_color;
    VkFramebuffer* framebuffers;
    VkCommandBuffer* command_buffers;
    std::uint32_t image_count;
};

struct PrimaryPass {
    const RendererDeviceServices* services;
    VkDevice device;
    VkCommandPool command_pool;
    VkRenderPass render_pass;
    VkFramebuffer* framebuffers;
    VkCommandBuffer* command_buffers;
    std::uint32_t image_count;
    VkExtent2D extent;
    // The scene's extent: a scaled scene's framebuffers cover only its corner of the shared
    // scene colour, so that the render area is the whole framebuffer.
    VkExtent2D framebuffer_extent;
    float scene_scale;
    std::uint8_t scene_color;  // the generation draws into a shared scene-colour image
    PipelineConfig* config;
    BasicInstanceRenderer* renderer;
    GenerationState state;
    PrimaryPassCandidate* pending;
    std::uint32_t recording_state;
    std::uint32_t recording_generation;
    std::uint32_t recording_image;
};

struct PrimaryPassCreateInfo {
    const RendererDeviceServices* services;
    const RendererSwapchainGeneration* generation;
    VkImageView scene_color_view;  // null: draw into the swapchain images
    VkFormat color_format;
    std::uint8_t hdr;
    std::uint8_t shadows;
    std::uint32_t procedural_octaves;
    std::uint32_t celestial_quality;
    std::uint32_t environment_quality;
    std::uint32_t ibl_quality;
    std::uint32_t material_quality;
    std::uint32_t shading_path;
    float scene_scale;
    const EnvironmentLighting* environment;
    VkDescriptorSetLayout shadow_layout;
    const char* vertex_path;
    const char* fragment_path;
};

struct PrimaryBeginResult {
    VkCommandBuffer command_buffer;
    BasicInstanceDrawStats draws;
    std::uint8_t failed;
};

PrimaryPass* createPrimaryPass(const PrimaryPassCreateInfo& info);
void destroyPrimaryPass(PrimaryPass* pass);

PrimaryPassCandidate* createPrimaryPassGenerationCandidate(
    PrimaryPass* pass, const RendererSwapchainGeneration* generation, VkImageView scene_color_view,
    float scene_scale);
bool primaryPassGenerationCandidateCanCommit(const PrimaryPass* pass,
                                             const PrimaryPassCandidate* candidate);
bool commitPrimaryPassGenerationCandidate(PrimaryPass* pass, PrimaryPassCandidate* candidate);
void destroyPrimaryPassGenerationCandidate(PrimaryPass* pass, PrimaryPassCandidate* candidate);
std::uint32_t primaryPassGenerationCandidateGeneration(const PrimaryPassCandidate* candidate);

// Copies the draw data the scene's primary plan published to the pass's instanced renderer and
// the local-lighting block into the renderer's mappings.
bool syncPrimaryPass(PrimaryPass* pass, const void* local_lighting_uniform);
// `reset_timer` begins the frame's timer queries (null when the shadow pass already did).
PrimaryBeginResult beginPrimaryPass(PrimaryPass* pass,
                                    const RendererSwapchainGeneration* generation,
                                    std::uint32_t image_index, VkDescriptorSet shadow_set,
                                    GpuFrameTimer* reset_timer, GpuFrameTimer* timer,
                                    FrameContext* frame);
bool primaryPassEndWorld(PrimaryPass* pass, VkCommandBuffer command_buffer, GpuFrameTimer* timer);
// `frame_end_timer` closes the frame's timer queries when no later pass records them.
bool completePrimaryPass(PrimaryPass* pass, VkCommandBuffer command_buffer,
                         GpuFrameTimer* frame_end_timer = nullptr);
void cancelPrimaryPassFrame(PrimaryPass* pass);

VkRenderPass primaryPassRenderPass(const PrimaryPass* pass);
std::uint32_t primaryPassGeneration(const PrimaryPass* pass);
VkExtent2D primaryPassSceneExtent(const PrimaryPass* pass);
// The world's sub-rectangle: the extent times the scale (1 outside (0, 1]) rounded, at least 1;
// without a shared scene colour nothing upscales it, so the full extent.
VkExtent2D primary_pass_scene_extent_for(VkExtent2D extent, float scale, bool scene_color);
BasicSubmissionStats primaryPassSubmissionStats(const PrimaryPass* pass);
std::uint64_t primaryPassFrameIndex(const PrimaryPass* pass);
// 0 on success, -3 for a null pass or set pointer, else the allocation's VkResult.
int primaryPassAllocateMaterialDescriptorSet(PrimaryPass* pass, VkDescriptorSet* out);
int primaryPassReleaseMaterialDescriptorSet(PrimaryPass* pass, VkDescriptorSet* set);

}  // namespace drav_native
