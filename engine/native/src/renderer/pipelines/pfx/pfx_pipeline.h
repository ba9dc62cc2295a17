#pragma once
// The particle graphics pipeline family: instanced particle geometry drawn inside the primary
// pass, set 0 the emitter's 336-byte vertex uniform, set 1 the shared material's texture. One
// pipeline per configuration; emitters share configurations through the particle graphics cache.

#include "renderer/pipelines/basic/basic_pipeline.h"

#include <vulkan/vulkan.h>

#include <cstdint>

namespace drav_native {

inline constexpr std::uint32_t kPfxVertexUniformBytes = 336;
inline constexpr std::uint32_t kPfxPoolSets = 320;
inline constexpr std::uint32_t kPfxPoolUniformBuffers = 256;
inline constexpr std::uint32_t kPfxPoolImageSamplers = 64;

// 6 for quality above 1, 4 for 1, 1 for 0.
std::uint32_t pfx_plume_density_samples(std::uint32_t quality);

// setLayouts[0] vertex, [1] fragment; pipelines[0] the one pipeline. Null (its line on standard
// error, nothing left behind) when a step fails. A plume fragment program gets the quality as
// specialisation constant 0 and prints its "[thruster-plume]" line.
PipelineConfig* createPfxPipelineConfig(VulkanDeviceContext* context, VkExtent2D extent,
                                        VkRenderPass render_pass, const char* vertex_path,
                                        const char* fragment_path, std::uint32_t vertex_layout,
                                        std::uint32_t additive, std::uint32_t plume_quality);
// The viewport is not used: viewport and scissor are dynamic.
VkPipeline createPfxPipeline(VkDevice device, VkPipelineLayout layout, VkRenderPass render_pass,
                             VkRect2D viewport, VkShaderModule vertex_module,
                             VkShaderModule fragment_module, std::uint32_t vertex_layout,
                             std::uint32_t additive, const VkSpecializationInfo* specialization);
VkDescriptorPool createPfxPipelineDescriptorPool(VkDevice device);
VkDescriptorSetLayout createPfxPipelineVertexShaderDescriptorSetLayout(VkDevice device);
VkDescriptorSetLayout createPfxPipelineFragmentShaderDescriptorSetLayout(VkDevice device);
VkPipelineLayout createPfxPipelineLayout(VkDevice device, VkDescriptorSetLayout vertex_layout,
                                         VkDescriptorSetLayout fragment_layout);
void updatePfxVertexDescriptorSet(VkDevice device, VkDescriptorSet set, VkBuffer buffer);
void updatePfxFragmentDescriptorSet(VkDevice device, VkDescriptorSet set, VkImageView view,
                                    VkSampler sampler);

}  // namespace drav_native
