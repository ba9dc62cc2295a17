/*
 * Drives the sustained beam picture from the client's side: it arms the staging in the hosted
 * authority, replaces the local pilot's command and judges the beam the client draws. arm_hosted
 * has to come first, because shape_command does not fire until the shared staging reports staged.
 * shape_command also creates the run that on_tick and camera rely on, and both return empty-handed
 * before that. The run decides when fire is held and what each drawn frame means.
 */
#include "drav_scenario_hooks/sustained_beam_hook.h"

#include "drav_client/client_application.h"
#include "drav_game_product/live_command_shape.h"
#include "drav_game_product/live_controls.h"
#include "drav_game_product/world_presentation/world_presentation.h"
#include "drav_host_api/product_host.h"
#include "drav_scenario_hooks/sustained_beam_authority.h"
#include "drav_server/rendered/authority.h"

namespace drav_scenario_hooks {
namespace {

namespace beam = drav_game_product::acceptance::sustained_beam_visual;
using drav_game_product::kScenarioFailed;

}  // namespace

bool SustainedBeamHook::arm_hosted(const drav_game_product::RuntimeView&,
                                   drav_game_product::ScenarioActions& actions) {
    auto* server = actions.hosted_server();
    if (server == nullptr) return false;
    auto staging = sustained_beam::arm_sustained_beam(*server, profile_ == 1);
    if (!staging) return false;
    staging_ = std::move(*staging);
    return true;
}

std::expected<drav_game_product::CommandUse, std::uint32_t> SustainedBeamHook::shape_command(
    const drav_game_product::RuntimeView& view, drav_game_product::ScenarioActions& actions,
    drav_game_product::LiveCommand& command) {
    // The pilot's own input is cleared first, then the shield beam is selected with fire off, so
    // the early return below leaves the weapon ready but silent.
    drav_game_product::release_all(command);
    command.pilot.weapons.primary_weapon = drav_gameplay::PrimaryWeaponMode::ShieldBeam;
    command.pilot.weapons.primary_fire = false;
    // Built on the first command and kept afterwards, so the run's progress survives from frame to
    // frame.
    if (!run_) run_.emplace(profile_ == 1, view_);
    if (!view.hosted || !staging_ || !staging_->staged())
        return drav_game_product::CommandUse::Taken;
    const auto& m = staging_->muzzle_frame();
    const beam::StagedBeam staged{{m[0], m[1], m[2]},
                                  {m[3], m[4], m[5]},
                                  {m[6], m[7], m[8]},
                                  staging_->staged_owner().value,
                                  staging_->staged_target().value};
    command.pilot.target_player = staging_->staged_target();
    const auto held = run_->command(actions.host(), staged);
    // An empty result is a failure; a held value of false is a normal answer and simply leaves the
    // trigger up.
    if (!held) return std::unexpected(kScenarioFailed);
    command.pilot.weapons.primary_fire = *held;
    return drav_game_product::CommandUse::Taken;
}

std::expected<void, std::uint32_t> SustainedBeamHook::on_tick(
    const drav_game_product::RuntimeView& view, drav_game_product::ScenarioActions& actions) {
    if (!run_) return {};
    // A run in Baseline is not advanced from here, so leaving that state is up to the run's
    // command call in shape_command.
    if (run_->state() == beam::BeamState::Baseline || run_->state() == beam::BeamState::Passed)
        return {};
    std::optional<beam::BeamSummary> summary;
    const auto drawn =
        view.client ? view.world.sustained_beam_visual_presentation(*view.client) : std::nullopt;
    // With no beam drawn the summary stays empty, and the run is still advanced with it.
    if (drawn) {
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
    auto& host = actions.host();
    std::optional<drav_host_api::PresentationSurfaceSnapshot> surface;
    // The surface is read back just on frames where the run asks for it; otherwise the run gets an
    // empty one.
    if (run_->wants_surface()) surface = host.read_presentation_surface();
    if (!run_->advance(host, summary, view.world.match_camera, surface))
        return std::unexpected(kScenarioFailed);
    return {};
}

std::optional<drav_presentation::Camera> SustainedBeamHook::camera() const {
    if (!run_) return std::nullopt;
    return run_->camera();
}

}  // namespace drav_scenario_hooks
