/*
 * Describes the one descriptor set sprite fragment shaders use, a single combined image sampler
 * visible to the fragment stage. It must agree with the write in
 * updateSpritePipelineDescriptorSets. Failure is logged and returned as a null handle.
 */
#include "renderer/pipelines/graphics_pipeline_state.h"
#include "renderer/pipelines/sprite/sprite_pipeline.h"

namespace drav_native {

// Binding 0: the atlas or image the sprites sample.
VkDescriptorSetLayout createSpritePipelineFragmentShaderDescriptorSetLayout(VkDevice device) {
    const VkDescriptorType type = VK_DESCRIPTOR_TYPE_COMBINED_IMAGE_SAMPLER;
    const VkShaderStageFlags stage = VK_SHADER_STAGE_FRAGMENT_BIT;
    VkDescriptorSetLayout layout =
        create_single_descriptor_bindings_layout(device, &type, &stage, 1);
    if (layout == VK_NULL_HANDLE)
        logErrorImpl(
            "Failed to create sprite fragment descriptor set layout",
            "engine/native/src/pipelines/sprite/sprite_pipeline_frag_descriptor_set_layout",
            __LINE__);
    return layout;
}

}  // namespace drav_native
