// The smoke commands as a scenario hook: the view of the hosted server's fixture the frame
// driver's command reads.
#include "drav_scenario_hooks/smoke_command_hook.h"

#include "drav_scenario_hooks/hover_glide_run.h"
#include "drav_scenario_hooks/surface_attitude_run.h"
#include "drav_scenario_hooks/terrain_metal_seam_run.h"
#include "drav_scenario_hooks/wall_impact_run.h"
#include "drav_server/rendered/authority.h"

#include <optional>

namespace drav_scenario_hooks {

// Arms the run that belongs to kind_ on the hosted server and keeps it for shape_command to read.
// False means that a needed server was missing or that the arming failed.
bool SmokeCommandHook::arm_hosted(const drav_game_product::RuntimeView&,
                                  drav_game_product::ScenarioActions& actions) {
    using drav_game_product::acceptance::SmokeKind;
    // Other kinds need no run on the server, so they succeed even when nothing is hosted. This
    // test has to stay ahead of the server lookup, or those kinds would fail without a server.
    if (kind_ != SmokeKind::HoverGlide && kind_ != SmokeKind::WallImpact &&
        kind_ != SmokeKind::TerrainMetalSeam && kind_ != SmokeKind::SurfaceAttitude)
        return true;
    auto* server = actions.hosted_server();
    if (server == nullptr) return false;
    if (kind_ == SmokeKind::WallImpact) {
        auto run = wall_impact::arm_wall_impact(*server, wall_case_);
        // The member is assigned only after a successful arming, so a failure leaves it as it was
        // and shape_command finds no new run.
        if (!run) return false;
        wall_impact_ = std::move(*run);
        return true;
    }
    if (kind_ == SmokeKind::TerrainMetalSeam) {
        auto run = terrain_metal_seam::arm_terrain_metal_seam(*server);
        if (!run) return false;
        terrain_metal_seam_ = std::move(*run);
        return true;
    }
    if (kind_ == SmokeKind::SurfaceAttitude) {
        auto run = surface_attitude::arm_surface_attitude(*server);
        if (!run) return false;
        surface_attitude_ = std::move(*run);
        return true;
    }
    // Hover glide is what remains after the branches above. A kind added to the first test without
    // a branch of its own would be armed as hover glide here.
    auto run = hover_glide::arm_hover_glide(*server);
    if (!run) return false;
    hover_glide_ = std::move(*run);
    return true;
}

// Builds a view of the armed run's current values and lets prepare_smoke_command fill in the
// command from it. The view is built afresh on each call, so the command follows the run as it
// advances.
std::expected<drav_game_product::CommandUse, std::uint32_t> SmokeCommandHook::shape_command(
    const drav_game_product::RuntimeView& view, drav_game_product::ScenarioActions&,
    drav_game_product::LiveCommand& command) {
    namespace acceptance = drav_game_product::acceptance;
    using acceptance::SmokeKind;
    const auto* server = view.hosted;
    // Stays empty when there is no hosted server, when the kind has no run, or when its run was
    // not armed. The command is still prepared in those cases, and prepare_smoke_command decides
    // what an empty view means.
    std::optional<acceptance::SmokeFixtureView> fixture;
    if (server != nullptr) {
        switch (kind_) {
            case SmokeKind::WallImpact:
                if (wall_impact_) {
                    // The view is filled by position: drive flag, frame count, case index, route
                    // phase. Each kind sets only the fields its run supplies and leaves the rest
                    // at zero, so reordering the fields would mix up the kinds without a compile
                    // error between the integers.
                    fixture = acceptance::SmokeFixtureView{wall_impact_->drive(), 0,
                                                           wall_impact_->case_index(), 0};
                }
                break;
            case SmokeKind::TerrainMetalSeam:
                if (terrain_metal_seam_) {
                    fixture = acceptance::SmokeFixtureView{terrain_metal_seam_->drive(), 0, 0, 0};
                }
                break;
            case SmokeKind::HoverGlide:
                if (hover_glide_) {
                    fixture = acceptance::SmokeFixtureView{hover_glide_->drive(),
                                                           hover_glide_->measure().frames, 0, 0};
                }
                break;
            case SmokeKind::SurfaceAttitude:
                if (surface_attitude_) {
                    // This run supplies no drive flag, only its route phase in the last field.
                    fixture =
                        acceptance::SmokeFixtureView{false, 0, 0, surface_attitude_->route_phase()};
                }
                break;
        }
    }
    // Tells whether a server is hosted, not whether a fixture was found: with a server but no
    // armed run, it is true while fixture is empty.
    const bool hosting = server != nullptr;
    // Only Failed stops the frame. Any other answer is reported as Taken.
    if (acceptance::prepare_smoke_command(kind_, hosting, hosting, fixture, command) ==
        acceptance::SmokeAnswer::Failed) {
        return failed();
    }
    return drav_game_product::CommandUse::Taken;
}

}  // namespace drav_scenario_hooks
