#pragma once
// The hosted server's half of the damage-warning and deployable picture runs. Each stages its
// strategic structure in the match for the server's owner, with the bots held, as it is armed, and
// keeps the staging for the picture half it shares with the game's hook. The damage-warning run
// destroys its tower when the picture half asks. Each run is one state machine (waiting for its
// staging, staged, the damage-warning run's destroyed, failed), each move a state line under the
// run's name; its hook on the server does no frame step of its own and keeps the run there, the
// server's one run.

#include "drav_gameplay/player_control.h"
#include "drav_host_api/log.h"
#include "drav_scenarios/structure_staging.h"
#include "drav_server/rendered/authority_hook.h"
#include "drav_server/rendered/error.h"
#include "drav_simulation/power_grid/network.h"

#include <cstdint>
#include <expected>
#include <memory>
#include <optional>
#include <string_view>

namespace drav_runtime {
class DravRuntime;
}
namespace drav_server::rendered {
class RenderedServerAuthority;
}

namespace drav_scenario_hooks::structure_staging {

inline constexpr std::string_view kDamageWarningAuthorityRun = "damage-warning-visual-authority";
inline constexpr std::string_view kDeployableAuthorityRun = "deployable-visual-authority";

// Waiting for the staging; staged; the staged tower destroyed on request; failed (the staging or
// the destruction refused).
enum class DamageWarningAuthorityState : std::uint8_t { Waiting, Staged, Destroyed, Failed };
// Waiting for the staging; staged; failed (the staging refused).
enum class DeployableAuthorityState : std::uint8_t { Waiting, Staged, Failed };
// The state line's names: "waiting", "staged", "destroyed", "failed".
std::string_view state_name(DamageWarningAuthorityState state) noexcept;
std::string_view state_name(DeployableAuthorityState state) noexcept;

class DamageWarningAuthorityRun {
  public:
    // `team`: the named target's team, 2 for the default relay; `kind` the structure it holds.
    DamageWarningAuthorityRun(drav_gameplay::PlayerId owner,
                              drav_scenarios::structure_staging::DamageWarningProfile profile,
                              std::uint8_t team,
                              drav_simulation::power_grid::PowerGridStructureKind kind) noexcept
        : owner_(owner), profile_(profile), team_(team), kind_(kind) {}

    // The bots held, then the target staged for the owner: staged, or failed with
    // DamageWarningVisual (the bots stay held). Configuration once past waiting.
    std::expected<void, drav_server::rendered::RenderedServerAuthorityError> stage(
        drav_runtime::DravRuntime& runtime, drav_host_api::LogSink& log);
    // Destroys the staged tower: destroyed. Configuration before the staging; DamageWarningVisual,
    // failed, when the tower no longer stands as staged (after its destruction too).
    std::expected<void, drav_server::rendered::RenderedServerAuthorityError> destroy(
        drav_runtime::DravRuntime& runtime, drav_host_api::LogSink& log);

    DamageWarningAuthorityState state() const noexcept { return state_; }
    drav_gameplay::PlayerId owner() const noexcept { return owner_; }
    // None until staged.
    const std::optional<drav_scenarios::structure_staging::DamageWarningStaging>& staging()
        const noexcept {
        return staging_;
    }

  private:
    // The move and its state line; false when the log refuses the line.
    bool set_state(drav_host_api::LogSink& log, DamageWarningAuthorityState next);

    std::optional<drav_scenarios::structure_staging::DamageWarningStaging> staging_;
    drav_gameplay::PlayerId owner_{};
    drav_scenarios::structure_staging::DamageWarningProfile profile_;
    std::uint8_t team_ = 2;
    drav_simulation::power_grid::PowerGridStructureKind kind_;
    DamageWarningAuthorityState state_ = DamageWarningAuthorityState::Waiting;
};

class DeployableAuthorityRun {
  public:
    explicit DeployableAuthorityRun(drav_gameplay::PlayerId owner) noexcept : owner_(owner) {}

    // The bots held, then a healthy default relay and a placement proposal for the owner's ship:
    // staged, or failed with DeployableVisual (the bots stay held). Configuration once past
    // waiting.
    std::expected<void, drav_server::rendered::RenderedServerAuthorityError> stage(
        drav_runtime::DravRuntime& runtime, drav_host_api::LogSink& log);

    DeployableAuthorityState state() const noexcept { return state_; }
    drav_gameplay::PlayerId owner() const noexcept { return owner_; }
    // None until staged.
    const std::optional<drav_scenarios::structure_staging::DeployableVisualStaging>& staging()
        const noexcept {
        return staging_;
    }

  private:
    bool set_state(drav_host_api::LogSink& log, DeployableAuthorityState next);

    std::optional<drav_scenarios::structure_staging::DeployableVisualStaging> staging_;
    drav_gameplay::PlayerId owner_{};
    DeployableAuthorityState state_ = DeployableAuthorityState::Waiting;
};

// The runs' place on the server: no step of their own; installed, they fill the server's one run.
template <class Run>
class StagedRunHook final : public drav_server::rendered::AuthorityHook {
  public:
    explicit StagedRunHook(std::shared_ptr<Run> run) : run_(std::move(run)) {}
    const Run& run() const noexcept { return *run_; }

  private:
    std::shared_ptr<Run> run_;
};

// A fresh run for the server's owner, staged at once, then its hook installed on the server: the
// server's refusal (its arming rule) first; the staging's error, with nothing installed, when the
// staging fails. The game's hook keeps the run to read its staging (and, for the damage-warning
// run, to destroy the tower).
std::expected<std::shared_ptr<DamageWarningAuthorityRun>,
              drav_server::rendered::RenderedServerAuthorityError>
arm_damage_warning_visual(drav_server::rendered::RenderedServerAuthority& server,
                          drav_host_api::LogSink& log,
                          drav_scenarios::structure_staging::DamageWarningProfile profile,
                          std::uint8_t team,
                          drav_simulation::power_grid::PowerGridStructureKind kind);
std::expected<std::shared_ptr<DeployableAuthorityRun>,
              drav_server::rendered::RenderedServerAuthorityError>
arm_deployable_visual(drav_server::rendered::RenderedServerAuthority& server,
                      drav_host_api::LogSink& log);

}  // namespace drav_scenario_hooks::structure_staging
