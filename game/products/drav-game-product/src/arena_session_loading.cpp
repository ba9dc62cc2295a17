// The arena session's start-up loading states (the model bootstrap, the packaged arena catalogue
// and the initial arena, one step a frame, each loading frame showing "PREPARING ARENA"), the
// packaged library's adoption, and what the arena presentation shows and was configured for.

#include "application_log.h"
#include "drav_game_product/arena_library.h"
#include "drav_game_product/arena_presentation/arena_presentation.h"
#include "drav_game_product/arena_session.h"
#include "drav_game_product/model_residency/phase.h"
#include "drav_game_product/model_residency/residency.h"
#include "drav_host_api/product_host.h"

#include <fmt/format.h>

#include <cmath>
#include <utility>

namespace drav_game_product {
namespace {

constexpr std::uint32_t kLoadingHostFailed = 74;
constexpr std::uint32_t kLoadingResidencyFailed = 90;
constexpr std::uint32_t kLoadingEscapeKey = 256;
constexpr std::uint32_t kPresentationSettingsInvalid = 70;
constexpr std::uint32_t kCatalogueGrantFailed = 75;

// The record the arena presentation shows: its own copy of the tables and the route plan.
std::shared_ptr<const arena_presentation::ActiveArena> active_arena(
    const GameArenaCandidate& candidate) {
    auto active = std::make_shared<arena_presentation::ActiveArena>();
    active->data = std::make_shared<const arena_data::PreparedArenaData>(candidate.arena.data);
    for (const auto& segment : candidate.routes.segments) {
        arena_presentation::RouteConduit conduit;
        conduit.id = segment.index;
        conduit.edges = segment.incident_edge_indices;
        conduit.x = segment.geometry.center_x;
        conduit.y = segment.geometry.center_y;
        conduit.z = segment.geometry.center_z;
        conduit.length = segment.geometry.length;
        conduit.yaw = segment.geometry.angle_radians;
        conduit.pitch = segment.geometry.elevation_radians;
        active->routes.conduits.push_back(std::move(conduit));
    }
    for (const auto& junction : candidate.routes.junctions) {
        active->routes.junctions.push_back({junction.index, junction.incident_edge_indices,
                                            junction.x, junction.y, junction.z, junction.renders});
    }
    // A bound arena's terrain comes through the residency: its meshes are drawn once the sector
    // admission has declared their models.
    if (candidate.sector_models) {
        // The binding shares the candidate's sector manifest instead of copying it, and lists the
        // meshes in the order of its terrain sources. A candidate without sector models leaves the
        // binding unset.
        arena_presentation::SharedSectorBinding binding{candidate.sector_models, {}};
        for (const auto& terrain : candidate.sector_models->terrain_sources) {
            binding.meshes.push_back(terrain.mesh);
        }
        active->binding = std::move(binding);
    }
    return active;
}

}  // namespace

ArenaSession::ArenaSession() = default;
ArenaSession::~ArenaSession() = default;

// ---- The loading states.

// The loading steps of one frame over the session and what the rest of the game lends them.
struct ArenaSession::Loading {
    ArenaSession& arenas;
    drav_host_api::ProductHost& host;
    ArenaLoading& hooks;

    // The common end of a step that has to wait. True tells advance_loading that loading goes on,
    // and a failure to publish passes its own code through.
    std::expected<bool, std::uint32_t> loading_frame() {
        if (auto published = hooks.publish_loading_frame(); !published) {
            return std::unexpected(published.error());
        }
        return true;
    }

    // Which of these workers exist depends on how far loading has come, so each is looked for
    // separately and skipped when absent.
    void raise_startup_cancels() {
        if (auto* residency = hooks.model_residency(); residency != nullptr) {
            if (auto* phase = residency->phase(); phase != nullptr) phase->cancel_worker();
        }
        if (arenas.catalogue_pending_) arenas.catalogue_pending_->cancel();
        if (arenas.library_) arenas.library_->cancel_initial();
    }

    // Runs the current state once. True means that this frame still belongs to loading or to the
    // exit, false that the session is running, and an error carries a failure code.
    std::expected<bool, std::uint32_t> step() {
        switch (arenas.loading_) {
            case StartupLoadingState::ModelBootstrap:
                return model_bootstrap();
            case StartupLoadingState::PackagedCatalogue:
                return packaged_catalogue();
            case StartupLoadingState::InitialArena:
                return initial_arena();
            case StartupLoadingState::Running:
                return false;
            case StartupLoadingState::ExitRequested:
                return true;
        }
        // Reached only if the state holds a value outside the enumeration.
        return std::unexpected(kLoadingHostFailed);
    }

