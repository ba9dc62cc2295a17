// 600 scripted frames through the whole input pipeline as the client runs it (runtime, router,
// owner, input history), with the controls each frame must give and no allocation on the way.

#include "drav_player_input/control_owner.h"
#include "drav_player_input/pilot.h"
#include "drav_player_input/runtime.h"

#include "drav_protocol/input_history.h"
#include "drav_test/alloc_counter.h"
#include "input_frames.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

using drav_gameplay::ControlAxis;
using drav_gameplay::PrimaryWeaponMode;
using drav_player_input::PilotControls;
using drav_player_input_test::Frame;
using drav_player_input_test::Pad;

struct ScriptedFrame {
    drav_host_api::PhysicalInputSnapshot input;
    std::uint8_t withhold;
    PilotControls expected;
};

// Segments of 60 frames; in each, what the player does and what the controls must be.
std::vector<ScriptedFrame> script() {
    Pad rest;
    Pad pulled;
    pulled.axes[5] = 1.0f;
    PilotControls empty;
    PilotControls forward;
    forward.flight.forward = ControlAxis::Positive;
    PilotControls suppressed;  // the first read of a pulled trigger cancels once
    suppressed.fire_cancellation = 1;
    PilotControls firing = suppressed;
    firing.weapons.primary_fire = true;
    PilotControls cut = suppressed;  // the withhold cuts the fire
    cut.fire_cancellation = 2;
    PilotControls unfocused = cut;  // focus lost: the disarmed guard cancels once more
    unfocused.fire_cancellation = 3;
    PilotControls aiming = unfocused;
    aiming.weapons.cannon_pitch = {1000};
    PilotControls beam = aiming;
    beam.weapons.primary_weapon = PrimaryWeaponMode::ShieldBeam;

    std::vector<ScriptedFrame> out;
    const auto add = [&](int frames, const Frame& frame, std::uint8_t withhold,
                         const PilotControls& first, const PilotControls& rest_of) {
        const auto input = drav_player_input_test::physical(frame);
        for (int i = 0; i < frames; ++i)
            out.push_back({input, withhold, i == 0 ? first : rest_of});
    };
    add(60, Frame{true, {87}, {}}, 255, empty, empty);      // W held at the start
    add(60, Frame{true, {}, {}}, 255, empty, empty);        // released: engaged
    add(60, Frame{true, {87}, {}}, 255, forward, forward);  // W flies
    add(60, Frame{true, {}, {pulled}}, 255, suppressed, suppressed);
    add(60, Frame{true, {}, {rest}}, 255, suppressed, suppressed);  // released: re-armed
    add(60, Frame{true, {}, {pulled}}, 255, firing, firing);
    add(60, Frame{true, {}, {pulled}}, 4, cut, cut);  // the application withholds
    add(60, Frame{false, {}, {pulled}}, 255, unfocused, unfocused);
    add(60, Frame{true, {73}, {rest}}, 255, aiming, aiming);  // I aims the cannon up
    add(60, Frame{true, {73, 88}, {rest}}, 255, beam, beam);  // X toggles the beam once
    return out;
}

TEST(InputPipeline, SixHundredFramesGiveTheScriptedControlsWithoutAllocating) {
    const auto frames = script();
    ASSERT_EQ(frames.size(), 600u);
    drav_player_input::InputRuntime runtime;
    drav_player_input::PilotInputRouterState router;
    drav_player_input::PilotControlOwner owner;
    drav_protocol::InputFrameHistory history;

    std::vector<PilotControls> got(frames.size());
    std::vector<std::uint64_t> ticks(frames.size(), 0);
    std::size_t allocations = 0;
    {
        drav_test::CountAllocations count;
        for (std::size_t i = 0; i < frames.size(); ++i) {
            runtime.update(frames[i].input);
            const auto routed = drav_player_input::PilotInputRouter::route(
                router, runtime.snapshot(), frames[i].withhold);
            const auto applied = owner.apply(routed);
            got[i] = applied.controls;
            const auto sampled = history.sample(applied.controls, 1.0f / 60.0f);
            if (!sampled) break;
            if (*sampled) ticks[i] = (*sampled)->tick;
        }
        allocations = count.count();
    }
    EXPECT_EQ(allocations, 0u);
    EXPECT_GE(drav_test::allocations_of_an_escaping_vector(), 2u);

    std::uint64_t last_tick = 0;
    std::size_t new_frames = 0;
    for (std::size_t i = 0; i < frames.size(); ++i) {
        SCOPED_TRACE(i);
        ASSERT_EQ(got[i], frames[i].expected);
        if (ticks[i] != 0) {
            EXPECT_EQ(ticks[i], last_tick + 1);
            last_tick = ticks[i];
            ++new_frames;
        }
    }
    // A frame at least every 1/30 s, and one at every change of the controls.
    EXPECT_GE(new_frames, 300u);
    EXPECT_EQ(history.frames().back().controls, frames.back().expected);
}

}  // namespace
