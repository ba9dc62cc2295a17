// The sustained beam picture run's staging on the hosted server, and its hook in the authority's
// frame.
#include "drav_scenario_hooks/sustained_beam_authority.h"

#include "drav_runtime/player_control_world.h"
#include "drav_runtime/runtime.h"
#include "drav_scenarios/bot_holding.h"
#include "drav_scenarios/state_line.h"
#include "drav_scenarios/sustained_beam_staging.h"
#include "drav_scenarios/sustained_beam_visual.h"
#include "drav_server/rendered/authority.h"

#include <string>

namespace drav_scenario_hooks::sustained_beam {

namespace {

using drav_gameplay::PlayerId;

// Names the run in the state lines and is also the log target of the staged line.
constexpr std::string_view kRun = "sustained-beam-visual";

// A missing ship and an inactive one count the same: not in play.
bool in_play(const drav_runtime::DravRuntime& runtime, PlayerId player) {
    const auto ship = runtime.physical_player_ship(player);
    return ship && ship->active;
}

// The beam burns out after 180 running ticks. The run holds it for about a hundred frames, which
// a slowly drawn picture (several ticks a frame) outlasts, so every staging cools the owner's
// running beam as it refills the target; a beam already out stays out.
void cool_owner_beam(drav_runtime::DravRuntime& runtime, PlayerId owner) {
    // Neither a missing beam world nor an owner beyond its slots is an error; there is just no
    // beam to cool.
    if (!runtime.sustained_beam_world) return;
    auto& slots = runtime.sustained_beam_world->slots;
    if (owner.value >= slots.size()) return;
    auto& state = slots[owner.value].state;
    // Resetting the count on each staged tick keeps a running beam far from its limit. An ended
    // beam is left alone, so the staging cannot hide that it went out.
    if (!state.ended) state.active_ticks = 0;
}

}  // namespace

std::string_view state_name(StagingState state) noexcept {
    switch (state) {
        case StagingState::WaitingForShips:
            return "waiting-for-ships";
        case StagingState::Staged:
            return "staged";
    }
    return "unknown";
}

// The state changes before the line is written, so a failed write returns false with the new state
// already in place.
bool SustainedBeamStaging::set_state(drav_host_api::LogSink& log, StagingState next) {
    const StagingState previous = state_;
    state_ = next;
    return drav_scenarios::write_state_line(log, kRun, state_name(previous), state_name(next));
}

// Runs on each match tick and stages both ships anew each time, which holds them in place and
// refills the target. False means a step failed; having to wait for the ships is not a failure and
// returns true.
bool SustainedBeamStaging::advance(drav_runtime::DravRuntime& runtime,
                                   drav_host_api::PhysicsWorld& physics,
                                   drav_host_api::LogSink& log) {
    namespace staging = drav_scenarios::sustained_beam_staging;
    if (!runtime.physical_ship_world) return true;
    // If either ship drops out later, staging pauses here and resumes once both are active again;
    // the state stays Staged and the last muzzle frame is kept.
    if (!in_play(runtime, owner_) || !in_play(runtime, target_)) return true;
    // Remembered now because set_state below overwrites state_, and the one-time steps at both
    // ends of this function depend on it.
    const bool first = state_ == StagingState::WaitingForShips;
    // Bot seats are held before the plan is made, and just on the first staging.
    if (first && !drav_scenarios::hold_bot_seats(runtime, parked_)) return false;
    const auto plan = staging::staging_plan(runtime, owner_, target_, no_contact_);
    if (!plan) return false;
    const auto ships = staging::collect_staged_ships(runtime, *plan, owner_, target_);
    if (!ships) return false;
    if (!drav_scenarios::launch_origin_staging::apply_staged_ships(runtime, physics, *ships,
                                                                   target_, true))
        return false;
    cool_owner_beam(runtime, owner_);
    const auto& m = plan->muzzle;
    // Nine floats in a fixed order: origin at 0 to 2, forward at 3 to 5, up at 6 to 8.
    // SustainedBeamHook::shape_command unpacks them by the same indices, so both must change
    // together. They are stored after the ships were applied, so a failed staging does not publish
    // a new frame.
    muzzle_frame_ = {m.origin[0],  m.origin[1], m.origin[2], m.forward[0], m.forward[1],
                     m.forward[2], m.up[0],     m.up[1],     m.up[2]};
    staged_owner_ = owner_;
    staged_target_ = target_;
    // Later ticks end here, which keeps the state line and the staged line to one each.
    if (!first) return true;
    if (!set_state(log, StagingState::Staged)) return false;
    const std::string line =
        drav_game_product::acceptance::sustained_beam_visual::authority_staged_line(
            no_contact_, owner_.value, target_.value, m.origin);
    return drav_host_api::LogSinkExt::log(log, drav_host_api::kLogLevelInfo, kRun, line)
        .has_value();
}

namespace {

// The staging's step in the hosted authority's frame: in the match phase only; a failed step ends
// the frame with the authority's SustainedBeamVisual error.
class SustainedBeamAuthorityHook final : public drav_server::rendered::AuthorityHook {
  public:
    // The staging is shared: this hook advances it on the authority's ticks while the caller of
    // arm_sustained_beam keeps a pointer to read the result.
    explicit SustainedBeamAuthorityHook(std::shared_ptr<SustainedBeamStaging> staging)
        : staging_(std::move(staging)) {}
    std::expected<void, drav_server::rendered::RenderedServerAuthorityError> on_tick(
        const drav_server::rendered::AuthorityView& view,
        drav_server::rendered::AuthorityActions& actions) override;

  private:
    std::shared_ptr<SustainedBeamStaging> staging_;
};

}  // namespace

std::expected<void, drav_server::rendered::RenderedServerAuthorityError>
SustainedBeamAuthorityHook::on_tick(const drav_server::rendered::AuthorityView& view,
                                    drav_server::rendered::AuthorityActions& actions) {
    using drav_server::rendered::RenderedServerAuthorityError;
    if (!view.match_phase) return {};
    if (!staging_->advance(actions.runtime, actions.physics, actions.log))
        return std::unexpected(RenderedServerAuthorityError::of(
            RenderedServerAuthorityError::Kind::SustainedBeamVisual));
    return {};
}

std::expected<std::shared_ptr<SustainedBeamStaging>,
              drav_server::rendered::RenderedServerAuthorityError>
arm_sustained_beam(drav_server::rendered::RenderedServerAuthority& server, bool no_contact) {
    using drav_server::rendered::RenderedServerAuthorityError;
    // The guard either yields the owner's player id or refuses the arming, in which case its error
    // goes straight to the caller.
    const auto owner = server.arming_guard();
    if (!owner) return std::unexpected(owner.error());
    const std::uint8_t per_team = server.spec().players_per_team;
    // The team size doubles as the target's player id below: with 5 players a team the target is
    // player 5. The limit keeps that id at 23 or less.
    if (per_team > 23)
        return std::unexpected(
            RenderedServerAuthorityError::of(RenderedServerAuthorityError::Kind::Configuration));
    auto staging = std::make_shared<SustainedBeamStaging>(no_contact, *owner, PlayerId{per_team});
    // The hook gets its own copy of the shared pointer. If the install fails, both copies go and
    // the caller receives just the error.
    if (auto installed = server.install_hook(std::make_unique<SustainedBeamAuthorityHook>(staging));
        !installed)
        return std::unexpected(installed.error());
    return staging;
}

}  // namespace drav_scenario_hooks::sustained_beam
