#pragma once
// Seeded scripts for matches run tick by tick in tests: remote pilots whose frames mix forward,
// strafe, yaw, boost and lift, and the owner's gate (Hold, then Motion, then Full). Both are pure
// functions of their seed and the tick, so two runs see the same inputs; neither allocates.

#include <cstdint>

#include "drav_runtime/player_control_world.h"
#include "drav_runtime/tick_gate.h"

namespace drav_runtime_test {

// One remote pilot. The script holds one mix of controls for a segment of 45 ticks, then draws
// the next from the seed: forward most of the time, now and then reversing, strafing, turning,
// boosting or lifting.
class ControlScript {
  public:
    static constexpr std::uint64_t kSegmentTicks = 45;

    explicit ControlScript(std::uint64_t seed) : seed_(seed) {}

    // The frame for a tick (any tick; the same tick gives the same frame).
    drav_runtime::PlayerControlFrame frame(std::uint64_t tick) const;
    // The submission of `player` on input stream 1 for that tick.
    drav_runtime::PlayerControlInput input(std::uint8_t player, std::uint64_t tick) const;

  private:
    std::uint64_t seed_;
};

// The owner's hook for a match that opens like the hosted server's countdown: Hold for the first
// `hold` ticks, Motion for the next `motion`, then Full. Each call is one tick.
class GateScript {
  public:
    explicit GateScript(std::uint64_t hold = 60, std::uint64_t motion = 120)
        : hold_(hold), motion_(motion) {}

    drav_runtime::RuntimeTickGate operator()() noexcept;
    // Ticks answered so far.
    std::uint64_t ticks() const noexcept { return ticks_; }

  private:
    std::uint64_t hold_;
    std::uint64_t motion_;
    std::uint64_t ticks_ = 0;
};

}  // namespace drav_runtime_test
