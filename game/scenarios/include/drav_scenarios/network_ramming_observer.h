#pragma once
// The network ramming observer: on a networked client it watches a ram between the local ship and
// another ship. Both must start with full shields, both lose shield, the ram is presented once
// and gives one collision feedback, then both come to rest with stable shields and positions,
// all within 1200 frames of the first observed one. Lines go to "network-ramming"; a failure
// ends the frame with the application error 79. Every move of the stage goes through set_state,
// which writes the state line ("[scenario-state] scenario=network-ramming from=<old> to=<new>")
// after the lines of the step that made it; a refused state line fails the step (HostLog).

#include "drav_scenarios/presented_ship.h"

#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace drav_host_api {
class LogSink;
}

namespace drav_game_product::acceptance {

enum class RammingStage : std::uint8_t {
    Waiting = 0,
    Baseline = 1,
    AwaitDamage = 2,
    Settle = 3,
    Finished = 4,
};

std::string_view ramming_stage_name(RammingStage stage) noexcept;

// A failure of the observer: its variant and its debug text, which the failed line shows.
struct NetworkRammingObserverFailure {
    enum class Kind : std::uint8_t {
        TickOverflow,
        MaximumTicks,
        MissingSubject,
        DamageTimeout,
        PresentationCounterReset,
        DuplicatePresentation,
        SettleTimeout,
        FinalInvariant,
        HostLog,
    };
    Kind kind = Kind::HostLog;
    std::string text;
};

// What the observer reads of one frame.
struct RammingFrame {
    std::optional<std::uint8_t> local_player;
    // None before the world presentation's first sample.
    std::optional<std::span<const PresentedShip>> ships;
    std::uint64_t presentation_events = 0;
    std::uint64_t collision_feedback_events = 0;
    std::optional<std::string_view> arena;
};

class NetworkRammingObserver {
  public:
    using Failure = NetworkRammingObserverFailure;
    enum class Settled : std::uint8_t { Continue, Finished };

    // One frame; on failure the failed line has been written (when the host took it).
    std::expected<void, Failure> advance(drav_host_api::LogSink& log, const RammingFrame& frame);
    // The settle stage's step over the two ships and the two counters.
    std::expected<Settled, Failure> settle(drav_host_api::LogSink& log, const PresentedShip& source,
                                           const PresentedShip& target,
                                           std::uint64_t presentation_events,
                                           std::uint64_t collision_feedback_events);

    RammingStage stage = RammingStage::Waiting;
    std::optional<std::uint8_t> source;
    std::optional<std::uint8_t> target;
    std::uint32_t stage_ticks = 0;
    std::uint32_t total_ticks = 0;
    float last_source_shield = 0.0f;
    float last_target_shield = 0.0f;
    std::uint32_t source_health_loss_samples = 0;
    std::uint32_t target_health_loss_samples = 0;
    float last_source_x = 0.0f;
    float last_source_z = 0.0f;
    float last_target_x = 0.0f;
    float last_target_z = 0.0f;
    float settle_source_shield = 0.0f;
    float settle_target_shield = 0.0f;
    std::uint64_t presentation_baseline = 0;
    std::uint64_t collision_presentation_baseline = 0;
    std::uint32_t stable_ticks = 0;

  private:
    std::expected<void, Failure> step(drav_host_api::LogSink& log, const RammingFrame& frame);
    bool set_state(drav_host_api::LogSink& log, RammingStage next);
};

}  // namespace drav_game_product::acceptance
