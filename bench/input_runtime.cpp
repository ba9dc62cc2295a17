// One frame of the player's input path: the input runtime's update, pilot routing and the
// control owner, over a snapshot with 16 controllers (the active one last) and 40 keys held.

#include "drav_player_input/control_owner.h"
#include "drav_player_input/pilot.h"
#include "drav_player_input/runtime.h"
#include "input_frames.h"

#include <benchmark/benchmark.h>

#include <string>

namespace {

// Builds the snapshot once, so its strings and lists are not part of the measured time. Key codes
// are listed in ascending order.
drav_host_api::PhysicalInputSnapshot busy_frame() {
    drav_player_input_test::Frame frame;
    const std::uint16_t keys[] = {32, 39, 44,  45,  46,  47,  48,  49,  50,  51,  65,  66, 67, 68,
                                  69, 70, 71,  72,  73,  74,  75,  76,  77,  78,  79,  80, 81, 82,
                                  83, 84, 256, 257, 258, 262, 263, 264, 265, 290, 340, 341};
    frame.keys.assign(std::begin(keys), std::end(keys));
    for (int i = 0; i < 16; ++i) {
        drav_player_input_test::Pad pad;
        pad.guid = "pad-" + std::to_string(i);
        pad.name = "Wireless Controller " + std::to_string(i);
        pad.slot = static_cast<std::uint8_t>(i);
        pad.axes = {0.5f, -0.7f, 0.3f, -0.9f, 0.2f, 0.8f};
        // Seven bits are set (0, 2, 4, 6, 9, 11 and 13), the same on each pad, so pads differ only
        // in guid, name and slot.
        pad.buttons = 0x2A55;
        frame.pads.push_back(pad);
    }
    return drav_player_input_test::physical(frame);
}

// The runtime, router state and owner persist across iterations while the input stays the same, so
// after the first one no key or button changes. This measures held input, not presses.
void BM_InputFrame(benchmark::State& state) {
    const auto input = busy_frame();
    drav_player_input::InputRuntime runtime;
    // The name matches the guid of the last pad added, so a search from the front has to pass the
    // other fifteen.
    runtime.select_controller("pad-15");
    drav_player_input::PilotInputRouterState router;
    drav_player_input::PilotControlOwner owner;
    for (auto _ : state) {
        runtime.update(input);
        // Routing reads the runtime's snapshot, so update has to run first; the owner then applies
        // the routed result.
        const auto routed = drav_player_input::PilotInputRouter::route(
            router, runtime.snapshot(), drav_player_input::kPilotHasControl);
        benchmark::DoNotOptimize(owner.apply(routed));
    }
}
BENCHMARK(BM_InputFrame);

}  // namespace
