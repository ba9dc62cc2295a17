/*
 * Joins four descriptor set layouts and one push constant range into a single pipeline layout,
 * refusing null inputs before Vulkan sees them.
 */
#include "renderer/gpu_layouts.h"
#include "renderer/pipelines/basic/basic_pipeline.h"

namespace drav_native {

namespace {
constexpr const char* kSource = "engine/native/src/pipelines/basic/basic_pipeline_layout";
}

// Sets 0 to 3: vertex, fragment, material, shadow; the material constants as push constants.
VkPipelineLayout createBasicPipelineLayout(VkDevice device, VkDescriptorSetLayout vertex_layout,
                                           VkDescriptorSetLayout fragment_layout,
                                           VkDescriptorSetLayout material_layout,
                                           VkDescriptorSetLayout shadow_layout) {
    // The position in this array is the set number a shader names, so the order must match the
    // shaders: swapping the last two would put the shadow layout at set 2.
    const VkDescriptorSetLayout layouts[4] = {vertex_layout, fragment_layout, material_layout,
                                              shadow_layout};
    // Visible to the fragment stage alone, from byte 0 up to sizeof(ModelMaterial).
    VkPushConstantRange range{VK_SHADER_STAGE_FRAGMENT_BIT, 0, sizeof(ModelMaterial)};
    VkPipelineLayoutCreateInfo info{};
    info.sType = VK_STRUCTURE_TYPE_PIPELINE_LAYOUT_CREATE_INFO;
    info.setLayoutCount = 4;
    info.pSetLayouts = layouts;
    info.pushConstantRangeCount = 1;
    info.pPushConstantRanges = &range;
    VkPipelineLayout layout = VK_NULL_HANDLE;
    // One null among the device and the four set layouts is enough to skip the Vulkan call and
    // take the failure path.
    bool present = device != VK_NULL_HANDLE;
    for (VkDescriptorSetLayout set : layouts)
        present = present && set != VK_NULL_HANDLE;
    if (!present || vkCreatePipelineLayout(device, &info, nullptr, &layout) != VK_SUCCESS) {
        logErrorImpl("Failed to create basic pipeline layout", kSource, __LINE__);
        return VK_NULL_HANDLE;
    }
    return layout;
}

}  // namespace drav_native