    // Advances the bootstrap by one step a frame. When that step completes it, or the models were
    // installed before, the launch is read in the same frame without a further loading frame.
    std::expected<bool, std::uint32_t> model_bootstrap() {
        auto* residency = hooks.model_residency();
        if (residency == nullptr) return std::unexpected(kLoadingResidencyFailed);
        if (!residency->installed()) {
            model_residency::bootstrap::ProductExtensionHost extension(host);
            const auto stepped = residency->step_bootstrap(extension);
            if (!stepped) return std::unexpected(kLoadingResidencyFailed);
            if (!*stepped) return loading_frame();
        }
        return start_packaged_launch();
    }

    // The catalogue's start-up runs with the state already Running; loading goes on when it
    // left another state.
    std::expected<bool, std::uint32_t> finish_catalogue(std::optional<LoadedArenaLaunch> loaded) {
        // Adoption has to come first: finish_catalogue_startup fails without a library unless the
        // session is only a preview.
        if (auto adopted = hooks.adopt_library(std::move(loaded)); !adopted) {
            return std::unexpected(adopted.error());
        }
        arenas.loading_ = StartupLoadingState::Running;
        if (auto finished = arenas.finish_catalogue_startup(host, hooks); !finished) {
            return std::unexpected(finished.error());
        }
        // True when the start-up went on to prepare an initial arena, false when nothing is left
        // to wait for.
        return arenas.loading_ != StartupLoadingState::Running;
    }

    // Without a packaged launch the catalogue step is skipped and the start-up finishes at once.
    // Otherwise the read is started here and later frames poll it; only then does the state move
    // to PackagedCatalogue.
    std::expected<bool, std::uint32_t> start_packaged_launch() {
        arenas.loading_ = StartupLoadingState::Running;
        auto launch = arena_launch::read_launch(host);
        if (!launch) return std::unexpected(failure_code(launch.error()));
        if (!*launch) return finish_catalogue(std::nullopt);
        auto pending = Pending::start(host, std::move(**launch));
        if (!pending) return std::unexpected(failure_code(pending.error()));
        arenas.catalogue_pending_.reset();
        arenas.catalogue_pending_.emplace(std::move(*pending));
        arenas.loading_ = StartupLoadingState::PackagedCatalogue;
        return loading_frame();
    }

    // The poll's answer has two levels: an empty outer value means still reading, and the inner
    // one is either the loaded launch or its error.
    std::expected<bool, std::uint32_t> packaged_catalogue() {
        if (!arenas.catalogue_pending_) return std::unexpected(kLoadingHostFailed);
        auto polled = arenas.catalogue_pending_->poll();
        if (!polled) return loading_frame();
        // Dropped as soon as it has answered, whether with a launch or an error, so that a
        // finished read is never polled again.
        arenas.catalogue_pending_.reset();
        if (!*polled) return std::unexpected(failure_code(polled->error()));
        return finish_catalogue(std::move(**polled));
    }

