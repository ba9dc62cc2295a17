// The paced retirement of the player's own guided rockets: only the player's, their bodies switched
// off, and the refusals.

#include <gtest/gtest.h>

#include <vector>

#include "drav_runtime/guided_weapon_retirement.h"
#include "guided_fixture.h"

namespace guided_weapon_retirement_test {

namespace {

using drav_gameplay::PlayerId;
using drav_runtime_test::GuidedFixture;
using drav_runtime_test::PhysicsCall;

// The player's slot driven by its own control frames, as the hosting player's is.
void drive(GuidedFixture& f, std::uint8_t player) {
    drav_runtime::PlayerControlInput input;
    input.input_stream = 1;
    input.input_tick = 1;
    input.player = PlayerId{player};
    // A fatal assertion here leaves just this helper, so the calling test runs on after a failure.
    ASSERT_TRUE(f.runtime.apply_player_control(input));
}

// A rocket of the ship's fleet handle put straight into the pool; its slot.
std::uint8_t launch(GuidedFixture& f, std::uint8_t owner_player) {
    drav_simulation::GuidedProjectileSpec spec;
    spec.position = {0.0f, 50.0f, 0.0f};
    spec.direction = {0.0f, 0.0f, 1.0f};
    spec.speed = 320;
    spec.lifetime_ticks = 240;
    spec.maximum_range = 2560;
    spec.turn_rate_milliradians_per_second = 4000;
    spec.tick_rate_hz = 60;
    // The owner tag is what sets the rockets of different players apart here, since the rest of
    // the spec is the same for all of them.
    spec.tags[drav_runtime::kGuidedTagOwner] = f.ship(owner_player).fleet_handle;
    const auto id = f.guided().pool.launch(spec);
    // The outer result reports a bad spec and the inner optional a launch that got no slot. It is
    // an EXPECT because fatal assertions need a function returning void.
    EXPECT_TRUE(id && *id);
    return (*id)->value();
}

std::vector<std::uint32_t> switched_off(const drav_runtime_test::RecordingPhysicsWorld& host) {
    std::vector<std::uint32_t> out;
    // Keeps the order of the calls and any repeats, so comparing the list also checks the order in
    // which bodies were switched off and that none was switched off twice.
    for (const auto& call : host.calls())
        if (call.call == PhysicsCall::SetActive && !call.active) out.push_back(call.body);
    return out;
}

TEST(RocketPacedRetirement, RetiresOnlyThePlayersOwnRocketsAndSwitchesTheirBodiesOff) {
    GuidedFixture f;
    drive(f, 0);
    // Having nothing to retire is a success with count 0, not an error, and the host is left
    // alone.
    const auto none =
        drav_runtime::retire_guided_acceptance_projectiles(f.runtime, f.host, PlayerId{0});
    ASSERT_TRUE(none);
    EXPECT_EQ(*none, 0);
    EXPECT_TRUE(switched_off(f.host).empty());

    const std::uint8_t first = launch(f, 0);
    // The other player's rocket is launched between the two, so the walk has to step over a live
    // slot that it must leave in place.
    const std::uint8_t other = launch(f, 2);
    const std::uint8_t second = launch(f, 0);
    const auto two =
        drav_runtime::retire_guided_acceptance_projectiles(f.runtime, f.host, PlayerId{0});
    ASSERT_TRUE(two);
    EXPECT_EQ(*two, 2);
    // The expected order is the launch order. With slots 0, 1 and 2 the list is 357 and 359, and
    // body 358 is missing from it.
    EXPECT_EQ(switched_off(f.host), (std::vector<std::uint32_t>{357u + first, 357u + second}));
    EXPECT_FALSE(f.runtime.guided_projectile(first));
    EXPECT_FALSE(f.runtime.guided_projectile(second));
    EXPECT_TRUE(f.runtime.guided_projectile(other));
}

TEST(RocketPacedRetirement, RefusesAPlayerWithoutItsOwnControlFramesOrWithoutThePool) {
    {
        GuidedFixture f;  // slot 0 still driven by its bot
        const auto refused =
            drav_runtime::retire_guided_acceptance_projectiles(f.runtime, f.host, PlayerId{0});
        ASSERT_FALSE(refused);
        EXPECT_EQ(refused.error().kind,
                  drav_runtime::GuidedWeaponWorldUpdateError::Kind::MissingPlayer);
        EXPECT_EQ(drav_runtime::guided_retirement_debug_text(refused.error()), "MissingPlayer");
    }
    {
        GuidedFixture f;
        drive(f, 0);
        // Player 0 is driven here, so the missing rocket world is the one thing left that can
        // cause the refusal.
        f.runtime.guided_weapon_world.reset();
        EXPECT_FALSE(
            drav_runtime::retire_guided_acceptance_projectiles(f.runtime, f.host, PlayerId{0}));
    }
    {
        // Player 23 has none of the four staged ships, and the call must answer with an error.
        GuidedFixture f;
        EXPECT_FALSE(
            drav_runtime::retire_guided_acceptance_projectiles(f.runtime, f.host, PlayerId{23}));
    }
}

TEST(RocketPacedRetirement, AHostRefusalStopsTheWalkAndKeepsWhatWasRetired) {
    GuidedFixture f;
    drive(f, 0);
    const std::uint8_t first = launch(f, 0);
    const std::uint8_t second = launch(f, 0);
    // Refusing the second body lets the first retirement go through, so the error comes in the
    // middle of the walk.
    f.host.refuse_body(357u + second, drav_host_api::HostPhysicsError::HostFailure);
    const auto refused =
        drav_runtime::retire_guided_acceptance_projectiles(f.runtime, f.host, PlayerId{0});
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().kind, drav_runtime::GuidedWeaponWorldUpdateError::Kind::Host);
    EXPECT_EQ(drav_runtime::guided_retirement_debug_text(refused.error()), "Host(HostFailure)");
    EXPECT_FALSE(f.runtime.guided_projectile(first));
    // The refused rocket has left the pool as well, so a Host error does not mean its slot is
    // still live. The caller gets the error in place of a count, although rockets were retired.
    EXPECT_FALSE(f.runtime.guided_projectile(second));
}

}  // namespace

}  // namespace guided_weapon_retirement_test
