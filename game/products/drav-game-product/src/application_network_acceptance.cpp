// The network runs of the application: the lobby acceptance and the VU-R2 fleet proof, and the
// fleet proof's check of the published frame. The rules live in the acceptance kit; these methods
// gather what the machines read of the frame and carry out what they answer.

#include "application_log.h"
#include "drav_client/client_application.h"
#include "drav_game_product/arena_presentation/arena_presentation.h"
#include "drav_game_product/game_application.h"
#include "drav_game_product/world_presentation/cockpit.h"
#include "drav_game_product/world_presentation/ship.h"
#include "drav_host_api/product_host.h"
#include "drav_protocol/lobby.h"
#include "drav_scenarios/network_lobby_acceptance.h"
#include "drav_ship_data/prepared_ship.h"

#include <algorithm>
#include <vector>

namespace drav_game_product {
namespace {

constexpr std::uint32_t kLobbyFailed = acceptance::kLobbyScenarioFailed;
// The only ship frame the roster replicates.
constexpr std::string_view kRosterShipFrame = "vu-r2-zozerarari";

}  // namespace

// Gathers what the lobby run may know of this frame, steps it once and turns its answer into the
// outgoing command. The observation is rebuilt on each call, so fields that cannot be filled keep
// their defaults.
std::expected<void, std::uint32_t> GameApplication::prepare_network_lobby_command(
    drav_host_api::ProductHost& host, LiveCommand& command) {
    auto& lobby_run = lobby_acceptance_;
    // With no scenario, or while activation is still delayed, the run is not stepped and the
    // command is left untouched.
    if (lobby_run.scenario == 0 || activation_delay_) return {};
    acceptance::LobbyObservation o;
    const auto health = client_->rendered_network_health();
    // Without a network session the player hosts the match: always connected.
    o.health = health.kind == 2 ? 1 : health.state;
    o.epoch = relay_->replication_epoch();
    const auto received = relay_->received();
    // The player number stays unset until the relay knows it, and without it the roster is not
    // searched below.
    if (received.local_player_known) o.local_player = received.local_player;
    const auto& lobby = relay_->receiver().latest_lobby_state();
    o.lobby_present = lobby.has_value();
    if (lobby) {
        o.match_phase = static_cast<std::uint8_t>(lobby->phase());
        if (o.local_player) {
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
    const auto stepped = lobby_run.step(host, o, lobby_command);
    // Taken before the result is checked, so the view follows the fleet's request even on the step
    // that fails.
    if (lobby_run.fleet) live_view_ = lobby_run.fleet->view_request();
    if (!stepped) return std::unexpected(kLobbyFailed);
    // Ready has three states: absent keeps the command's existing team choice, true sends 1 and
    // false sends 0.
    if (lobby_command.ready) command.team_choice = *lobby_command.ready ? 1 : 0;
    // The written flag is separate from the team itself. Written without a team clears any extras
    // already in the command; written with one replaces them. Clearing first also leaves the bytes
    // after a short text at zero.
    if (lobby_command.team_change_written) {
        command.has_lobby_extras = false;
        command.lobby_extras = {};
        command.lobby_extra_byte = 0;
        if (const auto& team = lobby_command.team_change) {
            // The text is cut to the size of the command's array, and the length sent is that of
            // the copied part: a 3-byte team gives lobby_extra_byte 3.
            const std::size_t length = std::min(team->size(), command.lobby_extras.size());
            std::copy_n(team->begin(), length, command.lobby_extras.begin());
            command.lobby_extra_byte = static_cast<std::uint8_t>(length);
            command.has_lobby_extras = true;
        }
    }
    return {};
}

// Does nothing outside the Deployed and ChasePublished stages. Within them it collects facts about
// the published frame and leaves the verdict to observe_presentation.
std::expected<void, std::uint32_t> GameApplication::report_pf_v2_fleet_presentation(
    drav_host_api::ProductHost& host) {
    auto& fleet = lobby_acceptance_.fleet;
    if (!fleet || (fleet->stage != acceptance::PfV2Fleet::Stage::Deployed &&
                   fleet->stage != acceptance::PfV2Fleet::Stage::ChasePublished)) {
        return {};
    }
    const auto& published = presentation();
    acceptance::FleetFrame f;
    f.generation = published.generation;
    const auto owner = fleet->reassigned_owner;
    // Without a reassigned owner neither world is searched, so the owner and other-ship fields all
    // keep their defaults.
    if (owner) {
        if (const auto& world = relay_->receiver().latest_world_frame()) {
            for (const auto& ship : world->ships()) {
                if (ship.player().value != *owner) continue;
                // Whether the owner is alive comes from the latest received world; whether it is
                // presented comes from the sampled world below. The two can differ within one
                // frame.
                f.world_owner_alive = ship.fields().armor > 0 && ship.fields().present;
                break;
            }
        }
        if (world_.sampled_world) {
            for (const auto& ship : world_.sampled_world->ships()) {
                if (!ship.visible || ship.status_flag_16) continue;
                if (ship.player.value == *owner) {
                    f.owner_presented = true;
                } else if (!f.other_found) {
                    // Only the first visible ship of another player is examined. Its hull counts
                    // as published when a visible mesh matches both the id and the asset; either
                    // one alone is not enough.
                    f.other_found = true;
                    const auto hull = world_presentation::ship::ship_mesh(ship);
                    f.other_hull = true;
                    for (const auto& mesh : published.meshes.span()) {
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
    if (const auto* cockpit = world_.cockpit_frame()) {
        f.cockpit_frame = true;
        // False when no owner was reassigned, even though a cockpit frame exists.
        f.cockpit_follows_owner = owner && cockpit->player.value == *owner;
        const auto* ship = client_->active_ship();
        f.product = ship != nullptr;
        if (ship != nullptr) {
            // Placement can be checked only against the active ship's manifest. A mismatch is
            // recorded as text in the frame and does not return from here.
            if (auto placed = world_presentation::motion_acceptance::verify_placement(
                    published, *cockpit, ship->manifest());
                !placed) {
                f.placement_failure = std::string(placed.error());
            }
        }
    }
    if (!fleet->observe_presentation(host, f)) return std::unexpected(kLobbyFailed);
    return {};
}

}  // namespace drav_game_product
