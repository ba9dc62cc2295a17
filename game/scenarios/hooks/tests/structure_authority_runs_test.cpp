// The hosted half of the damage-warning and deployable runs on a hosted authority: the staging
// kept in the run, the arming rule, the destruction on request, and the state lines.
#include "drav_scenario_hooks/structure_authority_runs.h"

#include "drav_runtime/runtime.h"
#include "rendered_fixture.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace structure_authority_runs_test {

namespace {

using namespace drav_rendered_test;
using Kind = RenderedServerAuthorityError::Kind;
using drav_scenario_hooks::structure_staging::arm_damage_warning_visual;
using drav_scenario_hooks::structure_staging::arm_deployable_visual;
using drav_scenario_hooks::structure_staging::DamageWarningAuthorityRun;
using drav_scenario_hooks::structure_staging::DamageWarningAuthorityState;
using drav_scenarios::structure_staging::DamageWarningProfile;
using Structure = drav_simulation::power_grid::PowerGridStructureKind;

// Builds the full expected log line for one state change, so the tests can compare whole messages
// and catch a changed field or an extra line.
std::string damage_line(std::string_view from, std::string_view to) {
    return "[scenario-state] scenario=damage-warning-visual-authority from=" + std::string(from) +
           " to=" + std::string(to);
}

// Follows one run through waiting, staged, destroyed and failed. The same run object is read after
// each call, so the order of the calls matters.
TEST(StructureAuthorityRuns, DamageWarningStagesKeepsAndDestroysTheTower) {
    Hosted h;
    const auto authority = h.prepare(local_spec());
    ASSERT_TRUE(authority);
    ASSERT_TRUE(authority->runtime.power_grid_match);
    // Team 0 together with Relay asks for a named target. Team 2, used further down, names no team
    // and falls back to the default target.
    const auto armed = arm_damage_warning_visual(*authority, h.log, DamageWarningProfile::Critical,
                                                 0, Structure::Relay);
    ASSERT_TRUE(armed) << debug_string(armed.error());
    // The result holds a pointer to the run, hence the two dereferences. The reference stays bound
    // to the installed run, so later calls to state() show what destroy() did.
    const auto& run = **armed;
    ASSERT_TRUE(run.staging());
    const auto& staged = *run.staging();
    // Critical leaves 35 percent of a relay's health: 2500 * 0.35 = 875.
    EXPECT_EQ(staged.expected_health, 875u);
    EXPECT_EQ(staged.maximum_health, 2500u);
    EXPECT_TRUE(staged.powered);
    EXPECT_EQ(run.state(), DamageWarningAuthorityState::Staged);
    EXPECT_EQ(run.owner(), authority->lan_server.local_peer->player);
    // Arming installs exactly one hook on the authority. The count is read again after the refused
    // second runs to show that they added none.
    EXPECT_EQ(authority->hooks().size(), 1u);
    EXPECT_TRUE(authority->runtime.bots_suspended);
    const drav_simulation::power_grid::SocketIndex socket{staged.socket};
    // The network's own socket is checked as well as the record, since the run's staging is only a
    // copy of what was asked for.
    EXPECT_EQ(authority->runtime.power_grid_match->network().socket(socket).health, 875u);

    // Any second run is refused while this one is installed.
    const auto second = arm_damage_warning_visual(*authority, h.log, DamageWarningProfile::Healthy,
                                                  2, Structure::Relay);
    ASSERT_FALSE(second);
    // Configuration marks a refusal by the arming rule. A staging that was tried and went wrong
    // would carry DamageWarningVisual instead.
    EXPECT_EQ(second.error().kind(), Kind::Configuration);
    EXPECT_EQ(to_string(second.error()), "rendered server configuration is invalid");
    EXPECT_EQ(arm_deployable_visual(*authority, h.log).error().kind(), Kind::Configuration);
    EXPECT_EQ(authority->hooks().size(), 1u);

    ASSERT_TRUE((*armed)->destroy(authority->runtime, h.log));
    EXPECT_EQ(run.state(), DamageWarningAuthorityState::Destroyed);
    // Destruction empties the socket and starts a cooldown of 90 ticks, so it can't be told from
    // the state alone that a staged tower stood there. The run's state keeps that.
    const auto& state = authority->runtime.power_grid_match->network().socket(socket);
    EXPECT_FALSE(state.structure.has_value());
    EXPECT_EQ(state.cooldown_ticks, 90u);
    // Gone now: a second destruction finds the tower changed.
    const auto again = (*armed)->destroy(authority->runtime, h.log);
    ASSERT_FALSE(again);
    EXPECT_EQ(again.error().kind(), Kind::DamageWarningVisual);
    EXPECT_EQ(to_string(again.error()), "rendered tower damage-warning visual acceptance failed");
    // A failed destroy moves the run on to Failed even from Destroyed, so Destroyed is not a final
    // state.
    EXPECT_EQ(run.state(), DamageWarningAuthorityState::Failed);
    // The whole list is compared, so it also proves that the two refused armings wrote no state
    // line to this log.
    EXPECT_EQ(h.log.messages("scenario-state"),
              (std::vector<std::string>{damage_line("waiting", "staged"),
                                        damage_line("staged", "destroyed"),
                                        damage_line("destroyed", "failed")}));
    authority->shutdown(h.host);
}

// Separates two refusals of destroy(): with no staging the run stays as it was, while a staging
// that no longer matches the network fails the run.
TEST(StructureAuthorityRuns, ADestroyAfterARepairIsRefused) {
    Hosted h;
    const auto authority = h.prepare(local_spec());
    ASSERT_TRUE(authority);
    // Nothing staged yet: nothing to destroy.
    DamageWarningAuthorityRun unstaged(authority->lan_server.local_peer->player,
                                       DamageWarningProfile::Collapse, 2, Structure::Relay);
    // The kind is Configuration and the state stays Waiting, because there is no staged tower to
    // compare. This run was built directly and never installed, so the arming below is still
    // accepted.
    EXPECT_EQ(unstaged.destroy(authority->runtime, h.log).error().kind(), Kind::Configuration);
    EXPECT_EQ(unstaged.state(), DamageWarningAuthorityState::Waiting);
    const auto armed = arm_damage_warning_visual(*authority, h.log, DamageWarningProfile::Collapse,
                                                 2, Structure::Relay);
    ASSERT_TRUE(armed) << debug_string(armed.error());
    // Staged once: a second staging of the same run is refused.
    EXPECT_EQ((*armed)->stage(authority->runtime, h.log).error().kind(), Kind::Configuration);
    // Writes full relay health straight into the network, behind the run's back. The run still
    // expects the lower Collapse health, so the two no longer agree.
    authority->runtime.power_grid_match->network_mut()
        .socket_mut(drav_simulation::power_grid::SocketIndex{(*armed)->staging()->socket})
        .health = 2500;
    const auto refused = (*armed)->destroy(authority->runtime, h.log);
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().kind(), Kind::DamageWarningVisual);
    EXPECT_EQ((*armed)->state(), DamageWarningAuthorityState::Failed);
    // Only the last line matters here. It shows the step from staged to failed, with no destroyed
    // in between.
    EXPECT_EQ(h.log.messages("scenario-state").back(), damage_line("staged", "failed"));
    authority->shutdown(h.host);
}

