#pragma once
// The headless host's residency seam: the host's CPU model preparation and a model promotion
// device that completes every promotion at once without device memory (nothing is uploaded and
// a resident model holds no device bytes, so the device budget never fills); no audio device. A
// promotion ends through the same references as on the desktop: the device goes when its creator
// and its last promotion have let go, and then releases its owner.

#include "drav_native/host/residency_subsystems.h"

namespace drav_native {

// The promotion table of the headless device: version 1, 56 bytes.
const drav_entry_abi::RawModelPromotionTableV1* headlessModelPromotionTable();

class HeadlessResidencySubsystems final : public ResidencySubsystems {
  public:
    void* createModelPromotionDevice(const ModelPromotionDeviceContext& context) override;
    void* createAudioPromotionDevice(AudioContext*) override { return nullptr; }
    const drav_entry_abi::RawModelPreparationTableV1* modelPreparationTable() override;
    const drav_entry_abi::RawModelPromotionTableV1* modelPromotionTable() override {
        return headlessModelPromotionTable();
    }
    const drav_entry_abi::RawAudioPreparationTableV1* audioPreparationTable() override {
        return nullptr;
    }
    const drav_entry_abi::RawAudioPromotionTableV1* audioPromotionTable() override {
        return nullptr;
    }
    // Nothing is ever bound: a headless promotion has no material.
    std::uint32_t bindMaterialDescriptorSet(PrimaryPass*, const void*,
                                            ResidencyMaterialSet*) override {
        return kUnusableMaterial;
    }
    std::int32_t releaseMaterialDescriptorSet(PrimaryPass*, ResidencyMaterialSet) override {
        return 0;
    }
    std::int32_t waitDeviceIdle(renderer_context*) override { return 0; }
};

}  // namespace drav_native
