#pragma once
// The shadow pass as the primary pass sees it: set 3 of the basic pipeline, a comparison sampler
// over a 1 x 1 depth map cleared to 1.0 (everything lit). Drawing the light's view arrives with
// directional shadows; this holds the layout, sampler, map and set the basic pipeline binds.

#include "vulkan/resources.h"

#include <vulkan/vulkan.h>

namespace drav_native {

struct ApplicationContext;

struct ShadowPass {
    VkDescriptorSetLayout setLayout;
    VkSampler sampler;
    ImageAllocation* map;
    VkDescriptorPool pool;
    VkDescriptorSet set;
};

// Null, leaving nothing behind, when a step fails.
ShadowPass* createShadowPass(ApplicationContext* context);
VkDescriptorSetLayout shadowPassDescriptorSetLayout(const ShadowPass* pass);
VkDescriptorSet shadowPassDescriptorSet(const ShadowPass* pass);
// Null is ignored.
void destroyShadowPass(ApplicationContext* context, ShadowPass* pass);

}  // namespace drav_native
