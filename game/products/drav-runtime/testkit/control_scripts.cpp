/*
 * Derives a player's controls purely from the seed, the player and the tick, so equal inputs give
 * equal frames and ticks can be asked for in any order. Frame lookup walks that player's segments
 * from tick 0 on each call, keeping no cache, so its cost grows with the tick. Submission goes
 * through the roster and sends the runtime one such frame per slot.
 */
#include "control_scripts.h"

#include "control_frames.h"
#include "drav_runtime/runtime.h"

namespace drav_runtime_test {

namespace {

using drav_gameplay::ControlAxis;

ControlAxis axis_of(std::uint64_t bits) {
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

std::uint64_t script_hash(std::uint64_t x) {
    x ^= x >> 30;
    x *= 0xbf58476d1ce4e5b9ull;
    x ^= x >> 27;
    x *= 0x94d049bb133111ebull;
    x ^= x >> 31;
    return x;
}

drav_runtime::PlayerControlFrame SeededControlScript::frame(std::uint8_t player,
                                                            std::uint64_t tick) const {
    // Walk the segments of this player up to the tick.
    std::uint64_t start = 0;
    std::uint64_t segment = 0;
    std::uint64_t h = 0;
    for (;;) {
        h = script_hash(seed_ ^ (std::uint64_t{player} << 40) ^ (segment * 0x9e3779b97f4a7c15ull));
        // The low six bits give the length: 0 makes 20 ticks, 63 makes 83.
        const std::uint64_t length = 20 + (h & 63);
        // The end is exclusive: a first segment of 20 ticks covers ticks 0 to 19.
        if (tick < start + length) break;
        start += length;
        ++segment;
    }
    drav_runtime::PlayerControlFrame frame;
    // Forward most of the time, so that ships travel and meet walls and each other.
    frame.flight.forward = (h >> 8) % 4 == 0 ? axis_of(h >> 10) : ControlAxis::Positive;
    frame.flight.strafe = axis_of(h >> 16);
    frame.flight.yaw = axis_of(h >> 24);
    frame.flight.boost = (h >> 32) % 5 == 0;
    frame.flight.vertical_thrust = (h >> 40) % 4 == 0;
    return frame;
}

bool SeededControlScript::submit(drav_runtime::DravRuntime& runtime, std::uint64_t tick) const {
    if (!runtime.player_control_world) return false;
    bool accepted = true;
    const std::size_t roster = runtime.player_control_world->roster_size();
    for (std::size_t p = 0; p < roster; ++p) {
        const auto player = static_cast<std::uint8_t>(p);
        const auto applied =
            runtime.apply_player_control(control(player, 1, tick + 1, frame(player, tick)));
        // A refusal is remembered but does not end the loop, so later slots still submit.
        accepted = accepted && applied.has_value();
    }
    return accepted;
}

}  // namespace drav_runtime_test
