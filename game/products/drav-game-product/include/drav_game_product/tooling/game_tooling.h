#pragma once
// GameTooling: the tooling state of an editor, playtest or asset-preview run, built once by
// initialize from the tooling launch. It holds the decoded launch values, the preview camera
// session, one slot per visual fixture kind (only the selected one is ever filled), the editor's
// watch and selection state and, with an asset view, the asset preview with its own store. It
// writes the tooling protocol's "[preview]" and "[preview-residency]" lines under the log target
// "game-tooling".

// Heavy includes: holds every visual fixture and the asset preview by value

#include "drav_game_product/tooling/arena_motion.h"
#include "drav_game_product/tooling/barrier_family.h"
#include "drav_game_product/tooling/bounds.h"
#include "drav_game_product/tooling/deck_groove.h"
#include "drav_game_product/tooling/explosion_visual.h"
#include "drav_game_product/tooling/hab_doorway.h"
#include "drav_game_product/tooling/hab_grid.h"
#include "drav_game_product/tooling/hangar_cassette.h"
#include "drav_game_product/tooling/hangar_core.h"
#include "drav_game_product/tooling/launch.h"
#include "drav_game_product/tooling/orbit_preset.h"
#include "drav_game_product/tooling/preview_camera.h"
#include "drav_game_product/tooling/tower_screen.h"
#include "drav_presentation/scene.h"
#include "drav_presentation/store.h"
#include "drav_ship_data/prepared_ship.h"

#include <array>
#include <cstdint>
#include <expected>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace drav_host_api {
class ProductHost;
class LogSink;
}  // namespace drav_host_api
namespace arena_data {
struct ArenaModule;
}
namespace drav_game_product {
struct GameArenaCandidate;
}

namespace drav_game_product::tooling {

using launch::ToolingLaunch;

inline constexpr std::uint32_t kAssetPreviewFailed = 78;
inline constexpr std::uint32_t kInputUnreadable = 76;

// The asset preview's starting orbit pitch; the one of the thruster orbit is 20.
inline constexpr float kAssetOrbitPitchDegrees = 45.542385f;

using FramingBounds = asset_preview::PreviewBounds;

// A manifest actuator lit for the preview's control, with its number of FX frames.
struct ActiveActuator {
    std::string id;
    std::uint32_t emitters = 0;
};

class AssetPreview {
  public:
    static constexpr std::uint64_t kMeshes = 8;
    static constexpr std::uint64_t kEmitters = 32;

    explicit AssetPreview(const ToolingLaunch& launch);

    const asset_preview::AssetPreviewLaunch& launch() const noexcept { return launch_; }
    const OrbitPreset& orbit() const noexcept { return orbit_; }
    void set_orbit(const OrbitPreset& orbit) noexcept { orbit_ = orbit; }
    bool world_ui() const noexcept { return world_ui_; }
    drav_presentation::PresentationStore& store() noexcept { return store_; }
    const drav_presentation::PresentationStore& store() const noexcept { return store_; }

    // Writes one complete frame of the chosen view into the store and publishes it; 78 for every
    // refusal, which leaves the front frame as it was.
    std::expected<void, std::uint32_t> publish();
    // The manifest actuators whose control channels hold the control's word, in manifest order:
    // none for idle; 78 without a ship or without a matching actuator.
    std::expected<std::vector<ActiveActuator>, std::uint32_t> active_actuators() const;

    // Meshes of the last published frame.
    std::uint32_t model_count = 0;
    std::optional<drav_ship_data::PreparedShip> ship;
    std::optional<FramingBounds> bounds;
    std::uint32_t frames = 0;  // the thruster orbit's frame counter

  private:
    asset_preview::AssetPreviewLaunch launch_;
    OrbitPreset orbit_;
    bool world_ui_ = false;
    drav_presentation::PresentationStore store_;
};

// A tooling line: target "game-tooling", level 1; a message the host log refuses is dropped.
void log(drav_host_api::LogSink& sink, std::string_view message);
// "[preview] reload complete arena=<id> cameraPreserved=true".
void report_reload_complete(drav_host_api::ProductHost& host, const GameArenaCandidate& arena);

// What the fixtures hand to the arena publication: each value is present only while its fixture
// exists.
struct FixturePublication {
    std::optional<std::uint32_t> deck_groove_module;   // the deck's module index
    std::optional<std::uint32_t> tower_screen_socket;  // the target socket's index
    // The hangar core's current phase: health, the two display states, hangar and owner.
    struct HangarCore {
        std::uint32_t health = 0;
        std::uint8_t first_state = 0;
        std::uint8_t second_state = 0;
        std::uint32_t hangar_index = 0;
        std::uint8_t owner = 0;
    };
    std::optional<HangarCore> hangar_core;
};

// Whether the arena is published with its dynamic world under a visual fixture selector (255:
// none): only the deck groove, tower screen, hangar core and hab grid fixtures keep it.
bool fixture_keeps_dynamic_world(std::uint8_t selector) noexcept;

class GameTooling {
  public:
    using CameraResult = std::expected<std::optional<drav_presentation::Camera>, std::uint32_t>;
    using Digest = std::array<std::uint8_t, 32>;

    explicit GameTooling(const ToolingLaunch& launch, std::optional<std::uint8_t> explosion);

