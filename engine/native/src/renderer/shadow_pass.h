#pragma once
// The directional shadow pass: one square depth map of the scene as the shadow-casting light sees
// it, through an orthographic view that follows the camera (arena mode) or a focus sphere the
// application publishes (asset mode). The view is rebuilt on a 60 Hz schedule (every frame under
// pacing of 60 Hz or less) and the map is redrawn only when a new view is pending; the primary
// pass samples it through set 3 of the basic pipeline with a comparison sampler. The light view,
// the schedule, focus rules and work classification are pure and need no device. Main thread only.

#include "renderer/shadow_draw_data.h"
#include "renderer/shadow_instance_renderer.h"

#include "drav_native/host/vulkan_handles.h"

#include <vulkan/vulkan.h>

#include <cstdint>

namespace drav_native {

struct RendererDeviceServices;
struct FrameContext;
struct GpuFrameTimer;
struct HostCamera;
struct ImageAllocation;

// (0.35, -0.82, -0.28) normalised: the key light's direction and the fallback.
inline constexpr float kShadowDefaultDirection[3] = {0.37452972F, -0.87746966F, -0.2996238F};
inline constexpr float kShadowArenaMinimumBias = 0.0008F;
inline constexpr float kShadowArenaSlopeBias = 0.0022F;
inline constexpr float kShadowDepthBiasConstant = 1.35F;
inline constexpr float kShadowDepthBiasSlope = 1.75F;
static_assert(__builtin_bit_cast(std::uint32_t, kShadowDefaultDirection[0]) == 0x3EBFC25CU);
static_assert(__builtin_bit_cast(std::uint32_t, kShadowDefaultDirection[1]) == 0xBF60A1DAU);
static_assert(__builtin_bit_cast(std::uint32_t, kShadowDefaultDirection[2]) == 0xBE99684AU);
static_assert(__builtin_bit_cast(std::uint32_t, kShadowArenaMinimumBias) == 0x3A51B717U);
static_assert(__builtin_bit_cast(std::uint32_t, kShadowArenaSlopeBias) == 0x3B102DE0U);

// The application's shadow focus (asset mode when present), 20 bytes.
struct DirectionalShadowFocus {
    std::uint8_t present;
    float centre[3];
    float radius;
};
static_assert(sizeof(DirectionalShadowFocus) == 20);

struct DirectionalShadowView {
    float viewProjection[16];  // column-major
    float receiverBias[2];     // minimum, slope
};

struct ShadowPassCreateInfo {
    const RendererDeviceServices* services;
    std::uint32_t resolution;
    const char* vertexPath;
    const char* fragmentPath;  // null or empty: depth-only pipelines only
};

struct ShadowPassContext {
    const RendererDeviceServices* services;
    ImageAllocation* map;  // "directional-shadow-map"
    VkSampler sampler;
    VkDescriptorSetLayout setLayout;
    VkDescriptorPool pool;
    VkDescriptorSet set;
    VkRenderPass renderPass;
    VkFramebuffer framebuffer;
    VkPipelineLayout pipelineLayout;
    VkPipeline pipelines[kShadowPipelineCount];
    ShadowInstanceRenderer* renderer;
    VkCommandBuffer commandBuffer;
    std::uint32_t resolution;
    float lightViewProjection[16];
    DirectionalShadowFocus focus;
    float receiverBias[2];
    std::uint8_t hasContent;
    std::uint8_t lastPassDrewNothing;
    double nextRefreshTime;
    std::uint8_t refreshPending;
};

// What one recording did: candidates, instances, 0, draws, instances, triangles (the first two are
// the visibility statistics' considered and accepted ranges when nothing was drawn), the four
// visibility statistics, then the flags.
struct ShadowPassResult {
    std::uint64_t draws[6];
    ShadowVisibilityStats visibility;
    std::uint8_t recorded;
    std::uint8_t submit;
    std::uint8_t clearOnly;
    std::uint8_t mapReused;
    std::uint8_t failed;
};

enum ShadowPassWork : std::uint32_t {
    kShadowWorkNothing = 0,
    kShadowWorkClearOnly = 1,
    kShadowWorkDraw = 2,
};

// ---- Pure rules.

bool directionalShadowFocusValid(const DirectionalShadowFocus* focus);
bool directionalShadowFocusEqual(const DirectionalShadowFocus* focus,
                                 const DirectionalShadowFocus* stored);
bool buildDirectionalShadowView(const HostCamera* camera, const DirectionalShadowFocus* focus,
                                const float lightDirection[3], std::uint32_t resolution,
                                DirectionalShadowView* out);
bool shadowPassShouldRefreshEveryFrame(bool pacingEnabled, double targetHz);
bool shadowPassRefreshDue(bool hasContent, bool refreshPending, bool forced, double now,
                          double nextRefreshTime);
double shadowPassNextRefreshTime(double now, double previousNextTime);
std::uint32_t shadowPassClassifyWork(bool enabled, bool hasContent, bool lastPassDrewNothing,
                                     std::uint64_t visibleCandidates);

// ---- The pass.

// Null (everything made so far released) when a step fails. The map starts cleared to depth 1.0
// (lit) in the sampled layout, so a frame that samples it before its first refresh reads lit.
ShadowPassContext* createShadowPassContext(const ShadowPassCreateInfo& info);
void destroyShadowPassContext(ShadowPassContext* context);
VkPipeline createShadowPipeline(VkDevice device, VkRenderPass render_pass, VkPipelineLayout layout,
                                VkShaderModule vertex_module, VkShaderModule fragment_module,
                                bool clockwise);

// Called while the lighting block is built, only with shadows on. True when a new view is pending.
bool updateShadowPassView(ShadowPassContext* context, const HostCamera* camera,
                          const float lightDirection[3], const DirectionalShadowFocus* focus,
                          bool refreshEveryFrame, double now);
// `source` plans the casters (the scene's shadow plan over all render entities) when a refresh
// is due.
void recordShadowPassCommandBuffer(ShadowPassResult* result, ShadowPassContext* context,
                                   bool shadowsEnabled, const ShadowDrawSource& source,
                                   GpuFrameTimer* timer, FrameContext* frame);

VkDescriptorSetLayout shadowPassDescriptorSetLayout(const ShadowPassContext* context);
VkDescriptorSet shadowPassDescriptorSet(const ShadowPassContext* context);
VkCommandBuffer shadowPassCommandBuffer(const ShadowPassContext* context);
bool shadowPassCopyLightViewProjection(const ShadowPassContext* context, float out[16]);
// (0.0008, 0.0022) without a context.
void shadowPassReceiverBias(const ShadowPassContext* context, float out[2]);

}  // namespace drav_native
