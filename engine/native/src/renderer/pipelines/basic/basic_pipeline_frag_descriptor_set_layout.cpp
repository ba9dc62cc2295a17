#include "renderer/pipelines/basic/basic_pipeline.h"
#include "renderer/pipelines/graphics_pipeline_state.h"

namespace drav_native {

namespace {

constexpr const char* kSource =
    "engine/native/src/pipelines/basic/basic_pipeline_frag_descriptor_set_layout";

VkDescriptorSetLayout create_layout(VkDevice device, const VkDescriptorType (&types)[5],
                                    const VkShaderStageFlags (&stages)[5]) {
    VkDescriptorSetLayout layout =
        create_single_descriptor_bindings_layout(device, types, stages, 5);
    if (layout == VK_NULL_HANDLE)
        logErrorImpl("Failed to create fragment descriptor set layout", kSource, __LINE__);
    return layout;
}

constexpr VkDescriptorType kSampler = VK_DESCRIPTOR_TYPE_COMBINED_IMAGE_SAMPLER;
constexpr VkShaderStageFlags kFragment = VK_SHADER_STAGE_FRAGMENT_BIT;
// The vertex stage of the per-vertex lighting path reads the local lights.
constexpr VkShaderStageFlags kBothStages = VK_SHADER_STAGE_VERTEX_BIT | kFragment;

}  // namespace

// Lighting uniform, irradiance, prefiltered specular, BRDF lookup, local lighting uniform.
VkDescriptorSetLayout createBasicPipelineFragmentShaderDescriptorSetLayout(VkDevice device) {
    return create_layout(device,
                         {VK_DESCRIPTOR_TYPE_UNIFORM_BUFFER, kSampler, kSampler, kSampler,
                          VK_DESCRIPTOR_TYPE_UNIFORM_BUFFER},
                         {kFragment, kFragment, kFragment, kFragment, kBothStages});
}

// The four material textures, and the model's motion data for the vertex stage.
VkDescriptorSetLayout createBasicPipelineSamplerDescriptorSetLayout(VkDevice device) {
    return create_layout(
        device, {kSampler, kSampler, kSampler, kSampler, VK_DESCRIPTOR_TYPE_STORAGE_BUFFER},
        {kFragment, kFragment, kFragment, kFragment, VK_SHADER_STAGE_VERTEX_BIT});
}

}  // namespace drav_native
