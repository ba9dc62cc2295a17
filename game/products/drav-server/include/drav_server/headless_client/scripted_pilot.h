#pragma once
// A pilot without a human: every frame it turns the time since its start into one player's
// flight and weapon controls by a fixed route and a weapon policy, counts what it did and
// reports through "[headless-scripted-pilot-v1]" lines. With a start id it first waits behind a
// start gate, the one-line start file (host content 4) the driver of a networked run publishes
// once every peer is ready, so that two processes begin their flights together.

#include "drav_gameplay/player_control.h"
#include "drav_host_api/content.h"
#include "drav_host_api/log.h"
#include "drav_runtime/player_control_world.h"

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>

namespace drav_server::headless_client {

inline constexpr std::string_view kScriptedPilotRoute = "bounded-pulse-station-keeping-v5";
inline constexpr std::string_view kStartMagic = "drav-network-pilot-start-v1";
inline constexpr std::uint32_t kStartFileContent = 4;
inline constexpr std::uint64_t kStartFileLimit = 255;
// The longest wait behind the start gate; the driver's own timeout stays the backstop.
inline constexpr double kStartWaitSeconds = 120.0;

enum class WeaponPolicy : std::uint8_t {
    MovementOnly = 0,
    PeriodicPrimaryFireOnly = 1,
    RotationWeapons = 2,
    NetworkBeamContact = 3,
    DeployableLifecycle = 4,
};

// "movement-only", "periodic-primary-fire-only", ...
std::string_view to_string(WeaponPolicy policy) noexcept;

struct ScriptedPilotConfig {
    std::optional<std::string> start_id;
    std::uint32_t seed = 0;  // bit 0 swaps left and right
    WeaponPolicy policy = WeaponPolicy::MovementOnly;
};

struct ScriptedPilotError {
    enum class Kind : std::uint8_t {
        LogMessage,    // a line the log rules refuse
        LogWrite,      // the host refused the line
        StartFile,     // the start file could not be read, is not UTF-8 or holds other text
        StartTimeout,  // the gate stayed shut for kStartWaitSeconds
    };
    Kind kind = Kind::StartFile;
    bool operator==(const ScriptedPilotError&) const = default;
};

// The pilot's controls of one frame: flight, weapons, target, deployable request and the count
// of primary-fire releases; every other field stays released.
using PilotControls = drav_runtime::PlayerControlFrame;

// The twelve control flags of one frame.
struct PilotFlags {
    bool forward = false;
    bool yaw_left = false;
    bool yaw_right = false;
    bool strafe_left = false;
    bool strafe_right = false;
    bool thrust = false;
    bool boost = false;
    bool primary_fire = false;
    bool guided_ordnance = false;
    bool target = false;
    bool cannon_pitch = false;
    bool weapon_switch = false;
    bool operator==(const PilotFlags&) const = default;
};

// The route step at `elapsed` seconds since the start: -2 before 0.5 s, -1 before 2 s, then the
// eight-step cycle of 0.25 s.
std::int8_t route_step(double elapsed) noexcept;
// The flags the policy asks for at `elapsed` seconds, seed bit 0 swapping the sides.
PilotFlags pilot_flags(WeaponPolicy policy, std::uint32_t seed, double elapsed) noexcept;

class ScriptedPilot {
  public:
    // Writes the "armed" telemetry line; no pilot when the line is refused.
    static std::expected<ScriptedPilot, ScriptedPilotError> try_new(drav_host_api::LogSink& log,
                                                                    ScriptedPilotConfig config);

    // One frame: waiting, reads the start file and answers released controls until it holds
    // the expected text; started, the route's controls for the time since the start.
    std::expected<PilotControls, ScriptedPilotError> advance(drav_host_api::LogSink& log,
                                                             drav_host_api::ContentSource& content,
                                                             float frame_seconds,
                                                             drav_gameplay::PlayerId local,
                                                             drav_gameplay::PlayerId peer);

    // The text of one telemetry line with the given phase; writes nothing.
    std::string telemetry_line(std::string_view phase) const;

    bool started() const noexcept { return started_; }
    const PilotControls& controls() const noexcept { return controls_; }

  private:
    explicit ScriptedPilot(ScriptedPilotConfig config);
    void release_controls() noexcept;
    std::expected<bool, ScriptedPilotError> poll_start(drav_host_api::ContentSource& content) const;

    ScriptedPilotConfig config_;
    bool started_ = false;
    double elapsed_ = 0.0;
    double waiting_elapsed_ = 0.0;
    std::uint64_t waiting_samples_ = 0;
    std::uint64_t samples_ = 0;
    std::uint64_t phase_changes_ = 0;
    std::uint64_t forward_samples_ = 0;
    std::uint64_t yaw_left_samples_ = 0;
    std::uint64_t yaw_right_samples_ = 0;
    std::uint64_t strafe_left_samples_ = 0;
    std::uint64_t strafe_right_samples_ = 0;
    std::uint64_t thrust_samples_ = 0;
    std::uint64_t boost_samples_ = 0;
    std::uint64_t boost_pulses_ = 0;
    std::uint64_t primary_samples_ = 0;
    std::uint64_t deployable_samples_ = 0;
    std::int8_t last_step_ = -1;
    PilotFlags previous_{};
    bool deployable_pending_ = false;
    bool deployable_acknowledged_ = false;
    std::optional<std::uint64_t> deployable_id_;
    PilotControls controls_{};
};

}  // namespace drav_server::headless_client
