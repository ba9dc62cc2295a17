#pragma once
// ArenaSession: the application's arena component. It owns the arenas (the owner's current and
// pending candidates), the packaged catalogue and arena launch with the read that brings them in,
// the arena library that prepares arenas on its workers, the start-up loading state, what the
// arena presentation shows and the settings it was configured with, and the main thread's side of
// the residency exchange (the shared manifest view, the ids in use and the sector retirement).
// It also keeps the local launch, whose hosted match plays the arena shown however it came (a
// title switch, a server's request or an editor's reload). The frame runs its loading step first
// (while loading goes on the frame ends there; each step begins with the residency upkeep) and its
// retirement last. What loading needs of the rest of the game (the loading frame, its music, the
// front end's list, the initial arena's start) it asks through ArenaLoading, which the application
// implements.

// Heavy includes: holds the arena owner, catalogue, launch and retirement by value

#include "drav_game_product/arena_launch.h"
#include "drav_game_product/arena_owner.h"
#include "drav_game_product/arena_presentation/frame_inputs.h"
#include "drav_game_product/local_launch.h"
#include "drav_game_product/sector_retirement.h"
#include "drav_presentation/scene.h"

#include <array>
#include <cstdint>
#include <expected>
#include <memory>
#include <optional>
#include <vector>

namespace drav_host_api {
class ProductHost;
}
namespace drav_game_product::arena_presentation {
class ArenaPresentation;
struct ActiveArena;
}  // namespace drav_game_product::arena_presentation
namespace drav_game_product::model_residency {
class GameModelResidency;
}

namespace drav_game_product {

class GameArenaLibrary;

enum class StartupLoadingState : std::uint8_t {
    Running = 0,
    ModelBootstrap = 1,
    PackagedCatalogue = 2,
    InitialArena = 3,
    ExitRequested = 4,
};

// The arena presentation's settings for an activated arena.
struct PresentationSettings {
    std::optional<drav_presentation::Vec3> focus_point;
    std::optional<std::uint32_t> selected_module;
    std::optional<arena_presentation::CockpitSubject> cockpit_subject;
    std::array<std::uint8_t, 4> options{};
    std::uint8_t camera_view_mode = 0;
};

// What the loading steps ask of the rest of the game.
class ArenaLoading {
  public:
    virtual ~ArenaLoading() = default;
    // The model residency the presentation holds; none before it is started or after shutdown.
    virtual model_residency::GameModelResidency* model_residency() = 0;
    // One "PREPARING ARENA" frame (74 when the host refuses it).
    virtual std::expected<void, std::uint32_t> publish_loading_frame() = 0;
    // The music while an arena goes on loading.
    virtual std::expected<void, std::uint32_t> loading_music(float delta) = 0;
    // The packaged library adopted (none: no packaged launch), the front end given its arenas.
    virtual std::expected<void, std::uint32_t> adopt_library(
        std::optional<LoadedArenaLaunch> loaded) = 0;
    // An asset preview shows one model and no arena, unless it runs the arena-motion fixture.
    virtual bool preview_only() = 0;
    virtual std::expected<void, std::uint32_t> start_asset_preview() = 0;
    // The initial arena (none when the catalogue gives none) and what starts on it.
    virtual std::expected<void, std::uint32_t> finish_initial_arena(
        std::unique_ptr<GameArenaCandidate> candidate) = 0;
};

class ArenaSession {
  public:
    ArenaSession();
    ~ArenaSession();
    ArenaSession(const ArenaSession&) = delete;
    ArenaSession& operator=(const ArenaSession&) = delete;

    // ---- The start-up loading states.
    StartupLoadingState loading_state() const noexcept { return loading_; }
    void set_loading_state(StartupLoadingState state) noexcept { loading_ = state; }
    // One loading step of the frame: the residency upkeep (not during the model bootstrap), then
    // an escape press that cancels the start-up and asks the host to exit, or the step of the
    // current state with the loading music after it. True while loading goes on.
    std::expected<bool, std::uint32_t> advance_loading(drav_host_api::ProductHost& host,
                                                       ArenaLoading& loading, float delta);
    // After the packaged catalogue: the initial arena asked of the library (its preparation
    // started, or none to wait for), then the asset preview.
    std::expected<void, std::uint32_t> finish_catalogue_startup(drav_host_api::ProductHost& host,
                                                                ArenaLoading& loading);

