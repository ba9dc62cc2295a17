/*
 * Builds and releases the descriptor set through which fragment shaders sample the shadow map.
 * Creation makes the layout, the comparison sampler and a one-texel depth image, clears that image
 * on the graphics queue, then allocates the set and points it at the sampler and view. Once a step
 * fails the later ones are skipped and the partly built pass goes to the destroy function. The
 * accessors only read the pass and accept null.
 */
#include "render/shadow_pass.h"

#include "pipelines/graphics_pipeline_state.h"
#include "vulkan/application.h"
#include "vulkan/device.h"
#include "vulkan/transitions.h"

#include <cstring>
#include <new>

namespace drav_native {

namespace {

VkSampler comparison_sampler(VkDevice device, VkPhysicalDevice physical, VkFormat format) {
    // Outside the map everything is lit; a depth format without linear filtering is sampled
    // nearest.
    VkFormatProperties properties{};
    vkGetPhysicalDeviceFormatProperties(physical, format, &properties);
    // Linear filtering of a format is optional in Vulkan, so the device is asked about this depth
    // format in optimal tiling, the tiling the map is created with.
    const bool linear =
        (properties.optimalTilingFeatures & VK_FORMAT_FEATURE_SAMPLED_IMAGE_FILTER_LINEAR_BIT) != 0;
    VkSamplerCreateInfo info{};
    info.sType = VK_STRUCTURE_TYPE_SAMPLER_CREATE_INFO;
    info.magFilter = linear ? VK_FILTER_LINEAR : VK_FILTER_NEAREST;
    info.minFilter = info.magFilter;
    info.mipmapMode = VK_SAMPLER_MIPMAP_MODE_NEAREST;
    info.addressModeU = VK_SAMPLER_ADDRESS_MODE_CLAMP_TO_BORDER;
    info.addressModeV = VK_SAMPLER_ADDRESS_MODE_CLAMP_TO_BORDER;
    info.addressModeW = VK_SAMPLER_ADDRESS_MODE_CLAMP_TO_BORDER;
    info.compareEnable = VK_TRUE;
    // A sample passes when the reference depth is at most the stored one. The white border reads
    // as 1.0, so a reference of 0.7 outside the map passes and counts as lit.
    info.compareOp = VK_COMPARE_OP_LESS_OR_EQUAL;
    info.borderColor = VK_BORDER_COLOR_FLOAT_OPAQUE_WHITE;
    VkSampler sampler = VK_NULL_HANDLE;
    return vkCreateSampler(device, &info, nullptr, &sampler) == VK_SUCCESS ? sampler
                                                                           : VK_NULL_HANDLE;
}

// Records and submits a one-time command buffer that moves the map from undefined to transfer
// destination, clears it to 1.0 and moves it on to the sampled depth state. The old contents may
// be discarded because the image is new.
bool clear_map(ApplicationContext* context, ImageAllocation* map) {
    VulkanDeviceContext* device_context = context->device_context;
    VkDevice device = device_context->device;
    VkCommandBuffer cb = beginSingleTimeCommands(device, context->command_pool);
    if (cb == VK_NULL_HANDLE) return false;
    ResourceTransitionBatch batch = 0;
    VkImageMemoryBarrier barrier{};
    bool ok = rendererPlanImageTransition(&batch, map->image, VK_IMAGE_ASPECT_DEPTH_BIT, 0, 1,
                                          kImageUndefined, kImageTransferDestination, &barrier) &&
              rendererRecordResourceTransitions(cb, &batch, nullptr, 0, &barrier, 1);
    const VkClearDepthStencilValue one{1.0F, 0};
    const VkImageSubresourceRange range{VK_IMAGE_ASPECT_DEPTH_BIT, 0, 1, 0, 1};
    if (ok) {
        vkCmdClearDepthStencilImage(cb, map->image, VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL, &one, 1,
                                    &range);
    }
    // The batch is reset before the second barrier is planned, so that the barrier is recorded on
    // its own after the clear.
    batch = 0;
    ok = ok &&
         rendererPlanImageTransition(&batch, map->image, VK_IMAGE_ASPECT_DEPTH_BIT, 0, 1,
                                     kImageTransferDestination, kImageDepthSampled, &barrier) &&
         rendererRecordResourceTransitions(cb, &batch, nullptr, 0, &barrier, 1);
    // Runs even when recording failed, because the command buffer has already been begun; success
    // needs both the recording and the submission.
    const bool submitted =
        endSingleTimeCommands(device, context->command_pool, cb, device_context->graphics_queue);
    return ok && submitted;
}

}  // namespace

ShadowPass* createShadowPass(ApplicationContext* context) {
    if (context == nullptr || context->device_context == nullptr) return nullptr;
    VulkanDeviceContext* c = context->device_context;
    // The braces zero every member, so handles not yet created are null and destroyShadowPass can
    // take the pass at any stage. The light matrix starts as zeros for the same reason.
    auto* pass = new (std::nothrow) ShadowPass{};
    if (pass == nullptr) return nullptr;
    pass->receiverBias[0] = 0.0008F;
    pass->receiverBias[1] = 0.0022F;
    const VkDescriptorType type = VK_DESCRIPTOR_TYPE_COMBINED_IMAGE_SAMPLER;
    const VkShaderStageFlags stage = VK_SHADER_STAGE_FRAGMENT_BIT;
    pass->setLayout = createSingleDescriptorBindingsLayout(c->device, &type, &stage, 1);
    pass->sampler = comparison_sampler(c->device, c->physical_device, c->depth_format);
    pass->map = new (std::nothrow) ImageAllocation{};
    // The order matters: the map record must exist before createNamedImage writes its image and
    // memory through it. Transfer destination usage is there for the clear, sampled usage for the
    // shader.
    bool ok = pass->setLayout != VK_NULL_HANDLE && pass->sampler != VK_NULL_HANDLE &&
              pass->map != nullptr &&
              createNamedImage(
                  c->device, c->physical_device, 1, 1, c->depth_format, VK_IMAGE_TILING_OPTIMAL,
                  VK_IMAGE_USAGE_SAMPLED_BIT | VK_IMAGE_USAGE_DEPTH_STENCIL_ATTACHMENT_BIT |
                      VK_IMAGE_USAGE_TRANSFER_DST_BIT,
                  VK_MEMORY_PROPERTY_DEVICE_LOCAL_BIT, &pass->map->image, &pass->map->memory,
                  "shadow-map", kLifetimeApplication);
    if (ok) {
        pass->map->view =
            createImageView(c->device, pass->map, c->depth_format, VK_IMAGE_ASPECT_DEPTH_BIT);
        // The view comes first, and the clear runs only if it was made.
        ok = pass->map->view != VK_NULL_HANDLE && clear_map(context, pass->map);
    }
    if (ok) {
        const VkDescriptorPoolSize size{type, 1};
        VkDescriptorPoolCreateInfo pool_info{};
        pool_info.sType = VK_STRUCTURE_TYPE_DESCRIPTOR_POOL_CREATE_INFO;
        // The pool holds exactly one set with one combined image sampler, which is all the pass
        // allocates.
        pool_info.maxSets = 1;
        pool_info.poolSizeCount = 1;
        pool_info.pPoolSizes = &size;
        ok = vkCreateDescriptorPool(c->device, &pool_info, nullptr, &pass->pool) == VK_SUCCESS;
    }
    if (ok) {
        VkDescriptorSetAllocateInfo allocate{};
        allocate.sType = VK_STRUCTURE_TYPE_DESCRIPTOR_SET_ALLOCATE_INFO;
        allocate.descriptorPool = pass->pool;
        allocate.descriptorSetCount = 1;
        allocate.pSetLayouts = &pass->setLayout;
        ok = vkAllocateDescriptorSets(c->device, &allocate, &pass->set) == VK_SUCCESS;
    }
    if (!ok) {
        destroyShadowPass(context, pass);
        return nullptr;
    }
    // The layout written here has to match the one the image is in when a shader reads it, so it
    // goes together with the final transition in clear_map.
    const VkDescriptorImageInfo image{pass->sampler, pass->map->view,
                                      VK_IMAGE_LAYOUT_DEPTH_STENCIL_READ_ONLY_OPTIMAL};
    VkWriteDescriptorSet write{};
    write.sType = VK_STRUCTURE_TYPE_WRITE_DESCRIPTOR_SET;
    write.dstSet = pass->set;
    write.descriptorCount = 1;
    write.descriptorType = type;
    write.pImageInfo = &image;
    vkUpdateDescriptorSets(c->device, 1, &write, 0, nullptr);
    return pass;
}

bool updateShadowPassView(ShadowPass*, const HostCamera*, const float*,
                          const drav_entry_abi::RawShadowFocusPullV1*, bool, double) {
    return false;
}

int shadowPassCopyLightViewProjection(const ShadowPass* pass, float out[16]) {
    if (pass == nullptr || out == nullptr) return 0;
    // Copies all 16 floats, 64 bytes. They are zeros unless something has written a view into the
    // pass.
    std::memcpy(out, pass->lightViewProjection, sizeof(pass->lightViewProjection));
    return 1;
}

void shadowPassReceiverBias(const ShadowPass* pass, float out[2]) {
    if (out == nullptr) return;
    // The null answer repeats the defaults set in createShadowPass; change both places together.
    out[0] = pass == nullptr ? 0.0008F : pass->receiverBias[0];
    out[1] = pass == nullptr ? 0.0022F : pass->receiverBias[1];
}

VkDescriptorSetLayout shadowPassDescriptorSetLayout(const ShadowPass* pass) {
    return pass == nullptr ? VK_NULL_HANDLE : pass->setLayout;
}

VkDescriptorSet shadowPassDescriptorSet(const ShadowPass* pass) {
    return pass == nullptr ? VK_NULL_HANDLE : pass->set;
}

void destroyShadowPass(ApplicationContext* context, ShadowPass* pass) {
    if (pass == nullptr) return;
    // A pass that is not null needs a valid context and device context, and the GPU must have
    // finished using its objects.
    VkDevice device = context->device_context->device;
    // Destroying the pool also frees the set allocated from it, so the set has no call of its own.
    if (pass->pool != VK_NULL_HANDLE) vkDestroyDescriptorPool(device, pass->pool, nullptr);
    if (pass->setLayout != VK_NULL_HANDLE) {
        vkDestroyDescriptorSetLayout(device, pass->setLayout, nullptr);
    }
    if (pass->sampler != VK_NULL_HANDLE) vkDestroySampler(device, pass->sampler, nullptr);
    if (pass->map != nullptr) {
        // With an image, the whole record is handed to destroyImageMemory and not touched again
        // here; a record that never got an image is just deleted.
        if (pass->map->image != VK_NULL_HANDLE) {
            destroyImageMemory(device, pass->map);
        } else {
            delete pass->map;
        }
    }
    delete pass;
}

}  // namespace drav_native