    // Here a failure is the outer level of the poll's answer, and an empty inner value means that
    // the arena is still being prepared.
    std::expected<bool, std::uint32_t> initial_arena() {
        if (!arenas.library_) return std::unexpected(kLoadingHostFailed);
        auto polled = arenas.library_->poll_scene(SceneKind::Initial);
        // The result of the failure message is ignored because the load has already failed and the
        // same code is returned either way.
        if (!polled) {
            (void)application_log::write(
                host, 3, "arena",
                "[arena-startup] state=failed error=" + debug_string(polled.error()));
            return std::unexpected(kLoadingHostFailed);
        }
        if (!*polled) return loading_frame();
        // Set before the hook runs, so that the hook already sees a running session when it takes
        // the candidate over.
        arenas.loading_ = StartupLoadingState::Running;
        if (auto finished = hooks.finish_initial_arena(std::move((*polled)->candidate));
            !finished) {
            return std::unexpected(finished.error());
        }
        if (!application_log::write(host, 1, "arena",
                                    "[arena-startup] state=adopted owner=application")) {
            return std::unexpected(kLoadingHostFailed);
        }
        return false;
    }
};

// One frame of loading. The order counts: a requested exit wins over everything, residency upkeep
// runs even when loading is over, and the exit key is looked at before the step so that no new
// work starts in that frame.
std::expected<bool, std::uint32_t> ArenaSession::advance_loading(drav_host_api::ProductHost& host,
                                                                 ArenaLoading& hooks, float dt) {
    if (loading_ == StartupLoadingState::ExitRequested) return true;
    // Upkeep waits until the model bootstrap is behind, and it stands before the Running check
    // because a running session needs it too.
    if (loading_ != StartupLoadingState::ModelBootstrap) {
        if (auto kept = residency_upkeep(host, hooks.model_residency()); !kept) {
            return std::unexpected(kept.error());
        }
    }
    if (loading_ == StartupLoadingState::Running) return false;

    Loading loading{*this, host, hooks};
    const auto input = host.read_input();
    if (!input) return std::unexpected(kLoadingHostFailed);
    // All three are needed: an input for this frame, the key held, and the input's interaction
    // flag.
    if (*input && (*input)->key_held(kLoadingEscapeKey) && (*input)->interaction()) {
        loading.raise_startup_cancels();
        if (!host.request_exit()) return std::unexpected(kLoadingHostFailed);
        // The state changes only after the host has accepted the exit; from then on every call
        // returns true at the top.
        loading_ = StartupLoadingState::ExitRequested;
        return true;
    }

    auto stepped = loading.step();
    if (!stepped) return stepped;
    // Music while an arena goes on loading, as the relay drives it in a match but without a
    // situation.
    if (*stepped && loading_ != StartupLoadingState::ExitRequested) {
        // The step gives false on the frame that ends loading, so no loading music is driven on
        // that frame.
        if (auto music = hooks.loading_music(dt); !music) return std::unexpected(music.error());
    }
    return stepped;
}

// Ends in one of two ways. A preview-only session, or one for which the library finds no arena to
// prepare, goes on to the asset preview. Otherwise the state becomes InitialArena and the preview
// is not started.
std::expected<void, std::uint32_t> ArenaSession::finish_catalogue_startup(
    drav_host_api::ProductHost& host, ArenaLoading& hooks) {
    if (!hooks.preview_only()) {
        if (!library_) return std::unexpected(kLoadingHostFailed);
        // The launch and the catalogue are both optional; the library gets a null pointer for one
        // that is absent and otherwise a view of the session's own.
        const GameArenaLaunch* launch = arena_launch_ ? &*arena_launch_ : nullptr;
        const GameArenaCatalogue* catalogue = catalogue_ ? &*catalogue_ : nullptr;
        const auto requested = library_->request_initial(host, launch, catalogue);
        if (!requested) return std::unexpected(kLoadingHostFailed);
        if (*requested == InitialRequest::NoArena) {
            // The null candidate tells the hook that the initial arena is settled without one;
            // control then falls through to the asset preview.
            if (auto finished = hooks.finish_initial_arena(nullptr); !finished) return finished;
        } else {
            loading_ = StartupLoadingState::InitialArena;
            // Published here because finish_catalogue returns without showing a frame of its own.
            if (auto published = hooks.publish_loading_frame(); !published) return published;
            if (!application_log::write(host, 1, "arena",
                                        "[arena-startup] state=preparing owner=worker")) {
                return std::unexpected(kLoadingHostFailed);
            }
            return {};
        }
    }
    return hooks.start_asset_preview();
}

// ---- The arenas.

const arena_data::PreparedArenaData* ArenaSession::current_data() const noexcept {
    return owner_.current ? &owner_.current->arena.data : nullptr;
}

// Without a packaged launch an existing library is kept, or an empty one made, and the result is
// false. With one, a new library built from the read grants replaces the old and the result is
// true.
std::expected<bool, std::uint32_t> ArenaSession::adopt_library(
    drav_host_api::ProductHost& host, std::optional<LoadedArenaLaunch> loaded) {
    if (!loaded) {
        if (!library_) library_ = std::make_unique<GameArenaLibrary>();
        return false;
    }
    // The grants are collected before any member changes, so a refused one leaves the library,
    // catalogue and launch as they were.
    std::vector<GrantedArena> granted;
    for (const auto& entry : loaded->catalogue.entries()) {
        const auto locator = drav_host_api::HostResourceLocator::try_new(entry.path);
        if (!locator) return std::unexpected(kCatalogueGrantFailed);
        auto grant = host.grant_resource(
            drav_host_api::HostResourceId{GameArenaLibrary::kArenaResource}, *locator);
        // A failed call and a call that yields no grant are treated alike: every arena the
        // catalogue lists must be readable.
        if (!grant || !grant->has_value()) return std::unexpected(kCatalogueGrantFailed);
        granted.push_back({std::move(**grant), entry.artifact_sha256});
    }
    // Taken now because the vector is moved into the library on the next line and the log message
    // still needs the number.
    const std::size_t count = granted.size();
    library_ = std::make_unique<GameArenaLibrary>(std::move(granted));
    if (!application_log::write(
            host, 1, "arena-catalogue",
            fmt::format("[arena-catalogue-v3] authorized {} packaged arena read grants "
                        "manifest={}",
                        count, loaded->launch.catalogue_path))) {
        return std::unexpected(kCatalogueGrantFailed);
    }
    catalogue_.emplace(std::move(loaded->catalogue));
    arena_launch_ = std::move(loaded->launch);
    return true;
}

// ---- What the arena presentation shows.

bool ArenaSession::present(const GameArenaCandidate* candidate,
                           arena_presentation::ArenaPresentation& presentation) {
    // Candidates are recognised by address, and only the two that the owner holds can be shown.
    if (candidate == nullptr ||
        (candidate != owner_.pending.get() && candidate != owner_.current.get())) {
        return false;
    }
    auto active = active_arena(*candidate);
    // A refusal leaves the session untouched: nothing is recorded or promoted until the
    // presentation has accepted the arena.
    if (!presentation.activate(active)) return false;
    presented_ = candidate;
    presented_arena_ = std::move(active);
    if (candidate == owner_.pending.get()) {
        // The old current arena gives up its place below, so a configuration made for it must not
        // go on pointing at it.
        if (configured_ == owner_.current.get()) configured_ = nullptr;
        // Only the owning pointer moves; the candidate keeps its address, so presented_ now equals
        // owner_.current.get().
        owner_.current = std::move(owner_.pending);
    }
    // An arena the catalogue does not list leaves the launch's path as it was.
    if (local_launch_ && catalogue_) {
        for (const auto& entry : catalogue_->entries()) {
            // The catalogue entry is found by the artifact's digest, and the first match gives the
            // path.
            if (entry.artifact_sha256 != owner_.current->arena.artifact_sha256) continue;
            local_launch_->arena_path = entry.path;
            break;
        }
    }
    return true;
}

// False means that the candidate is not the arena both current and presented, so the settings do
// not apply. An error means that the settings themselves are invalid. In both cases the earlier
// settings stay, because they are stored only after every check.
std::expected<bool, std::uint32_t> ArenaSession::configure(const GameArenaCandidate* candidate,
                                                           const PresentationSettings& settings) {
    if (!owner_.current) return false;
    if (candidate == nullptr || candidate != owner_.current.get() || candidate != presented_) {
        return false;
    }
    if (settings.focus_point) {
        const auto& p = *settings.focus_point;
        if (!std::isfinite(p.x) || !std::isfinite(p.y) || !std::isfinite(p.z)) {
            return std::unexpected(kPresentationSettingsInvalid);
        }
    }
    // With four modules the indices 0 to 3 pass and 4 is refused.
    if (settings.selected_module &&
        *settings.selected_module >= candidate->arena.data.modules.size()) {
        return std::unexpected(kPresentationSettingsInvalid);
    }
    settings_ = settings;
    configured_ = candidate;
    return true;
}

// The null check is needed because without any arena all three pointers are null and would compare
// equal.
bool ArenaSession::presentation_configured() const noexcept {
    return configured_ != nullptr && configured_ == owner_.current.get() &&
           configured_ == presented_;
}

// Gives the presentation's own copy of the tables while it shows the current arena, and the
// owner's tables otherwise. It is null only without a current arena or if the shown record holds
// no data.
const arena_data::PreparedArenaData* ArenaSession::presented_data() const noexcept {
    if (!owner_.current) return nullptr;
    const bool presented = presented_ == owner_.current.get() && presented_arena_;
    return presented ? presented_arena_->data.get() : &owner_.current->arena.data;
}

// The presentation's record and settings first, then the arenas, the catalogue, the launch and the
// library (its workers stopped by the drop).
void ArenaSession::reset() {
    // This and configured_ are plain pointers to candidates the owner holds, so they are cleared
    // before the owner lets go of them.
    presented_ = nullptr;
    presented_arena_.reset();
    configured_ = nullptr;
    settings_ = PresentationSettings{};
    owner_.reset();
    catalogue_.reset();
    arena_launch_.reset();
    library_.reset();
    // Running and not ModelBootstrap: after a reset advance_loading does its upkeep and returns
    // false instead of going through the start-up again.
    loading_ = StartupLoadingState::Running;
}

}  // namespace drav_game_product
