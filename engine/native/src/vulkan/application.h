#pragma once
// The application context: the root of the renderer, holding the device context, the swapchain,
// the device services, the application command pool and sampler, the audio context and the
// passes. Until the scene renderers arrive the primary pass is a clear-only pass into the
// swapchain images (with the depth image), the display pass keeps only its generation state, and
// the render quality is selected once the swapchain exists.

#include "../lighting/render_quality.h"
#include "../render/camera.h"
#include "drav_native/host/host_subsystems.h"
#include "frame_context.h"
#include "swapchain.h"

#include <vulkan/vulkan.h>

#include <cstdint>

namespace drav_native {

struct AudioContext;

// The clear-only primary pass's resources for one swapchain generation.
struct ClearPassGeneration {
    std::uint32_t number;
    VkExtent2D extent;
    std::uint32_t image_count;
    VkFramebuffer* framebuffers;
    VkCommandBuffer command_buffer;
};

struct PrimaryPass {
    const RendererDeviceServices* services;
    VkRenderPass render_pass;
    VkFormat color_format;
    VkFormat depth_format;
    GenerationState state;
    ClearPassGeneration current;
    ClearPassGeneration candidate;  // number 0: none pending
};

struct DisplayPass {
    GenerationState state;
};

inline constexpr std::uint32_t kShaderPathBufferBytes = 248;

enum ShaderPathSlot : std::uint32_t {
    kShadowVertex,
    kShadowFragment,
    kBasicVertex,
    kBasicFragment,
    kPostVertex,
    kPostFragment,
    kSpriteVertex,
    kSpriteFragment,
    kShaderPathCount,
};

struct ApplicationContext {
    VulkanDeviceContext* device_context;
    SwapchainContext* swapchain;
    RendererDeviceServices* device_services;
    VkCommandPool command_pool;
    VkSampler sampler;
    PrimaryPass* primary_pass;
    DisplayPass* display_pass;
    RenderQualityPolicy quality;
    AudioContext* audio;
    HostCamera* camera;  // borrowed
    std::uint8_t framebuffer_resized;
    std::uint32_t generation_number;
    HostSubsystems* subsystems;  // builds the frame capture of a new generation
    char shader_paths[kShaderPathCount][kShaderPathBufferBytes];
};

// "assets/" + each of the eight paths; false when a length is outside 1 to 240 (the shadow
// fragment path may be empty).
bool buildShaderPaths(const drav_entry_abi::RawRenderCompositionV1& composition,
                      char (&out)[kShaderPathCount][kShaderPathBufferBytes]);

ApplicationContext* createApplication(const drav_entry_abi::RawRenderCompositionV1* composition,
                                      bool audio_enabled, const char* default_title,
                                      HostSubsystems* subsystems);
void destroyApplication(ApplicationContext* context);
void framebufferResizeCallback(GLFWwindow* window, int width, int height);
std::int32_t recreateApplicationSwapchain(ApplicationContext* context,
                                          TesseranCapture** capture_slot);

// The clear-only primary pass.
PrimaryPass* createPrimaryPass(const RendererDeviceServices* services,
                               const SwapchainContext* swapchain,
                               const RendererSwapchainGeneration* generation);
void destroyPrimaryPass(PrimaryPass* pass);
// Stages the generation and builds its framebuffers and command buffer beside the current ones.
bool primaryPassBuildCandidate(PrimaryPass* pass, const SwapchainContext* swapchain,
                               const RendererSwapchainGeneration* generation);
void primaryPassDestroyCandidate(PrimaryPass* pass);
bool primaryPassCommitCandidate(PrimaryPass* pass);
VkCommandBuffer beginPrimaryPass(PrimaryPass* pass, const RendererSwapchainGeneration* generation,
                                 std::uint32_t image_index, GpuFrameTimer* timer);
bool completePrimaryPass(PrimaryPass* pass, GpuFrameTimer* timer);

// The generation transaction: every pass's candidate and the new capture commit together or not
// at all.
struct RendererGenerationTransaction {
    PrimaryPass* primary;
    DisplayPass* display;
    std::uint32_t display_candidate;
    TesseranCapture** capture_slot;
    TesseranCapture* new_capture;
    std::uint32_t number;
    std::uint8_t committed;
};
RendererGenerationTransaction* createRendererGenerationTransaction(PrimaryPass* primary,
                                                                   DisplayPass* display,
                                                                   std::uint32_t display_candidate,
                                                                   TesseranCapture** capture_slot,
                                                                   TesseranCapture* new_capture);
bool rendererGenerationTransactionIsReady(const RendererGenerationTransaction* transaction);
bool commitRendererGenerationTransaction(RendererGenerationTransaction* transaction);
void destroyRendererGenerationTransaction(RendererGenerationTransaction* transaction);

}  // namespace drav_native
