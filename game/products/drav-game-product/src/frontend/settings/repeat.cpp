/*
 * Turns the strengths of two opposing inputs into single steps: one at once when a side engages,
 * the next after a first delay and then one per interval while it is held. A side must reach
 * kRepeatEngage to start but keeps going down to kRepeatHold. The active side and its timing
 * persist between calls, so it has to be called every frame with that frame's time. Both sides
 * engaged together cancel the run.
 */
#include "drav_game_product/frontend/settings/repeat.h"

#include <algorithm>
#include <cmath>

namespace drav_game_product::settings {

SettingsRepeatFire SettingsHorizontalRepeat::step(float left, float right, float dt) noexcept {
    if (!std::isfinite(left) && !std::isfinite(right)) {
        clear();
        return {};
    }
    // A non-finite value on one side counts as released, so the other side still works.
    const float l = std::isfinite(left) ? std::clamp(left, 0.0f, 1.0f) : 0.0f;
    const float r = std::isfinite(right) ? std::clamp(right, 0.0f, 1.0f) : 0.0f;
    const bool left_engaged = l >= kRepeatEngage;
    const bool right_engaged = r >= kRepeatEngage;

    const auto start = [this](std::int8_t side) {
        direction = side;
        elapsed = 0.0f;
        next_fire = kRepeatFirstDelay;
        return SettingsRepeatFire{true, side};
    };
    const auto repeat = [this, dt]() {
        // The frame time is capped, and a non-finite one adds nothing, so a long stall cannot
        // bring a repeat forward by more than kRepeatMaxStep.
        const float step = std::isfinite(dt) ? std::clamp(dt, 0.0f, kRepeatMaxStep) : 0.0f;
        elapsed += step;
        if (elapsed >= next_fire) {
            // Counted from the current time, not from the missed deadline, so a late frame gives
            // one step and no burst to catch up.
            next_fire = elapsed + kRepeatInterval;
            return SettingsRepeatFire{true, direction};
        }
        return SettingsRepeatFire{};
    };

    if (left_engaged && right_engaged) {
        clear();
        return {};
    }
    if (left_engaged) {
        // While the old side is still above the hold level, engaging the other clears the run
        // instead of reversing it at once.
        if (direction == 1 && r >= kRepeatHold) {
            clear();
            return {};
        }
        return direction == -1 ? repeat() : start(-1);
    }
    if (right_engaged) {
        if (direction == -1 && l >= kRepeatHold) {
            clear();
            return {};
        }
        return direction == 1 ? repeat() : start(1);
    }
    if ((direction == -1 && l >= kRepeatHold) || (direction == 1 && r >= kRepeatHold)) {
        return repeat();
    }
    clear();
    return {};
}

}  // namespace drav_game_product::settings
