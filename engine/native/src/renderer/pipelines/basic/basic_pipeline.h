#pragma once
// The basic pipeline family: the lit, instanced mesh pipelines of the primary pass with their
// render pass, descriptor pool, set layouts and pipeline layout. Also the pipeline configuration
// record that every graphics pipeline family of the renderer fills.

#include "gpu/device.h"
#include "renderer/basic_shading_variants.h"

#include <vulkan/vulkan.h>

#include <cstdint>

namespace drav_native {

inline constexpr std::uint32_t kPipelineConfigPipelines = 8;

// The winding slots a shading variant is built for: counter-clockwise and clockwise, both with
// depth write and without discard.
inline constexpr std::uint32_t kBasicShadingVariantSlots = 2;

// One graphics pipeline family; slots a family does not fill stay null.
struct PipelineConfig {
    VkDescriptorPool descriptorPool;
    VkDescriptorSetLayout setLayouts[3];
    VkPipelineLayout pipelineLayout;
    VkPipeline pipelines[kPipelineConfigPipelines];
    // The basic family's shading variants on the software shading path (render/
    // basic_shading_variants.h); variant 0, the full shader, is `pipelines` itself and stays null
    // here, as does every variant on the full path.
    VkPipeline shadingVariants[kBasicShadingVariants][kBasicShadingVariantSlots];
    // The basic family's line pipeline on the software shading path (the full shader over line
    // lists, depth write on), for the power routes too thin to cover a pixel; null elsewhere.
    VkPipeline lines;
};

// The basic family's pipeline slots.
enum BasicPipelineSlot : std::uint32_t {
    kBasicCounterClockwise = 0,
    kBasicClockwise = 1,
    kBasicCounterClockwiseNoDepthWrite = 2,
    kBasicClockwiseNoDepthWrite = 3,
    kBasicDiscardOffset = 4,
};

// The render quality values the fragment stage is specialised with.
struct BasicPipelineQuality {
    std::uint32_t hdr;
    std::uint32_t shadows;
    std::uint32_t proceduralOctaves;
    std::uint32_t celestialQuality;
    std::uint32_t environmentQuality;
    std::uint32_t iblQuality;
    std::uint32_t materialQuality;
    std::uint32_t shadingPath;  // kShadingFull or kShadingSoftware; both stages
    std::uint32_t channels;     // the shading channels compiled in; both stages
};

PipelineConfig* createBasicShaderPipelineConfig(
    VulkanDeviceContext* context, VkExtent2D extent, VkRenderPass render_pass, std::uint32_t hdr,
    std::uint32_t shadows, std::uint32_t procedural_octaves, std::uint32_t celestial_quality,
    std::uint32_t environment_quality, std::uint32_t ibl_quality, std::uint32_t material_quality,
    VkDescriptorSetLayout shadow_layout, const char* vertex_path, const char* fragment_path,
    std::uint32_t shading_path = 0);
// Pipelines, pipeline layout, pool and set layouts, then the record; null arguments are ignored.
void destroyPipelineConfig(VulkanDeviceContext* context, PipelineConfig* config);

VkDescriptorPool createBasicPipelineDescriptorPool(VkDevice device);
VkDescriptorSetLayout createBasicPipelineVertexShaderDescriptorSetLayout(VkDevice device);
VkDescriptorSetLayout createBasicPipelineFragmentShaderDescriptorSetLayout(VkDevice device);
VkDescriptorSetLayout createBasicPipelineSamplerDescriptorSetLayout(VkDevice device);
VkPipelineLayout createBasicPipelineLayout(VkDevice device, VkDescriptorSetLayout vertex_layout,
                                           VkDescriptorSetLayout fragment_layout,
                                           VkDescriptorSetLayout material_layout,
                                           VkDescriptorSetLayout shadow_layout);
// Offscreen: the colour ends readable by a later fragment shader; otherwise ready to present.
VkRenderPass createBasicPipelineRenderPass(VkDevice device, VkFormat color_format,
                                           VkFormat depth_format, bool offscreen);
// The viewport is not used: viewport and scissor are dynamic. With a line list the instance
// records come per vertex (binding 1 at the vertex rate), one record for each end of a line.
VkPipeline createBasicPipeline(VkDevice device, VkPipelineLayout layout, VkRenderPass render_pass,
                               VkRect2D viewport, VkShaderModule vertex_module,
                               VkShaderModule fragment_module, const BasicPipelineQuality& quality,
                               const MaterialDiagnosticSettings& diagnostics,
                               bool front_face_clockwise, bool depth_write, bool discard_variant,
                               VkPrimitiveTopology topology = VK_PRIMITIVE_TOPOLOGY_TRIANGLE_LIST);
// A new[] array of the vertex and fragment stages, entry "main"; the caller releases it.
VkPipelineShaderStageCreateInfo* createBasicShaderStageInfos(VkShaderModule vertex_module,
                                                             VkShaderModule fragment_module);

void updateBasicPipelineDescriptorSets(VkDevice device, VkDescriptorSet vertex_set,
                                       VkDescriptorSet fragment_set, VkBuffer frame_buffer,
                                       VkBuffer lighting_buffer, VkBuffer local_lighting_buffer,
                                       VkImageView irradiance_view, VkImageView specular_view,
                                       VkImageView brdf_view, VkSampler sampler);
void updateBasicPipelineSamplerDescriptorSets(VkDevice device, VkDescriptorSet material_set,
                                              const VkImageView views[4], VkSampler sampler,
                                              VkBuffer storage_buffer, VkDeviceSize storage_range);

}  // namespace drav_native
