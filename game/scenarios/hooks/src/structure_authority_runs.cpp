// The damage-warning and deployable runs' hosted half: the staging as the run is armed, the
// tower's destruction on request, and the arming. Every move goes through set_state, which writes
// the state line.
#include "drav_scenario_hooks/structure_authority_runs.h"

#include "drav_runtime/runtime.h"
#include "drav_scenario_hooks/authority_run.h"
#include "drav_scenario_hooks/structure_staging.h"
#include "drav_scenarios/state_line.h"
#include "drav_server/rendered/authority.h"

namespace drav_scenario_hooks::structure_staging {

namespace {

using drav_server::rendered::RenderedServerAuthorityError;
using ServerKind = RenderedServerAuthorityError::Kind;

// Two sorts of refusal pass through here: Configuration for a call made in the wrong state, and a
// visual kind for a staging, destruction or log write that failed.
std::unexpected<RenderedServerAuthorityError> refuse_run(ServerKind kind) {
    return std::unexpected(RenderedServerAuthorityError::of(kind));
}

}  // namespace

std::string_view state_name(DamageWarningAuthorityState state) noexcept {
    // There is no default case, so a compiler that checks enum switches can point out a state
    // added without a name. The return after the switch covers values outside the enumerators.
    switch (state) {
        case DamageWarningAuthorityState::Waiting:
            return "waiting";
        case DamageWarningAuthorityState::Staged:
            return "staged";
        case DamageWarningAuthorityState::Destroyed:
            return "destroyed";
        case DamageWarningAuthorityState::Failed:
            return "failed";
    }
    return "unknown";
}

std::string_view state_name(DeployableAuthorityState state) noexcept {
    switch (state) {
        case DeployableAuthorityState::Waiting:
            return "waiting";
        case DeployableAuthorityState::Staged:
            return "staged";
        case DeployableAuthorityState::Failed:
            return "failed";
    }
    return "unknown";
}

// The state changes before the line is written, so false means the line was lost, not that the
// move was undone. Callers turn that into an error while state_ already holds the new value.
bool DamageWarningAuthorityRun::set_state(drav_host_api::LogSink& log,
                                          DamageWarningAuthorityState next) {
    const DamageWarningAuthorityState previous = state_;
    state_ = next;
    return drav_scenarios::write_state_line(log, kDamageWarningAuthorityRun, state_name(previous),
                                            state_name(next));
}

// Suspends the bots, places the target and moves the run from Waiting to Staged, or to Failed if
// the placing did not succeed.
std::expected<void, RenderedServerAuthorityError> DamageWarningAuthorityRun::stage(
    drav_runtime::DravRuntime& runtime, drav_host_api::LogSink& log) {
    // A run can be staged once. A second call is refused without a state change, so a run already
    // Staged stays Staged and keeps its staging_.
    if (state_ != DamageWarningAuthorityState::Waiting)
        return refuse_run(ServerKind::Configuration);
    // Set before the target is placed, and it remains set when the staging fails.
    runtime.bots_suspended = true;
    const auto staged =
        stage_damage_warning_visual_target_acceptance(runtime, owner_, profile_, team_, kind_);
    if (!staged) {
        (void)set_state(log, DamageWarningAuthorityState::Failed);
        return refuse_run(ServerKind::DamageWarningVisual);
    }
    // Stored before the move to Staged, so a run in that state has a staging that destroy can use,
    // even if the state line could not be written.
    staging_ = *staged;
    if (!set_state(log, DamageWarningAuthorityState::Staged))
        return refuse_run(ServerKind::DamageWarningVisual);
    return {};
}

// Destroys the staged target and moves the run to Destroyed. It needs an earlier successful stage,
// since it works on the staging_ kept there.
std::expected<void, RenderedServerAuthorityError> DamageWarningAuthorityRun::destroy(
    drav_runtime::DravRuntime& runtime, drav_host_api::LogSink& log) {
    // Nothing has been staged, so this is a call out of order and the state is left alone. A run
    // whose staging failed also ends here, because its staging_ is empty.
    if (state_ == DamageWarningAuthorityState::Waiting || !staging_)
        return refuse_run(ServerKind::Configuration);
    // The state is tested first, so the destruction is attempted only from Staged. A second call
    // after a success finds Destroyed, skips the destruction, and moves the run to Failed.
    if (state_ != DamageWarningAuthorityState::Staged ||
        !destroy_damage_warning_visual_acceptance(runtime, *staging_)) {
        // Keeps a run that is already Failed from writing another line that goes from failed to
        // failed.
        if (state_ != DamageWarningAuthorityState::Failed)
            (void)set_state(log, DamageWarningAuthorityState::Failed);
        return refuse_run(ServerKind::DamageWarningVisual);
    }
    if (!set_state(log, DamageWarningAuthorityState::Destroyed))
        return refuse_run(ServerKind::DamageWarningVisual);
    return {};
}

// As in the damage-warning run, state_ has already moved when the write fails.
bool DeployableAuthorityRun::set_state(drav_host_api::LogSink& log, DeployableAuthorityState next) {
    const DeployableAuthorityState previous = state_;
    state_ = next;
    return drav_scenarios::write_state_line(log, kDeployableAuthorityRun, state_name(previous),
                                            state_name(next));
}

// Takes the same steps as the damage-warning staging, but only the owner shapes what is placed.
// This run has no destroyed state, so Staged is where a successful run ends.
std::expected<void, RenderedServerAuthorityError> DeployableAuthorityRun::stage(
    drav_runtime::DravRuntime& runtime, drav_host_api::LogSink& log) {
    if (state_ != DeployableAuthorityState::Waiting) return refuse_run(ServerKind::Configuration);
    runtime.bots_suspended = true;
    const auto staged = stage_deployable_visual_acceptance(runtime, owner_);
    if (!staged) {
        (void)set_state(log, DeployableAuthorityState::Failed);
        return refuse_run(ServerKind::DeployableVisual);
    }
    // The staging is kept before the state line is written, so a failed write still leaves it in
    // place under Staged.
    staging_ = *staged;
    if (!set_state(log, DeployableAuthorityState::Staged))
        return refuse_run(ServerKind::DeployableVisual);
    return {};
}

namespace {

// The runs' place on the server: no step of their own; installed, they fill the server's one run.
template <class Run>
class StagedRunHook final : public drav_server::rendered::AuthorityHook {
  public:
    // The hook shares ownership of the run, so the run lives as long as either the hook or another
    // holder of the pointer does.
    explicit StagedRunHook(std::shared_ptr<Run> run) : run_(std::move(run)) {}
    // Dereferences without a test, so the hook must be built with a run that is not null.
    const Run& run() const noexcept { return *run_; }

