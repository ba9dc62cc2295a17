#pragma once
// The headless host's residency seam: the host's CPU model preparation and a model promotion
// device that completes every promotion at once without device memory (nothing is uploaded and
// a resident model holds no device bytes, so the device budget never fills); no audio device. A
// promotion ends through the same references as on the desktop: the device goes when its creator
// and its last promotion have let go, and then releases its owner.

#include "drav_native/host/residency_subsystems.h"

namespace drav_native {

// The promotion table of the headless device: version 1, 56 bytes.
const drav_entry_abi::RawModelPromotionTableV1* headless_model_promotion_table();

class HeadlessResidencySubsystems final : public ResidencySubsystems {
  public:
    void* createModelPromotionDevice(const ModelPromotionDeviceContext& context) override;
    void* createAudioPromotionDevice(AudioContext*) override { return nullptr; }
    const drav_entry_abi::RawModelPreparationTableV1* model_preparation_table() override;
    const drav_entry_abi::RawModelPromotionTableV1* model_promotion_table() override {
        return headless_model_promotion_table();
    }
    const drav_entry_abi::RawAudioPreparationTableV1* audio_preparation_table() override {
        return nullptr;
    }
    const drav_entry_abi::RawAudioPromotionTableV1* audio_promotion_table() override {
        return nullptr;
    }
    // Nothing is ever bound: a headless promotion has no material.
    std::uint32_t bind_material_descriptor_set(PrimaryPass*, const void*,
                                               ResidencyMaterialSet*) override {
        return kUnusableMaterial;
    }
    std::int32_t release_material_descriptor_set(PrimaryPass*, ResidencyMaterialSet) override {
        return 0;
    }
    std::int32_t wait_device_idle(renderer_context*) override { return 0; }
};

}  // namespace drav_native
