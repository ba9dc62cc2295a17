// The rocket visual run on the hosted authority: arming for the owner through its hook, the
// client half's requests before the run has staged, its step in the match phase only, the guided
// press logged once the owner's command is applied, and the refusal on a LAN-hosted server.

#include "drav_scenario_hooks/rocket_visual_run.h"

#include "drav_scenario_hooks/bot_parity_run.h"
#include "drav_server/rendered/authority.h"
#include "rendered_fixture.h"

#include <gtest/gtest.h>

#include <array>
#include <optional>
#include <string>
#include <vector>

namespace rocket_visual_hooks_test {

namespace {

using namespace drav_rendered_test;
using namespace drav_scenario_hooks::rocket_visual;
using drav_server::rendered::AuthorityActions;
using drav_server::rendered::RenderedLocalCommand;
using drav_server::rendered::RenderedServerAuthorityError;
using Kind = RenderedServerAuthorityError::Kind;

TEST(RocketVisualHooks, ArmingHoldsAnUnstagedRunForTheOwnerOnce) {
    Hosted h;
    const auto authority = h.prepare(local_spec());
    ASSERT_TRUE(authority);
    const auto owner = authority->arming_guard();
    ASSERT_TRUE(owner);
    const auto run = arm_rocket_visual(*authority);
    ASSERT_TRUE(run);
    EXPECT_EQ((*run)->acceptance_ship(), *owner);
    EXPECT_EQ((*run)->state(), RocketVisualState::WaitingForShip);
    EXPECT_FALSE((*run)->staged());
    EXPECT_FALSE((*run)->flare_case_armed());
    EXPECT_EQ(authority->hooks().size(), 1u);
    // One run per server: a second run and a fixture are refused.
    const auto again = arm_rocket_visual(*authority);
    ASSERT_FALSE(again);
    EXPECT_EQ(again.error().kind(), Kind::Configuration);
    EXPECT_EQ(drav_scenario_hooks::bot_parity::arm_bot_parity(*authority, h.host).error().kind(),
              Kind::Configuration);
    EXPECT_EQ(authority->hooks().size(), 1u);
    authority->shutdown(h.host);

    Hosted l;
    const auto lan = l.prepare(lan_spec());
    ASSERT_TRUE(lan);
    EXPECT_EQ(arm_rocket_visual(*lan).error().kind(), Kind::Configuration);
    EXPECT_TRUE(lan->hooks().empty());
    lan->shutdown(l.host);
}

TEST(RocketVisualHooks, TheRequestsNeedAStagedRun) {
    Hosted h;
    const auto authority = h.prepare(local_spec());
    ASSERT_TRUE(authority);
    const auto run = arm_rocket_visual(*authority);
    ASSERT_TRUE(run);
    AuthorityActions actions{h.host.lan.log, h.host.lan.physics, authority->runtime};
    const std::array<std::optional<Kind>, 3> kinds{
        stage_flare_threat(**run, actions).error().kind(),
        retire_paced_projectiles(**run, actions).error().kind(),
        stage_service(**run, actions).error().kind()};
    const std::array<std::optional<Kind>, 3> rocket{Kind::RocketVisual, Kind::RocketVisual,
                                                    Kind::RocketVisual};
    EXPECT_EQ(kinds, rocket) << "before it staged";
    EXPECT_EQ((*run)->state(), RocketVisualState::WaitingForShip);
    EXPECT_TRUE(h.log.messages("rocket-smoke").empty());
    EXPECT_TRUE(h.log.messages("scenario-state").empty());
    authority->shutdown(h.host);
}

TEST(RocketVisualHooks, TheHookStepsTheRunInTheMatchPhaseOnly) {
    Hosted h;
    const auto authority = h.prepare(local_spec());
    ASSERT_TRUE(authority);
    const auto run = arm_rocket_visual(*authority);
    ASSERT_TRUE(run);
    auto& ship = *authority->runtime.physical_ship_world->ships[(*run)->acceptance_ship().value];
    ship.active = true;
    // Outside the match the run is not stepped, whatever its ship.
    ASSERT_TRUE(authority->advance_hooks(h.host, false));
    EXPECT_EQ((*run)->state(), RocketVisualState::WaitingForShip);
    EXPECT_TRUE(h.log.messages("scenario-state").empty());
    // In the match: a ship out of play keeps the run waiting.
    ship.active = false;
    ASSERT_TRUE(authority->advance_hooks(h.host, true));
    EXPECT_EQ((*run)->state(), RocketVisualState::WaitingForShip);
    EXPECT_TRUE(h.log.messages("scenario-state").empty());
    // Its ship in play without the hostiles and friend the arrangement needs: the staging fails
    // the frame with the run's variant, and the run stays failed.
    ship.active = true;
    for (auto& other : authority->runtime.physical_ship_world->ships)
        if (other && &*other != &ship) other->active = false;
    const auto failed = authority->advance_hooks(h.host, true);
    ASSERT_FALSE(failed);
    EXPECT_EQ(failed.error().kind(), Kind::RocketVisual);
    EXPECT_EQ((*run)->state(), RocketVisualState::Failed);
    EXPECT_FALSE((*run)->staged());
    EXPECT_EQ(h.log.messages("scenario-state"),
              std::vector<std::string>{
                  "[scenario-state] scenario=rocket-visual from=waiting-for-ship to=failed"});
    EXPECT_FALSE(authority->advance_hooks(h.host, true));
    authority->shutdown(h.host);
}

TEST(RocketVisualHooks, AGuidedPressUnderTheRunIsLogged) {
    Hosted h;
    const auto authority = h.prepare(local_spec());
    ASSERT_TRUE(authority);
    RenderedLocalCommand press;
    press.control.weapons.guided_ordnance = true;
    ASSERT_TRUE(authority->submit(h.host, press));  // not armed: no line
    ASSERT_TRUE(arm_rocket_visual(*authority));
    ASSERT_TRUE(authority->submit(h.host, {}));  // no press: no line
    ASSERT_EQ(authority->submit(h.host, press), 3u);
    EXPECT_EQ(h.log.messages("rocket-smoke"),
              std::vector<std::string>{
                  "[rocket-smoke] control=guided-press stage=authority-submit inputTick=3"});
    h.log.fail_with(drav_host_api::HostLogError::host_rejected(4));
    const auto refused = authority->submit(h.host, press);
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().kind(), Kind::Log);
    h.log.fail_with(std::nullopt);
    authority->shutdown(h.host);
}

}  // namespace

}  // namespace rocket_visual_hooks_test
