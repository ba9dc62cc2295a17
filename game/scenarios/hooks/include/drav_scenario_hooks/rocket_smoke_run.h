#pragma once
// The rocket, flare and targeting smokes as one run of 25 stages: acquire the staged threat
// launcher, see its reticle and its off-screen indicator, launch a guided rocket and see its
// splash, two paced launches with their cells, the rearm at a commissioned relay, a decoy flare
// diverting a rocket fired at the ship, the rocket model on show, and optionally the detonation
// review woven into the first launch or the ordnance replay after the pass. Command stages press
// the player's controls in the command step; the others run in the step after the server's
// update. The run sees the game through the frame views below and acts through the services.

// Heavy includes: it mirrors the server half's staged record, which holds runtime values.

#include "drav_host_api/log.h"
#include "drav_protocol/input_message.h"
#include "drav_protocol/projectile.h"
#include "drav_protocol/snapshot.h"
#include "drav_scenario_hooks/rocket_visual_run.h"
#include "drav_scenarios/rocket_visual.h"

#include <array>
#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace drav_game_product::acceptance::rocket_visual {

using Vec3 = std::array<float, 3>;
using Mirror = drav_scenario_hooks::rocket_visual::RocketVisualStaged;
using ProjectileKind = drav_protocol::snapshot::ReplicatedProjectileKind;

// The run's states in their order; each number is its stage. Command stages (launch press and
// release, paced press and release, flare press and release) move in the command step, the others
// in the step after the server's update.
enum class RocketStage : std::uint8_t {
    Acquire = 0,
    Reticle = 1,
    Offscreen = 2,
    Onscreen = 3,
    LaunchPress = 4,
    LaunchRelease = 5,
    LaunchWait = 6,
    SplashStaging = 7,
    SplashWait = 8,
    ReviewHold = 9,
    PacedReady = 10,
    PacedPress = 11,
    PacedRelease = 12,
    PacedWait = 13,
    Rearm = 14,
    FlarePress = 15,
    FlareRelease = 16,
    Diversion = 17,
    FlareFraming = 18,
    Impact = 19,
    Charge = 20,
    ReplaySelect = 21,
    ReplayCheck = 22,
    ReplayExit = 23,
    Done = 24,
};
inline constexpr std::uint8_t kStageDone = static_cast<std::uint8_t>(RocketStage::Done);
std::string_view stage_name(RocketStage stage) noexcept;

// One entry of the relay's ship list.
struct ShipView {
    std::uint8_t player = 0;
    float shield = 0.0f;
    float armor = 0.0f;
};

// A ship of the latest replicated world frame as the run reads it: shield and armor in the
// percent the presentation shows (per mille ÷ 10). The latest frame, not the interpolated world:
// a blast shows its whole effect at once, where the interpolation would first show a sliver of
// it and the splash would be proven, and measured, on that sliver.
ShipView ship_view(const drav_protocol::snapshot::ReplicatedShip& ship);

// One record of the relay's projectile list.
struct ProjectileView {
    bool present = false;
    std::uint8_t owner = 0;
    ProjectileKind kind = ProjectileKind::Plasma;
    std::int32_t id = 0;
    Vec3 position{};
    Vec3 velocity{};
};

// One entry of the relay's strategic ship list.
struct StrategicShipView {
    std::uint8_t player = 0;
    std::array<std::uint32_t, 3> cells{};
    std::uint32_t reserved_energy = 0;
};

// The tracking overlay's target reticle.
struct ReticleView {
    bool present = false;
    std::uint32_t elements = 0;
    std::optional<std::string> indicator;  // the off-screen indicator's direction label
};

// The world presentation's replay after a seek.
struct ReplayView {
    bool carries_ordnance = false;
    std::uint8_t owner = 0;
    std::uint64_t flare_sequence = 0;
    std::uint16_t current_permille = 0;
    std::uint16_t reserved_permille = 0;
    std::array<std::uint16_t, 3> cells_permille{};
    std::optional<std::uint8_t> committed;
    std::uint16_t cadence = 0;
    std::uint8_t service = 0;
    std::uint8_t payload = 0;
    float time = 0.0f;
};

