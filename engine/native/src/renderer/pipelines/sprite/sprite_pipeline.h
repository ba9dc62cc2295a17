#pragma once
// Sprites: textured, vertex-coloured triangles blended over what the target already holds. The
// sprite render pass, the three pipeline variants (display, screen UI, world UI) with their pool
// and layouts, and the persistently mapped batch buffer the UI renderer writes its vertices into.

#include "gpu/resources.h"
#include "renderer/pipelines/basic/basic_pipeline.h"

#include <vulkan/vulkan.h>

#include <cstdint>

namespace drav_native {

// How the sprite pass finds the window image. `kLoad`: as the frame's passes before it left it,
// ready to present. `kOverwrite`: its first draw covers the whole image (the post-process's draw
// to the window), so nothing is loaded and the image's earlier layout does not matter. The two
// differ only in what is compatible to differ, so pipelines and framebuffers serve both.
enum class SpritePassOpening : std::uint8_t { kLoad, kOverwrite };
VkRenderPass createSpriteRenderPass(VulkanDeviceContext* context,
                                    SpritePassOpening opening = SpritePassOpening::kLoad);
VkDescriptorPool createSpritePipelineDescriptorPool(VkDevice device);
VkDescriptorSetLayout createSpritePipelineFragmentShaderDescriptorSetLayout(VkDevice device);
// The fragment layout as set 0 and one 128-byte vertex push range (model, projection x view).
VkPipelineLayout createSpritePipelineLayout(VkDevice device, VkDescriptorSetLayout fragment_layout);
// The viewport is not used: viewport and scissor are dynamic.
VkPipeline createSpritePipeline(VkDevice device, VkPipelineLayout layout, VkRenderPass render_pass,
                                VkRect2D viewport, VkShaderModule vertex_module,
                                VkShaderModule fragment_module);
VkPipeline createUiSpritePipeline(VkDevice device, VkPipelineLayout layout,
                                  VkRenderPass render_pass, VkRect2D viewport,
                                  VkShaderModule vertex_module, VkShaderModule fragment_module);
// `linear_target`: 1 when the scene is rendered in 16-bit float (the fragment decodes sRGB).
VkPipeline createWorldUiSpritePipeline(VkDevice device, VkPipelineLayout layout,
                                       VkRenderPass render_pass, VkRect2D viewport,
                                       VkShaderModule vertex_module, VkShaderModule fragment_module,
                                       std::uint32_t linear_target);
// Pool, set layout 1 (the fragment layout), pipeline layout and pipeline 0 (the display sprites).
PipelineConfig* createSpriteShaderPipelineConfig(VulkanDeviceContext* context, VkExtent2D extent,
                                                 VkRenderPass render_pass, const char* vertex_path,
                                                 const char* fragment_path);
void updateSpritePipelineDescriptorSets(VkDevice device, VkDescriptorSet set, VkImageView view,
                                        VkSampler sampler);

// ---- The batch upload buffer.

inline constexpr std::uint64_t kBatchUploadMinimumBytes = 4096;
inline constexpr std::uint64_t kBatchUploadMaximumBytes = 4194304;

struct SpriteBatchUploadBuffer {
    BufferAllocation allocation;
    void* mapped;  // the whole buffer, while it exists
    std::uint64_t capacityBytes;
    std::uint64_t usedBytes;  // the size last ensured; writes stay inside it
};

// Process-wide, never reset; the performance reports read them under these names.
struct BatchUploadCounters {
    std::uint64_t batchUploadBufferAllocations;
    std::uint64_t batchUploadBufferGrowths;
    std::uint64_t batchUploadPersistentWrites;
    std::uint64_t batchUploadPersistentBytes;
    std::uint64_t batchUploadCapacityFailures;
    std::uint64_t batchUploadLiveCapacityBytes;
    std::uint64_t batchUploadPeakCapacityBytes;
};

bool batchUploadBufferEnsure(VulkanDeviceContext* context, SpriteBatchUploadBuffer* buffer,
                             std::uint64_t required_bytes);
void* batchUploadBufferWriteTarget(SpriteBatchUploadBuffer* buffer, std::uint64_t offset,
                                   std::uint64_t size);
void batchUploadBufferDestroy(VulkanDeviceContext* context, SpriteBatchUploadBuffer* buffer);
BatchUploadCounters* batchUploadGetTelemetry(BatchUploadCounters* out);

}  // namespace drav_native
