#pragma once
// The arena presentation: the store the host pulls every frame and everything that persists
// between arena frames (the active arena, its lighting, terrain, sky, display tables, the
// stored camera, the cockpit panels and the game's model residency), with its lifecycle and the
// per-frame publication.

// Heavy includes: the presentation holds its store, staging buffer, lighting and hab scene by
// value.

#include "drav_game_presentation/arena_lighting.h"
#include "drav_game_presentation/hab_lighting.h"
#include "drav_game_product/arena_presentation/frame_inputs.h"
#include "drav_game_product/arena_presentation/scene_control.h"
#include "drav_game_product/arena_presentation/strategic_scene.h"
#include "drav_game_product/model_residency/audio.h"
#include "drav_game_product/model_residency/sectors.h"
#include "drav_presentation/store.h"
#include "drav_presentation/terrain.h"
#include "drav_residency/session.h"

#include <array>
#include <cstdint>
#include <expected>
#include <memory>
#include <optional>
#include <span>
#include <variant>
#include <vector>

namespace drav_celestial {
struct CelestialEnvironment;
}

namespace drav_game_product::model_residency {
class GameModelResidency;
struct SectorResidencyManifest;
}  // namespace drav_game_product::model_residency

namespace drav_game_product::arena_presentation {

// The arena's meshes bound to a shared sector residency manifest.
struct SharedSectorBinding {
    std::shared_ptr<const model_residency::SectorResidencyManifest> manifest;
    std::vector<drav_presentation::MeshInstance> meshes;  // one per manifest entry
};

struct FlagSectorBinding {
    std::uint8_t flag = 0;
};

using SectorBinding = std::variant<std::monostate, FlagSectorBinding, SharedSectorBinding>;

// The arena handed to activate: the prepared tables, the power-route plan and the sector binding.
struct ActiveArena {
    std::shared_ptr<const arena_data::PreparedArenaData> data;
    ArenaRoutes routes;
    SectorBinding binding;
};

enum class SceneKind : std::uint8_t { LiveArena = 0, VisualFixture = 1, EditorPreview = 2 };

struct PowerGridAiObserver {
    bool enabled = false;
    std::uint64_t observed_frames = 0;
    std::uint16_t mesh_capacity = 8192;
    std::uint16_t peak_meshes = 0;
    std::uint16_t ui_command_capacity = 2048;
    std::uint16_t peak_ui_commands = 0;
    std::uint16_t deployable_mesh_capacity = 396;
    std::uint16_t peak_deployable_meshes = 0;
    std::uint16_t peak_visible_deployable_meshes = 0;
    std::uint8_t deployable_capacity = 36;
    std::uint8_t peak_deployables = 0;
};

struct SectorEvidence {
    std::size_t pending_prefetches = 0;
    model_residency::PrefetchCounters counters;
    std::size_t unbound_demanded = 0;
    drav_residency::ResidencyMetrics metrics;
    bool sector_binding = false;
};

struct ToolingFlags {
    bool isolated_view = false;
    bool route_fade = false;
    bool structures_hidden = false;
};

// The level-of-detail stress scene's state.
struct StressScene {
    bool orbiting = false;
    std::vector<drav_presentation::MeshInstance> cached;  // the current ship's two meshes
    std::optional<std::array<std::uint8_t, 32>> key;
    std::uint32_t phase = 0;  // 0 to 1199
    std::uint64_t frames = 0;
    std::uint64_t transition_frames = 0;
    std::uint32_t settle = 0;
    bool started = false;
    bool second_start = false;
};

// Codes of the lifecycle and the frame.
inline constexpr std::uint16_t kHabLightingFailed = 70;
inline constexpr std::uint16_t kBeginFailed = 70;
inline constexpr std::uint16_t kResidencyFailed = 90;
inline constexpr std::uint16_t kInvalidCamera = 701;
inline constexpr std::uint16_t kLightFailed = 702;
inline constexpr std::uint16_t kSceneMeshFailed = 703;
inline constexpr std::uint16_t kModuleFailed = 704;
inline constexpr std::uint16_t kRoutesFailed = 705;

class ArenaPresentation final {
  public:
    ArenaPresentation();
    ~ArenaPresentation();
    ArenaPresentation(const ArenaPresentation&) = delete;
    ArenaPresentation& operator=(const ArenaPresentation&) = delete;

    std::expected<void, std::uint16_t> activate(std::shared_ptr<const ActiveArena> arena);
    void reset();
    // 0 accepted, 1 refused.
    std::uint8_t set_camera(const std::optional<drav_presentation::Camera>& camera);
    std::expected<void, std::uint16_t> publish_startup_loading();
    // Publishes nothing and succeeds while no arena is active and no stress scene runs.
    std::expected<void, std::uint16_t> publish(
        const drav_protocol::strategic::StrategicState* state, float dt,
        const ArenaFrameInputs& inputs);
    void observe_power_grid_ai(const drav_protocol::strategic::StrategicState* state);
    // Sets up the observer once; an enabled observer is left as it is.
    void enable_power_grid_ai_observer();

    static std::optional<std::array<std::uint8_t, 32>> acceptance_infrastructure_transform_sha256(
        std::span<const float> values, std::uint32_t socket_index,
        const arena_data::PreparedArenaData& arena, bool flag);
    std::expected<SectorEvidence, std::uint16_t> sector_evidence();

