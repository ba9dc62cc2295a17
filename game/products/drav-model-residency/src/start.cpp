/*
 * Opens a residency whose catalogue is still being loaded. start gets a read grant for the
 * catalogue, opens the session on a manifest with a single initial entry, and hands the grant to a
 * worker. The returned object carries the running phase, which its step_bootstrap moves on. Each
 * failure on the way returns the same code, and what was opened so far is destroyed on return.
 */
#include "drav_game_product/model_residency/start.h"

#include "drav_game_product/model_residency/bootstrap.h"
#include "drav_game_product/model_residency/phase.h"
#include "drav_game_product/model_residency/residency.h"
#include "drav_host_api/product_host.h"

namespace drav_game_product::model_residency {

namespace {

// The catalogue grant as the worker reads it.
class GrantReader final : public drav_host_api::WorkerResourceReader {
  public:
    explicit GrantReader(drav_host_api::ResourceReadGrant grant) : grant_(std::move(grant)) {}
    drav_host_api::GrantReadOutcome read(
        drav_core::BoundedVec<std::uint8_t>& out,
        const drav_host_api::CancelTest& cancel) const noexcept override {
        return grant_.read(out, cancel);
    }

  private:
    drav_host_api::ResourceReadGrant grant_;
};

}  // namespace

// Gives 255 when the host has no settings to offer.
std::uint8_t celestial_quality(const std::optional<drav_host_api::GraphicsSettings>& settings) {
    return settings ? settings->active_tier : 255;
}

std::expected<std::unique_ptr<GameModelResidency>, std::uint32_t> Bootstrap::start(
    drav_host_api::ProductHost& host, ErrorLines errors) {
    const auto fail = std::unexpected(bootstrap::kFailure);
    auto grant = host.grant_resource(
        drav_host_api::HostResourceId{bootstrap::kCatalogueResourceKind}, std::nullopt);
    // There are two ways to get nothing: the call itself fails, or it succeeds with an empty
    // grant.
    if (!grant || !*grant) return fail;
    auto manifest = drav_residency::ResourceManifest::try_new({bootstrap::initial_spec()});
    if (!manifest) return fail;
    bootstrap::WorkerValues values;
    values.progressive = bootstrap::progressive_lod_from_environment();
    values.audio_disabled = audio_disabled_by_environment();
    auto session = host.open_residency(*manifest, drav_residency::ResidencyBudget::game());
    if (!session) return fail;
    values.quality = celestial_quality(host.graphics_settings());
    // The error sink is passed without a move because the residency below needs it too; the grant
    // is moved and belongs to the reader from here on.
    auto worker =
        bootstrap::Worker::start(std::make_shared<GrantReader>(std::move(**grant)), values, errors);
    if (!worker) return fail;
    auto residency =
        std::make_unique<GameModelResidency>(std::move(*session), std::move(*manifest),
                                             trace_requested_by_environment(), std::move(errors));
    residency->set_phase(std::make_unique<bootstrap::Phase>(std::move(*worker)));
    return residency;
}

}  // namespace drav_game_product::model_residency
