#pragma once
// The bootstrap's phase: from the running worker through the session extension and the
// retirement to the installed catalogue, at most one transition per frame.

// Heavy includes: the phase holds the bootstrap worker and its prepared result by value

#include "drav_game_product/model_residency/bootstrap.h"
#include "drav_residency/manifest.h"

#include <cstdint>
#include <expected>
#include <optional>

namespace drav_host_api {
class ProductHost;
}

namespace drav_game_product::model_residency {
class GameModelResidency;
}

namespace drav_game_product::model_residency::bootstrap {

// The host's residency extension operations the phase uses.
class ExtensionHost {
  public:
    virtual std::expected<void, drav_residency::ResourceError> queue_residency_extension(
        drav_residency::ResourceManifest manifest) = 0;
    virtual std::expected<void, drav_residency::ResourceError> queue_residency_retirement(
        drav_residency::ResourceManifest manifest) = 0;
    // kResidencyResultPending, kResidencyResultSuccess or a ResourceError's code.
    virtual std::uint8_t take_residency_extension_result() = 0;

  protected:
    ~ExtensionHost() = default;
};

// The operations of a ProductHost (extensions without model bindings).
class ProductExtensionHost final : public ExtensionHost {
  public:
    explicit ProductExtensionHost(drav_host_api::ProductHost& host) : host_(&host) {}
    std::expected<void, drav_residency::ResourceError> queue_residency_extension(
        drav_residency::ResourceManifest manifest) override;
    std::expected<void, drav_residency::ResourceError> queue_residency_retirement(
        drav_residency::ResourceManifest manifest) override;
    std::uint8_t take_residency_extension_result() override;

  private:
    drav_host_api::ProductHost* host_;
};

enum class PhaseKind : std::uint8_t {
    Worker = 0,
    Prepared = 1,
    Extending = 2,
    Extended = 3,
    Retiring = 4,
    Taken = 5,
};

class Phase {
  public:
    explicit Phase(Worker worker) : kind_(PhaseKind::Worker), worker_(std::move(worker)) {}

    PhaseKind kind() const noexcept { return kind_; }
    // In the Worker step, raises the worker's cancel flag; otherwise nothing.
    void cancel_worker() noexcept {
        if (kind_ == PhaseKind::Worker && worker_) worker_->cancel();
    }

    // One transition. Answers true once the prepared catalogue is installed into `residency`
    // (the phase is spent then); a failure ends the loading with kFailure.
    std::expected<bool, std::uint32_t> step(ExtensionHost& host, GameModelResidency& residency);

  private:
    // Drops the sounds from both manifests and the audio demand, once; false when there is
    // nothing to drop or it was done already.
    bool go_silent(GameModelResidency& residency);

    PhaseKind kind_;
    bool silent_ = false;
    std::optional<Worker> worker_;
    std::optional<Prepared> prepared_;
};

}  // namespace drav_game_product::model_residency::bootstrap
