// The main thread's side of the residency exchange: the host's retirement completions, the
// sector rebase, the arena library's view of the residency, and the retirement of sector
// resources that no arena in use needs any more.

#include "drav_game_product/arena_presentation/arena_presentation.h"
#include "drav_game_product/game_application.h"
#include "drav_game_product/model_residency/residency.h"
#include "drav_game_product/model_residency/sectors.h"
#include "drav_host_api/product_host.h"

#include <utility>

namespace drav_game_product {
namespace {

constexpr std::uint32_t kResidencyFailed = 90;

// The same shared object while the residency's manifest is unchanged, so that requests built
// from it keep their identity from frame to frame.
const SharedManifest& shared_manifest(SharedManifest& view,
                                      const drav_residency::ResourceManifest& manifest) {
    if (!view || !view->same_data(manifest)) {
        view = std::make_shared<const drav_residency::ResourceManifest>(manifest);
    }
    return view;
}

// The ids of the residency's requests in use (a request handle or a lease): model entries in
// their map's order, then the sector prefetch's groups.
std::vector<drav_residency::ResourceId> ids_in_use(
    const model_residency::GameModelResidency& residency) {
    std::vector<drav_residency::ResourceId> ids;
    for (const auto& [path, model] : residency.models()) {
        if (model.request || model.retained) ids.push_back(model.resource);
    }
    const auto& prefetch = residency.sector_prefetch();
    if (const auto& plan = prefetch.plan()) {
        const auto& slots = prefetch.slots();
        for (std::size_t i = 0; i < slots.size() && i < plan->group_ids.size(); ++i) {
            if (slots[i].request) ids.push_back(plan->group_ids[i]);
        }
    }
    return ids;
}

}  // namespace

std::expected<void, std::uint32_t> GameApplication::refresh_preparation_context() {
    if (!library_) return {};
    auto* residency = presentation_ ? presentation_->model_residency() : nullptr;
    if (residency == nullptr) {
        library_->set_preparation_context(std::nullopt);
        return {};
    }
    auto budget = residency->session().source_memory_budget();
    if (!budget || !*budget) return std::unexpected(kResidencyFailed);
    library_->set_preparation_context(PreparationContext{
        shared_manifest(residency_manifest_view_, residency->manifest()), std::move(*budget)});
    return {};
}

std::expected<void, std::uint32_t> GameApplication::residency_upkeep(
    drav_host_api::ProductHost& host) {
    auto* residency = presentation_ ? presentation_->model_residency() : nullptr;
    if (residency == nullptr) {
        if (library_) (void)library_->poll_rebase(std::nullopt);
        return refresh_preparation_context();
    }
    // A retirement the host accepted: its completion applies the trimmed manifest.
    if (auto& accepted = residency->retirement_manifest(); accepted) {
        const std::uint8_t result = host.take_residency_extension_result();
        if (result == drav_host_api::kResidencyResultSuccess) {
            residency->finish_catalogue_retirement(*accepted);
            residency->set_manifest(std::move(*accepted));
            accepted.reset();
            retirement_.clear();
        } else if (result == static_cast<std::uint8_t>(drav_residency::ResourceError::Busy)) {
            accepted.reset();
        } else if (result != drav_host_api::kResidencyResultPending) {
            return std::unexpected(kResidencyFailed);
        }
    }
    // No sector admission is wanted yet, so there is nothing to rebase: a running rebase is
    // told to cancel and its result dropped.
    if (library_) (void)library_->poll_rebase(std::nullopt);
    return refresh_preparation_context();
}

std::expected<void, std::uint32_t> GameApplication::retire_obsolete_arena_resources(
    drav_host_api::ProductHost& host) {
    if (!library_) return {};
    auto* residency = presentation_ ? presentation_->model_residency() : nullptr;
    if (residency == nullptr) {
        (void)library_->poll_retirement(std::nullopt);
        return {};
    }
    const bool changing = library_->arena_change_running() || owner_.pending != nullptr ||
                          residency->retirement_manifest().has_value() || !residency->installed();
    std::optional<RetirementRequest> request;
    if (!changing) {
        auto in_use = ids_in_use(*residency);
        if (!in_use_view_ || *in_use_view_ != in_use) {
            in_use_view_ =
                std::make_shared<const std::vector<drav_residency::ResourceId>>(std::move(in_use));
        }
        request.emplace(
            RetirementRequest{shared_manifest(residency_manifest_view_, residency->manifest()),
                              in_use_view_, residency->sector_prefetch().plan(), nullptr});
        if (owner_.current && owner_.current->sector_models &&
            !owner_.current->sector_models->status) {
            request->second = owner_.current->sector_models;
        }
    }
    auto accepted = retirement_.step(*library_, std::move(request),
                                     [&](const drav_residency::ResourceManifest& trimmed) {
                                         return host.queue_residency_retirement(trimmed);
                                     });
    if (!accepted) return std::unexpected(kResidencyFailed);
    if (*accepted) residency->retirement_manifest() = std::move(**accepted);
    return {};
}

}  // namespace drav_game_product