    // ---- The arenas.
    GameArenaOwner& owner() noexcept { return owner_; }
    const GameArenaOwner& owner() const noexcept { return owner_; }
    const GameArenaCandidate* current() const noexcept { return owner_.current.get(); }
    // The current arena's tables; none between arenas.
    const arena_data::PreparedArenaData* current_data() const noexcept;
    GameArenaLibrary* library() noexcept { return library_.get(); }
    const GameArenaLibrary* library() const noexcept { return library_.get(); }
    const std::optional<GameArenaCatalogue>& catalogue() const noexcept { return catalogue_; }
    // The library of the admitted packaged catalogue (read grants of its entries, then its
    // "[arena-catalogue-v3]" line) with the catalogue and launch kept; without one, an empty
    // library unless there is one. True when a catalogue was adopted; 75 for a refused grant.
    std::expected<bool, std::uint32_t> adopt_library(drav_host_api::ProductHost& host,
                                                     std::optional<LoadedArenaLaunch> loaded);

    // ---- The local launch and the team size its hosted match was launched with.
    std::optional<LocalLaunchSpec>& local_launch() noexcept { return local_launch_; }
    const std::optional<LocalLaunchSpec>& local_launch() const noexcept { return local_launch_; }
    std::optional<std::uint8_t>& hosted_team_size() noexcept { return hosted_team_size_; }

    // ---- What the arena presentation shows.
    // The pending or current candidate presented (a pending one becomes current, and the local
    // launch's arena path follows it where the catalogue lists it); false for any other candidate
    // or when the presentation refuses it.
    bool present(const GameArenaCandidate* candidate,
                 arena_presentation::ArenaPresentation& presentation);
    // The settings kept for the candidate the presentation shows as the current arena: false
    // when it does not (nothing kept), 70 for a focus point or module that is not valid.
    std::expected<bool, std::uint32_t> configure(const GameArenaCandidate* candidate,
                                                 const PresentationSettings& settings);
    // Whether the presentation was configured for the current arena.
    bool presentation_configured() const noexcept;
    const PresentationSettings& presentation_settings() const noexcept { return settings_; }
    // The tables the world is drawn into: the arena presentation's own copy while it shows the
    // current arena (a tower collapse shows only in the arena it was scheduled in), otherwise
    // the current arena's; none between arenas.
    const arena_data::PreparedArenaData* presented_data() const noexcept;

    // ---- The residency exchange.
    // The host's retirement and admission completions, the sector rebase poll and the library's
    // view of the residency, with the current arena's sectors as the admission wanted (90).
    std::expected<void, std::uint32_t> residency_upkeep(
        drav_host_api::ProductHost& host, model_residency::GameModelResidency* residency);
    // The library's preparation context from the model residency; 90 without a source budget.
    std::expected<void, std::uint32_t> refresh_preparation_context(
        model_residency::GameModelResidency* residency);
    // The sector resources no arena in use needs, retired through the host while no arena change
    // runs (`changing` tells of one the front end has under way); 90 when that fails.
    std::expected<void, std::uint32_t> retire_obsolete(
        drav_host_api::ProductHost& host, model_residency::GameModelResidency* residency,
        bool changing);

    // ---- Shutdown: the catalogue's read stopped first, then everything else.
    void stop_catalogue_read() noexcept { catalogue_pending_.reset(); }
    void reset();

  private:
    struct Loading;

    GameArenaOwner owner_;
    std::optional<LocalLaunchSpec> local_launch_;
    std::optional<std::uint8_t> hosted_team_size_;
    std::optional<Pending> catalogue_pending_;
    std::optional<GameArenaCatalogue> catalogue_;
    std::optional<GameArenaLaunch> arena_launch_;
    std::unique_ptr<GameArenaLibrary> library_;
    StartupLoadingState loading_ = StartupLoadingState::Running;
    // What the arena presentation shows: the candidate and the record made for it.
    const GameArenaCandidate* presented_ = nullptr;
    std::shared_ptr<const arena_presentation::ActiveArena> presented_arena_;
    // The candidate the presentation was last configured for, and with what.
    const GameArenaCandidate* configured_ = nullptr;
    PresentationSettings settings_;
    // Retirement of obsolete sector resources, and the shared views its requests are built from.
    SectorRetirement retirement_;
    SharedManifest residency_manifest_view_;
    std::shared_ptr<const std::vector<drav_residency::ResourceId>> in_use_view_;
    // This frame's ids in use, gathered every frame; the view above is replaced only on a change.
    std::vector<drav_residency::ResourceId> in_use_scratch_;
};

}  // namespace drav_game_product
