/*
 * Describes to Vulkan the one uniform buffer that the basic pipeline's vertex shader reads, and
 * returns the layout, which the caller then owns.
 */
#include "basic_pipeline.h"

namespace drav_native {

namespace {
constexpr const char* kSource =
    "engine/native/src/pipelines/basic/basic_pipeline_vertex_descriptor_set_layout";
}

// Binding 0: the 128-byte frame uniform (view, projection).
VkDescriptorSetLayout createBasicPipelineVertexShaderDescriptorSetLayout(VkDevice device) {
    VkDescriptorSetLayoutBinding binding{};
    binding.binding = 0;
    binding.descriptorType = VK_DESCRIPTOR_TYPE_UNIFORM_BUFFER;
    binding.descriptorCount = 1;
    // Visible to the vertex stage alone; a fragment shader reading this binding would need its bit
    // added.
    binding.stageFlags = VK_SHADER_STAGE_VERTEX_BIT;
    VkDescriptorSetLayoutCreateInfo info{};
    info.sType = VK_STRUCTURE_TYPE_DESCRIPTOR_SET_LAYOUT_CREATE_INFO;
    info.bindingCount = 1;
    info.pBindings = &binding;
    VkDescriptorSetLayout layout = VK_NULL_HANDLE;
    // A null device skips the Vulkan call and takes the same path as a failure: logged, then a
    // null handle.
    if (device == VK_NULL_HANDLE ||
        vkCreateDescriptorSetLayout(device, &info, nullptr, &layout) != VK_SUCCESS) {
        logErrorImpl("Failed to create vertex descriptor set layout", kSource, __LINE__);
        return VK_NULL_HANDLE;
    }
    return layout;
}

}  // namespace drav_native
