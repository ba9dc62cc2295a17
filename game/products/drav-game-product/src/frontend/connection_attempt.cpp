#include "drav_game_product/frontend/connection_attempt.h"

#include "drav_client_network/client_network.h"
#include "drav_core/numeric.h"

#include <fmt/format.h>

#include <cmath>

namespace drav_game_product::frontend {

ConnectionStep ConnectionAttempt::step(FrontendScreen current,
                                       const drav_client_network::RenderedNetworkHealth& health,
                                       float seconds) {
    if (current != origin_) return {ConnectionOutcome::Abandoned, {}};
    // States: 0 connecting, 1 live, 2 stalled, 3 interrupted, 4 awaiting the map admission.
    if (health.kind != 2 && (health.reason || health.state == 3))
        return {ConnectionOutcome::Refused, refusal_text(endpoint_, health.reason)};
    if (health.kind != 2 && health.state != 0) return {ConnectionOutcome::Answered, {}};
    if (std::isfinite(seconds) && seconds > 0.0f) elapsed_ += seconds;
    if (elapsed_ >= static_cast<float>(kConnectTimeoutSeconds))
        return {ConnectionOutcome::TimedOut, timeout_text(endpoint_)};
    return {ConnectionOutcome::Waiting, connecting_text(endpoint_, elapsed_)};
}

std::string connecting_text(std::string_view endpoint, float elapsed_seconds) {
    const auto whole = drav_core::numeric::f32_to_u32_saturating(elapsed_seconds);
    return fmt::format("CONNECTING TO {} // {} S // ESC BACK", endpoint, whole);
}

std::string refusal_text(std::string_view endpoint, std::optional<std::string_view> reason) {
    std::string_view why = reason ? "THE HOST REFUSED THE JOIN" : "THE HOST CLOSED THE CONNECTION";
    if (reason == "BUILD_MISMATCH") {
        why = "THE HOST RUNS ANOTHER BUILD OF THE GAME";
    } else if (reason == "PROTOCOL_MISMATCH") {
        why = "THE HOST SPEAKS ANOTHER NETWORK PROTOCOL VERSION";
    } else if (reason == "SERVER_FULL") {
        why = "THE MATCH IS FULL";
    } else if (reason == "UNKNOWN_OR_EXPIRED_IDENTITY") {
        why = "THE HOST NO LONGER KNOWS THIS SESSION";
    } else if (reason == "JOIN_TICKET_REJECTED") {
        why = "THE JOIN TICKET WAS NOT ACCEPTED";
    }
    return fmt::format("JOIN REFUSED BY {} // {}", endpoint, why);
}

std::string timeout_text(std::string_view endpoint) {
    return fmt::format(
        "NO ANSWER FROM {} AFTER {} S // CHECK THE ADDRESS AND THAT THE GAME IS "
        "HOSTED",
        endpoint, kConnectTimeoutSeconds);
}

}  // namespace drav_game_product::frontend
