#pragma once
// The shadow pass's instanced depth renderer: owns the persistently mapped 1,179,648-byte instance
// stream; each refresh it copies the records of the draw data the scene's shadow plan prepared
// into the mapping and records one indexed, instanced draw per group with the light's
// view-projection as the vertex push block. Single-buffered under the one-frame-in-flight rule.
// Main thread only.

#include "renderer/shadow_draw_data.h"

#include "drav_native/host/vulkan_handles.h"

#include <vulkan/vulkan.h>

#include <cstdint>

namespace drav_native {

struct RendererDeviceServices;
struct FrameContext;

inline constexpr std::uint32_t kShadowPipelineCount = 4;

// Depth-only counter-clockwise and clockwise, then the same with the fragment stage.
enum ShadowPipelineSlot : std::uint32_t {
    kShadowDepthCounterClockwise = 0,
    kShadowDepthClockwise = 1,
    kShadowFragmentCounterClockwise = 2,
    kShadowFragmentClockwise = 3,
};

struct ShadowInstanceRendererCreateInfo {
    const RendererDeviceServices* services;
    VkPipeline pipelines[kShadowPipelineCount];  // the fragment pair may be null
    VkPipelineLayout pipelineLayout;
};

struct ShadowInstanceRenderer {
    const RendererDeviceServices* services;
    VkPipeline pipelines[kShadowPipelineCount];
    VkPipelineLayout pipelineLayout;
    BufferAllocation stream;
    void* mapped;
    bool meshCulling;     // read once at creation; the shadow plan culls under it
    ShadowDrawData draw;  // what the last sync copied, which the pins and the recording read
};

// Ranges considered, instances, 0, draws, instances drawn, triangles.
struct ShadowInstanceDrawStats {
    std::uint64_t candidates;
    std::uint64_t instances;
    std::uint64_t reserved;
    std::uint64_t draws;
    std::uint64_t instancesDrawn;
    std::uint64_t triangles;
};

// Reads DRAV_RENDER_MESH_CULLING; prints the "[mesh-culling] scope=shadow" and "[renderer] shadow
// submission" lines. Null when a required field is missing or the stream cannot be made.
ShadowInstanceRenderer* createShadowInstanceRenderer(const ShadowInstanceRendererCreateInfo& info);
void destroyShadowInstanceRenderer(ShadowInstanceRenderer* renderer);
// The stream is mapped: a plan may prepare for this renderer.
bool shadow_instance_renderer_can_sync(const ShadowInstanceRenderer* renderer);
// Takes the prepared draw data and copies its records; false (the mapping untouched) when the
// data is not prepared, a group needs the fragment-stage pipelines the renderer lacks, a group's
// resource has no first material set, or the count exceeds the stream.
bool syncShadowInstanceRenderer(ShadowInstanceRenderer* renderer, const ShadowDrawData& draw,
                                ShadowVisibilityStats* stats);
bool pinShadowInstanceRendererResources(ShadowInstanceRenderer* renderer, FrameContext* frame);
ShadowInstanceDrawStats recordShadowInstanceRenderer(ShadowInstanceRenderer* renderer,
                                                     VkCommandBuffer command_buffer,
                                                     const float lightViewProjection[16]);

}  // namespace drav_native
