// The network beam run as a scenario hook: the pilot's controls put into the command, and the
// observer's frame gathered from the relay's lobby and local player, the world presentation's
// sample and the sustained beam it presents for the client.
#include "drav_scenario_hooks/network_beam_hook.h"

#include "drav_client/client_application.h"
#include "drav_game_product/arena_owner.h"
#include "drav_game_product/live_controls.h"
#include "drav_game_product/presentation_relay.h"
#include "drav_game_product/world_presentation/world_presentation.h"
#include "drav_host_api/product_host.h"
#include "drav_protocol/lobby.h"
#include "drav_scenario_hooks/network_run_support.h"
#include "drav_server/headless_client/scripted_pilot.h"

#include <vector>

namespace drav_scenario_hooks {
namespace {

namespace acceptance = drav_game_product::acceptance;

// Without any lobby state from the relay this is false, so a missing lobby is handled just like a
// lobby in some other phase.
bool match_plays(const drav_game_product::RuntimeView& view) {
    const auto& lobby = view.relay.receiver().latest_lobby_state();
    return lobby && lobby->phase() == drav_protocol::lobby::LobbyPhase::Playing;
}

}  // namespace

NetworkBeamHook::NetworkBeamHook(std::string run_id) noexcept
    : RunHook(kObserverRun), run_id_(std::move(run_id)) {}

NetworkBeamHook::~NetworkBeamHook() = default;

// Builds the pilot from the host and the stored run id. It has to succeed before shape_command can
// steer, since pilot_ is assigned only once try_new has returned a value.
std::expected<void, std::uint32_t> NetworkBeamHook::start(drav_host_api::ProductHost& host) {
    auto pilot = drav_game_product::RenderedNetworkBeamPilot::try_new(host, run_id_);
    if (!pilot) return std::unexpected(acceptance::kNetworkObserverFailed);
    pilot_ = std::make_unique<drav_game_product::RenderedNetworkBeamPilot>(std::move(*pilot));
    return {};
}

std::expected<drav_game_product::CommandUse, std::uint32_t> NetworkBeamHook::shape_command(
    const drav_game_product::RuntimeView& view, drav_game_product::ScenarioActions& actions,
    drav_game_product::LiveCommand& command) {
    const auto passed = drav_game_product::CommandUse::Passed;
    const auto received = view.relay.received();
    // Until the local player is known and the match plays, the command passes through unchanged
    // and the pilot is not advanced, so waiting in the lobby uses up none of its frame time.
    if (!received.local_player_known || !match_plays(view)) return passed;
    auto& host = actions.host();
    // The null test comes first, so a pilot that start never created ends in the same logged error
    // as a failed advance instead of being dereferenced.
    if (!pilot_ || !pilot_->advance(host, view.frame_seconds,
                                    drav_gameplay::PlayerId{received.local_player})) {
        (void)drav_host_api::LogSinkExt::log(host, 3, "network-beam",
                                             "[network-beam] pilot-failed error=Pilot");
        return std::unexpected(acceptance::kNetworkObserverFailed);
    }
    // Read after the advance, so the command carries this frame's controls. Command fields not
    // assigned below keep the values they came in with.
    const auto& controls = pilot_->pilot().controls();
    command.pilot.flight = controls.flight;
    command.pilot.weapons = controls.weapons;
    command.pilot.deploy_power_node = controls.deploy_power_node;
    command.pilot.capture_hangar = controls.capture_hangar;
    command.pilot.target_player = controls.target_player;
    command.pilot.fire_cancellation = static_cast<std::uint32_t>(controls.control_counter);
    // The optional target is split into a flag and a plain number: target 7 gives true and 7, no
    // target gives false and 0. The flag, not the zero, says that there is no target.
    command.has_target = controls.target_player.has_value();
    command.target = controls.target_player ? controls.target_player->value : 0;
    return passed;
}

std::expected<void, std::uint32_t> NetworkBeamHook::on_tick(
    const drav_game_product::RuntimeView& view, drav_game_product::ScenarioActions& actions) {
    acceptance::BeamFrame frame;
    frame.playing = match_plays(view);
    const auto received = view.relay.received();
    if (received.local_player_known) frame.local_player = received.local_player;
    // Declared outside the branch because frame.ships is a span that only points into this vector,
    // which must outlive the observer's advance below.
    std::vector<acceptance::PresentedShip> ships;
    if (view.world.sampled_world) {
        ships = acceptance::presented_ships(*view.world.sampled_world);
        frame.ships = std::span<const acceptance::PresentedShip>(ships);
    }
    if (view.client != nullptr) {
        // The summary is set only when a client exists and a beam presentation is returned;
        // otherwise it keeps its default.
        if (const auto beam = view.world.sustained_beam_visual_presentation(*view.client)) {
            frame.summary = acceptance::BeamPresentationSummary{beam->active_beams, beam->target,
                                                                beam->beam_length};
        }
    }
    if (view.arena != nullptr) frame.arena = view.arena->arena.arena_id;
    // The observer advances on every tick, even before play starts, and judges from frame.playing
    // and whichever fields were filled. Its failure returns the same code as a pilot failure.
    if (!observer_.advance(actions.host(), frame))
        return std::unexpected(acceptance::kNetworkObserverFailed);
    return {};
}

}  // namespace drav_scenario_hooks
