// The test kit's seeded pilot and gate scripts: pure functions of seed, player and tick, with
// every flight control in the mix.

#include <gtest/gtest.h>

#include <array>
#include <cstdint>

#include "control_scripts.h"

namespace control_scripts_test {

namespace {

using drav_gameplay::ControlAxis;
using drav_runtime::RuntimeTickGate;
using drav_runtime_test::GateScript;
using drav_runtime_test::SeededControlScript;

TEST(SeededControlScript, SameSeedSameFramesInSegments) {
    const SeededControlScript a(7);
    const SeededControlScript b(7);
    std::size_t changes = 0;
    for (std::uint64_t tick = 1; tick <= 3600; ++tick) {
        ASSERT_EQ(a.frame(3, tick), b.frame(3, tick)) << tick;
        changes += a.frame(3, tick) == a.frame(3, tick - 1) ? 0 : 1;
    }
    // Segments of 20 to 83 ticks: a frame holds for a while, then another comes.
    EXPECT_GT(changes, 3600u / 84);
    EXPECT_LT(changes, 3600u / 20 + 1);
    // Players of one script fly differently.
    std::size_t differ = 0;
    for (std::uint8_t player = 1; player < 24; ++player)
        differ += a.frame(player, 100) == a.frame(0, 100) ? 0 : 1;
    EXPECT_GT(differ, 12u);
}

TEST(SeededControlScript, TwentyFourPilotsUseEveryFlightControl) {
    // Forward +/-, strafe +/-, yaw +/-, boost, lift.
    std::array<std::size_t, 8> seen{};
    const SeededControlScript script(11);
    for (std::uint8_t player = 0; player < 24; ++player) {
        for (std::uint64_t tick = 0; tick < 3600; tick += 20) {
            const auto& flight = script.frame(player, tick).flight;
            seen[0] += flight.forward == ControlAxis::Positive;
            seen[1] += flight.forward == ControlAxis::Negative;
            seen[2] += flight.strafe == ControlAxis::Positive;
            seen[3] += flight.strafe == ControlAxis::Negative;
            seen[4] += flight.yaw == ControlAxis::Positive;
            seen[5] += flight.yaw == ControlAxis::Negative;
            seen[6] += flight.boost;
            seen[7] += flight.vertical_thrust;
        }
    }
    for (std::size_t i = 0; i < seen.size(); ++i)
        EXPECT_GT(seen[i], 100u) << i;
    // Forward dominates, so ships cover ground.
    EXPECT_GT(seen[0], seen[1] * 3);
}

TEST(GateScript, HoldThenMotionThenFull) {
    GateScript gate(60, 120);
    for (std::uint64_t tick = 1; tick <= 400; ++tick) {
        const RuntimeTickGate expected = tick <= 60    ? RuntimeTickGate::Hold
                                         : tick <= 180 ? RuntimeTickGate::Motion
                                                       : RuntimeTickGate::Full;
        ASSERT_EQ(gate(), expected) << tick;
    }
    EXPECT_EQ(gate.calls(), 400u);
    GateScript full_at_once(0, 0);
    EXPECT_EQ(full_at_once(), RuntimeTickGate::Full);
}

}  // namespace

}  // namespace control_scripts_test
