#pragma once
// The render quality policy: the tier in force and everything derived from it, decided once from
// a request (environment or saved preference) or automatically from the framebuffer's pixel count
// and the device's memory and image limits, then capped by the device's capabilities. Every
// reason something was given up is a fallback bit; one "[render-quality]" line reports the
// outcome. resolveRenderQualityPolicy is the pure decision; selectRenderQuality reads the
// environment and logs around it.

#include "drav_native/host/host_subsystems.h"

#include <cstdint>

namespace drav_native {

struct CapabilityManifest;
struct VulkanDeviceContext;

inline constexpr std::uint32_t kRenderQualityLow = 0;
inline constexpr std::uint32_t kRenderQualityBalanced = 1;
inline constexpr std::uint32_t kRenderQualityHigh = 2;
inline constexpr std::uint32_t kRenderQualityUltra = 3;

inline constexpr std::uint32_t kHdrSceneFormat = 97;  // four 16-bit float channels

// The shading path. A CPU device at the low and balanced tiers spends almost its whole frame
// shading fragments, and runs both sides of every branch, so it takes the software path: the
// local lights summed at the vertices, the global lights from two fixed slots without a loop (the
// ambient lights in the ambient floor), the sun's highlight from the material's factors without
// pow(), one procedural noise a pixel, no anisotropic texture filtering, the sRGB encoding
// without pow() and a scaled scene copied up to the window by its nearest texels, unfiltered.
inline constexpr std::uint32_t kShadingFull = 0;
inline constexpr std::uint32_t kShadingSoftware = 1;

inline constexpr std::uint32_t kFeatureHdr = 0x1;
inline constexpr std::uint32_t kFeatureShadows = 0x2;
inline constexpr std::uint32_t kFeatureBloomPyramid = 0x4;
inline constexpr std::uint32_t kFeaturePlume = 0x8 | 0x10;
inline constexpr std::uint32_t kFeatureEnvironmentResponse = 0x20;
inline constexpr std::uint32_t kFeatureImageBasedLighting = 0x40;
inline constexpr std::uint32_t kFeatureAdvancedMaterials = 0x80;

inline constexpr std::uint32_t kFallbackHdrFormat = 0x1;
inline constexpr std::uint32_t kFallbackDepthSampling = 0x2;
inline constexpr std::uint32_t kFallbackBlit = 0x4;
inline constexpr std::uint32_t kFallbackImageDimension = 0x8;
inline constexpr std::uint32_t kFallbackMemory = 0x10;
inline constexpr std::uint32_t kFallbackPixelCount = 0x20;
inline constexpr std::uint32_t kFallbackSwitchedOff = 0x40;
inline constexpr std::uint32_t kFallbackConstruction = 0x80;
inline constexpr std::uint32_t kFallbackSamplers = 0x100;

struct RenderQualitySelectionInput {
    const CapabilityManifest* manifest;
    std::uint32_t requested_tier;
    bool automatic;
    bool bloom_off;
    bool shadows_off;
    bool environment_response_off;
    bool image_based_lighting_off;
    bool advanced_materials_off;
    bool editor_profile;
    std::uint32_t framebuffer_width;
    std::uint32_t framebuffer_height;
};

// Extents travel packed: width in the low 32 bits, height in the high 32 bits.
constexpr std::uint64_t pack_extent(std::uint32_t width, std::uint32_t height) {
    return static_cast<std::uint64_t>(width) | (static_cast<std::uint64_t>(height) << 32);
}

RenderQualityPolicy selectRenderQuality(RenderQualityPolicy* out,
                                        const VulkanDeviceContext* device_context,
                                        std::uint64_t framebuffer_extent);
void resolveRenderQualityPolicy(RenderQualityPolicy* out, const RenderQualitySelectionInput& input);
float renderQualitySceneResolutionScale(std::uint32_t tier, std::uint8_t editor_profile,
                                        std::uint64_t framebuffer_extent);
// The scene scale of a resolved policy at this framebuffer size: the tier's scale, and on a CPU
// device (Vulkan device type CPU) at the low and balanced tiers no more than a fixed pixel
// budget allows.
float render_quality_policy_scene_scale(const RenderQualityPolicy& policy, bool cpu_device,
                                        std::uint64_t framebuffer_extent);
bool render_quality_cpu_device(const CapabilityManifest& manifest);
// The shading path of a resolved policy: the software path on a CPU device at the low and
// balanced tiers outside the editor, the full path everywhere else.
std::uint32_t render_quality_shading_path(const RenderQualityPolicy& policy, bool cpu_device);
const char* render_quality_shading_path_name(std::uint32_t path);
// The grid stride of baked terrain meshes on a shading path: 4 on the software path, 1 on the full
// one.
std::uint32_t baked_terrain_stride_for_shading_path(std::uint32_t shadingPath);
// Whether the post-process tone maps a scaled HDR scene at the scene's extent and copies the
// 8-bit result up to the window: on the software shading path, where the per-pixel tone map is
// a real cost, and only with HDR (an LDR scene is copied up as it is).
bool render_quality_scaled_tone_map(const RenderQualityPolicy& policy);
std::uint64_t renderQualitySceneExtent(const RenderQualityPolicy* policy,
                                       std::uint64_t framebuffer_extent);
void applyRenderBloomConstructionResult(RenderQualityPolicy* policy, std::uint32_t attempted,
                                        std::uint32_t succeeded, std::uint32_t levels,
                                        std::uint64_t bytes);
void applyRenderIblConstructionResult(RenderQualityPolicy* policy, std::uint32_t attempted,
                                      std::uint32_t succeeded);
const char* renderQualityTierName(std::uint32_t tier);
const char* renderBloomTechniqueName(std::uint32_t technique);

}  // namespace drav_native
