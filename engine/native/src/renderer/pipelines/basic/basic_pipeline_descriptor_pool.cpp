/*
 * Creates the fixed-size pool that the basic family's descriptor sets come from, returning null
 * after logging on failure.
 */
#include "renderer/pipelines/basic/basic_pipeline.h"

namespace drav_native {

namespace {
constexpr const char* kSource = "engine/native/src/pipelines/basic/basic_pipeline_descriptor_pool";
}

// Two per-renderer sets and 512 material sets of four samplers and one storage buffer.
VkDescriptorPool createBasicPipelineDescriptorPool(VkDevice device) {
    // The three uniform buffers are frame, lighting and local lighting; 2051 samplers are 512
    // times 4 plus the fragment set's 3.
    const VkDescriptorPoolSize sizes[3] = {
        {VK_DESCRIPTOR_TYPE_UNIFORM_BUFFER, 3},
        {VK_DESCRIPTOR_TYPE_COMBINED_IMAGE_SAMPLER, 2051},
        {VK_DESCRIPTOR_TYPE_STORAGE_BUFFER, 512},
    };
    VkDescriptorPoolCreateInfo info{};
    info.sType = VK_STRUCTURE_TYPE_DESCRIPTOR_POOL_CREATE_INFO;
    // Lets single sets be returned to the pool, not just all at once by a reset.
    info.flags = VK_DESCRIPTOR_POOL_CREATE_FREE_DESCRIPTOR_SET_BIT;
    info.maxSets = 514;
    info.poolSizeCount = 3;
    info.pPoolSizes = sizes;
    VkDescriptorPool pool = VK_NULL_HANDLE;
    if (device == VK_NULL_HANDLE ||
        vkCreateDescriptorPool(device, &info, nullptr, &pool) != VK_SUCCESS) {
        logErrorImpl("Failed to create descriptor pool", kSource, __LINE__);
        return VK_NULL_HANDLE;
    }
    return pool;
}

}  // namespace drav_native
