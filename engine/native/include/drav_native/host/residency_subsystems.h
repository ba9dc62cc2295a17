#pragma once
// The residency device service's seam: what it needs of the renderer and the audio device to
// build the residency bootstrap record. The desktop host's subsystems answer with the renderer's
// tables and devices; the headless host answers with a promotion device that holds no device
// memory. Main thread only.

#include "drav_entry_abi/residency_records_v1.h"
#include "drav_native/host/vulkan_handles.h"

#include <cstdint>

namespace drav_native {

struct renderer_context;
struct AudioContext;
struct PrimaryPass;

// A material's descriptor set as the residency service passes it between the promotion device and
// the primary pass: opaque here and in the service, the renderer's Vulkan handle inside
// renderer/ (renderer/model_promotion.h turns one into the other).
struct ResidencyMaterialSet_T;
using ResidencyMaterialSet = ResidencyMaterialSet_T*;

// What createModelPromotionDevice receives: the device's way back to the host. Every pointer
// is required; the owner is the residency device service.
struct ModelPromotionDeviceContext {
    renderer_context* application;
    VkCommandPool command_pool;
    void* owner;
    void (*retain_owner)(void* owner);
    void (*release_owner)(void* owner);
    // Waits until the device has finished all submitted work; 0, or it aborts the process.
    std::int32_t (*retire_work)(void* owner);
    // Allocates and writes the material descriptor set of a completed upload: 0, the
    // allocation's failure, or 0xFFFFFFFD for an unusable material.
    std::uint32_t (*bind_material)(void* owner, const void* material, ResidencyMaterialSet* out);
    // Returns a bound set and clears it; a failure aborts the process.
    void (*release_material)(void* owner, ResidencyMaterialSet* set);
};

inline constexpr std::uint32_t kUnusableMaterial = 0xFFFFFFFD;

class ResidencySubsystems {
  public:
    virtual ~ResidencySubsystems() = default;

    // Null when the device cannot be made.
    virtual void* createModelPromotionDevice(const ModelPromotionDeviceContext& context) = 0;
    // The audio context retained as a promotion device; null without one.
    virtual void* createAudioPromotionDevice(AudioContext* audio) = 0;
    virtual const drav_entry_abi::RawModelPreparationTableV1* model_preparation_table() = 0;
    virtual const drav_entry_abi::RawModelPromotionTableV1* model_promotion_table() = 0;
    virtual const drav_entry_abi::RawAudioPreparationTableV1* audio_preparation_table() = 0;
    virtual const drav_entry_abi::RawAudioPromotionTableV1* audio_promotion_table() = 0;
    // The primary pass's material descriptor sets, as bind_material and release_material above.
    virtual std::uint32_t bind_material_descriptor_set(PrimaryPass* pass, const void* material,
                                                       ResidencyMaterialSet* out) = 0;
    virtual std::int32_t release_material_descriptor_set(PrimaryPass* pass,
                                                         ResidencyMaterialSet set) = 0;
    // vkDeviceWaitIdle on the application's device: a Vulkan result.
    virtual std::int32_t wait_device_idle(renderer_context* context) = 0;
};

}  // namespace drav_native
