#pragma once
// The host particle emitter as the particle pass reads it: position, the reset request and its
// commit, the particle capacity, the compute configuration, the geometry each particle is drawn
// with, the emitter's vertex set and shared material set, and the shared graphics pipeline. The
// emitter owner (creation, staging, uniforms) completes this record in place; until then the clip
// test answers inside.

#include "drav_native/host/vulkan_handles.h"

#include <vulkan/vulkan.h>

#include <cstdint>

namespace drav_native {

struct PfxComputePipelineConfig;
struct PipelineConfig;
struct RenderClipVolume;

struct HostParticleEmitterGeometry {
    VkBuffer vertexBuffer;
    VkBuffer indexBuffer;  // may be null
    std::uint32_t indexCount;
    std::uint32_t vertexCount;
};

struct HostParticleEmitter {
    float position[3];
    std::uint32_t resetRequest;  // 1 while a reset waits for the frame that carries it
    std::uint32_t particleCapacity;
    PfxComputePipelineConfig* compute;
    HostParticleEmitterGeometry geometry;
    VkDescriptorSet vertexSet;    // the emitter's 336-byte vertex uniform
    VkDescriptorSet materialSet;  // shared through the particle graphics cache
    const PipelineConfig* sharedPipeline;
    // Visibility bookkeeping: a reset counts as pending until its frame was submitted.
    std::uint8_t visibilityInitialized;
    std::uint8_t resetCommitted;
};

// True (conservatively) until the culling owner tests the emitter's sphere.
bool emitterIntersectsClipVolume(const HostParticleEmitter* emitter, const RenderClipVolume* volume,
                                 bool* conservative);
// Marks the emitter's pending reset committed once its visibility bookkeeping exists.
void emitterVisibilityCommitReset(HostParticleEmitter* emitter);

}  // namespace drav_native
