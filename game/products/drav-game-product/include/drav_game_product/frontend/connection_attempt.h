#pragma once
// A join in progress, watched from the screen the player started it on (Direct Connect or the LAN
// directory): the screen's status line says "CONNECTING" with the address and the seconds spent;
// the first answer of the host takes the player into the match; a host that refuses says why in
// words; one that stays silent for kConnectTimeoutSeconds is given up with a failure text, and the
// player stays where BACK leads to the screen before. Leaving the screen abandons the attempt.

#include "drav_game_product/frontend/screen.h"
#include "drav_host_api/transport.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

namespace drav_client_network::client_network {
struct RenderedNetworkHealth;
}

namespace drav_game_product::frontend {

inline constexpr std::uint32_t kConnectTimeoutSeconds = 10;

enum class ConnectionOutcome : std::uint8_t {
    Waiting = 0,    // no answer yet
    Answered = 1,   // the host answered: the match takes over
    Refused = 2,    // the host refused the join
    TimedOut = 3,   // no answer within the timeout
    Abandoned = 4,  // the player left the screen
};

struct ConnectionStep {
    ConnectionOutcome outcome = ConnectionOutcome::Waiting;
    // The screen's status line while waiting and after a refusal or timeout.
    std::string status;
};

class ConnectionAttempt {
  public:
    // `endpoint` as the player reads it ("127.0.0.1:47070"); `origin` the screen it started on.
    ConnectionAttempt(std::string endpoint, FrontendScreen origin)
        : endpoint_(std::move(endpoint)), origin_(origin) {}

    // One frame of `seconds` (the host's whole frame time): the current screen and the client
    // network's health decide the outcome.
    ConnectionStep step(FrontendScreen current,
                        const drav_client_network::client_network::RenderedNetworkHealth& health,
                        float seconds);

    const std::string& endpoint() const noexcept { return endpoint_; }
    FrontendScreen origin() const noexcept { return origin_; }
    float elapsed() const noexcept { return elapsed_; }

  private:
    std::string endpoint_;
    FrontendScreen origin_;
    float elapsed_ = 0.0f;
};

// An address and port as the player reads and types them: "127.0.0.1:47070", "[::1]:47070".
std::string endpoint_text(std::string_view address, std::uint16_t port);
// The same for a configured endpoint; empty when there is none.
std::string endpoint_text(const std::optional<drav_host_api::NetworkEndpoint>& endpoint);
// "CONNECTING TO 127.0.0.1:47070 // 3 S"
std::string connecting_text(std::string_view endpoint, float elapsed_seconds);
// The refusal of a host in words, by the reason code the host sent (none: it closed the join).
std::string refusal_text(std::string_view endpoint, std::optional<std::string_view> reason);
// "NO ANSWER FROM 127.0.0.1:47070 AFTER 10 S // CHECK THE ADDRESS AND THAT THE GAME IS HOSTED"
std::string timeout_text(std::string_view endpoint);
// The official join's progress under its status message, while the secure connection is set up
// ("CONNECTING TO 203.0.113.7:47070 // 4 S") and while the server prepares the arena and the
// player's slot ("CONNECTED TO 203.0.113.7:47070 // WAITING 12 S"); without an address the
// "TO …" part is left out.
std::string official_progress_text(std::string_view endpoint, bool connected,
                                   float elapsed_seconds);

}  // namespace drav_game_product::frontend