  private:
    std::shared_ptr<Run> run_;
};

}  // namespace

std::expected<std::shared_ptr<DamageWarningAuthorityRun>, RenderedServerAuthorityError>
arm_damage_warning_visual(drav_server::rendered::RenderedServerAuthority& server,
                          drav_host_api::LogSink& log, DamageWarningProfile profile,
                          std::uint8_t team,
                          drav_simulation::power_grid::PowerGridStructureKind kind) {
    // Handed to the installer as the run's first step, so that staging is part of arming. It holds
    // the server and the log by reference and is therefore usable only during this call.
    const auto first = [&](DamageWarningAuthorityRun& run) {
        return run.stage(server.runtime, log);
    };
    return install_owner_run_stepped<StagedRunHook<DamageWarningAuthorityRun>,
                                     DamageWarningAuthorityRun>(server, first, profile, team, kind);
}

std::expected<std::shared_ptr<DeployableAuthorityRun>, RenderedServerAuthorityError>
arm_deployable_visual(drav_server::rendered::RenderedServerAuthority& server,
                      drav_host_api::LogSink& log) {
    // The same first step for the deployable run, which takes no further arguments because its
    // staging depends only on the runtime and the owner.
    const auto first = [&](DeployableAuthorityRun& run) { return run.stage(server.runtime, log); };
    return install_owner_run_stepped<StagedRunHook<DeployableAuthorityRun>, DeployableAuthorityRun>(
        server, first);
}

}  // namespace drav_scenario_hooks::structure_staging
