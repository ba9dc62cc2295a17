#pragma once
// The primary pass's instanced mesh renderer: owns the persistently mapped frame, lighting,
// local-lighting and instance buffers and the two per-renderer descriptor sets; each frame it
// copies the draw data the scene's primary plan published into the mappings and records one
// indexed, instanced draw per group. Relies on one frame in flight (the host waits for the
// previous frame's fence before the next sync). Main thread only.

#include "renderer/basic_draw_data.h"
#include "renderer/basic_shading_variants.h"

#include "drav_native/host/vulkan_handles.h"

#include <vulkan/vulkan.h>

#include <cstdint>

namespace drav_native {

struct RendererDeviceServices;
struct FrameContext;
struct GpuFrameTimer;

inline constexpr std::uint32_t kBasicInstancePipelines = 8;
// Shading variants for the counter-clockwise and clockwise opaque slots.
inline constexpr std::uint32_t kBasicInstanceVariantSlots = 2;

struct BasicInstanceRendererCreateInfo {
    const RendererDeviceServices* services;
    VkDescriptorPool pool;
    VkDescriptorSetLayout vertexLayout;
    VkDescriptorSetLayout fragmentLayout;
    VkPipelineLayout pipelineLayout;
    // Counter-clockwise and clockwise with depth write, the same without; then the discard
    // variants in the same order.
    VkPipeline pipelines[kBasicInstancePipelines];
    // The software path's shading variants by variant and winding; null where not built (then
    // the draw takes its slot's full pipeline). Variant 0 is the full one and stays null.
    VkPipeline shadingVariants[kBasicShadingVariants][kBasicInstanceVariantSlots];
    // The software path's line pipeline for groups drawn as lines; null where not built (then no
    // group is planned as lines).
    VkPipeline linePipeline;
    // Channels that no pipeline of the pass compiles in (the procedural material below material
    // tier 1): a draw that has them still takes a variant without them.
    std::uint32_t absentChannels;
    VkImageView irradianceView;
    VkImageView specularView;
    VkImageView brdfView;
    VkSampler sampler;
};

enum BasicInstanceBuffer : std::uint32_t {
    kBasicFrameBuffer = 0,
    kBasicLightingBuffer = 1,
    kBasicLocalLightingBuffer = 2,
    kBasicInstanceStreamBuffer = 3,
    kBasicInstanceBufferCount = 4,
};

struct BasicInstanceRenderer {
    const RendererDeviceServices* services;
    VkDescriptorPool pool;
    VkPipelineLayout pipelineLayout;
    VkPipeline pipelines[kBasicInstancePipelines];
    VkPipeline shadingVariants[kBasicShadingVariants][kBasicInstanceVariantSlots];
    VkPipeline linePipeline;
    // The line streams, written as the lines are recorded: two model vertices for each instance
    // drawn as a line, then two copies of its record; with the pipeline only.
    BufferAllocation lineStreams;
    void* mappedLineStreams;
    std::uint32_t absentChannels;
    BufferAllocation buffers[kBasicInstanceBufferCount];
    void* mapped[kBasicInstanceBufferCount];
    VkDescriptorSet vertexSet;
    VkDescriptorSet fragmentSet;
    BasicSubmissionSettings settings;  // read once at creation; the plan runs under them
    BasicDrawData draw;                // the plan's output the next copy and recording read
};

// What one recording drew.
struct BasicInstanceDrawStats {
    std::uint64_t candidates;
    std::uint64_t instancesDrawn;
    std::uint64_t reserved;
    std::uint64_t draws;
    std::uint64_t instancesDrawnAgain;
    std::uint64_t triangles;
    std::uint64_t variantDraws;  // draws shaded by a variant narrower than the full shader
};

// Null (with a line on standard error for a failed step) when a field is missing or a step fails.
BasicInstanceRenderer* createBasicInstanceRenderer(const BasicInstanceRendererCreateInfo& info);
void destroyBasicInstanceRenderer(BasicInstanceRenderer* renderer);
// The mappings exist and the local-lighting block is given: a plan may prepare for this renderer.
bool basic_instance_renderer_can_sync(const BasicInstanceRenderer* renderer,
                                      const void* local_lighting_uniform);
// What the copies, the pins and the recordings read from now on (the plan keeps the storage).
void set_basic_instance_renderer_draw_data(BasicInstanceRenderer* renderer,
                                           const BasicDrawData& draw);
// Copies the published, committed draw data and the local-lighting block into the mappings; false
// (the mappings untouched) without them or when the instances exceed the stream.
bool syncBasicInstanceRenderer(BasicInstanceRenderer* renderer, const void* local_lighting_uniform);
bool pinBasicInstanceRendererResources(BasicInstanceRenderer* renderer, FrameContext* frame);
// `timer`, when given, receives a draw-group timestamp after each draw.
BasicInstanceDrawStats recordBasicInstanceRenderer(BasicInstanceRenderer* renderer,
                                                   VkCommandBuffer command_buffer,
                                                   VkDescriptorSet shadow_set,
                                                   GpuFrameTimer* timer = nullptr);

struct BasicModelDraw {
    VkBuffer vertexBuffer;
    VkBuffer instanceBuffer;
    std::uint32_t firstInstance;
    VkBuffer indexBuffer;
    VkDescriptorSet materialSet;
    const float* materialConstants;  // 48 bytes
    std::uint32_t indexCount;
    std::uint32_t instanceCount;
    std::uint32_t firstIndex;
    std::uint64_t availableIndices;
};
// False, recording nothing, for a missing handle, a zero count or a range past the indices.
bool recordBasicModelDraw(VkCommandBuffer command_buffer, VkPipelineLayout layout,
                          const BasicModelDraw& draw);

const BasicSubmissionStats* basic_instance_renderer_stats(const BasicInstanceRenderer* renderer);
const BasicSubmissionSettings* basic_instance_renderer_settings(
    const BasicInstanceRenderer* renderer);
std::uint64_t basic_instance_renderer_frame_index(const BasicInstanceRenderer* renderer);

}  // namespace drav_native
