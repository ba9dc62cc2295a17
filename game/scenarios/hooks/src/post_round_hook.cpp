// The post-round lifecycle as a scenario hook: the match end read from the relay's strategic and
// lobby states, the rotation enabled on the hosted LAN server.
#include "drav_scenario_hooks/post_round_hook.h"

#include "drav_game_product/presentation_relay.h"
#include "drav_host_api/product_host.h"
#include "drav_protocol/lobby.h"
#include "drav_protocol/strategic_state.h"
#include "drav_scenarios/state_line.h"
#include "drav_server/rendered/authority.h"

namespace drav_scenario_hooks {

std::expected<void, std::uint32_t> PostRoundHook::on_tick(
    const drav_game_product::RuntimeView& view, drav_game_product::ScenarioActions& actions) {
    namespace acceptance = drav_game_product::acceptance;
    if (lifecycle_.done) return {};
    // The match-end record: the strategic match over, latched once the lobby shows the
    // after-action state.
    acceptance::MatchEndObservation end;
    const auto& strategic = view.relay.receiver().latest_strategic_state();
    const auto& lobby = view.relay.receiver().latest_lobby_state();
    if (strategic && strategic->match().phase == 1) {
        end.present = true;
        end.terminal_latch = lobby && lobby->phase() == drav_protocol::LobbyPhase::Gameover;
        end.end_tick = strategic->match().tick;
        end.winner = strategic->match().winner <= 2 ? strategic->match().winner : 0;
        end.reason = strategic->match().victory_reason;
    }
    if (lifecycle_.observe(end) != acceptance::PostRoundLifecycle::Outcome::EnableRotation) {
        return {};
    }
    auto* server = actions.hosted_server();
    auto& host = actions.host();
    if (server == nullptr) return failed();
    if (!server->lan_server.enable_rotation_acceptance(host, acceptance::kRotationPlayingTicks,
                                                       acceptance::kRotationLane,
                                                       acceptance::kRotationReason)) {
        return failed();
    }
    lifecycle_.done = true;
    if (!drav_host_api::LogSinkExt::log(host, 1, "visual-scenario",
                                        acceptance::post_round_line(end)) ||
        !drav_scenarios::write_state_line(host, kPostRoundRunName, kPostRoundWaiting,
                                          kPostRoundRotation)) {
        return failed();
    }
    return {};
}

}  // namespace drav_scenario_hooks
