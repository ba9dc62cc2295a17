// The damage-warning and deployable hooks of the hosted authority: the staging kept in the slot,
// the arming rule, and the destruction on request.
#include "rendered_fixture.h"

#include <string>

namespace rendered_structure_acceptance_test {

namespace {

using namespace drav_rendered_test;
using Kind = RenderedServerAuthorityError::Kind;
using drav_runtime::DamageWarningProfile;
using Structure = drav_simulation::power_grid::PowerGridStructureKind;

// One tower is followed through its whole staging: placed at 875 of 2500 health, which is 35
// percent, kept in the slot, then destroyed. The slot must hold the same record the caller was
// handed, because the later destruction is judged against it.
TEST(RenderedStructureAcceptance, DamageWarningStagesKeepsAndDestroysTheTower) {
    Hosted h;
    const auto authority = h.prepare(local_spec());
    ASSERT_TRUE(authority);
    ASSERT_TRUE(authority->runtime.power_grid_match);
    const auto staged = authority->enable_damage_warning_visual_acceptance(
        DamageWarningProfile::Critical, 0, Structure::Relay);
    ASSERT_TRUE(staged) << debug_string(staged.error());
    EXPECT_EQ(staged->expected_health, 875u);
    EXPECT_EQ(staged->maximum_health, 2500u);
    EXPECT_TRUE(staged->powered);
    ASSERT_TRUE(authority->damage_warning_visual);
    EXPECT_EQ(*authority->damage_warning_visual, *staged);
    EXPECT_TRUE(authority->runtime.bots_suspended);
    // The socket comes from the returned record, so the health is read back from the very tower
    // the hook reports.
    const drav_simulation::power_grid::SocketIndex socket{staged->socket};
    EXPECT_EQ(authority->runtime.power_grid_match->network().socket(socket).health, 875u);

    // Any second fixture is refused while the staging is kept.
    const auto second = authority->enable_damage_warning_visual_acceptance(
        DamageWarningProfile::Healthy, 2, Structure::Relay);
    ASSERT_FALSE(second);
    EXPECT_EQ(second.error().kind(), Kind::Configuration);
    EXPECT_EQ(to_string(second.error()), "rendered server configuration is invalid");
    // The kept staging decides this refusal: with nothing staged, the same hook in the lobby
    // answers DeployableVisual instead.
    EXPECT_EQ(authority->enable_deployable_visual_acceptance().error().kind(), Kind::Configuration);

    ASSERT_TRUE(authority->destroy_damage_warning_visual_acceptance());
    const auto& state = authority->runtime.power_grid_match->network().socket(socket);
    EXPECT_FALSE(state.structure.has_value());
    // No tick has run since the destruction, so the cooldown still reads its full 90.
    EXPECT_EQ(state.cooldown_ticks, 90u);
    // Gone now: a second destruction finds the tower changed.
    const auto again = authority->destroy_damage_warning_visual_acceptance();
    ASSERT_FALSE(again);
    // Without a staging the kind would be Configuration. DamageWarningVisual shows that the record
    // outlives the tower and that the tower itself no longer matches it.
    EXPECT_EQ(again.error().kind(), Kind::DamageWarningVisual);
    EXPECT_EQ(to_string(again.error()), "rendered tower damage-warning visual acceptance failed");
    authority->shutdown(h.host);
}

// A kept staging permits destruction of the tower only in the state it was staged in, so a change
// of health in between must turn the request down.
TEST(RenderedStructureAcceptance, ADestroyAfterARepairIsRefused) {
    Hosted h;
    const auto authority = h.prepare(local_spec());
    ASSERT_TRUE(authority);
    // Nothing has been staged yet, so there is no tower to name and the request counts as a
    // configuration error.
    EXPECT_EQ(authority->destroy_damage_warning_visual_acceptance().error().kind(),
              Kind::Configuration);
    const auto staged = authority->enable_damage_warning_visual_acceptance(
        DamageWarningProfile::Collapse, 2, Structure::Relay);
    ASSERT_TRUE(staged) << debug_string(staged.error());
    // The health is written straight into the network, behind the hook's back. The socket stays
    // occupied and the kept record keeps its old expected health, so health is the one thing that
    // differs.
    authority->runtime.power_grid_match->network_mut()
        .socket_mut(drav_simulation::power_grid::SocketIndex{staged->socket})
        .health = 2500;
    const auto refused = authority->destroy_damage_warning_visual_acceptance();
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().kind(), Kind::DamageWarningVisual);
    authority->shutdown(h.host);
}

// Each block builds its own host, so a staging wrongly kept by one refusal cannot cause the next.
TEST(RenderedStructureAcceptance, RefusedStagingsKeepNothing) {
    {
        // Disconnected names no default target.
        Hosted h;
        const auto authority = h.prepare(local_spec());
        ASSERT_TRUE(authority);
        const auto refused = authority->enable_damage_warning_visual_acceptance(
            DamageWarningProfile::Disconnected, 2, Structure::Relay);
        ASSERT_FALSE(refused);
        EXPECT_EQ(refused.error().kind(), Kind::DamageWarningVisual);
        // An empty slot matters here: a record left behind would make later fixtures fail with
        // Configuration.
        EXPECT_FALSE(authority->damage_warning_visual);
        authority->shutdown(h.host);
    }
    {
        // In the lobby no ship is in play yet.
        Hosted h;
        const auto authority = h.prepare(local_spec());
        ASSERT_TRUE(authority);
        const auto refused = authority->enable_deployable_visual_acceptance();
        ASSERT_FALSE(refused);
        EXPECT_EQ(refused.error().kind(), Kind::DeployableVisual);
        EXPECT_EQ(to_string(refused.error()), "rendered deployable visual acceptance failed");
        EXPECT_FALSE(authority->deployable_visual);
        authority->shutdown(h.host);
    }
    {
        Hosted h;
        const auto lan = h.prepare(lan_spec());
        ASSERT_TRUE(lan);
        // Hosting for the LAN is answered with Configuration, unlike the local refusals above,
        // which name the visual that could not be staged.
        EXPECT_EQ(lan->enable_damage_warning_visual_acceptance(DamageWarningProfile::Healthy, 2,
                                                               Structure::Relay)
                      .error()
                      .kind(),
                  Kind::Configuration);
        lan->shutdown(h.host);
    }
}

}  // namespace

}  // namespace rendered_structure_acceptance_test
