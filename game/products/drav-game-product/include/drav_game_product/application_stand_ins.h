#pragma once
// Parts of the game the application drives whose own subsystems come later: the front end and
// the community lobby, the match interface and the game controls. Each holds only what the
// application touches today and behaves as an idle part does: nothing received, no action, nothing
// drawn. Their owners replace them in place.

#include "drav_audio/audio_frame.h"
#include "drav_game_product/arena_presentation/frame_inputs.h"
#include "drav_game_product/music/music_values.h"
#include "drav_game_product/player_settings.h"
#include "drav_host_api/desktop_settings.h"
#include "drav_host_api/input.h"
#include "drav_player_input/action.h"
#include "drav_presentation/scene.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace drav_game_product {

class GameApplication;

// ---- Front end and community lobby.

// The official-play client as the application creates it: not opened, nothing in flight.
class CommunityLobby {
  public:
    static constexpr std::size_t kResponseBytes = 512 * 1024;
    static constexpr std::size_t kServerCapacity = 16;

    CommunityLobby() : response_(kResponseBytes, 0) { servers_.reserve(kServerCapacity); }
    ~CommunityLobby() { clear_response(); }
    CommunityLobby(const CommunityLobby&) = delete;
    CommunityLobby& operator=(const CommunityLobby&) = delete;

    std::string status_title = "OFFICIAL NETWORK";
    std::string status_detail = "LINK A PLAYER PROFILE TO USE ONLINE PLAY";
    bool http_initialised = false;
    bool request_in_flight = false;

    // Overwrites the used part of the response with zeros.
    void clear_response() {
        std::fill(response_.begin(), response_.begin() + static_cast<std::ptrdiff_t>(used_), 0);
        used_ = 0;
    }
    void retire_session() { session_ = false; }
    std::size_t response_capacity() const noexcept { return response_.size(); }

  private:
    std::vector<std::uint8_t> response_;
    std::size_t used_ = 0;
    std::vector<std::string> servers_;
    bool session_ = false;
};

// ---- Match interface and controls.

struct GameControls {
    bool has_target = false;
    std::uint8_t target = 0;

    friend bool operator==(const GameControls&, const GameControls&) = default;
};

struct DeployableOperatorControl {
    bool placing = false;
};

}  // namespace drav_game_product
