// The close-terrain run as a scenario hook: the station found at the playtest start, the ship
// relocated onto it through the hosted server once the match plays, then the published camera and
// the ship's sampled position judged each frame.
#include "drav_scenario_hooks/terrain_close_hook.h"

#include "drav_game_product/arena_owner.h"
#include "drav_game_product/arena_presentation/arena_presentation.h"
#include "drav_game_product/close_terrain.h"
#include "drav_game_product/live_controls.h"
#include "drav_game_product/presentation_relay.h"
#include "drav_game_product/world_presentation/transient_effects.h"
#include "drav_game_product/world_presentation/world_presentation.h"
#include "drav_host_api/product_host.h"
#include "drav_protocol/lobby.h"
#include "drav_scenario_hooks/frame_commands.h"
#include "drav_scenario_hooks/ship_relocation.h"
#include "drav_server/rendered/authority.h"

#include <array>

namespace drav_scenario_hooks {
namespace {

namespace acceptance = drav_game_product::acceptance;
namespace terrain = drav_game_product::acceptance_terrain_close;
using drav_game_product::RuntimeView;
using drav_game_product::ScenarioActions;

// Log target shared by the armed line and the lines the run returns for each observation.
constexpr std::string_view kTerrainCloseTarget = "terrain-close";

}  // namespace

// Picks the station before the match plays and keeps it for shape_command. It fails without an
// arena, a hosted server or a suitable station, and in those cases nothing has been changed yet.
bool TerrainCloseHook::arm_hosted(const RuntimeView& view, ScenarioActions& actions) {
    auto* server = actions.hosted_server();
    if (view.arena == nullptr || server == nullptr) return false;
    const auto found = drav_game_product::close_terrain::find_station(view.arena->arena.data,
                                                                      view.arena->arena.arena_id);
    if (!found) return false;
    arena_id_ = view.arena->arena.arena_id;
    terrain::TerrainCloseStation station;
    station.arena_id = arena_id_;
    station.column = found->column;
    station.row = found->row;
    station.x = found->x;
    station.z = found->z;
    station.terrain_support = found->height;
    // The authored support height is copied for support state 1 alone; in other states the field
    // stays as constructed, so a reader must not assume a height.
    if (found->support_state == 1) station.authored_support = found->support_height;
    station.heading = found->yaw_degrees;
    station_ = station;
    // Bots stop from arming on, well before the ship is moved, and nothing in this hook starts
    // them again.
    server->runtime.bots_suspended = true;
    return true;
}

// Holds the controls released on each frame and, once, moves the ship onto the station. Until the
// match is playing and the local player's id is known it returns Taken and tries again on the next
// frame.
std::expected<drav_game_product::CommandUse, std::uint32_t> TerrainCloseHook::shape_command(
    const RuntimeView& view, ScenarioActions& actions, drav_game_product::LiveCommand& command) {
    drav_game_product::release_all(command);
    const auto taken = drav_game_product::CommandUse::Taken;
    if (staged() || !station_) return taken;
    const auto& lobby = view.relay.receiver().latest_lobby_state();
    const auto received = view.relay.received();
    auto* server = actions.hosted_server();
    if (!lobby || lobby->phase() != drav_protocol::LobbyPhase::Playing ||
        !received.local_player_known || server == nullptr)
        return taken;
    const auto& s = *station_;
    // The hover height is added to the terrain's height at the station, not to the authored
    // support.
    const std::array<float, 3> position{
        s.x, s.terrain_support + acceptance::kTerrainCloseHoverHeight, s.z};
    if (!relocate_local_acceptance_ship_heading(
            *server, drav_server::rendered::RenderedAuthorityHost::of(actions.host()),
            drav_gameplay::PlayerId{received.local_player}, position, s.heading))
        return failed();
    // Staged after the relocation has succeeded, so the run is not started for a ship that is
    // still elsewhere.
    if (!run_.stage(actions.host())) return failed();
    // The ship has just jumped to an imposed pose, so the presentation has to restore its camera
    // before on_published starts judging the camera's eye.
    actions.world_presentation().restore_camera_after_imposed_pose();
    const auto line = acceptance::terrain_close_armed_line(s.arena_id, s.column, s.row, s.x, s.z,
                                                           s.terrain_support, s.heading);
    if (!drav_host_api::LogSinkExt::log(actions.host(), 1, kTerrainCloseTarget, line))
        return failed();
    return taken;
}

// Gathers what the player would see this frame and lets the run judge it. Outside Settling there
// is nothing to judge and the frame passes.
std::expected<void, std::uint32_t> TerrainCloseHook::on_published(const RuntimeView& view,
                                                                  ScenarioActions& actions) {
    if (run_.state() != terrain::TerrainCloseState::Settling) return {};
    terrain::TerrainCloseObservation o;
    if (const auto player = view.relay.local_player()) {
        // Both the player id and the sampled ship may be absent; the observation's ship then stays
        // empty, and the frame is still handed to the run.
        if (const auto* ship = drav_game_product::world_presentation::live_ship_frame(
                view.world.sampled_world_ptr(), player->value))
            o.ship =
                drav_presentation::Vec3{ship->position[0], ship->position[1], ship->position[2]};
    }
    if (view.presentation != nullptr) {
        if (const auto& camera = view.presentation->camera()) o.camera_eye = camera->eye;
    }
    o.chase_view =
        view.world.camera_view == drav_game_product::world_presentation::CameraView::Chase;
    // The station is dereferenced unchecked. That holds because shape_command returns before
    // staging the run when there is no station.
    const auto step = run_.observe(actions.host(), *station_, o);
    // The line is written before the failure is acted on, so a failing step's own line reaches the
    // log first.
    if (step.line && !drav_host_api::LogSinkExt::log(actions.host(), step.line->level,
                                                     kTerrainCloseTarget, step.line->text))
        return failed();
    if (step.failed) return failed();
    return {};
}

}  // namespace drav_scenario_hooks
