// The test kit's seeded pilot and gate scripts: pure functions of seed and tick, with every
// flight control in the mix.

#include <gtest/gtest.h>

#include <array>
#include <cstdint>

#include "control_scripts.h"

namespace {

using drav_gameplay::ControlAxis;
using drav_runtime::RuntimeTickGate;
using drav_runtime_test::ControlScript;
using drav_runtime_test::GateScript;

TEST(ControlScript, SameSeedSameFramesHeldForASegment) {
    const ControlScript a(7);
    const ControlScript b(7);
    std::size_t changes = 0;
    for (std::uint64_t tick = 1; tick <= 3600; ++tick) {
        ASSERT_EQ(a.frame(tick), b.frame(tick)) << tick;
        if (tick % ControlScript::kSegmentTicks != 0) {
            ASSERT_EQ(a.frame(tick), a.frame(tick - 1)) << tick;
        } else {
            changes += a.frame(tick) == a.frame(tick - 1) ? 0 : 1;
        }
    }
    EXPECT_GT(changes, 40u);
    const auto input = a.input(5, 99);
    EXPECT_EQ(input.player.value, 5);
    EXPECT_EQ(input.input_tick, 99u);
    EXPECT_EQ(input.input_stream, 1u);
    EXPECT_EQ(input.control, a.frame(99));
}

TEST(ControlScript, TwentyFourPilotsUseEveryFlightControl) {
    // Forward +/-, strafe +/-, yaw +/-, boost, lift.
    std::array<std::size_t, 8> seen{};
    std::size_t distinct_first_frames = 0;
    for (std::uint64_t seed = 0; seed < 24; ++seed) {
        const ControlScript script(seed);
        distinct_first_frames += script.frame(0) == ControlScript(seed + 1).frame(0) ? 0 : 1;
        for (std::uint64_t tick = 0; tick < 3600; tick += ControlScript::kSegmentTicks) {
            const auto& flight = script.frame(tick).flight;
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
        EXPECT_GT(seen[i], 50u) << i;
    // Forward dominates, so ships cover ground.
    EXPECT_GT(seen[0], seen[1] * 3);
    EXPECT_GT(distinct_first_frames, 12u);
}

TEST(GateScript, HoldThenMotionThenFull) {
    GateScript gate;
    for (std::uint64_t tick = 1; tick <= 400; ++tick) {
        const RuntimeTickGate expected = tick <= 60    ? RuntimeTickGate::Hold
                                         : tick <= 180 ? RuntimeTickGate::Motion
                                                       : RuntimeTickGate::Full;
        ASSERT_EQ(gate(), expected) << tick;
    }
    EXPECT_EQ(gate.ticks(), 400u);
    GateScript full_at_once(0, 0);
    EXPECT_EQ(full_at_once(), RuntimeTickGate::Full);
}

}  // namespace
