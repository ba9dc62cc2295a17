/*
 * Builds the one-binding layout through which the sprite fragment stage reaches a combined image
 * and sampler, and hands the handle to the caller, who then owns it.
 */
#include "sprite_pipeline.h"

namespace drav_native {

// Binding 0: the atlas or image the sprites sample.
VkDescriptorSetLayout createSpritePipelineFragmentShaderDescriptorSetLayout(VkDevice device) {
    VkDescriptorSetLayoutBinding binding{};
    binding.binding = 0;
    binding.descriptorType = VK_DESCRIPTOR_TYPE_COMBINED_IMAGE_SAMPLER;
    binding.descriptorCount = 1;
    binding.stageFlags = VK_SHADER_STAGE_FRAGMENT_BIT;
    VkDescriptorSetLayoutCreateInfo info{};
    info.sType = VK_STRUCTURE_TYPE_DESCRIPTOR_SET_LAYOUT_CREATE_INFO;
    info.bindingCount = 1;
    info.pBindings = &binding;
    VkDescriptorSetLayout layout = VK_NULL_HANDLE;
    // The null test short-circuits, so Vulkan is not called without a device; a missing device and
    // a refused creation share one log message.
    if (device == VK_NULL_HANDLE ||
        vkCreateDescriptorSetLayout(device, &info, nullptr, &layout) != VK_SUCCESS) {
        logErrorImpl(
            "Failed to create sprite fragment descriptor set layout",
            "engine/native/src/pipelines/sprite/sprite_pipeline_frag_descriptor_set_layout",
            __LINE__);
        return VK_NULL_HANDLE;
    }
    return layout;
}

}  // namespace drav_native
