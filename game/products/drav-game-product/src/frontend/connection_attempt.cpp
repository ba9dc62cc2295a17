/*
 * Decides, one call at a time, how an attempt to join a host stands, and words the status lines
 * shown for it. Each step takes the current screen, a network health sample and the seconds
 * passed, and returns an outcome with its text. The only state changed here is the elapsed time,
 * which builds up across calls until the attempt times out.
 */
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
    // State 3 is nonzero too, so this must follow the refusal test or an interrupted connection
    // would count as answered. A sample of kind 2 skips both tests and only lets the clock run.
    if (health.kind != 2 && health.state != 0) return {ConnectionOutcome::Answered, {}};
    // One NaN added to the total would make the timeout comparison false for good.
    if (std::isfinite(seconds) && seconds > 0.0f) elapsed_ += seconds;
    if (elapsed_ >= static_cast<float>(kConnectTimeoutSeconds))
        return {ConnectionOutcome::TimedOut, timeout_text(endpoint_)};
    return {ConnectionOutcome::Waiting, connecting_text(endpoint_, elapsed_)};
}

std::string endpoint_text(std::string_view address, std::uint16_t port) {
    // A colon marks an IPv6 literal, bracketed to keep the port distinct: "::1" with port 7000
    // gives "[::1]:7000".
    if (address.find(':') != std::string_view::npos) return fmt::format("[{}]:{}", address, port);
    return fmt::format("{}:{}", address, port);
}

std::string endpoint_text(const std::optional<drav_host_api::NetworkEndpoint>& endpoint) {
    // The empty result makes official_progress_text leave out the host.
    if (!endpoint) return {};
    return endpoint_text(endpoint->address().as_str(), endpoint->port());
}

std::string connecting_text(std::string_view endpoint, float elapsed_seconds) {
    const auto whole = drav_core::numeric::f32_to_u32_saturating(elapsed_seconds);
    return fmt::format("CONNECTING TO {} // {} S // ESC BACK", endpoint, whole);
}

std::string refusal_text(std::string_view endpoint, std::optional<std::string_view> reason) {
    std::string_view why = reason ? "THE HOST REFUSED THE JOIN" : "THE HOST CLOSED THE CONNECTION";
    // An empty optional equals none of these codes, so a missing reason, like an unlisted one,
    // keeps its default wording.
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

std::string official_progress_text(std::string_view endpoint, bool connected,
                                   float elapsed_seconds) {
    const auto whole = drav_core::numeric::f32_to_u32_saturating(elapsed_seconds);
    // The leading space belongs to this piece, so an empty endpoint yields "CONNECTING // 3 S"
    // without a double space.
    const std::string where = endpoint.empty() ? std::string() : fmt::format(" TO {}", endpoint);
    if (connected) return fmt::format("CONNECTED{} // WAITING {} S", where, whole);
    return fmt::format("CONNECTING{} // {} S", where, whole);
}

}  // namespace drav_game_product::frontend
