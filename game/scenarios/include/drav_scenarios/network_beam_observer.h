#pragma once
// The network beam observer: on a networked client whose ship the scripted pilot flies, it
// watches the local ship's shield beam reach the other ship. The beam must become active on the
// firing ship with the other ship as its target, be presented once from the followed ship with a
// plausible length while it is active, and afterwards the firing ship must have spent energy and
// the target lost shield with no beam left on the screen; all within 1200 frames of the playing
// match. Lines go to "network-beam"; a failure ends the frame with the application error 79.
// Every move of the stage goes through set_state, which writes the state line
// ("[scenario-state] scenario=network-beam from=<old> to=<new>") after the lines of the step that
// made it; a refused state line fails the step (HostLog).

#include "drav_scenarios/presented_ship.h"

#include <cstdint>
#include <expected>
#include <limits>
#include <optional>
#include <span>
#include <string_view>

namespace drav_host_api {
class LogSink;
}

namespace drav_game_product::acceptance {

enum class BeamObserverStage : std::uint8_t {
    Arming = 0,
    AwaitingActive = 1,
    Active = 2,
    Settling = 3,
    Finished = 4,
};

enum class NetworkBeamObserverFailure : std::uint8_t {
    TickOverflow,
    MaximumTicks,
    MissingSubject,
    ActiveTimeout,
    InvalidActiveState,
    PresentationMissing,
    SettleTimeout,
    Pilot,
    HostLog,
};

std::string_view failure_name(NetworkBeamObserverFailure failure) noexcept;
std::string_view beam_stage_name(BeamObserverStage stage) noexcept;

// The beam as the world presentation draws it from the followed ship.
struct BeamPresentationSummary {
    std::uint64_t visible_beams = 0;
    std::optional<std::uint8_t> target;
    float length = 0.0f;
};

// What the observer reads of one frame.
struct BeamFrame {
    // The received lobby state is present and its match plays.
    bool playing = false;
    std::optional<std::uint8_t> local_player;
    // None before the world presentation's first sample.
    std::optional<std::span<const PresentedShip>> ships;
    std::optional<BeamPresentationSummary> summary;
    std::optional<std::string_view> arena;
};

class NetworkBeamObserver {
  public:
    using Failure = NetworkBeamObserverFailure;

    // One frame; on failure the failed line has been written (when the host took it).
    std::expected<void, Failure> advance(drav_host_api::LogSink& log, const BeamFrame& frame);
    // The awaiting-active step.
    std::expected<void, Failure> await_active(
        drav_host_api::LogSink& log, const PresentedShip& source, const PresentedShip& target,
        const std::optional<BeamPresentationSummary>& summary);
    // The settling step.
    std::expected<void, Failure> settle(drav_host_api::LogSink& log, bool source_beam_active,
                                        std::uint8_t source_id, std::uint8_t target_id,
                                        bool summary_present);

    BeamObserverStage stage = BeamObserverStage::Arming;
    std::uint32_t stage_ticks = 0;
    std::uint32_t observer_ticks = 0;
    std::optional<std::uint8_t> source;
    std::optional<std::uint8_t> target;
    float arming_energy = 0.0f;
    float arming_shield = 0.0f;
    float minimum_energy = std::numeric_limits<float>::infinity();
    float minimum_shield = std::numeric_limits<float>::infinity();
    std::uint32_t active_ticks = 0;
    std::uint32_t stable_ticks = 0;
    bool active_seen = false;

  private:
    std::expected<void, Failure> step(drav_host_api::LogSink& log, const BeamFrame& frame);
    bool set_state(drav_host_api::LogSink& log, BeamObserverStage next);
};

}  // namespace drav_game_product::acceptance
