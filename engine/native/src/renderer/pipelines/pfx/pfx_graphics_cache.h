#pragma once
// The particle graphics cache: many emitters share a few particle styles, so their graphics
// pipelines (by shader pair and options) and material descriptor sets (by texture view and
// sampler) are shared with reference counts. 16 pipelines of 64 materials each, 256 emitters per
// pipeline; refusals are counted and reported once per call. Owned by the renderer context
// from the first acquisition until the context is destroyed. Main thread only.

#include "renderer/pipelines/pfx/pfx_pipeline.h"

#include <vulkan/vulkan.h>

#include <cstdint>

namespace drav_native {

struct renderer_context;
struct RenderQualityPolicy;

inline constexpr std::uint32_t kPfxCachePipelineCapacity = 16;
inline constexpr std::uint32_t kPfxCacheMaterialCapacity = 64;
inline constexpr std::uint64_t kPfxPipelineEmitterCapacity = 256;

struct PfxGraphicsMaterialSlot {
    VkImageView view;
    VkSampler sampler;
    VkDescriptorSet set;
    std::uint64_t references;
    std::uint32_t live;
};

struct PfxGraphicsPipelineEntry {
    char* vertexPath;
    char* fragmentPath;
    std::uint32_t vertexLayout;
    std::uint32_t additive;
    std::uint32_t plumeQuality;
    PipelineConfig* config;
    PfxGraphicsMaterialSlot materials[kPfxCacheMaterialCapacity];
    std::uint64_t references;
    std::uint8_t live;
};

// In this order; all zero without a cache.
struct PfxGraphicsCacheStats {
    std::uint64_t livePipelines;
    std::uint64_t peakPipelines;
    std::uint64_t pipelineReferences;
    std::uint64_t pipelineHits;
    std::uint64_t pipelineMisses;
    std::uint64_t liveMaterials;
    std::uint64_t peakMaterials;
    std::uint64_t materialReferences;
    std::uint64_t materialHits;
    std::uint64_t materialMisses;
    std::uint64_t capacityRejects;
};

struct PfxGraphicsCache {
    PfxGraphicsPipelineEntry entries[kPfxCachePipelineCapacity];
    PfxGraphicsCacheStats stats;
};

// 0 with plumes off, 2 with plumes on at the ultra tier, else 1.
std::uint32_t pfx_plume_quality_for_policy(const RenderQualityPolicy* policy);

PfxGraphicsPipelineEntry* acquirePfxGraphicsPipeline(renderer_context* context,
                                                     const char* vertex_path,
                                                     const char* fragment_path,
                                                     std::uint32_t vertex_layout,
                                                     std::uint32_t additive);
const PipelineConfig* getPfxGraphicsPipelineConfig(const PfxGraphicsPipelineEntry* entry);
// Clears the handle, except when the last reference goes while a material is still live.
void releasePfxGraphicsPipeline(renderer_context* context, PfxGraphicsPipelineEntry** entry);
PfxGraphicsMaterialSlot* acquirePfxGraphicsMaterial(renderer_context* context,
                                                    PfxGraphicsPipelineEntry* entry,
                                                    VkImageView view, VkSampler sampler);
VkDescriptorSet getPfxGraphicsMaterialDescriptorSet(const PfxGraphicsMaterialSlot* slot);
void releasePfxGraphicsMaterial(renderer_context* context, PfxGraphicsPipelineEntry* entry,
                                PfxGraphicsMaterialSlot** slot);
void destroyPfxGraphicsCache(renderer_context* context);

void getPfxGraphicsCacheStats(const renderer_context* context, PfxGraphicsCacheStats* out);
std::uint64_t getLivePfxGraphicsCacheCount();
std::uint64_t getLivePfxGraphicsPipelineCount();
std::uint64_t getLivePfxGraphicsMaterialCount();

}  // namespace drav_native