// What the run reads of one frame.
struct RocketSmokeFrame {
    // The hosted fixture's staged record; null until it is staged (or without a hosted server).
    const Mirror* staged = nullptr;
    std::uint8_t local = 0;
    std::span<const ShipView> ships;
    std::span<const ProjectileView> projectiles;
    std::span<const StrategicShipView> strategic;
    ReticleView reticle;
};

// What the run does to the game. Failing operations answer false, none or an error text (the
// debug text of the server's error).
class RocketSmokeServices {
  public:
    virtual drav_host_api::LogSink& log() = 0;
    // The HUD's acceptance targeting for the local player.
    virtual std::optional<std::uint8_t> acquire_target() = 0;
    virtual bool retain_target(std::uint8_t player) = 0;
    // The world presentation's current camera: eye and look-at.
    virtual std::optional<std::array<Vec3, 2>> current_camera() = 0;
    // Through the hosted server, with a heading in degrees.
    virtual bool relocate_heading(std::uint8_t player, const Vec3& position, float heading) = 0;
    // Straight on the hosted server's runtime; refused when the server is absent or LAN-hosted.
    virtual bool relocate_with_pose(std::uint8_t player, const Vec3& position,
                                    const drav_host_api::PhysicsOrientation& orientation,
                                    float yaw_degrees) = 0;
    virtual std::expected<std::uint8_t, std::string> retire_paced_projectiles() = 0;
    // The staged service socket.
    virtual std::expected<std::uint16_t, std::string> stage_service() = 0;
    virtual std::expected<void, std::string> stage_flare_threat() = 0;
    // The hosted fixture's staged record as it is now (null when not staged).
    virtual const Mirror* server_staged() = 0;
    // The arena's identifier of a socket; none without the arena presentation data.
    virtual std::optional<std::string> socket_identifier(std::uint16_t socket) = 0;
    // The current arena's identifier; none without the arena presentation data.
    virtual std::optional<std::string> arena_id() = 0;
    // Shows the rocket model at a point, or hides it.
    virtual void show_ordnance_model(const std::optional<Vec3>& at) = 0;
    // The match camera's view: the replay or the player's.
    virtual void set_replay_view(bool replay) = 0;
    virtual bool replay_selected() = 0;
    // Seeks the replay to the player's ordnance; none when it could not seek.
    virtual std::optional<ReplayView> seek_replay(std::uint8_t player) = 0;
    virtual bool replay_active() = 0;

  protected:
    ~RocketSmokeServices() = default;
};

enum class Review : std::uint8_t { Off = 0, Armed = 1, Launched = 2 };

class RocketSmokeRun {
  public:
    // `review_profile`: 0 none, 1 kinetic, 2 emp.
    RocketSmokeRun(bool ordnance_replay, std::uint8_t review_profile);

    // The command step: refreshes the mirror, keeps the target and presses the controls of a
    // command stage. False on a failure.
    bool command(RocketSmokeServices& services, const RocketSmokeFrame& frame,
                 drav_protocol::InputControlState& pilot);
    // The step after the server's update. False on a failure.
    bool advance(RocketSmokeServices& services, const RocketSmokeFrame& frame);

    RocketStage state() const noexcept { return stage_; }
    // The state's number.
    std::uint8_t stage() const noexcept { return static_cast<std::uint8_t>(stage_); }
    std::uint32_t stage_frames() const noexcept { return stage_frames_; }
    std::uint32_t paced_frames() const noexcept { return paced_frames_; }
    std::uint8_t paced_rounds() const noexcept { return paced_rounds_; }
    std::uint64_t full_cells() const noexcept { return full_cells_; }
    std::uint32_t cell_capacity() const noexcept { return cell_capacity_; }
    Review review() const noexcept { return review_; }
    const std::optional<Mirror>& mirror() const noexcept { return mirror_; }
    // The camera the run imposes on the world presentation, while it does.
    const std::optional<PresetCamera>& camera() const noexcept { return camera_; }

