#pragma once
// The product-side owner of everything the host lends to resource residency: the preparation
// tables, the promotion tables with their devices, the host's limits and, once opened, the one
// residency session with its workers and its granted model source.

#include "drav_entry_abi/residency/granted_source.h"
#include "drav_entry_abi/residency/host_promotion.h"
#include "drav_entry_abi/residency_records_v1.h"
#include "drav_residency/session_driver.h"

#include <memory>
#include <optional>

namespace drav_entry_abi::residency {

class NativeResidencyHost {
  public:
    // 1 when the limits break the validity rule (the promotion handle is dropped, which
    // releases its device).
    static std::expected<std::unique_ptr<NativeResidencyHost>, std::uint32_t> create(
        const RawModelPreparationTableV1& model_preparation,
        std::unique_ptr<HostPromotion> promotion, const drav_residency::ResidencyBudget& limits);

    // 0 while a session is open or a table is installed; 4 without createPreparation.
    std::expected<void, std::uint32_t> install_audio_preparation(
        const RawAudioPreparationTableV1& table);
    // 0 while a session is open or an audio promotion is installed; 4 without an audio
    // preparation table or a model promotion. The offered promotion is dropped on refusal.
    std::expected<void, std::uint32_t> install_audio_promotion(NativeAudioPromotion promotion,
                                                               std::uint64_t per_frame_bytes);

    static std::expected<void, drav_residency::ResourceError> validate_preparation(
        bool model_preparation, bool audio_preparation,
        const drav_residency::ResourceManifest& manifest);

    std::expected<std::unique_ptr<drav_residency::Client>, drav_residency::ResourceError> open(
        drav_host_api::LogicalResourceSource& grant_source,
        const drav_residency::ResourceManifest& manifest,
        const drav_residency::ResidencyBudget& budget,
        std::vector<drav_residency::ModelUriBinding> bindings,
        const drav_residency::ThreadStarter& starter = drav_residency::default_thread_starter());

    // The broker's step; ok without a session.
    std::expected<void, drav_residency::ResourceError> advance(std::uint64_t now,
                                                               std::uint64_t frame);

    const std::optional<drav_residency::SessionDriver>& session() const noexcept {
        return session_;
    }
    const std::shared_ptr<ModelSourceOwner>& source_owner() const noexcept { return sources_; }
    bool has_promotion() const noexcept { return promotion_ != nullptr; }

  private:
    NativeResidencyHost() = default;

    // Order matters on drop: the session (and its workers) goes before the tables' devices.
    std::unique_ptr<HostPromotion> promotion_;
    std::optional<drav_residency::SessionDriver> session_;
    std::shared_ptr<ModelSourceOwner> sources_;
    RawModelPreparationTableV1 model_preparation_{};
    std::optional<RawAudioPreparationTableV1> audio_preparation_;
    drav_residency::ResidencyBudget limits_;
    bool audio_promotion_installed_ = false;
};

namespace bootstrap {
// Validates the bootstrap record and builds the host; codes 1 (limits), 2 (record or table
// shape), or the audio installation's 0 and 4. The device fields the product takes are cleared.
std::expected<std::unique_ptr<NativeResidencyHost>, std::uint32_t> admit(
    RawResidencyBootstrapV1& record);
}  // namespace bootstrap

}  // namespace drav_entry_abi::residency
