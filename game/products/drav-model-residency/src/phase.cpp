#include "drav_game_product/model_residency/phase.h"

#include "drav_host_api/product_host.h"

namespace drav_game_product::model_residency::bootstrap {

using drav_residency::ResourceError;

std::expected<void, ResourceError> ProductExtensionHost::queue_residency_extension(
    drav_residency::ResourceManifest manifest) {
    return host_->queue_residency_extension(std::move(manifest), {});
}

std::expected<void, ResourceError> ProductExtensionHost::queue_residency_retirement(
    drav_residency::ResourceManifest manifest) {
    return host_->queue_residency_retirement(std::move(manifest));
}

std::uint8_t ProductExtensionHost::take_residency_extension_result() {
    return host_->take_residency_extension_result();
}

std::expected<bool, std::uint32_t> Phase::step(ExtensionHost& host, GameModelResidency& residency) {
    const PhaseKind kind = kind_;
    kind_ = PhaseKind::Taken;
    const auto stay = [&](PhaseKind back) {
        kind_ = back;
        return false;
    };
    switch (kind) {
        case PhaseKind::Worker: {
            if (!worker_ || !worker_->finished()) return stay(PhaseKind::Worker);
            auto prepared = worker_->join();
            worker_.reset();
            if (!prepared) return std::unexpected(kFailure);
            prepared_ = std::move(*prepared);
            return stay(PhaseKind::Prepared);
        }
        case PhaseKind::Prepared: {
            const auto queued = host.queue_residency_extension(prepared_->extended_manifest);
            if (queued) return stay(PhaseKind::Extending);
            if (queued.error() == ResourceError::Busy) return stay(PhaseKind::Prepared);
            return std::unexpected(kFailure);
        }
        case PhaseKind::Extending:
        case PhaseKind::Retiring: {
            const std::uint8_t result = host.take_residency_extension_result();
            if (result == drav_host_api::kResidencyResultPending) return stay(kind);
            if (result != drav_host_api::kResidencyResultSuccess) return std::unexpected(kFailure);
            if (kind == PhaseKind::Extending) return stay(PhaseKind::Extended);
            residency.install(std::move(*prepared_));
            prepared_.reset();
            return true;
        }
        case PhaseKind::Extended: {
            const auto queued = host.queue_residency_retirement(prepared_->catalogue_manifest);
            if (queued) return stay(PhaseKind::Retiring);
            if (queued.error() == ResourceError::Busy) return stay(PhaseKind::Extended);
            return std::unexpected(kFailure);
        }
        case PhaseKind::Taken:
            break;
    }
    return std::unexpected(kFailure);
}

}  // namespace drav_game_product::model_residency::bootstrap
