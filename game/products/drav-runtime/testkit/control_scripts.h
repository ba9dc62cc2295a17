#pragma once
// Seeded control scripts for matches driven through the remote-control path: each player flies a
// sequence of segments (forward, strafe, yaw, boost and lift mixed by an integer hash of the seed,
// the player and the segment), and a gate script runs Hold, then Motion, then Full. No random
// state: the same seed gives the same frames.

#include <cstdint>

#include "drav_runtime/player_control_world.h"
#include "drav_runtime/tick_gate.h"

namespace drav_runtime {
class DravRuntime;
}

namespace drav_runtime_test {

class SeededControlScript {
  public:
    // Segments last between 20 and 83 ticks.
    explicit SeededControlScript(std::uint64_t seed) : seed_(seed) {}

    // The frame of `player` at fixed tick `tick`.
    drav_runtime::PlayerControlFrame frame(std::uint8_t player, std::uint64_t tick) const;

    // Submits this tick's frame for every roster slot on input stream 1; true when all were
    // accepted.
    bool submit(drav_runtime::DravRuntime& runtime, std::uint64_t tick) const;

  private:
    std::uint64_t seed_;
};

// Hold for `hold` ticks, then Motion for `motion` ticks, then Full.
class GateScript {
  public:
    GateScript(std::uint64_t hold, std::uint64_t motion) : hold_(hold), motion_(motion) {}
    drav_runtime::RuntimeTickGate operator()() {
        const std::uint64_t tick = calls_++;
        if (tick < hold_) return drav_runtime::RuntimeTickGate::Hold;
        if (tick < hold_ + motion_) return drav_runtime::RuntimeTickGate::Motion;
        return drav_runtime::RuntimeTickGate::Full;
    }
    std::uint64_t calls() const { return calls_; }

  private:
    std::uint64_t hold_;
    std::uint64_t motion_;
    std::uint64_t calls_ = 0;
};

// The integer mix the scripts use (a 64-bit finaliser).
std::uint64_t script_hash(std::uint64_t x);

}  // namespace drav_runtime_test
