/*
 * Assembles the scene's lighting block and the two per-emitter blocks as CPU structs, then hands
 * them out as bytes. buildLightingUBO collects the global lights, gives the first directional one
 * to the shadow pass, repacks the lights for the software shading path, and then reads the shadow
 * matrix and bias back from the pass. That order matters, since the matrix read at the end belongs
 * to the view updated before it. The emitter blocks come from build functions that touch no
 * device; the two update functions write them into mapped memory through write_mapped.
 */
#include "renderer/lighting_uniform.h"

#include "renderer/camera_view.h"
#include "renderer/emitter/host_particle_emitter.h"
#include "renderer/gpu_layouts.h"
#include "renderer/render_bridge.h"
#include "renderer/render_quality.h"
#include "renderer/renderer_context.h"
#include "renderer/shadow_pass.h"

#include "drav_entry_abi/presentation_records_v1.h"

#include <cstring>

namespace drav_native {

// The header gives this offset as a plain number without the struct's definition, so a field moved
// in the layout stops the build here instead of leaving users of the number at a wrong place.
static_assert(offsetof(LightingUniform, sceneOpacity) == kLightingUniformSceneOpacityOffset);

namespace {

// The starting ambient term of each lighting block. pack_for_software_path adds to the first three
// components and leaves the fourth at 1.
constexpr float kAmbientFloor[4] = {0.01F, 0.01F, 0.01F, 1.0F};

// A point or spot light whose range is 0 or less is not local: it takes a global slot in
// buildLightingUBO like a directional or ambient light.
bool local_light(const HostLightRecord* light) {
    return (light->host_kind == kHostLightPoint || light->host_kind == kHostLightSpot) &&
           light->range > 0.0F;
}

// The published focus as the shadow pass keeps it; null stays null (arena mode).
const DirectionalShadowFocus* shadow_focus(const drav_entry_abi::RawShadowFocusPullV1* raw,
                                           DirectionalShadowFocus* storage) {
    // A non-null result points into the caller's storage, which must live as long as the result is
    // used.
    if (raw == nullptr) return nullptr;
    *storage = DirectionalShadowFocus{};
    storage->present = raw->present != 0 ? 1 : 0;
    std::memcpy(storage->centre, raw->center, sizeof(storage->centre));
    storage->radius = raw->radius;
    return storage;
}

void write_eye(LightingUniform* u, const HostCamera* camera) {
    std::memcpy(u->ambient, kAmbientFloor, sizeof(kAmbientFloor));
    u->eye[0] = camera->eye[0];
    u->eye[1] = camera->eye[1];
    u->eye[2] = camera->eye[2];
    u->eye[3] = 1.0F;
}

// Writes a whole uniform through one map; nothing when there is no memory or the map fails.
void write_mapped(VkDevice device, VkDeviceMemory memory, const void* bytes, VkDeviceSize size) {
    if (device == VK_NULL_HANDLE || memory == VK_NULL_HANDLE) return;
    void* mapped = nullptr;
    if (vkMapMemory(device, memory, 0, size, 0, &mapped) != VK_SUCCESS || mapped == nullptr) {
        return;
    }
    // No flush follows the copy, so the memory has to be host-coherent for the device to see the
    // bytes.
    std::memcpy(mapped, bytes, size);
    vkUnmapMemory(device, memory);
}

// The software shading path's form of the global lights (basic.frag, which reads two slots at
// fixed offsets and runs no loop): the first two directional lights in bridge order, the sun
// first, and the ambient lights' radiance added to the ambient floor, which that path's ambient
// term multiplies by the base colour as the loop did the ambient lights' radiance. A third
// directional light is left out (the host's default lights and the game's have two at most), and so
// are lights of other kinds, which the loop passed over.
void pack_for_software_path(LightingUniform* u) {
    std::uint32_t directional = 0;
    // Compacts in place: the write index never passes the read index, so no unread light is
    // overwritten. Slots holding ambient, directional, point, directional end as the two
    // directional lights in slots 0 and 1, with the ambient one added to the floor and a count of
    // 2.
    for (std::uint32_t slot = 0; slot < u->lightCount; ++slot) {
        const HostLightRecord light = u->lights[slot];
        if (light.host_kind == kHostLightDirectional) {
            if (directional < kSoftwarePathDirectionalSlots) u->lights[directional++] = light;
        } else if (light.host_kind == kHostLightAmbient) {
            for (int c = 0; c < 3; ++c)
                u->ambient[c] += light.color[c] * light.intensity;
        }
    }
    // Resets the slots behind the kept lights. The software path reads its two slots whatever the
    // count is, so a leftover record there would still shine.
    for (std::uint32_t slot = directional; slot < kLightingGlobalSlots; ++slot)
        u->lights[slot] = HostLightRecord{};
    u->lightCount = directional;
}

}  // namespace

int buildLightingUBO(std::uint8_t* lighting, const HostCamera* camera,
                     const BridgeView<const HostLightRecord*>* lights, float sceneOpacity,
                     const renderer_context* context,
                     const drav_entry_abi::RawShadowFocusPullV1* shadowFocus,
                     bool forceShadowRefresh, double now) {
    if (lighting == nullptr || camera == nullptr || lights == nullptr) return 0;
    LightingUniform u{};
    u.sceneOpacity = sceneOpacity < 0.0F ? 0.0F : (sceneOpacity > 1.0F ? 1.0F : sceneOpacity);
    const float* direction = kDefaultShadowDirection;
    // A null item array counts as an empty list, and null entries take no slot. A ranged point
    // light, a directional light, a null and an ambient light give slot 0 directional, slot 1
    // ambient and a count of 2.
    for (std::int32_t i = 0; i < lights->count && lights->items != nullptr; ++i) {
        const HostLightRecord* light = lights->items[i];
        if (light == nullptr || local_light(light)) continue;
        // Bridge order decides which lights survive: once five global lights are stored, later
        // ones are dropped.
        if (u.lightCount >= kLightingGlobalSlots) break;
        u.lights[u.lightCount++] = *light;
    }
    // Only stored lights are searched, so a directional light dropped above leaves the default
    // direction in force. The pointer leads into the local block and has to be used before
    // pack_for_software_path rewrites the slots.
    for (std::uint32_t slot = 0; slot < u.lightCount; ++slot) {
        if (u.lights[slot].host_kind == kHostLightDirectional) {
            direction = u.lights[slot].direction;
            break;
        }
    }
    if (context != nullptr) {
        // With shadows switched off the pass is not updated. Its matrix and bias are still copied
        // below, with shadowsEnabled at 0.
        if (context->shadow_pass != nullptr && context->quality.shadows != 0) {
            DirectionalShadowFocus focus{};
            updateShadowPassView(context->shadow_pass, camera, direction,
                                 shadow_focus(shadowFocus, &focus), forceShadowRefresh, now);
        }
    }
    // Has to come before the software packing, which adds to the ambient term that this call
    // overwrites.
    write_eye(&u, camera);
    if (context != nullptr && context->quality.shading_path == kShadingSoftware)
        pack_for_software_path(&u);
    if (context != nullptr && context->shadow_pass != nullptr) {
        shadowPassCopyLightViewProjection(context->shadow_pass, u.shadowViewProjection);
        float bias[2];
        shadowPassReceiverBias(context->shadow_pass, bias);
        u.shadowMinimumBias = bias[0];
        u.shadowSlopeBias = bias[1];
        u.postValue = context->quality.post_values[2];
        u.shadowsEnabled = context->quality.shadows != 0 ? 1.0F : 0.0F;
    }
    std::memcpy(lighting, &u, sizeof(u));
    return 1;
}

void build_emitter_transform_uniform(const HostParticleEmitter* emitter, const HostCamera* camera,
                                     EmitterTransformUniform* out) {
    *out = EmitterTransformUniform{};
    // Either source may be null; its part of the block then keeps the initial values, and without
    // a camera the eye's fourth component is not set to 1.
    if (emitter != nullptr) std::memcpy(out->model, emitter->transform, sizeof(out->model));
    if (camera != nullptr) {
        std::memcpy(out->view, camera->view, sizeof(out->view));
        std::memcpy(out->projection, camera->projection, sizeof(out->projection));
        out->eye[0] = camera->eye[0];
        out->eye[1] = camera->eye[1];
        out->eye[2] = camera->eye[2];
        out->eye[3] = 1.0F;
    }
}

void build_emitter_params_uniform(const HostParticleEmitter* e, EmitterParamsUniform* out) {
    *out = EmitterParamsUniform{};
    if (e == nullptr) return;
    out->acceleration[0] = e->acceleration[0];
    out->acceleration[1] = e->acceleration[1];
    out->acceleration[2] = e->acceleration[2];
    std::memcpy(out->velocityMinimum, e->velocityMinimum, sizeof(out->velocityMinimum));
    std::memcpy(out->velocityMaximum, e->velocityMaximum, sizeof(out->velocityMaximum));
    std::memcpy(out->spawnMinimum, e->spawnMinimum, sizeof(out->spawnMinimum));
    std::memcpy(out->spawnMaximum, e->spawnMaximum, sizeof(out->spawnMaximum));
    out->spawnRate = e->spawnRate;
    out->lifetime = e->lifetime;
    out->controlMask = e->controlMask;
    out->thrusterFrameCount = e->thrusterFrameCount;
    std::memcpy(out->thrusterOrigins, e->thrusterOrigins, sizeof(out->thrusterOrigins));
    std::memcpy(out->thrusterAxes, e->thrusterAxes, sizeof(out->thrusterAxes));
    std::memcpy(out->thrusterControls, e->thrusterControls, sizeof(out->thrusterControls));
}

void updateEmitterTransformUBO(VkDevice device, const HostParticleEmitter* emitter,
                               const HostCamera* camera) {
    if (emitter == nullptr || emitter->transformBuffer == nullptr) return;
    EmitterTransformUniform block;
    build_emitter_transform_uniform(emitter, camera, &block);
    write_mapped(device, emitter->transformBuffer->memory, &block, sizeof(block));
}

void updateEmitterParamsUBO(VkDevice device, const HostParticleEmitter* emitter) {
    if (emitter == nullptr) return;
    // Asked for before the block is built, so an emitter without this memory costs no copying.
    const VkDeviceMemory memory = emitter_params_uniform_memory(emitter);
    if (memory == VK_NULL_HANDLE) return;
    EmitterParamsUniform block;
    build_emitter_params_uniform(emitter, &block);
    write_mapped(device, memory, &block, sizeof(block));
}

}  // namespace drav_native
