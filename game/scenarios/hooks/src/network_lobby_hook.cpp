// The network lobby acceptance as a scenario hook: the lobby step's observation gathered from the
// client's connection and the relay's lobby, and the fleet proof's frame from the relay's latest
// world, the world presentation's sample and cockpit, and the published frame.
#include "drav_scenario_hooks/network_lobby_hook.h"

#include "drav_client/client_application.h"
#include "drav_game_product/live_controls.h"
#include "drav_game_product/presentation_relay.h"
#include "drav_game_product/world_presentation/cockpit.h"
#include "drav_game_product/world_presentation/ship.h"
#include "drav_game_product/world_presentation/world_presentation.h"
#include "drav_host_api/product_host.h"
#include "drav_protocol/lobby.h"
#include "drav_ship_data/prepared_ship.h"

#include <algorithm>
#include <string>
#include <string_view>

namespace drav_scenario_hooks {
namespace {

namespace acceptance = drav_game_product::acceptance;
using drav_game_product::CommandUse;
using drav_game_product::RuntimeView;
using drav_game_product::ScenarioActions;

// Both hook methods below return this one code for each of their failures, so the value alone does
// not tell a missing client from a refused step.
constexpr std::uint32_t kLobbyFailed = acceptance::kLobbyScenarioFailed;
// The only ship frame the roster replicates.
constexpr std::string_view kRosterShipFrame = "vu-r2-zozerarari";

}  // namespace

// Builds one observation, steps the run with it and copies the run's answer into the live command.
// The result is Passed even when the command was changed, so a caller must look at the command
// itself to see what the run wrote.
std::expected<CommandUse, std::uint32_t> NetworkLobbyHook::shape_command(
    const RuntimeView& view, ScenarioActions& actions, drav_game_product::LiveCommand& command) {
    // Tested before the client, so that with no scenario set a missing client is no failure and
    // the command stays untouched.
    if (run_.scenario == 0) return CommandUse::Passed;
    if (view.client == nullptr) return std::unexpected(kLobbyFailed);
    acceptance::LobbyObservation o;
    const auto health = view.client->rendered_network_health();
    // Without a network session the player hosts the match: always connected.
    o.health = health.kind == 2 ? 1 : health.state;
    o.epoch = view.relay.replication_epoch();
    const auto received = view.relay.received();
    // Left unset until the relay knows the local player. The roster search below is then skipped,
    // and the run still gets its step.
    if (received.local_player_known) o.local_player = received.local_player;
    const auto& lobby = view.relay.receiver().latest_lobby_state();
    o.lobby_present = lobby.has_value();
    if (lobby) {
        o.match_phase = static_cast<std::uint8_t>(lobby->phase());
        if (o.local_player) {
            // The first slot with the local player's id is taken. If none matches, the observation
            // keeps its default slot, which is not an error here.
            for (const auto& slot : lobby->slots()) {
                if (slot.player_id != *o.local_player) continue;
                o.slot = acceptance::LobbyRosterSlot{
                    slot.player_id, static_cast<std::uint8_t>(slot.team), slot.ready,
                    slot.controller == drav_protocol::LobbyController::Human,
                    std::string(kRosterShipFrame)};
                break;
            }
        }
    }
    acceptance::LobbyCommand lobby_command;
    const auto stepped = run_.step(actions.host(), o, lobby_command);
    // Forwarded before the step's result is tested, so the fleet's view request goes out even on a
    // tick that then fails.
    if (run_.fleet) actions.request_live_view(run_.fleet->view_request());
    if (!stepped) return std::unexpected(kLobbyFailed);
    // The ready answer travels in team_choice, 1 for ready and 0 for not ready. Without an answer
    // the field keeps what the command already held.
    if (lobby_command.ready) command.team_choice = *lobby_command.ready ? 1 : 0;
    // Two levels: the flag says that the run wrote a team change, and the optional inside may
    // still be empty. Written but empty leaves the extras cleared; not written leaves them as they
    // came.
    if (lobby_command.team_change_written) {
        command.has_lobby_extras = false;
        command.lobby_extras = {};
        command.lobby_extra_byte = 0;
        if (const auto& team = lobby_command.team_change) {
            // A name longer than the buffer is cut to its size, and the byte below records the
            // copied length, not the full one. The earlier clearing keeps the bytes after a short
            // name at zero.
            const std::size_t length = std::min(team->size(), command.lobby_extras.size());
            std::copy_n(team->begin(), length, command.lobby_extras.begin());
            command.lobby_extra_byte = static_cast<std::uint8_t>(length);
            command.has_lobby_extras = true;
        }
    }
    return CommandUse::Passed;
}

// Works only while the fleet is in the Deployed or ChasePublished stage; otherwise it succeeds
// without building a frame.
std::expected<void, std::uint32_t> NetworkLobbyHook::on_published(const RuntimeView& view,
                                                                  ScenarioActions& actions) {
    auto& fleet = run_.fleet;
    if (!fleet || (fleet->stage != acceptance::PfV2Fleet::Stage::Deployed &&
                   fleet->stage != acceptance::PfV2Fleet::Stage::ChasePublished)) {
        return {};
    }
    const auto& published = view.published;
    acceptance::FleetFrame f;
    f.generation = published.generation;
    // Without a reassigned owner both ship searches are skipped, and the owner and hull fields
    // keep their defaults.
    const auto owner = fleet->reassigned_owner;
    if (owner) {
        if (const auto& world = view.relay.receiver().latest_world_frame()) {
            for (const auto& ship : world->ships()) {
                if (ship.player().value != *owner) continue;
                // Armor above zero is not enough: the ship must also be marked present. The search
                // ends at the owner's first ship, alive or not.
                f.world_owner_alive = ship.fields().armor > 0 && ship.fields().present;
                break;
            }
        }
        if (view.world.sampled_world) {
            for (const auto& ship : view.world.sampled_world->ships()) {
                // Such ships count neither as the presented owner nor as the other ship.
                if (!ship.visible || ship.status_flag_16) continue;
                if (ship.player.value == *owner) {
                    f.owner_presented = true;
                } else if (!f.other_found) {
                    // Only the first eligible ship of another player is examined. Later ones are
                    // passed over even if this one's hull is not among the published meshes.
                    f.other_found = true;
                    const auto hull = drav_game_product::world_presentation::ship::ship_mesh(ship);
                    f.other_hull = true;
                    for (const auto& mesh : published.meshes.span()) {
                        // The id and the asset must both match on a visible mesh, so a hull
                        // published under another id or with another asset does not count.
                        if (mesh.visible != 0 && mesh.id == hull.id && mesh.asset == hull.asset) {
                            f.hull_published = true;
                            break;
                        }
                    }
                }
            }
        }
    }
    if (published.world_ui) {
        f.world_ui = true;
        f.panels = static_cast<std::uint32_t>(published.world_ui->panels.span().size());
        f.texts = static_cast<std::uint32_t>(published.world_ui->paint.texts().size());
    }
    for (const auto& mesh : published.meshes.span()) {
        if (mesh.visible != 0 &&
            mesh.asset.as_str().find("/cockpit-interior-") != std::string_view::npos) {
            ++f.interiors;
        }
    }
    if (const auto* cockpit = view.world.cockpit_frame()) {
        f.cockpit_frame = true;
        // Needs a known owner: a cockpit frame without one is reported as present but not
        // following.
        f.cockpit_follows_owner = owner && cockpit->player.value == *owner;
        const auto* ship = view.active_ship;
        f.product = ship != nullptr;
        if (ship != nullptr) {
            // The check needs the active ship's manifest. With no active ship it does not run, so
            // an unset failure proves good placement only when product is true.
            if (auto placed =
                    drav_game_product::world_presentation::motion_acceptance::verify_placement(
                        published, *cockpit, ship->manifest());
                !placed) {
                f.placement_failure = std::string(placed.error());
            }
        }
    }
    if (!fleet->observe_presentation(actions.host(), f)) return std::unexpected(kLobbyFailed);
    return {};
}

}  // namespace drav_scenario_hooks
