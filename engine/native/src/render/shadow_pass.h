#pragma once
// The shadow pass as the primary pass sees it: set 3 of the basic pipeline, a comparison sampler
// over a 1 x 1 depth map cleared to 1.0 (everything lit). Drawing the light's view arrives with
// directional shadows; this holds the layout, sampler, map and set the basic pipeline binds.

#include "vulkan/resources.h"

#include <vulkan/vulkan.h>

namespace drav_entry_abi {
struct RawShadowFocusPullV1;
}

namespace drav_native {

struct ApplicationContext;
struct HostCamera;

struct ShadowPass {
    VkDescriptorSetLayout setLayout;
    VkSampler sampler;
    ImageAllocation* map;
    VkDescriptorPool pool;
    VkDescriptorSet set;
    float lightViewProjection[16];  // column-major; zero until a view is built
    float receiverBias[2];          // minimum, slope
};

// Null, leaving nothing behind, when a step fails.
ShadowPass* createShadowPass(ApplicationContext* context);
VkDescriptorSetLayout shadowPassDescriptorSetLayout(const ShadowPass* pass);
VkDescriptorSet shadowPassDescriptorSet(const ShadowPass* pass);
// The lighting uniform's view of the pass. Until the light's view is drawn, updating it does
// nothing and answers false; the copy answers 0 for a null argument, else 1; the bias of a null
// pass is (0.0008, 0.0022).
bool updateShadowPassView(ShadowPass* pass, const HostCamera* camera, const float direction[3],
                          const drav_entry_abi::RawShadowFocusPullV1* focus, bool forceRefresh,
                          double now);
int shadowPassCopyLightViewProjection(const ShadowPass* pass, float out[16]);
void shadowPassReceiverBias(const ShadowPass* pass, float out[2]);
// Null is ignored.
void destroyShadowPass(ApplicationContext* context, ShadowPass* pass);

}  // namespace drav_native