    // Test seam: start at a stage with a mirror and the counts the earlier stages leave (no state
    // line: the run did not move there).
    void jump_to(std::uint8_t stage, std::uint64_t full_cells, std::uint32_t capacity,
                 std::uint8_t paced_rounds = 0);

  private:
    bool acquire(RocketSmokeServices& services, const RocketSmokeFrame& frame);
    bool reticle(RocketSmokeServices& services, const RocketSmokeFrame& frame);
    bool offscreen(RocketSmokeServices& services, const RocketSmokeFrame& frame);
    bool launch_wait(RocketSmokeServices& services, const RocketSmokeFrame& frame);
    bool splash_staging(RocketSmokeServices& services, const RocketSmokeFrame& frame);
    bool splash_wait(RocketSmokeServices& services, const RocketSmokeFrame& frame);
    bool review_hold(RocketSmokeServices& services);
    bool paced_ready(RocketSmokeServices& services);
    bool paced_wait(RocketSmokeServices& services, const RocketSmokeFrame& frame);
    bool rearm(RocketSmokeServices& services, const RocketSmokeFrame& frame);
    bool diversion(RocketSmokeServices& services, const RocketSmokeFrame& frame);
    bool flare_framing(RocketSmokeServices& services, const RocketSmokeFrame& frame);
    bool impact(RocketSmokeServices& services);
    bool charge(RocketSmokeServices& services, const RocketSmokeFrame& frame);
    bool replay_select(RocketSmokeServices& services);
    bool replay_check(RocketSmokeServices& services, const RocketSmokeFrame& frame);
    bool stage_paced_pair(RocketSmokeServices& services);
    // Every move of the machine: the state line, then the new stage with its frame count at 0.
    // False when the log refuses the line.
    bool set_state(RocketSmokeServices& services, RocketStage next);

    std::optional<Mirror> mirror_;
    std::optional<PresetCamera> camera_;
    // The detonation review.
    Review review_ = Review::Off;
    bool emp_ = false;
    std::int32_t review_projectile_ = 0;
    bool review_prepared_ = false;
    std::array<std::array<float, 2>, 3> review_baseline_{};
    std::uint64_t hold_baseline_ = 0;
    // Launcher, first ally, acceptance ship.
    bool splash_armed_ = false;
    std::array<float, 3> splash_baseline_{};
    std::uint64_t full_cells_ = 0;
    std::array<float, 2> impact_baseline_{};
    bool service_staged_ = false;
    std::uint16_t service_socket_ = 0;
    std::uint32_t stage_frames_ = 0;
    std::uint32_t paced_frames_ = 0;
    std::uint32_t cell_capacity_ = 1;
    bool ordnance_replay_ = false;
    RocketStage stage_ = RocketStage::Acquire;
    std::uint8_t paced_rounds_ = 0;
};

// The vitality (shield + armor) of a player's ship in the ship list.
std::optional<float> rocket_acceptance_vitality(std::span<const ShipView> ships,
                                                std::uint8_t player);

std::string timeout_line(std::string_view phase, std::string_view diagnostic);
std::string diversion_timeout_line(std::string_view diagnostic,
                                   const std::array<std::uint32_t, 3>& cells, std::uint64_t charged,
                                   bool flare_visible, bool incoming_visible, float clearance);
std::string service_error_line(std::string_view phase, std::string_view error);
std::string review_launch_line(bool emp, std::int32_t projectile, ProjectileKind kind);
std::string review_armed_line(bool emp, std::int32_t projectile);
std::string review_damage_line(bool emp, std::int32_t projectile, std::string_view actor,
                               const std::array<float, 2>& before,
                               const std::array<float, 2>& after);
std::string replay_selected_line(std::uint8_t player, float time);
std::string replay_ordnance_line(const ReplayView& replay);

inline constexpr std::string_view kReviewCompleteLine =
    "[detonation-review] phase=complete camera=impact-hold";
inline constexpr std::string_view kReplayPassedLine =
    "[camera] ordnance replay scenario passed cells=true capacitor=true flare=true "
    "presentationOnly=true";
inline constexpr std::string_view kReplayExitedLine = "[camera] replay exited";

}  // namespace drav_game_product::acceptance::rocket_visual
