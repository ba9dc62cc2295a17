// Official play in the application: the client network's health as the official-play steps read
// it, and what those steps ask of the application (the front end, the return to the title, the
// network switch, what the relay received).

#include "drav_client/client_application.h"
#include "drav_client/map_package.h"
#include "drav_game_product/application_rules.h"
#include "drav_game_product/frontend_component.h"
#include "drav_game_product/game_application.h"
#include "drav_game_product/match_session.h"
#include "drav_game_product/network_support.h"
#include "drav_game_product/official_play.h"
#include "drav_game_product/scenario_runs.h"
#include "drav_host_api/product_host.h"

namespace drav_game_product {
// Only kind 1 can report a failure. With kind 1 and state 3, failed is true even without a reason
// or recovery detail; with kind 2 and state 3 it stays false. The connected flag and the attempt
// are copied for any kind.
OfficialHealth official_health_of(
    const drav_client_network::client_network::RenderedNetworkHealth& health) {
    OfficialHealth out;
    out.connected = health.state == 1;
    out.attempt = health.quick_play_attempt;
    if (health.kind == 1) {
        if (health.reason) out.code = std::string(*health.reason);
        if (health.recovery_failure) {
            // The code is copied into a string of its own, and the counters follow in the order in
            // which Detail declares them.
            const auto& f = *health.recovery_failure;
            out.detail =
                OfficialHealth::Detail{std::string(f.code), f.attempts,   f.outbound_packets,
                                       f.inbound_packets,   f.elapsed_ms, f.silence_ms};
        }
        out.failed = out.code.has_value() || out.detail.has_value() || health.state == 3;
    }
    return out;
}

// What the official-play steps ask of the application.
struct GameApplication::OfficialBridge final : OfficialPlayActions {
    GameApplication& app;
    drav_host_api::ProductHost& host;

    OfficialBridge(GameApplication& application, drav_host_api::ProductHost& product_host)
        : app(application), host(product_host) {}

    frontend::GameFrontend& screens() override { return app.front_->screens(); }
    // The pointer refers to the scenario held by the scenario runs, or is null without one, so it
    // should be read at once and not kept.
    const FrontendScenario* launch_scenario() override {
        const auto& scenario = app.scenarios_->launch_scenario();
        return scenario ? &*scenario : nullptr;
    }
    // Needs a received world, a known local player and that player's ship marked present. Any one
    // missing gives false.
    bool local_player_in_play() override {
        const auto& received = app.session_->received_view();
        if (!received.world || !received.local_player_known) return false;
        const auto* ship = received.ship_of(received.local_player);
        return ship != nullptr && ship->present;
    }
    bool server_map_shown() override { return app.server_map_shown(); }
    std::uint8_t local_player() override { return app.session_->received_view().local_player; }
    void return_to_title() override { app.return_to_title(host); }
    // Runs the complete switch before returning, so the session and the relay may already be
    // different when the caller goes on.
    bool switch_network(const drav_client_network::RenderedNetworkConfig& config) override {
        return app.configure_rendered_network(host, config) == network_result::kSuccess;
    }
};

std::expected<void, std::uint32_t> GameApplication::advance_official_play(
    drav_host_api::ProductHost& host, float delta, const OfficialHealth& health) {
    // The bridge lives on this call's stack and borrows the application and the host, so the
    // official-play steps may use it only during update.
    OfficialBridge bridge(*this, host);
    return official_->update(host, bridge, delta, health);
}

}  // namespace drav_game_product