    launch::ToolingMode mode() const noexcept { return launch_.mode; }
    // 0 to 7 the explosion fixtures, 8 to 15 the renderer fixtures, 255 none.
    std::uint8_t visual_fixture() const noexcept { return visual_fixture_; }
    std::uint8_t camera() const noexcept { return launch_.camera; }
    const ToolingLaunch& launch_values() const noexcept { return launch_; }
    PreviewCameraSession& camera_session() noexcept { return session_; }
    const PreviewCameraSession& camera_session() const noexcept { return session_; }
    AssetPreview* asset_preview() noexcept { return asset_ ? &*asset_ : nullptr; }
    const AssetPreview* asset_preview() const noexcept { return asset_ ? &*asset_ : nullptr; }
    ExplosionVisualFixture* explosion() noexcept { return explosion_ ? &*explosion_ : nullptr; }
    const ExplosionVisualFixture* explosion() const noexcept {
        return explosion_ ? &*explosion_ : nullptr;
    }
    bool watch() const noexcept { return launch_.watch; }
    // The renderer-owned fixtures, each present only under its own selector once created.
    const ArenaMotionFixture* arena_motion() const noexcept { return opt(arena_motion_); }
    const HangarCassetteVisualFixture* hangar_cassette() const noexcept {
        return opt(hangar_cassette_);
    }
    const DeckGrooveVisualFixture* deck_groove() const noexcept { return opt(deck_groove_); }
    const TowerScreenVisualFixture* tower_screen() const noexcept { return opt(tower_screen_); }
    const HangarCoreVisualFixture* hangar_core() const noexcept { return opt(hangar_core_); }
    const BarrierFamilyVisualFixture* barrier_family() const noexcept {
        return opt(barrier_family_);
    }
    const HabDoorwayVisualFixture* hab_doorway() const noexcept { return opt(hab_doorway_); }
    const HabGridVisualFixture* hab_grid() const noexcept { return opt(hab_grid_); }
    FixturePublication publication() const noexcept;

    // Enters the editor on a newly adopted arena: keeps its identity, clears both timers and the
    // reported selection.
    void begin_editor(const GameArenaCandidate& arena);
    // The camera of a tooling arena's first frame (none without a tooling camera or fixture).
    CameraResult place_camera(const GameArenaCandidate& arena);
    // The per-frame camera: none without a tooling camera or fixture, or without an arena.
    // Writes the "[preview-residency]" line on each change of `ready`.
    CameraResult update_camera(drav_host_api::ProductHost& host, const GameArenaCandidate* arena,
                               float delta, bool ready);
    CameraResult update_camera(drav_host_api::ProductHost& host, const GameArenaCandidate& arena,
                               float delta, bool ready) {
        return update_camera(host, &arena, delta, ready);
    }
    // The editor's watch timer: true once every 0.5 s of frame time.
    bool watch_due(float delta) noexcept;
    // Whether `digest` is the identity of the arena the editor shows.
    bool shows_arena(const Digest& digest) const noexcept {
        return arena_identity_ && *arena_identity_ == digest;
    }
    // Reads the selection sidecar at most every 0.1 s; true when the reported selection changed
    // (its line written). Only in editor mode with the selection flag.
    bool poll_editor_selection(drav_host_api::ProductHost& host,
                               std::span<const arena_data::ArenaModule> modules, float delta);
    // The same over the module ids of the arena begin_editor entered (`arena_id` names it).
    bool poll_editor_selection(drav_host_api::ProductHost& host, std::string_view arena_id,
                               float delta);
    bool selected_module_found() const noexcept { return selected_found_; }
    std::uint32_t selected_module_index() const noexcept { return selected_index_; }
    const std::optional<std::string>& selected_stable_id() const noexcept {
        return reported_selection_;
    }
    // "[preview] ready arena=… modules=… owner=product session=…" and the camera mode line.
    void report_ready(drav_host_api::ProductHost& host, const GameArenaCandidate& arena);
    // The reload line for a caller without the host at hand: written by the next poll or camera
    // update, before anything else they write.
    void report_reload_complete(const GameArenaCandidate& arena);

  private:
    template <typename T>
    static const T* opt(const std::optional<T>& slot) noexcept {
        return slot ? &*slot : nullptr;
    }
    // Creates the selected fixture when its slot is still empty; 79 or the fixture's code when
    // that fails.
    std::expected<void, std::uint32_t> create_fixture(const GameArenaCandidate& arena);
    // The selected fixture's camera: with a sink, after this frame's step (the fixtures that
    // advance only on ready frames hold their pose otherwise); without, the current pose.
    CameraResult fixture_camera(const GameArenaCandidate& arena, drav_host_api::LogSink* sink,
                                bool ready);
    bool poll_selection(drav_host_api::ProductHost& host, float delta,
                        const std::function<std::optional<std::uint32_t>(std::string_view)>& find);
    void flush_pending(drav_host_api::LogSink& sink);

    ToolingLaunch launch_;
    std::uint8_t visual_fixture_ = launch::kNone;
    PreviewCameraSession session_;
    std::optional<AssetPreview> asset_;
    std::optional<ExplosionVisualFixture> explosion_;
    std::optional<ArenaMotionFixture> arena_motion_;
    std::optional<HangarCassetteVisualFixture> hangar_cassette_;
    std::optional<DeckGrooveVisualFixture> deck_groove_;
    std::optional<TowerScreenVisualFixture> tower_screen_;
    std::optional<HangarCoreVisualFixture> hangar_core_;
    std::optional<BarrierFamilyVisualFixture> barrier_family_;
    std::optional<HabDoorwayVisualFixture> hab_doorway_;
    std::optional<HabGridVisualFixture> hab_grid_;
    // Editor.
    std::optional<Digest> arena_identity_;
    std::vector<std::string> module_ids_;  // of the arena begin_editor entered
    std::optional<std::string> pending_reload_line_;
    float watch_timer_ = 0.0f;
    float poll_timer_ = 0.0f;
    bool selection_reported_ = false;
    std::optional<std::string> reported_selection_;
    bool selected_found_ = false;
    std::uint32_t selected_index_ = 0;
    // Residency.
    bool reported_ready_ = false;
};

}  // namespace drav_game_product::tooling
