// The relay deployment and close-terrain checks inside the application: the relay's socket taken
// from the hosted live-combat fixture, its strategic state, presentation progress and published
// camera each frame; the staged ship and the chase camera after the close-terrain staging.
#include "application_log.h"
#include "drav_core/numeric.h"
#include "drav_game_product/arena_presentation/arena_presentation.h"
#include "drav_game_product/game_application.h"
#include "drav_host_api/product_host.h"
#include "drav_protocol/strategic_state.h"
#include "drav_scenarios/relay_deployment.h"
#include "drav_server/rendered/authority.h"

namespace drav_game_product {

namespace {

namespace relay = acceptance_relay_deployment;
using drav_core::numeric::i32_to_f32;

// Both checks in this file return this one value for every failure, so the code alone does not
// tell a failed log write from a failed observation; the log lines written before it do.
constexpr std::uint32_t kRelayDeploymentScenarioFailed = 84;
// Upper bound on the socket count accepted from the strategic state: 32 sockets pass, 33 fail the
// check.
constexpr std::size_t kMaxStrategicSockets = 32;

// Writes the lines in order and stops at the first one the host does not take, leaving the earlier
// ones written. An empty list succeeds.
std::expected<void, std::uint32_t> write_lines(
    drav_host_api::ProductHost& host, std::string_view target,
    const std::vector<relay::RelayDeploymentLine>& lines) {
    for (const auto& line : lines) {
        if (!application_log::write(host, line.level, target, line.text))
            return std::unexpected(kRelayDeploymentScenarioFailed);
    }
    return {};
}

}  // namespace

// Yields nothing until the advance step has created the run. The run is kept once complete, so its
// camera is still asked for after the check has ended.
std::optional<drav_presentation::Camera> GameApplication::relay_deployment_camera() const {
    if (!scenarios_.relay_deployment || !scenarios_.relay_deployment->run) return std::nullopt;
    return scenarios_.relay_deployment->run->camera();
}

// Works in two stages: calls succeed without doing anything until the hosted fixture names its
// socket, then the run is created and each call feeds it one observation until it is complete.
// Creation and the first observation happen in the same call.
std::expected<void, std::uint32_t> GameApplication::advance_relay_deployment_acceptance(
    drav_host_api::ProductHost& host) {
    if (!scenarios_.relay_deployment) return {};
    auto& scenario = *scenarios_.relay_deployment;
    // Tested before completion, so a launch scenario of another kind fails the check even after
    // the run has finished.
    if (!launch_scenario_ ||
        launch_scenario_->kind() != FrontendScenario::Kind::PowerGridLiveCombat)
        return std::unexpected(kRelayDeploymentScenarioFailed);
    // A complete run returns before the arena, strategic state and progress are looked at, so
    // losing them later no longer fails the check.
    if (scenario.run && scenario.run->complete()) return {};
    if (!owner_.current) return std::unexpected(kRelayDeploymentScenarioFailed);
    const auto& arena = owner_.current->arena.data;

    if (!scenario.run) {
        // No hosted server or no socket yet means waiting, not failure; the next call tries again.
        if (!hosted_) return {};
        const auto socket = hosted_->power_grid_live_combat_presentation_socket();
        if (!socket) return {};
        // The socket number is used below as a position in the strategic state and the progress
        // list too, so the arena row must sit at its own index: socket 5 needs at least six rows
        // and a row 5 whose index is 5.
        if (*socket >= arena.sockets.size() || arena.sockets[*socket].index != *socket)
            return std::unexpected(kRelayDeploymentScenarioFailed);
        const auto& row = arena.sockets[*socket];
        // A row without a height is placed at 0.0 for the camera calculation.
        const drav_presentation::Vec3 position{i32_to_f32(row.world_x),
                                               row.world_y ? i32_to_f32(*row.world_y) : 0.0f,
                                               i32_to_f32(row.world_z)};
        // The socket and the camera are fixed here once; later calls reuse them and do not ask the
        // hosted server again.
        scenario.run.emplace(scenario.view, *socket,
                             relay::relay_camera(scenario.view, position, arena.grid_width,
                                                 arena.grid_height, arena.tile_size));
    }
    auto& run = *scenario.run;
    // From this point missing data is a failure rather than a wait, even in the call that has just
    // created the run.
    const auto& latest = relay_->receiver().latest_strategic_state();
    if (!latest) return std::unexpected(kRelayDeploymentScenarioFailed);
    const auto sockets = latest->sockets();
    // The range test must come before the indexing below. With 8 sockets in the state, run socket
    // 7 is accepted and 8 fails.
    if (sockets.size() > kMaxStrategicSockets || run.socket() >= sockets.size())
        return std::unexpected(kRelayDeploymentScenarioFailed);
    const auto progress = presentation_->socket_progress();
    // The progress list has its own length, so it needs its own range test before it is indexed.
    if (run.socket() >= progress.size()) return std::unexpected(kRelayDeploymentScenarioFailed);
    const auto& state = sockets[run.socket()];

    relay::RelayDeploymentObservation o;
    o.structure = state.structure != 0;
    // The two permille values come from different sides, the received strategic state here and the
    // presentation below, so the run can compare them.
    o.authority_permille = state.construction;
    o.presentation_permille = progress[run.socket()];
    // The digest combines the presentation's progress with the structure flag taken from the
    // strategic state, so it depends on both sides.
    o.transform_sha256 =
        arena_presentation::ArenaPresentation::acceptance_infrastructure_transform_sha256(
            progress, run.socket(), arena, o.structure);
    o.published = presentation_->camera();
    const auto step = run.observe(o);
    // Lines go out before the failure flag is tested, so the lines of a failing step still reach
    // the log.
    if (auto written = write_lines(host, "relay-deployment", step.lines); !written) return written;
    if (step.failed) return std::unexpected(kRelayDeploymentScenarioFailed);
    return {};
}

// Does nothing until the scenario is staged and stops once its advance is done. In between, each
// call compares the staged station with the ship, camera and view of the current frame.
std::expected<void, std::uint32_t> GameApplication::advance_terrain_close_visual_acceptance(
    drav_host_api::ProductHost& host) {
    if (!scenarios_.terrain_close) return {};
    auto& scenario = *scenarios_.terrain_close;
    if (!scenario.staged || scenario.advance.done) return {};

    relay::TerrainCloseObservation o;
    if (const auto player = relay_->local_player()) {
        // The ship is looked up in the sampled world, not in the latest received one. With no
        // local player or no live frame for it, the observation's ship is left unset and the
        // advance step decides what that means.
        const auto* ship =
            world_presentation::live_ship_frame(world_.sampled_world_ptr(), player->value);
        if (ship)
            o.ship =
                drav_presentation::Vec3{ship->position[0], ship->position[1], ship->position[2]};
    }
    if (const auto& camera = presentation_->camera()) o.camera_eye = camera->eye;
    o.chase_view = world_.camera_view == world_presentation::CameraView::Chase;

    // Rebuilt from the scenario on each call, so the station holds no state of its own between
    // frames.
    relay::TerrainCloseStation station;
    station.arena_id = scenario.arena_id;
    station.column = scenario.station_column;
    station.row = scenario.station_row;
    station.x = scenario.station_x;
    station.z = scenario.station_z;
    station.terrain_support = scenario.terrain_height;
    // Only support state 1 passes the authored height on; for other states the field is left as
    // constructed, and the terrain height is given in either case.
    if (scenario.support_state == 1) station.authored_support = scenario.support_height;
    station.heading = scenario.yaw;

    const auto step = scenario.advance.observe(station, o);
    // A step may carry no line. When it has one, it is written before the failure test so that the
    // reason is logged.
    if (step.line &&
        !application_log::write(host, step.line->level, "terrain-close", step.line->text))
        return std::unexpected(kRelayDeploymentScenarioFailed);
    if (step.failed) return std::unexpected(kRelayDeploymentScenarioFailed);
    return {};
}

}  // namespace drav_game_product
