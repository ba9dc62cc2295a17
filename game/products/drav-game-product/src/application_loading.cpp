// The start-up loading states: the model bootstrap, the packaged arena catalogue and the initial
// arena, one step a frame, each loading frame showing "PREPARING ARENA".

#include "application_log.h"
#include "application_music.h"
#include "drav_game_product/arena_presentation/arena_presentation.h"
#include "drav_game_product/game_application.h"
#include "drav_game_product/match_session.h"
#include "drav_game_product/model_residency/phase.h"
#include "drav_game_product/model_residency/residency.h"
#include "drav_game_product/tooling_component.h"
#include "drav_host_api/product_host.h"

#include <utility>

namespace drav_game_product {
namespace {

// Apart from the codes made by failure_code and those handed up by the helpers, start-up failures
// are reported as one of these two values.
constexpr std::uint32_t kHostFailed = 74;
constexpr std::uint32_t kResidencyFailed = 90;
constexpr std::uint32_t kEscapeKey = 256;

}  // namespace

std::expected<void, std::uint32_t> GameApplication::publish_loading_frame() {
    if (!presentation_->publish_startup_loading()) return std::unexpected(kHostFailed);
    return {};
}

// Asks whatever loading work exists to stop. Each part is checked first because the stages create
// them at different times, and loading_ is left for the caller to change.
void GameApplication::raise_startup_cancels() {
    if (auto* residency = presentation_->model_residency(); residency != nullptr) {
        if (auto* phase = residency->phase(); phase != nullptr) phase->cancel_worker();
    }
    if (catalogue_pending_) catalogue_pending_->cancel();
    if (library_) library_->cancel_initial();
}

// Runs one loading step for the frame. True means that loading or an exit still holds the
// application; false means that the frame may go on as a running one.
std::expected<bool, std::uint32_t> GameApplication::advance_arena_loading(
    drav_host_api::ProductHost& host, float dt) {
    if (loading_ == StartupLoadingState::ExitRequested) return true;
    // Residency upkeep runs in Running as well, which is why it comes before that state's early
    // return. It is skipped during the bootstrap, where model_bootstrap_step drives the residency
    // itself.
    if (loading_ != StartupLoadingState::ModelBootstrap) {
        if (auto kept = residency_upkeep(host); !kept) return std::unexpected(kept.error());
    }
    if (loading_ == StartupLoadingState::Running) return false;

    const auto input = host.read_input();
    if (!input) return std::unexpected(kHostFailed);
    // Escape counts only when the host supplied an input snapshot that also reports interaction. A
    // frame without a snapshot simply goes on loading.
    if (*input && (*input)->key_held(kEscapeKey) && (*input)->interaction()) {
        raise_startup_cancels();
        // The state changes only once the host has accepted the exit. If the request fails, the
        // cancels have already been raised but loading_ keeps its old value.
        if (!host.request_exit()) return std::unexpected(kHostFailed);
        loading_ = StartupLoadingState::ExitRequested;
        return true;
    }

    auto loading = loading_step(host);
    if (!loading) return loading;
    // Music while an arena goes on loading, as the relay drives it in a match but without a
    // situation.
    if (*loading && loading_ != StartupLoadingState::ExitRequested) {
        // The step above may have changed loading_, so the condition reads it afresh. Once the
        // step returns false, the loading music is not driven from here.
        if (auto music =
                application_music::loading_step(host, session_->relay(), presentation_.get(), dt);
            !music) {
            return std::unexpected(music.error() == application_music::LoadingMusicError::Residency
                                       ? kResidencyFailed
                                       : kHostFailed);
        }
    }
    return loading;
}

std::expected<bool, std::uint32_t> GameApplication::loading_step(drav_host_api::ProductHost& host) {
    switch (loading_) {
        case StartupLoadingState::ModelBootstrap:
            return model_bootstrap_step(host);
        case StartupLoadingState::PackagedCatalogue:
            return packaged_catalogue_step(host);
        case StartupLoadingState::InitialArena:
            return initial_arena_step(host);
        case StartupLoadingState::Running:
            return false;
        case StartupLoadingState::ExitRequested:
            return true;
    }
    // Reached only if loading_ holds a value outside the listed states.
    return std::unexpected(kHostFailed);
}

std::expected<bool, std::uint32_t> GameApplication::model_bootstrap_step(
    drav_host_api::ProductHost& host) {
    auto* residency = presentation_->model_residency();
    if (residency == nullptr) return std::unexpected(kResidencyFailed);
    // Once the residency is installed the bootstrap step is skipped. When a step reports
    // completion, control falls through and the launch starts in the same frame, without another
    // loading frame.
    if (!residency->installed()) {
        model_residency::bootstrap::ProductExtensionHost extension(host);
        const auto stepped = residency->step_bootstrap(extension);
        if (!stepped) return std::unexpected(kResidencyFailed);
        if (!*stepped) {
            if (auto published = publish_loading_frame(); !published) {
                return std::unexpected(published.error());
            }
            return true;
        }
    }
    return start_packaged_launch(host);
}

std::expected<bool, std::uint32_t> GameApplication::start_packaged_launch(
    drav_host_api::ProductHost& host) {
    // Running is set before the launch is read, because finish_catalogue_startup may move the
    // state on to InitialArena. With no launch, the comparison at the end then returns true if an
    // arena is being prepared and false if start-up is over.
    loading_ = StartupLoadingState::Running;
    auto launch = arena_launch::read_launch(host);
    if (!launch) return std::unexpected(failure_code(launch.error()));
    if (!*launch) {
        if (auto adopted = adopt_packaged_arena_library(host, std::nullopt); !adopted) {
            return std::unexpected(adopted.error());
        }
        if (auto finished = finish_catalogue_startup(host); !finished) {
            return std::unexpected(finished.error());
        }
        return loading_ != StartupLoadingState::Running;
    }
    auto pending = Pending::start(host, std::move(**launch));
    if (!pending) return std::unexpected(failure_code(pending.error()));
    // Any earlier pending catalogue is dropped before the new one is put in place. The state moves
    // to PackagedCatalogue only after that, as packaged_catalogue_step fails when there is nothing
    // pending.
    catalogue_pending_.reset();
    catalogue_pending_.emplace(std::move(*pending));
    loading_ = StartupLoadingState::PackagedCatalogue;
    if (auto published = publish_loading_frame(); !published) {
        return std::unexpected(published.error());
    }
    return true;
}

std::expected<bool, std::uint32_t> GameApplication::packaged_catalogue_step(
    drav_host_api::ProductHost& host) {
    if (!catalogue_pending_) return std::unexpected(kHostFailed);
    // An empty poll means that the work is still going on; a filled one holds either the catalogue
    // or an error.
    auto polled = catalogue_pending_->poll();
    if (!polled) {
        if (auto published = publish_loading_frame(); !published) {
            return std::unexpected(published.error());
        }
        return true;
    }
    // The poll result is held locally, so the pending work can be released before the outcome is
    // examined, on failure as well as on success.
    catalogue_pending_.reset();
    if (!*polled) return std::unexpected(failure_code(polled->error()));
    if (auto adopted = adopt_packaged_arena_library(host, std::move(**polled)); !adopted) {
        return std::unexpected(adopted.error());
    }
    // Catalogue start-up runs with the state already Running.
    loading_ = StartupLoadingState::Running;
    if (auto finished = finish_catalogue_startup(host); !finished) {
        return std::unexpected(finished.error());
    }
    return loading_ != StartupLoadingState::Running;
}

std::expected<bool, std::uint32_t> GameApplication::initial_arena_step(
    drav_host_api::ProductHost& host) {
    if (!library_) return std::unexpected(kHostFailed);
    // The result has two layers: a failed poll ends start-up with an error, while a successful but
    // empty one means that the scene is not ready and another loading frame is shown.
    auto polled = library_->poll_scene(SceneKind::Initial);
    if (!polled) {
        (void)application_log::write(
            host, 3, "arena", "[arena-startup] state=failed error=" + debug_string(polled.error()));
        return std::unexpected(kHostFailed);
    }
    if (!*polled) {
        if (auto published = publish_loading_frame(); !published) {
            return std::unexpected(published.error());
        }
        return true;
    }
    loading_ = StartupLoadingState::Running;
    // The candidate is moved out of the poll result, so that result must not be used for the scene
    // afterwards. The adoption line is logged only once this has succeeded.
    if (auto finished = finish_initial_arena(host, std::move((*polled)->candidate)); !finished) {
        return std::unexpected(finished.error());
    }
    if (!application_log::write(host, 1, "arena",
                                "[arena-startup] state=adopted owner=application")) {
        return std::unexpected(kHostFailed);
    }
    return false;
}

// Ends in one of two ways: the initial arena is requested and the state becomes InitialArena, or
// start-up goes straight on to the asset preview call.
std::expected<void, std::uint32_t> GameApplication::finish_catalogue_startup(
    drav_host_api::ProductHost& host) {
    // An asset preview shows one model and no arena, unless it runs the arena-motion fixture.
    if (!tooling_->preview_only()) {
        if (!library_) return std::unexpected(kHostFailed);
        // The launch and the catalogue are both optional, and a null pointer tells the library
        // that one is absent.
        const GameArenaLaunch* launch = arena_launch_ ? &*arena_launch_ : nullptr;
        const GameArenaCatalogue* catalogue = catalogue_ ? &*catalogue_ : nullptr;
        const auto requested = library_->request_initial(host, launch, catalogue);
        if (!requested) return std::unexpected(kHostFailed);
        // With no arena to load, the arena step is finished at once with a null candidate and the
        // state stays as the caller set it. Control then reaches start_asset_preview below.
        if (*requested == InitialRequest::NoArena) {
            if (auto finished = finish_initial_arena(host, nullptr); !finished) return finished;
        } else {
            loading_ = StartupLoadingState::InitialArena;
            if (auto published = publish_loading_frame(); !published) return published;
            if (!application_log::write(host, 1, "arena",
                                        "[arena-startup] state=preparing owner=worker")) {
                return std::unexpected(kHostFailed);
            }
            // This return leaves out start_asset_preview; from here initial_arena_step polls the
            // request on later frames.
            return {};
        }
    }
    return tooling_->start_asset_preview(host);
}

}  // namespace drav_game_product
