/*
 * Carries the prepared catalogue into the host's residency, advancing at most one stage per step
 * call. The stages run from the worker's result through a queued extension and a queued retirement
 * to the installation in the GameModelResidency. The extension adds the catalogue beside the
 * bootstrap cube, and the retirement then queues the manifest without the cube. step returns false
 * while work remains, true once installed, and kFailure when a stage cannot go on.
 */
#include "drav_game_product/model_residency/phase.h"

#include "drav_game_product/model_residency/residency.h"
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

namespace {

// The manifest without its sounds; none when it holds none (or cannot be rebuilt).
std::optional<drav_residency::ResourceManifest> without_sounds(
    const drav_residency::ResourceManifest& manifest) {
    std::vector<drav_residency::ResourceSpec> specs;
    bool sounds = false;
    // Walks the manifest in its own order, so the remaining resources keep their sequence.
    for (const auto id : manifest.order()) {
        const auto* spec = manifest.resource(id);
        if (spec == nullptr) return std::nullopt;
        if (spec->storage == drav_residency::kStorageAudio) {
            sounds = true;
            continue;
        }
        specs.push_back(*spec);
    }
    if (!sounds) return std::nullopt;
    auto rebuilt = drav_residency::ResourceManifest::try_new(std::move(specs));
    if (!rebuilt) return std::nullopt;
    return std::move(*rebuilt);
}

}  // namespace

// Takes the sounds out of both manifests and empties the audio demand, so that each sound is then
// answered as NotServed. Both manifests are rebuilt before either is replaced; if one cannot be,
// nothing has changed and false is returned. It succeeds once at most, so a second refusal by the
// host fails the step instead of looping.
bool Phase::go_silent(GameModelResidency& residency) {
    if (silent_ || !prepared_) return false;
    auto extended = without_sounds(prepared_->extended_manifest);
    auto catalogue = without_sounds(prepared_->catalogue_manifest);
    if (!extended || !catalogue) return false;
    prepared_->extended_manifest = std::move(*extended);
    prepared_->catalogue_manifest = std::move(*catalogue);
    prepared_->audio = AudioDemand{};
    silent_ = true;
    residency.error_lines()("[model-residency] status=silent reason=audio-preparation-unavailable");
    return true;
}

std::expected<bool, std::uint32_t> Phase::step(ExtensionHost& host, GameModelResidency& residency) {
    const PhaseKind kind = kind_;
    // Taken is set before any work, so each exit that does not pass through stay, whether an error
    // or the completed installation, leaves the phase ended. A later step then returns kFailure.
    kind_ = PhaseKind::Taken;
    const auto stay = [&](PhaseKind back) {
        kind_ = back;
        return false;
    };
    switch (kind) {
        case PhaseKind::Worker: {
            // Joining only after finished is true keeps this call from blocking while the worker
            // still runs.
            if (!worker_ || !worker_->finished()) return stay(PhaseKind::Worker);
            auto prepared = worker_->join();
            worker_.reset();
            if (!prepared) return std::unexpected(kFailure);
            prepared_ = std::move(*prepared);
            return stay(PhaseKind::Prepared);
        }
        case PhaseKind::Prepared: {
            // The manifest is passed as a copy, because a Busy answer queues it again and
            // go_silent may still have to rebuild it.
            const auto queued = host.queue_residency_extension(prepared_->extended_manifest);
            if (queued) return stay(PhaseKind::Extending);
            if (queued.error() == ResourceError::Busy) return stay(PhaseKind::Prepared);
            return std::unexpected(kFailure);
        }
        case PhaseKind::Extending:
        case PhaseKind::Retiring: {
            const std::uint8_t result = host.take_residency_extension_result();
            // Both waiting stages share this branch, so the phase returns to whichever one it came
            // from.
            if (result == drav_host_api::kResidencyResultPending) return stay(kind);
            // A host whose residency prepares no sounds refuses the sounds' extension as
            // unavailable: the catalogue is extended again without them and the game is silent.
            if (kind == PhaseKind::Extending &&
                result == static_cast<std::uint8_t>(ResourceError::Unavailable) &&
                go_silent(residency)) {
                return stay(PhaseKind::Prepared);
            }
            if (result != drav_host_api::kResidencyResultSuccess) return std::unexpected(kFailure);
            if (kind == PhaseKind::Extending) return stay(PhaseKind::Extended);
            // Reached only when the retirement has succeeded. The prepared data is moved out, so
            // prepared_ is cleared straight after.
            residency.install(std::move(*prepared_));
            prepared_.reset();
            return true;
        }
        case PhaseKind::Extended: {
            // Queued only after the extension has succeeded, so the catalogue's resources are in
            // place before the cube is dropped. Busy keeps the stage and tries again at the next
            // step.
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
