// The hosted authority's launch-origin hooks: arming for the owner once, and the refusals of the
// staging and retirement hooks on a LAN-hosted server and without the run.

#include "rendered_fixture.h"

#include <gtest/gtest.h>

namespace rendered_weapon_launch_origin_hooks_test {

namespace {

using namespace drav_rendered_test;
using drav_server::rendered::RenderedServerAuthorityError;
using Kind = RenderedServerAuthorityError::Kind;

TEST(RenderedWeaponLaunchOriginHooks, ArmingHoldsAnUnarmedRunForTheOwnerOnce) {
    Hosted h;
    const auto authority = h.prepare(local_spec());
    ASSERT_TRUE(authority);
    const auto owner = authority->arming_guard();
    ASSERT_TRUE(owner);
    ASSERT_TRUE(authority->enable_weapon_launch_origin_acceptance());
    ASSERT_TRUE(authority->weapon_launch_origin);
    const auto& run = *authority->weapon_launch_origin;
    EXPECT_EQ(run.owner, *owner);
    EXPECT_FALSE(run.armed);
    EXPECT_FALSE(run.staged);
    EXPECT_FALSE(run.report);
    EXPECT_EQ(run.last_logged_plasma_launch, 0u);
    EXPECT_EQ(run.last_logged_rocket_launch, 0u);
    const auto again = authority->enable_weapon_launch_origin_acceptance();
    ASSERT_FALSE(again);
    EXPECT_EQ(again.error().kind(), Kind::Configuration);
    // Any other fixture is refused beside it.
    EXPECT_EQ(authority->enable_combat_feel_acceptance(h.host).error().kind(), Kind::Configuration);
    authority->shutdown(h.host);
}

TEST(RenderedWeaponLaunchOriginHooks, RefusalsWithoutTheRunAndOnALanServer) {
    Hosted h;
    const auto authority = h.prepare(local_spec());
    ASSERT_TRUE(authority);
    EXPECT_EQ(authority->stage_weapon_launch_origin_case(h.host, {}, true).error().kind(),
              Kind::WeaponLaunchOrigin);
    EXPECT_EQ(authority->retire_weapon_launch_origin_rockets(h.host).error().kind(),
              Kind::WeaponLaunchOrigin);
    authority->shutdown(h.host);

    Hosted l;
    const auto lan = l.prepare(lan_spec());
    ASSERT_TRUE(lan);
    EXPECT_EQ(lan->enable_weapon_launch_origin_acceptance().error().kind(), Kind::Configuration);
    // A run held on a LAN server (only a test can put it there) is still refused.
    lan->weapon_launch_origin.emplace();
    EXPECT_EQ(lan->stage_weapon_launch_origin_case(l.host, {}, true).error().kind(),
              Kind::Configuration);
    EXPECT_EQ(lan->retire_weapon_launch_origin_rockets(l.host).error().kind(), Kind::Configuration);
    lan->shutdown(l.host);
}

}  // namespace

}  // namespace rendered_weapon_launch_origin_hooks_test
