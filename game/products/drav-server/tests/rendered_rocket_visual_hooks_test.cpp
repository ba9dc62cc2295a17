// The hosted authority's rocket visual hooks: arming for the owner, and the refusals of the
// hooks on a LAN-hosted server, without the run and before it has staged.

#include "rendered_fixture.h"

#include <gtest/gtest.h>

#include <array>
#include <optional>

namespace rendered_rocket_visual_hooks_test {

namespace {

using namespace drav_rendered_test;
using drav_server::rendered::RenderedServerAuthorityError;
using Kind = RenderedServerAuthorityError::Kind;

// Checks when the rocket visual run can be armed and when its hooks refuse to work. Arming creates
// the run's state on a locally hosted authority and ties it to the owner's ship, but does not
// stage it. The three hooks fail with RocketVisual until the run has been staged, and on a
// LAN-hosted server both arming and the hooks fail with Configuration.
TEST(RenderedRocketVisualHooks, ArmingHoldsAnUnstagedRunForTheOwnerOnce) {
    Hosted h;
    const auto authority = h.prepare(local_spec());
    ASSERT_TRUE(authority);
    // Fetched before arming, so that the ship stored in the run can be compared with it
    // afterwards.
    const auto owner = authority->arming_guard();
    ASSERT_TRUE(owner);
    ASSERT_TRUE(authority->enable_rocket_visual_acceptance());
    ASSERT_TRUE(authority->rocket_visual);
    EXPECT_EQ(authority->rocket_visual->acceptance_ship, *owner);
    EXPECT_FALSE(authority->rocket_visual->staged);
    EXPECT_FALSE(authority->rocket_visual->flare_case_armed);
    // The first call left its state in place, so a second one is refused and does not start the
    // run afresh.
    const auto again = authority->enable_rocket_visual_acceptance();
    ASSERT_FALSE(again);
    EXPECT_EQ(again.error().kind(), Kind::Configuration);
    authority->shutdown(h.host);
}

TEST(RenderedRocketVisualHooks, TheHooksNeedAStagedRunOnALocalServer) {
    Hosted h;
    const auto authority = h.prepare(local_spec());
    ASSERT_TRUE(authority);
    // Collects the error of each hook so that the same three calls can be repeated after arming.
    // It reads error() directly, so it may be used only where all three fail.
    const auto kinds = [&] {
        return std::array<std::optional<Kind>, 3>{
            authority->stage_rocket_flare_threat(h.host).error().kind(),
            authority->retire_rocket_paced_projectiles(h.host).error().kind(),
            authority->stage_rocket_service_acceptance(h.host).error().kind()};
    };
    const std::array<std::optional<Kind>, 3> rocket{Kind::RocketVisual, Kind::RocketVisual,
                                                    Kind::RocketVisual};
    EXPECT_EQ(kinds(), rocket) << "without the run";
    ASSERT_TRUE(authority->enable_rocket_visual_acceptance());
    EXPECT_EQ(kinds(), rocket) << "before it staged";
    authority->shutdown(h.host);

    Hosted l;
    const auto lan = l.prepare(lan_spec());
    ASSERT_TRUE(lan);
    EXPECT_EQ(lan->enable_rocket_visual_acceptance().error().kind(), Kind::Configuration);
    // The run was not armed here either, yet the kind is Configuration and not RocketVisual: the
    // check for a LAN server takes precedence over the check for a run.
    EXPECT_EQ(lan->stage_rocket_flare_threat(l.host).error().kind(), Kind::Configuration);
    EXPECT_EQ(lan->retire_rocket_paced_projectiles(l.host).error().kind(), Kind::Configuration);
    EXPECT_EQ(lan->stage_rocket_service_acceptance(l.host).error().kind(), Kind::Configuration);
    lan->shutdown(l.host);
}

}  // namespace

}  // namespace rendered_rocket_visual_hooks_test
