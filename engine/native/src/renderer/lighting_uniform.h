#pragma once
// The scene's lighting uniform and the two per-emitter uniforms. The lighting uniform takes the
// global lights of the bridge (directional, ambient, and any light without a positive range) in
// bridge order, the ambient floor, the eye, the scene opacity and the directional shadow's view
// and bias; point and spot lights with a range go to the clustered local lighting instead. The
// emitter uniforms copy an emitter's transform with the camera, and its simulation parameters with
// its thruster frames. All three are byte layouts shared with the shaders (renderer/gpu_layouts.h).

#include "renderer/host_light.h"

#include <vulkan/vulkan_core.h>

#include <cstdint>

namespace drav_entry_abi {
struct RawShadowFocusPullV1;
}

namespace drav_native {

struct renderer_context;
struct HostCamera;
struct HostParticleEmitter;
struct EmitterTransformUniform;
struct EmitterParamsUniform;
template <typename T>
struct BridgeView;

inline constexpr std::uint32_t kLightingUniformBytes = 448;
// Where the scene opacity sits in the block (checked against the layout in lighting_uniform.cpp).
inline constexpr std::uint32_t kLightingUniformSceneOpacityOffset = 356;
inline constexpr std::uint32_t kLightingGlobalSlots = 5;
// On the software shading path the block carries no more than this many directional lights, the
// sun first, with the ambient lights summed into the ambient floor.
inline constexpr std::uint32_t kSoftwarePathDirectionalSlots = 2;
// The shadow direction when no directional light is listed.
inline constexpr float kDefaultShadowDirection[3] = {0.35F, -0.82F, -0.28F};

// 1 built, 0 refused (a null output, camera or lights view; nothing written). `lighting` is the
// 448-byte block; `context` may be null.
int buildLightingUBO(std::uint8_t* lighting, const HostCamera* camera,
                     const BridgeView<const HostLightRecord*>* lights, float sceneOpacity,
                     const renderer_context* context,
                     const drav_entry_abi::RawShadowFocusPullV1* shadowFocus,
                     bool forceShadowRefresh, double now);

// The uniforms' bytes as the writers copy them.
void build_emitter_transform_uniform(const HostParticleEmitter* emitter, const HostCamera* camera,
                                     EmitterTransformUniform* out);
void build_emitter_params_uniform(const HostParticleEmitter* emitter, EmitterParamsUniform* out);

// Skip quietly when the emitter has no buffer (an emitter made without a renderer) or the map
// fails; only what was mapped is unmapped.
void updateEmitterTransformUBO(VkDevice device, const HostParticleEmitter* emitter,
                               const HostCamera* camera);
void updateEmitterParamsUBO(VkDevice device, const HostParticleEmitter* emitter);

}  // namespace drav_native