// Each block prepares its own server and log, so slots, bot suspension and state lines start fresh
// and can't leak from one refusal into the next.
TEST(StructureAuthorityRuns, RefusedStagingsKeepNothing) {
    {
        // Disconnected names no default target.
        Hosted h;
        const auto authority = h.prepare(local_spec());
        ASSERT_TRUE(authority);
        const auto refused = arm_damage_warning_visual(
            *authority, h.log, DamageWarningProfile::Disconnected, 2, Structure::Relay);
        ASSERT_FALSE(refused);
        EXPECT_EQ(refused.error().kind(), Kind::DamageWarningVisual);
        // A run whose staging fails is not left installed, so its slot is free again.
        EXPECT_TRUE(authority->fixture_slots_empty());
        // The run is dropped but its failure is still logged, which makes this line the remaining
        // trace of the attempt.
        EXPECT_EQ(h.log.messages("scenario-state"),
                  (std::vector<std::string>{damage_line("waiting", "failed")}));
        authority->shutdown(h.host);
    }
    {
        // In the lobby no ship is in play yet.
        Hosted h;
        const auto authority = h.prepare(local_spec());
        ASSERT_TRUE(authority);
        const auto refused = arm_deployable_visual(*authority, h.log);
        ASSERT_FALSE(refused);
        EXPECT_EQ(refused.error().kind(), Kind::DeployableVisual);
        EXPECT_EQ(to_string(refused.error()), "rendered deployable visual acceptance failed");
        EXPECT_TRUE(authority->fixture_slots_empty());
        // Bots stay suspended although the staging failed: the suspension comes before the staging
        // and is not undone by its failure.
        EXPECT_TRUE(authority->runtime.bots_suspended);
        EXPECT_EQ(h.log.messages("scenario-state"),
                  (std::vector<std::string>{
                      "[scenario-state] scenario=deployable-visual-authority from=waiting "
                      "to=failed"}));
        authority->shutdown(h.host);
    }
    {
        Hosted h;
        const auto lan = h.prepare(lan_spec());
        ASSERT_TRUE(lan);
        EXPECT_EQ(arm_damage_warning_visual(*lan, h.log, DamageWarningProfile::Healthy, 2,
                                            Structure::Relay)
                      .error()
                      .kind(),
                  Kind::Configuration);
        // Compare the lobby case above, where bots were already suspended. Here the refusal comes
        // earlier, so neither the runtime nor the log has changed.
        EXPECT_FALSE(lan->runtime.bots_suspended) << "the arming rule refuses before any staging";
        EXPECT_TRUE(h.log.messages("scenario-state").empty());
        lan->shutdown(h.host);
    }
}

}  // namespace

}  // namespace structure_authority_runs_test
