#pragma once
// OfficialPlay: the application's official-play component. It owns the community lobby and the
// launch's community service, the quick-play attempt with its automatic ready, the official-join
// activation delay and the network launch's teammate-label report, and the loading status text a
// server's arena shows while it comes in. Each frame, after the LAN watch, the application runs
// its update: the quick-play failure and its recovery, the admission after a hand-off, the
// activation delay, and the community service with the network hand-off (or, in a community UI
// scenario, its layout line). What it needs of the rest of the game (the front end, the return to
// the title, the network switch, what the relay received) it asks through OfficialPlayActions,
// which the application implements.

#include "drav_game_product/community/lobby.h"
#include "drav_game_product/loading_status.h"
#include "drav_game_product/local_launch.h"
#include "drav_game_product/quick_play_control.h"

#include <cstdint>
#include <expected>
#include <optional>

namespace drav_host_api {
class ProductHost;
}
namespace drav_client_network {
class RenderedNetworkConfig;
}

namespace drav_game_product::frontend {
class GameFrontend;
}

namespace drav_game_product {

class FrontendScenario;
struct LiveCommand;
struct OfficialHealth;

// What the official-play steps ask of the rest of the game.
class OfficialPlayActions {
  public:
    virtual ~OfficialPlayActions() = default;
    virtual frontend::GameFrontend& screens() = 0;
    // The launch scenario, when the launch names one.
    virtual const FrontendScenario* launch_scenario() = 0;
    // Whether the local player's ship is in the received world, and whether the server's map is
    // the arena shown; the local player, when known.
    virtual bool local_player_in_play() = 0;
    virtual bool server_map_shown() = 0;
    virtual std::uint8_t local_player() = 0;
    // Back to the title, the network quiet.
    virtual void return_to_title() = 0;
    // A switch to the configuration; false when it failed.
    virtual bool switch_network(const drav_client_network::RenderedNetworkConfig& config) = 0;
};

class OfficialPlay {
  public:
    OfficialPlay();
    ~OfficialPlay();
    OfficialPlay(const OfficialPlay&) = delete;
    OfficialPlay& operator=(const OfficialPlay&) = delete;

    // ---- The launch.
    // A network launch's acceptance settings: its activation delay in milliseconds (0 none),
    // whether it is an official quick-play attempt, and whether the teammate labels report.
    void arm_network_launch(std::uint16_t delay_ms, bool quick_play, bool teammate_label);
    // A local launch: the community service it names (none: not configured), no delay, no
    // quick-play attempt and no teammate-label report.
    void arm_local_launch(std::optional<CommunityLaunch> community);
    // The official-join activation delay armed for `seconds`.
    void arm_activation_delay(float seconds) noexcept;

    // ---- The frame's official-play steps (84 for a refused line, 81 for a refused layout line).
    std::expected<void, std::uint32_t> update(drav_host_api::ProductHost& host,
                                              OfficialPlayActions& actions, float delta,
                                              const OfficialHealth& health);
    // The quick-play automatic ready while a control confirmation is pending: the ready asked of
    // the command, its "[quick-play]" line and the confirmation (65 when either fails).
    std::expected<void, std::uint32_t> quick_play_ready(drav_host_api::ProductHost& host,
                                                        const QuickPlayReadyObservation& seen,
                                                        LiveCommand& command);

    // ---- What the frame and the tests read.
    CommunityLobby& lobby() noexcept { return lobby_; }
    const std::optional<CommunityLaunch>& community_launch() const noexcept { return community_; }
    QuickPlayControl& quick_play() noexcept { return quick_play_; }
    const QuickPlayControl& quick_play() const noexcept { return quick_play_; }
    // The activation delay: its configured time, its state (0 idle, 1 armed, 2 counting) and its
    // remaining time. The lobby runs wait while a delay is configured.
    std::optional<float> activation_delay() const noexcept { return activation_delay_; }
    std::uint8_t activation_state() const noexcept { return activation_state_; }
    float activation_remaining() const noexcept { return activation_remaining_; }
    bool teammate_label() const noexcept { return teammate_label_; }
    // None while no loading status text is showing.
    std::optional<LoadingStatus>& loading_status() noexcept { return loading_status_; }

    // ---- The return to the title (the attempt ends) and shutdown.
    void end_attempt() noexcept { quick_play_ = QuickPlayControl{}; }
    void reset();

  private:
    struct Steps;

    CommunityLobby lobby_;
    std::optional<CommunityLaunch> community_;
    QuickPlayControl quick_play_;
    QuickPlayReady quick_play_ready_;
    bool quick_play_ui_line_ = false;
    std::optional<float> activation_delay_;
    std::uint8_t activation_state_ = 0;
    float activation_remaining_ = 0.0f;
    bool teammate_label_ = false;
    std::optional<LoadingStatus> loading_status_;
};

}  // namespace drav_game_product
