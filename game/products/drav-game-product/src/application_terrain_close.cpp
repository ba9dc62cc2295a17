// The close-terrain check inside the application: the staged ship and the chase camera after the
// close-terrain staging.
#include "application_log.h"
#include "drav_game_product/arena_presentation/arena_presentation.h"
#include "drav_game_product/game_application.h"
#include "drav_host_api/product_host.h"
#include "drav_scenarios/terrain_close.h"

namespace drav_game_product {

namespace {

namespace terrain = acceptance_terrain_close;

constexpr std::uint32_t kTerrainCloseScenarioFailed = 84;

}  // namespace

// Does nothing until the scenario is staged, and nothing again once its check is done, so it can
// be called every frame.
std::expected<void, std::uint32_t> GameApplication::advance_terrain_close_visual_acceptance(
    drav_host_api::ProductHost& host) {
    if (!scenarios_.terrain_close) return {};
    auto& scenario = *scenarios_.terrain_close;
    if (!scenario.staged || scenario.advance.done) return {};

    // Whatever is missing stays unset: the ship without a local player or a live frame for it, the
    // eye without a camera. The observation is passed on even then, and the check decides what a
    // gap means.
    terrain::TerrainCloseObservation o;
    if (const auto player = relay_->local_player()) {
        const auto* ship =
            world_presentation::live_ship_frame(world_.sampled_world_ptr(), player->value);
        if (ship)
            o.ship =
                drav_presentation::Vec3{ship->position[0], ship->position[1], ship->position[2]};
    }
    if (const auto& camera = presentation_->camera()) o.camera_eye = camera->eye;
    o.chase_view = world_.camera_view == world_presentation::CameraView::Chase;

    terrain::TerrainCloseStation station;
    station.arena_id = scenario.arena_id;
    station.column = scenario.station_column;
    station.row = scenario.station_row;
    station.x = scenario.station_x;
    station.z = scenario.station_z;
    station.terrain_support = scenario.terrain_height;
    // The authored support is given only in state 1; otherwise the station carries the terrain
    // height alone.
    if (scenario.support_state == 1) station.authored_support = scenario.support_height;
    station.heading = scenario.yaw;

    // The line is written before the failure is tested, so a failing step still leaves its message
    // in the log. A failed write returns the same code as a failed check.
    const auto step = scenario.advance.observe(station, o);
    if (step.line &&
        !application_log::write(host, step.line->level, "terrain-close", step.line->text))
        return std::unexpected(kTerrainCloseScenarioFailed);
    if (step.failed) return std::unexpected(kTerrainCloseScenarioFailed);
    return {};
}

}  // namespace drav_game_product
