#pragma once
// Hold-to-repeat of LEFT/RIGHT on the settings screens: a held side fires at once, again 0.36 s
// later and then every 0.18 s. A side engages at 0.42 and stays held down to 0.30.

#include "drav_core/bits.h"

#include <bit>
#include <cstdint>

namespace drav_game_product::settings {

inline constexpr float kRepeatEngage = 0.42f;
inline constexpr float kRepeatHold = 0.30f;
inline constexpr float kRepeatFirstDelay = 0.36f;
inline constexpr float kRepeatInterval = 0.18f;
inline constexpr float kRepeatMaxStep = 0.25f;
static_assert(drav_core::bit_cast<std::uint32_t>(kRepeatEngage) == 0x3ed70a3du);
static_assert(drav_core::bit_cast<std::uint32_t>(kRepeatHold) == 0x3e99999au);
static_assert(drav_core::bit_cast<std::uint32_t>(kRepeatFirstDelay) == 0x3eb851ecu);
static_assert(drav_core::bit_cast<std::uint32_t>(kRepeatInterval) == 0x3e3851ecu);
static_assert(drav_core::bit_cast<std::uint32_t>(kRepeatMaxStep) == 0x3e800000u);

struct SettingsRepeatFire {
    bool fire = false;
    std::int8_t direction = 0;  // -1 left, +1 right; 0 without a fire

    friend bool operator==(const SettingsRepeatFire&, const SettingsRepeatFire&) = default;
};

struct SettingsHorizontalRepeat {
    float elapsed = 0.0f;
    float next_fire = 0.0f;
    std::int8_t direction = 0;  // 0 none, -1 left, +1 right

    void clear() noexcept { *this = {}; }
    // One frame with the analog values of LEFT and RIGHT (not finite counts as 0; both not
    // finite clears) and the frame time, clamped to 0 to 0.25 s.
    SettingsRepeatFire step(float left, float right, float dt) noexcept;

    friend bool operator==(const SettingsHorizontalRepeat&,
                           const SettingsHorizontalRepeat&) = default;
};

}  // namespace drav_game_product::settings
