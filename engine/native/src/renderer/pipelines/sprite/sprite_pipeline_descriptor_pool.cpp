/*
 * Creates the sprite descriptor pool, with room for eight sets of one combined image sampler each.
 * A null device and a failed creation both log and return null.
 */
#include "renderer/pipelines/sprite/sprite_pipeline.h"

namespace drav_native {

VkDescriptorPool createSpritePipelineDescriptorPool(VkDevice device) {
    const VkDescriptorPoolSize size{VK_DESCRIPTOR_TYPE_COMBINED_IMAGE_SAMPLER, 8};
    VkDescriptorPoolCreateInfo info{};
    info.sType = VK_STRUCTURE_TYPE_DESCRIPTOR_POOL_CREATE_INFO;
    // Lets single sets be returned to the pool; without it they could only be released by
    // resetting or destroying the whole pool.
    info.flags = VK_DESCRIPTOR_POOL_CREATE_FREE_DESCRIPTOR_SET_BIT;
    info.maxSets = 8;
    info.poolSizeCount = 1;
    info.pPoolSizes = &size;
    VkDescriptorPool pool = VK_NULL_HANDLE;
    if (device == VK_NULL_HANDLE ||
        vkCreateDescriptorPool(device, &info, nullptr, &pool) != VK_SUCCESS) {
        logErrorImpl("Failed to create sprite descriptor pool",
                     "engine/native/src/pipelines/sprite/sprite_pipeline_descriptor_pool",
                     __LINE__);
        return VK_NULL_HANDLE;
    }
    return pool;
}

}  // namespace drav_native
