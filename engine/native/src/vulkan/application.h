#pragma once
// The application context: the root of the renderer, holding the device context, the swapchain,
// the device services, the application command pool and sampler, the audio context and the
// passes. The primary pass draws the world straight into the swapchain images; the display pass
// keeps only its generation state, and the render quality is selected once the swapchain exists.

#include "../lighting/render_quality.h"
#include "../render/camera.h"
#include "drav_native/host/host_subsystems.h"
#include "frame_context.h"
#include "primary_pass.h"
#include "swapchain.h"

#include <vulkan/vulkan.h>

#include <cstdint>

namespace drav_native {

struct AudioContext;
struct EnvironmentLighting;
struct ShadowPass;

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
    EnvironmentLighting* environment_lighting;
    ShadowPass* shadow_pass;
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

// The generation transaction: every pass's candidate and the new capture commit together or not
// at all.
struct RendererGenerationTransaction {
    PrimaryPass* primary;
    PrimaryPassCandidate* primary_candidate;
    DisplayPass* display;
    std::uint32_t display_candidate;
    TesseranCapture** capture_slot;
    TesseranCapture* new_capture;
    std::uint32_t number;
    std::uint8_t committed;
};
RendererGenerationTransaction* createRendererGenerationTransaction(
    PrimaryPass* primary, PrimaryPassCandidate* candidate, DisplayPass* display,
    std::uint32_t display_candidate, TesseranCapture** capture_slot, TesseranCapture* new_capture);
bool rendererGenerationTransactionIsReady(const RendererGenerationTransaction* transaction);
bool commitRendererGenerationTransaction(RendererGenerationTransaction* transaction);
void destroyRendererGenerationTransaction(RendererGenerationTransaction* transaction);

}  // namespace drav_native
