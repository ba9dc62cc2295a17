// The sustained beam picture run in the application: the held beam aimed at the staged target,
// the check of what the world presentation draws, and the proof camera handed to the live camera.
#include "drav_client/client_application.h"
#include "drav_game_product/acceptance.h"
#include "drav_game_product/acceptance/frame_driver.h"
#include "drav_game_product/game_application.h"
#include "drav_host_api/product_host.h"
#include "drav_server/rendered/authority.h"

namespace drav_game_product {

namespace {

constexpr std::uint32_t kScenarioFailed = acceptance::kScenarioFailed;
namespace beam = acceptance::sustained_beam_visual;

}  // namespace

// Rebuilds the command from a released state on each call, so a trigger held in the last frame
// does not carry over. Firing starts out false and is set only from the run's answer, once the
// hosted fixture has reached stage 1.
std::expected<void, std::uint32_t> GameApplication::prepare_sustained_beam_visual_command(
    drav_host_api::ProductHost& host, LiveCommand& command) {
    auto& scenario = *scenarios_.sustained_beam;
    acceptance::release_all(command);
    command.pilot.weapons.primary_weapon = drav_gameplay::PrimaryWeaponMode::ShieldBeam;
    command.pilot.weapons.primary_fire = false;
    // The run is made on the first command, even before the fixture is staged. Until then the
    // advance step does nothing and the camera is empty.
    if (!scenario.run) scenario.run.emplace(scenario.profile == 1, scenario.view);
    if (!hosted_ || !hosted_->sustained_beam_visual || hosted_->sustained_beam_visual->stage != 1)
        return {};
    const auto& fixture = *hosted_->sustained_beam_visual;
    // Nine numbers in a row, split in order into three vectors: 0 to 2, 3 to 5 and 6 to 8.
    const auto& m = fixture.muzzle_frame;
    const beam::StagedBeam staged{{m[0], m[1], m[2]},
                                  {m[3], m[4], m[5]},
                                  {m[6], m[7], m[8]},
                                  fixture.staged_owner.value,
                                  fixture.staged_target.value};
    // The target is set whether or not the run holds the trigger in this frame.
    command.pilot.target_player = fixture.staged_target;
    const auto held = scenario.run->command(host, staged);
    if (!held) return std::unexpected(kScenarioFailed);
    command.pilot.weapons.primary_fire = *held;
    return {};
}

// Expects a client to be present, since it is dereferenced once the run is past phase 0. Phases 0
// and 3 return success without looking at the picture.
std::expected<void, std::uint32_t> GameApplication::advance_sustained_beam_visual_acceptance(
    drav_host_api::ProductHost& host) {
    if (!scenarios_.sustained_beam || !scenarios_.sustained_beam->run) return {};
    auto& run = *scenarios_.sustained_beam->run;
    if (run.phase() == 0 || run.phase() == 3) return {};
    // Stays empty when the world presentation draws no beam; the run is advanced all the same and
    // judges the absence itself.
    std::optional<beam::BeamSummary> summary;
    if (const auto drawn = world_.sustained_beam_visual_presentation(*client_)) {
        beam::BeamSummary s;
        s.visible_beams = drawn->active_beams;
        s.muzzle = drawn->muzzle_position;
        s.beam_start = drawn->beam_position;
        s.forward = drawn->muzzle_direction;
        s.up = drawn->up;
        s.ship_centre = drawn->ship_position;
        s.length = drawn->beam_length;
        s.target = drawn->target;
        summary = s;
    }
    std::optional<drav_host_api::PresentationSurfaceSnapshot> surface;
    // The surface is read back only in frames where the run asks for it.
    if (run.wants_surface()) surface = host.read_presentation_surface();
    if (!run.advance(host, summary, world_.match_camera, surface))
        return std::unexpected(kScenarioFailed);
    return {};
}

std::optional<drav_presentation::Camera> GameApplication::sustained_beam_camera() const {
    if (!scenarios_.sustained_beam || !scenarios_.sustained_beam->run) return std::nullopt;
    return scenarios_.sustained_beam->run->camera();
}

}  // namespace drav_game_product
