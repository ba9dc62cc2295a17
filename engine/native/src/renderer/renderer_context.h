#pragma once
// The renderer context: the root of the renderer, holding the device context, the swapchain,
// the device services, the application command pool and sampler, the render quality, the passes
// and the UI renderer (the audio context is the host run's, not the renderer's). With HDR the
// primary pass draws into the post-process pass's scene colour, which is tone mapped into the
// swapchain image; without it the primary pass draws straight into the swapchain image. The
// display pass draws the UI over either.

#include "drav_native/host/host_subsystems.h"
#include "gpu/swapchain.h"
#include "gpu/textures.h"
#include "renderer/camera_view.h"
#include "renderer/display_pass.h"
#include "renderer/frame_context.h"
#include "renderer/post_process.h"
#include "renderer/primary_pass.h"
#include "renderer/render_quality.h"

#include <vulkan/vulkan.h>

#include <cstdint>

namespace drav_native {

struct EnvironmentLighting;
struct ExplosionFxRenderer;
struct ShadowPassContext;
struct PfxGraphicsCache;
struct UiRendererGpu;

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

struct renderer_context {
    VulkanDeviceContext* device_context;
    SwapchainContext* swapchain;
    RendererDeviceServices* device_services;
    VkCommandPool command_pool;
    VkSampler sampler;
    EnvironmentLighting* environment_lighting;
    ShadowPassContext* shadow_pass;
    PrimaryPass* primary_pass;
    DisplayPass* display_pass;
    UiRendererGpu* ui_renderer;
    PostProcessContext* post_process;   // only with HDR
    ExplosionFxRenderer* explosion_fx;  // only when the composition lists pass kind 4
    PfxGraphicsCache* pfx_cache;        // from the first particle emitter on
    RenderQualityPolicy quality;
    HostCamera* camera;  // borrowed
    std::uint8_t framebuffer_resized;
    std::uint32_t generation_number;
    HostSubsystems* subsystems;  // builds the frame capture of a new generation
    char shader_paths[kShaderPathCount][kShaderPathBufferBytes];
};

// The textures of gpu/textures.h uploaded through the context's device and command pool; a null
// context or one without a device refuses as the textures do.
inline TextureUploadTarget texture_upload_target(const renderer_context* context) {
    if (context == nullptr) return TextureUploadTarget{nullptr, VK_NULL_HANDLE};
    return TextureUploadTarget{context->device_context, context->command_pool};
}
inline bool imageDataToNamedImageMemory(renderer_context* context, const ImageData* image,
                                        ImageAllocation* out, const char* owner,
                                        std::uint32_t lifetime) {
    const TextureUploadTarget target = texture_upload_target(context);
    return imageDataToNamedImageMemory(&target, image, out, owner, lifetime);
}
inline bool imageDataToTextureImageMemory(renderer_context* context, const ImageData* image,
                                          ImageAllocation* out, std::uint32_t profile) {
    const TextureUploadTarget target = texture_upload_target(context);
    return imageDataToTextureImageMemory(&target, image, out, profile);
}
inline bool imageDataToImageMemory(renderer_context* context, const ImageData* image,
                                   ImageAllocation* out) {
    const TextureUploadTarget target = texture_upload_target(context);
    return imageDataToImageMemory(&target, image, out);
}
inline bool updateImageMemoryRgbaRegions(renderer_context* context, const ImageAllocation* image,
                                         const std::uint8_t* pixels, std::uint32_t source_width,
                                         std::uint32_t source_height, const RgbaRect* rects,
                                         std::uint64_t count) {
    const TextureUploadTarget target = texture_upload_target(context);
    return updateImageMemoryRgbaRegions(&target, image, pixels, source_width, source_height, rects,
                                        count);
}
inline bool updateImageMemoryRgbaRegion(renderer_context* context, const ImageAllocation* image,
                                        const std::uint8_t* pixels, std::uint32_t source_width,
                                        std::uint32_t source_height, std::uint32_t x,
                                        std::uint32_t y, std::uint32_t width,
                                        std::uint32_t height) {
    const TextureUploadTarget target = texture_upload_target(context);
    return updateImageMemoryRgbaRegion(&target, image, pixels, source_width, source_height, x, y,
                                       width, height);
}
inline bool createOffscreenImageMemory(renderer_context* context, std::uint32_t width,
                                       std::uint32_t height, ImageAllocation* out) {
    const TextureUploadTarget target = texture_upload_target(context);
    return createOffscreenImageMemory(&target, width, height, out);
}

// "assets/" + each of the eight paths; false when a length is outside 1 to 240 (the shadow
// fragment path may be empty).
bool build_shader_paths(const drav_entry_abi::RawRenderCompositionV1& composition,
                        char (&out)[kShaderPathCount][kShaderPathBufferBytes]);

// The path of the bloom prefilter's fragment shader, which the composition does not name.
inline constexpr const char* kBloomPrefilterShaderPath = "assets/shaders/bloom_prefilter.frag.spv";

void framebufferResizeCallback(GLFWwindow* window, int width, int height);
std::int32_t recreateApplicationSwapchain(renderer_context* context,
                                          TesseranCapture** capture_slot);

// The generation transaction: every pass's candidate and the new capture commit together or not
// at all.
struct RendererGenerationTransaction {
    PrimaryPass* primary;
    PrimaryPassCandidate* primary_candidate;
    PostProcessContext* post;  // both post members present or both null
    PostProcessCandidate* post_candidate;
    DisplayPass* display;
    DisplayPassCandidate* display_candidate;
    TesseranCapture** capture_slot;
    TesseranCapture* new_capture;
    std::uint32_t number;
    std::uint8_t committed;
};
RendererGenerationTransaction* createRendererGenerationTransaction(
    PrimaryPass* primary, PrimaryPassCandidate* candidate, PostProcessContext* post,
    PostProcessCandidate* post_candidate, DisplayPass* display,
    DisplayPassCandidate* display_candidate, TesseranCapture** capture_slot,
    TesseranCapture* new_capture);
bool rendererGenerationTransactionIsReady(const RendererGenerationTransaction* transaction);
bool commitRendererGenerationTransaction(RendererGenerationTransaction* transaction);
void destroyRendererGenerationTransaction(RendererGenerationTransaction* transaction);

}  // namespace drav_native
