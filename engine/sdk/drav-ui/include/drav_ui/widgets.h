#pragma once
// Lengths of the toolkit's own widgets, constants of the program.

namespace drav_ui {

// A logical length: finite and not negative.
struct Dp {
    float value = 0.0f;
    friend bool operator==(const Dp&, const Dp&) = default;
};

}  // namespace drav_ui

namespace drav_ui::widgets {

// |x|; a non-finite widget dimension is an invariant failure.
Dp dp(float x) noexcept;

}  // namespace drav_ui::widgets
