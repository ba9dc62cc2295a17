// The guided rocket world on the recording host: reservations, commits, flight, detonations and
// the texts of its errors.

#include <gtest/gtest.h>

#include <limits>

#include "control_frames.h"
#include "drav_runtime/guided_weapon_targeting.h"
#include "guided_fixture.h"

namespace {

using namespace drav_runtime;
using drav_runtime_test::ControlFrame;
using drav_runtime_test::GuidedFixture;
using drav_runtime_test::PhysicsCall;
namespace pg = drav_simulation::power_grid;
using drav_gameplay::GuidedPayload;
using drav_gameplay::PlayerId;
using drav_simulation::Float3;

TEST(GuidedFixtureProbe, FleetIsArmed) {
    GuidedFixture f;
    for (std::uint8_t p = 0; p < 4; ++p) {
        const auto fleet = f.fleet(p);
        EXPECT_TRUE(fleet.active) << int(p);
        EXPECT_GE(fleet.available_energy_milli, 8000u) << int(p);
        EXPECT_EQ(fleet.ordnance_cells[0], 20000u) << int(p);
    }
    EXPECT_GE(f.runtime.ship_products->ship->weapon_rig().rocket_cells.size(), 1u);
