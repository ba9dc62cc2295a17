#pragma once
// The relay deployment check: a fixed camera on the relay socket that the live-combat run builds
// on, one line per deployment phase the tower's presentation reaches (with the camera the
// application published and the digest of the tower's presented transform), then a complete line.
// Lines go to "relay-deployment". The close-terrain check has its own header (terrain_close.h).

#include "drav_host_api/log.h"
#include "drav_presentation/scene.h"

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace drav_game_product::acceptance_relay_deployment {

inline constexpr std::array<std::string_view, 6> kPhaseNames{
    "empty", "opening", "frame-lift", "assembly", "commissioning", "operational"};
inline constexpr std::array<std::string_view, 3> kViewNames{"close", "chase", "tactical"};
inline constexpr std::uint8_t kNoPhase = 255;

// The deployment phase of a socket: 0 without a structure, then by presentation progress
// (permille): 1 below 200, 2 below 600, 3 below 840, 4 below 1000, 5 from 1000.
std::uint8_t phase_of(bool structure, float presentation_permille) noexcept;

// The fixed camera of a view on a socket standing at `position`: eye at the view's offset,
// looking 18 units above the socket, far plane covering the arena grid (at least 5000).
drav_presentation::Camera relay_camera(std::uint8_t view, const drav_presentation::Vec3& position,
                                       std::uint32_t grid_width, std::uint32_t grid_height,
                                       std::uint32_t tile_size) noexcept;

enum class CameraCheck : std::uint8_t { Published, NotPublished, Failed };

struct CameraVerification {
    CameraCheck check = CameraCheck::Failed;
    std::string mismatch_line;  // the level-3 line of a failure
};

// Published when the application's camera equals the expected one exactly. In phase 0 anything
// else is accepted as not published; from phase 1 it fails with the camera-mismatch line.
CameraVerification verify_relay_deployment_camera(
    std::uint8_t phase, std::uint8_t view, const drav_presentation::Camera& expected,
    const std::optional<drav_presentation::Camera>& published);

// 64 lower-case hexadecimal digits.
std::string encode_sha256(const std::array<std::uint8_t, 32>& digest);

// What a frame shows of the chosen socket.
struct RelayDeploymentObservation {
    bool structure = false;
    std::uint16_t authority_permille = 0;
    float presentation_permille = 0.0f;
    std::optional<std::array<std::uint8_t, 32>> transform_sha256;
    std::optional<drav_presentation::Camera> published;
};

// The run's states, in their order: armed in Staging until the live-combat run names the socket
// it builds on, Watching that socket before any phase is logged, then the last phase logged (a
// jump in the presentation skips the phases between), and Complete after the operational one.
enum class RelayDeploymentState : std::uint8_t {
    Staging,
    Watching,
    Empty,
    Opening,
    FrameLift,
    Assembly,
    Commissioning,
    Operational,
    Complete,
};
std::string_view state_name(RelayDeploymentState state) noexcept;

// The run's record and steps; every move of its machine goes through set_state, which writes the
// state line ("[scenario-state] scenario=relay-deployment from=<old> to=<new>"). Each step writes
// its own line before the move it makes; a refused line fails the step.
class RelayDeploymentRun {
  public:
    struct Step {
        bool failed = false;
    };

    // `view`: close, chase, tactical.
    explicit RelayDeploymentRun(std::uint8_t view) noexcept : view_(view) {}

    // Staging to Watching, once the socket is chosen, with the fixed camera on it. False when the
    // state line is refused or the run is past its staging.
    bool arm(drav_host_api::LogSink& log, std::uint32_t socket, drav_presentation::Camera camera);
    // One frame: the new phase's line and the move to it (a phase not above the last logged one
    // writes nothing), and after phase 5 the complete line and the move to Complete. A non-finite
    // progress, a missing digest or a camera mismatch fails (the mismatch with its level-3 line).
    // Outside Watching and the phases nothing happens.
    Step observe(drav_host_api::LogSink& log, const RelayDeploymentObservation& o);

    RelayDeploymentState state() const noexcept { return state_; }
    bool complete() const noexcept { return state_ == RelayDeploymentState::Complete; }
    // The last phase logged; kNoPhase before any.
    std::uint8_t last_phase() const noexcept;
    std::uint8_t view() const noexcept { return view_; }
    std::uint32_t socket() const noexcept { return socket_; }
    const drav_presentation::Camera& camera() const noexcept { return camera_; }

  private:
    bool set_state(drav_host_api::LogSink& log, RelayDeploymentState next);

    std::uint8_t view_;
    std::uint32_t socket_ = 0;
    drav_presentation::Camera camera_{};
    RelayDeploymentState state_ = RelayDeploymentState::Staging;
};

}  // namespace drav_game_product::acceptance_relay_deployment