    // Thin wrappers over the model residency.
    std::expected<void, std::uint16_t> publish_staged_resources(
        float dt, const drav_ship_data::PreparedShip* view, bool catalogue_ready);
    std::expected<void, drav_residency::ResourceError> reconcile_audio(
        std::span<const drav_audio::AudioSource> sources);
    model_residency::AudioState audio_state(const drav_audio::AudioSource& source) const;

    void set_model_residency(std::unique_ptr<model_residency::GameModelResidency> residency);
    model_residency::GameModelResidency* model_residency() noexcept { return residency_.get(); }
    const model_residency::GameModelResidency* model_residency() const noexcept {
        return residency_.get();
    }

    // State set by the application and the tooling.
    void set_display_height(std::uint32_t height) noexcept { display_height_ = height; }
    void set_scene_withheld(bool withheld) noexcept { scene_withheld_ = withheld; }
    void set_overview(bool overview) noexcept { overview_ = overview; }
    void set_scene_kind(SceneKind kind) noexcept { scene_kind_ = kind; }
    void set_tooling(ToolingFlags flags) noexcept { tooling_ = flags; }
    void set_editor_selection(std::optional<std::uint32_t> module) noexcept {
        editor_selection_ = module;
    }
    void arm_stress_scene(bool orbiting);
    bool scene_complete() const noexcept { return scene_complete_; }
    bool completed_while_withheld() const noexcept { return completed_while_withheld_; }
    void clear_completed_while_withheld() noexcept { completed_while_withheld_ = false; }

    const drav_presentation::PresentationStore& store() const noexcept { return store_; }
    bool active() const noexcept { return arena_ != nullptr; }
    float sky_radius() const noexcept { return sky_radius_; }
    // The active arena's sky; none without an arena.
    const drav_celestial::CelestialEnvironment* celestial() const noexcept {
        return celestial_.get();
    }
    const std::optional<drav_presentation::Camera>& camera() const noexcept { return camera_; }
    std::span<const std::uint8_t> module_visibility() const noexcept { return module_visible_; }
    // Set by the last publish when no module could show whatever its flag (isolated view, the
    // systems archive): the module selection then selects nothing.
    bool selection_suppressed() const noexcept { return selection_suppressed_; }
    std::span<const float> socket_progress() const noexcept { return socket_progress_; }
    std::span<const float> hangar_defence() const noexcept { return hangar_defence_; }
    std::span<const std::array<float, 2>> route_display() const noexcept { return route_display_; }
    std::span<const drav_presentation::BakedTerrainInstance> terrain() const noexcept {
        return terrain_;
    }
    const drav_game_presentation::arena_lighting::CompiledPracticalLights& practical_lights()
        const noexcept {
        return lights_;
    }
    const PowerGridAiObserver& power_grid_ai() const noexcept { return observer_; }
    const std::optional<StressScene>& stress_scene() const noexcept { return stress_; }

  private:
    struct FramePass;

    std::expected<void, std::uint16_t> publish_arena(
        const ActiveArena& arena, const drav_protocol::strategic::StrategicState* state, float dt,
        const ArenaFrameInputs& inputs);
    std::expected<void, std::uint16_t> publish_stress(float dt, const ArenaFrameInputs& inputs);
    std::expected<void, std::uint16_t> retire_prefetches();
    // Where the scene is seen from: the live arena's viewer, else the camera's eye; none without
    // either.
    std::optional<drav_presentation::Vec3> viewer_or_eye() const noexcept;

    std::optional<drav_game_presentation::hab_lighting::HabLightingScene> hab_;
    std::unique_ptr<model_residency::GameModelResidency> residency_;
    bool sector_binding_ = false;
    std::shared_ptr<const model_residency::SectorResidencyManifest> sector_manifest_;
    PowerGridAiObserver observer_;
    std::shared_ptr<const ActiveArena> arena_;
    drav_presentation::PresentationStore store_;
    drav_presentation::MeshStagingBuffer staging_;
    std::vector<std::uint8_t> module_visible_;
    std::vector<std::array<float, 2>> route_display_;
    std::vector<float> socket_progress_;
    std::vector<float> hangar_defence_;
    std::vector<float> sector_distances_;
    std::vector<drav_presentation::BakedTerrainInstance> terrain_;
    std::vector<drav_presentation::MeshInstance> prepared_meshes_;
    drav_game_presentation::arena_lighting::CompiledPracticalLights lights_;
    std::unique_ptr<drav_celestial::CelestialEnvironment> celestial_;
    float sky_radius_ = 2400.0f;
    std::optional<drav_presentation::Camera> camera_;
    std::optional<drav_presentation::Vec3> viewer_;
    SceneKind scene_kind_ = SceneKind::LiveArena;
    ToolingFlags tooling_;
    std::optional<std::uint32_t> editor_selection_;
    bool overview_ = false;
    bool selection_suppressed_ = false;
    std::uint32_t display_height_ = 0;
    bool scene_withheld_ = false;
    bool scene_complete_ = false;
    bool completed_while_withheld_ = false;
    std::optional<std::uint64_t> last_tick_;
    std::optional<StressScene> stress_;
};

}  // namespace drav_game_product::arena_presentation
