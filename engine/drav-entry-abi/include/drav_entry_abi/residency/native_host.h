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

    // Grows the open session to `manifest`, a superset with every existing resource unchanged:
    // the granted source is extended first (grants it holds are never asked again), then the
    // broker appends nodes for the new resources. Busy when a worker holds the source or the
    // session is borrowed, StaleHandle when the source was replaced meanwhile. A refusal leaves
    // the session and the source as they were. Main thread, between two broker steps.
    std::expected<void, drav_residency::ResourceError> extend_with_grants(
        drav_host_api::LogicalResourceSource& grant_source,
        drav_residency::ResourceManifest manifest,
        std::vector<drav_residency::ModelUriBinding> bindings, std::vector<ExplicitGrant> grants);
    // Shrinks the open session to `manifest`, a subset with equal specifications: the source is
    // reduced and the broker removes the nodes no kept resource maps to. Removed device memory
    // goes back only when the last adapter pin on it is released. Same refusals as above, and
    // Busy while a removed resource still works, is demanded or requested.
    std::expected<void, drav_residency::ResourceError> retire(
        drav_residency::ResourceManifest manifest);

    const std::optional<drav_residency::SessionDriver>& session() const noexcept {
        return session_;
    }
    std::optional<drav_residency::SessionDriver>& session() noexcept { return session_; }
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
