// The relocation of a ship on the hosted server: the heading's pose, the plain move keeping it,
// the runtime's refusals and a LAN-hosted server's.
#include "drav_scenario_hooks/ship_relocation.h"

#include "drav_core/bits.h"
#include "drav_runtime/physical_ship_world.h"
#include "rendered_fixture.h"

#include <gtest/gtest.h>

#include <limits>

namespace ship_relocation_test {

namespace {

using namespace drav_rendered_test;
using drav_gameplay::PlayerId;
using drav_scenario_hooks::relocate_local_acceptance_ship;
using drav_scenario_hooks::relocate_local_acceptance_ship_heading;
using Kind = RenderedServerAuthorityError::Kind;

// The checks run from refusal to success on one locally hosted server, then repeat on a LAN one.
// Each authority is shut down against the host that prepared it.
TEST(ShipRelocation, TheHostingPlayersShipMovesOnALocalServerOnly) {
    Hosted h;
    const auto authority = h.prepare(local_spec());
    ASSERT_TRUE(authority);
    const PlayerId owner = authority->lan_server.local_peer->player;
    // Ships stand inactive until the match: the ship is missing for staging.
    const auto inactive = relocate_local_acceptance_ship_heading(*authority, h.host, owner,
                                                                 {1.0f, 2.0f, 3.0f}, 90.0f);
    ASSERT_FALSE(inactive);
    EXPECT_EQ(inactive.error().kind(), Kind::PhysicalUpdate);
    EXPECT_EQ(to_string(inactive.error()), "physical ship player is missing");

    // This reference points into the runtime's own ship, so the checks below read what a
    // relocation wrote without looking it up again.
    auto& ship = *authority->runtime.physical_ship_world->ships[owner.value];
    ship.active = true;
    const float nan = std::numeric_limits<float>::quiet_NaN();
    // With the ship now active, only the NaN heading is left to refuse. A bad heading is reported
    // with the same text as a bad position.
    const auto bad =
        relocate_local_acceptance_ship_heading(*authority, h.host, owner, {1.0f, 2.0f, 3.0f}, nan);
    ASSERT_FALSE(bad);
    EXPECT_EQ(to_string(bad.error()), "acceptance relocation position is invalid");

    ASSERT_TRUE(relocate_local_acceptance_ship_heading(*authority, h.host, owner,
                                                       {1.0f, 2.0f, 3.0f}, 90.0f));
    // A yaw of 90 degrees halves to 45 in the quaternion, and cos 45 = sin 45 = 0.70710677 in s
    // and y. Comparing bits leaves no tolerance for rounding.
    EXPECT_EQ(drav_core::bit_cast<std::uint32_t>(ship.transform.orientation.s()),
              drav_core::bit_cast<std::uint32_t>(0.70710677f));
    EXPECT_EQ(drav_core::bit_cast<std::uint32_t>(ship.transform.orientation.y()),
              drav_core::bit_cast<std::uint32_t>(0.70710677f));
    EXPECT_EQ(ship.flight.yaw_degrees, 90.0f);
    EXPECT_EQ(ship.transform.position.x(), 1.0f);

    ASSERT_TRUE(relocate_local_acceptance_ship(*authority, h.host, owner, {5.0f, 6.0f, 7.0f}));
    EXPECT_EQ(ship.transform.position.z(), 7.0f);
    EXPECT_EQ(ship.flight.yaw_degrees, 90.0f) << "plain relocation keeps the heading";
    authority->shutdown(h.host);

    Hosted l;
    const auto lan = l.prepare(lan_spec());
    ASSERT_TRUE(lan);
    // The kind is Configuration and not the PhysicalUpdate of a missing ship, so how the server is
    // hosted decides the refusal. Both entry points keep this rule.
    EXPECT_EQ(relocate_local_acceptance_ship(*lan, l.host, owner, {0, 0, 0}).error().kind(),
              Kind::Configuration);
    EXPECT_EQ(
        relocate_local_acceptance_ship_heading(*lan, l.host, owner, {0, 0, 0}, 0.0f).error().kind(),
        Kind::Configuration);
    lan->shutdown(l.host);
}

}  // namespace

}  // namespace ship_relocation_test
