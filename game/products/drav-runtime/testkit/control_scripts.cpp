#include "control_scripts.h"

namespace drav_runtime_test {

namespace {

using drav_gameplay::ControlAxis;

// SplitMix64's finaliser over the seed and the segment: a fixed integer hash.
std::uint64_t mix(std::uint64_t seed, std::uint64_t segment) {
    std::uint64_t z = seed * 0x9e3779b97f4a7c15ull + segment + 0x632be59bd9b4e019ull;
    z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9ull;
    z = (z ^ (z >> 27)) * 0x94d049bb133111ebull;
    return z ^ (z >> 31);
}

ControlAxis axis(std::uint64_t bits) {
    switch (bits % 3) {
        case 0:
            return ControlAxis::Negative;
        case 1:
            return ControlAxis::Neutral;
        default:
            return ControlAxis::Positive;
    }
}

}  // namespace

drav_runtime::PlayerControlFrame ControlScript::frame(std::uint64_t tick) const {
    const std::uint64_t h = mix(seed_, tick / kSegmentTicks);
    drav_runtime::PlayerControlFrame frame;
    // Forward in five of eight segments, reverse in one, idle in two.
    const std::uint64_t f = h & 7;
    frame.flight.forward =
        f < 5 ? ControlAxis::Positive : (f == 5 ? ControlAxis::Negative : ControlAxis::Neutral);
    frame.flight.strafe = (h >> 3) % 4 == 0 ? axis(h >> 5) : ControlAxis::Neutral;
    frame.flight.yaw = (h >> 8) % 2 == 0 ? axis(h >> 9) : ControlAxis::Neutral;
    frame.flight.boost = (h >> 12) % 4 == 0;
    frame.flight.vertical_thrust = (h >> 14) % 5 == 0;
    return frame;
}

drav_runtime::PlayerControlInput ControlScript::input(std::uint8_t player,
                                                      std::uint64_t tick) const {
    return {1, tick, frame(tick), drav_gameplay::PlayerId{player}};
}

drav_runtime::RuntimeTickGate GateScript::operator()() noexcept {
    ++ticks_;
    if (ticks_ <= hold_) return drav_runtime::RuntimeTickGate::Hold;
    if (ticks_ <= hold_ + motion_) return drav_runtime::RuntimeTickGate::Motion;
    return drav_runtime::RuntimeTickGate::Full;
}

}  // namespace drav_runtime_test
