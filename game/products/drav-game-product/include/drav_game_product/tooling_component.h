#pragma once
// ToolingComponent: the application's tooling component. In an editor, playtest or asset-preview
// launch it owns the tooling state built from the launch plan (GameTooling with its visual
// fixtures and asset preview), the explosion fixture the settings name, the tooling camera, the
// editor's reload timer with the digest of the map it last reloaded, and the thruster orbit's
// frame counter; in any other launch it holds nothing and every answer is the one of a game
// without tooling. At start-up the application asks it for the explosion fixture and the launch
// plan (read_explosion_fixture, read_launch) and, once the catalogue is in, for the asset
// preview's first publication (start_asset_preview). Each frame the application runs its update
// (the editor's reload of the watched map and its selection, or the tooling camera), handing it
// what it reads of the arena and the presentation as a ToolingArena, then its publish (the asset
// preview's orbit and publication). Adopting and presenting a reloaded map stay with the
// application, which the ToolingArena reaches.

#include "drav_presentation/scene.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <memory>
#include <optional>
#include <string>

namespace drav_host_api {
class ProductHost;
}
namespace drav_presentation {
struct PresentationFrame;
}

namespace drav_game_product {

struct GameArenaCandidate;
namespace tooling {
class AssetPreview;
class GameTooling;
struct FixturePublication;
namespace launch {
struct ToolingLaunch;
enum class ToolingMode : std::uint8_t;
}  // namespace launch
}  // namespace tooling

// The control part of the asset preview's ready line.
std::string asset_preview_control_text(const tooling::AssetPreview& preview, std::size_t actuators,
                                       std::size_t emitters);

// What the tooling step reads of the arena and the presentation, and the application's steps it
// asks for.
class ToolingArena {
  public:
    virtual ~ToolingArena() = default;
    // The current arena, none between arenas.
    virtual const GameArenaCandidate* current() const = 0;
    // Whether the arena presentation's scene is complete (true without a model residency).
    virtual bool scene_ready() const = 0;
    // The tooling camera onto the arena presentation; false when the presentation refuses it.
    virtual bool set_camera(const drav_presentation::Camera& camera) = 0;
    // The current arena presented with the editor's settings and its selected module (none: no
    // selection); the presentation's code on failure.
    virtual std::expected<void, std::uint32_t> present_editor(
        std::optional<std::uint32_t> selected_module) = 0;
    // A reloaded map adopted and activated as the current arena; false when that failed.
    virtual bool adopt(drav_host_api::ProductHost& host,
                       std::unique_ptr<GameArenaCandidate> candidate) = 0;
};

class ToolingComponent {
  public:
    using Digest = std::array<std::uint8_t, 32>;

    ToolingComponent();
    ~ToolingComponent();
    ToolingComponent(const ToolingComponent&) = delete;
    ToolingComponent& operator=(const ToolingComponent&) = delete;

    // ---- Start-up.
    // The explosion fixture the settings name: unset, none; set to anything, the run must be a
    // candidate's and name a fixture (79 otherwise).
    std::expected<void, std::uint32_t> read_explosion_fixture();
    // The tooling lines of the launch plan (host content 2): the launch's own code when they are
    // refused; 79 for an explosion fixture without a plan, or with a plan that brings a renderer
    // fixture, a camera or a watch (the explosion fixture needs a playtest launch of its own).
    std::expected<void, std::uint32_t> read_launch(drav_host_api::ProductHost& host);
    // The tooling state of `launch` with the explosion fixture read before.
    void adopt_launch(const tooling::launch::ToolingLaunch& launch);
    // The asset preview's start in an asset-preview launch: the manifest or the framing bounds,
    // the orbit preset, the first publication, the lit actuators and the one ready line the tool
    // that started the program waits for (78 or the preview's own code). Nothing otherwise.
    std::expected<void, std::uint32_t> start_asset_preview(drav_host_api::ProductHost& host);

    // ---- What the rest of the game reads.
    bool active() const noexcept { return tooling_ != nullptr; }
    tooling::GameTooling* state() noexcept { return tooling_.get(); }
    const tooling::GameTooling* state() const noexcept { return tooling_.get(); }
    // The launch's mode, none without tooling.
    std::optional<tooling::launch::ToolingMode> mode() const noexcept;
    std::optional<std::uint8_t> explosion_fixture() const noexcept { return explosion_fixture_; }
    // The game network runs without tooling and in a playtest that is not the arena-motion
    // fixture's.
    bool runs_game_network() const noexcept;
    // The start places the tooling camera on the initial arena: an editor, or the arena-motion
    // fixture.
    bool camera_path() const noexcept;
    // A playtest launch.
    bool playtest() const noexcept;
    // An asset preview shows one model and no arena, unless it runs the arena-motion fixture.
    bool preview_only() const noexcept;
    // The front end is withheld: under every tooling launch but a playtest without the
    // arena-motion fixture, and under a fixture whose views are the arena alone.
    bool hides_frontend() const noexcept;
    // The arena is published with its dynamic world: without tooling, or under a fixture that
    // keeps it.
    bool keeps_dynamic_world() const noexcept;
    // The fixture's views are the arena alone (no match interface either).
    bool shows_arena_alone() const noexcept;
    // What the fixtures hand to the arena publication; none without tooling.
    std::optional<tooling::FixturePublication> publication() const;
    // The store the host draws in place of the arena presentation's: the asset preview's, then
    // those of the visual fixtures that own one; none otherwise.
    const drav_presentation::PresentationFrame* presentation() const noexcept;
    // The tooling camera, once one was placed.
    const std::optional<drav_presentation::Camera>& camera() const noexcept { return camera_; }
    std::uint32_t thruster_orbit_frames() const noexcept { return orbit_frames_; }

    // ---- The initial arena.
    // The tooling camera on the start's arena: the editor entered on it, its first camera kept
    // (70 for one that is not valid) and the ready lines written.
    std::expected<void, std::uint32_t> place_on_initial_arena(drav_host_api::ProductHost& host,
                                                              const GameArenaCandidate& arena);

    // ---- The frame.
    // In an editor, the watched map's reload at most every half second and the selection sidecar,
    // whose change presents the arena again (79 without an arena or for a failed reload); under
    // a tooling camera or fixture, the camera over the current arena onto the presentation (70
    // when refused). Nothing without tooling.
    std::expected<void, std::uint32_t> update(drav_host_api::ProductHost& host, ToolingArena& arena,
                                              float delta);
    // The asset preview's frame: the thruster orbit with its sample lines, or the orbit the keys
    // turn, then the publication (74 for a bad delta, 76 for unreadable input). Nothing without a
    // preview or for a view other than the first.
    std::expected<void, std::uint32_t> publish(drav_host_api::ProductHost& host, float delta);

    // Back to a game without tooling.
    void reset();

  private:
    std::expected<void, std::uint32_t> reload_watched_map(drav_host_api::ProductHost& host,
                                                          ToolingArena& arena);
    // The camera placed on the current arena: kept and set on the presentation when there is one.
    std::expected<void, std::uint32_t> follow_camera(
        ToolingArena& arena, const std::optional<drav_presentation::Camera>& camera);

    std::unique_ptr<tooling::GameTooling> tooling_;
    std::optional<std::uint8_t> explosion_fixture_;
    std::optional<drav_presentation::Camera> camera_;
    float reload_timer_ = 0.0f;
    std::optional<Digest> reload_digest_;
    std::uint32_t orbit_frames_ = 0;
};

}  // namespace drav_game_product
