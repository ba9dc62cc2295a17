/*
 * Builds the vertex stage's one-binding uniform buffer layout through the shared layout helper,
 * logging a failure and returning it as null.
 */
#include "renderer/pipelines/basic/basic_pipeline.h"
#include "renderer/pipelines/graphics_pipeline_state.h"

namespace drav_native {

// Binding 0: the 128-byte frame uniform (view, projection).
VkDescriptorSetLayout createBasicPipelineVertexShaderDescriptorSetLayout(VkDevice device) {
    // These two scalars are passed by address as arrays of one element, which matches the count of
    // 1.
    const VkDescriptorType type = VK_DESCRIPTOR_TYPE_UNIFORM_BUFFER;
    const VkShaderStageFlags stage = VK_SHADER_STAGE_VERTEX_BIT;
    VkDescriptorSetLayout layout =
        create_single_descriptor_bindings_layout(device, &type, &stage, 1);
    if (layout == VK_NULL_HANDLE)
        logErrorImpl(
            "Failed to create vertex descriptor set layout",
            "engine/native/src/pipelines/basic/basic_pipeline_vertex_descriptor_set_layout",
            __LINE__);
    return layout;
}

}  // namespace drav_native
