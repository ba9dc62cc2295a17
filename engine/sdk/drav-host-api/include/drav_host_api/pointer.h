#pragma once
// The pointer part of an input snapshot: position, primary button and scroll.

#include <cstdint>
#include <optional>

namespace drav_host_api {

struct PointerPosition {
    std::int32_t x = 0;  // framebuffer pixels from the left
    std::int32_t y = 0;  // framebuffer pixels from the top
    friend bool operator==(const PointerPosition&, const PointerPosition&) = default;
};

class PointerInputSnapshot {
  public:
    static constexpr std::uint8_t kPositionPresent = 1;
    static constexpr std::uint8_t kPrimaryHeld = 2;
    static constexpr std::uint8_t kPrimaryPressed = 4;
    static constexpr std::uint8_t kPrimaryReleased = 8;

    // No pointer at all.
    PointerInputSnapshot() = default;
    // Refused when a scroll component is not finite.
    static std::optional<PointerInputSnapshot> try_new(std::optional<PointerPosition> position,
                                                       bool held, bool pressed, bool released,
                                                       float scroll_x, float scroll_y) noexcept;

    // The position when present, else none.
    std::optional<PointerPosition> position() const noexcept;
    bool primary_held() const noexcept { return (flags_ & kPrimaryHeld) != 0; }
    bool primary_pressed() const noexcept { return (flags_ & kPrimaryPressed) != 0; }
    bool primary_released() const noexcept { return (flags_ & kPrimaryReleased) != 0; }
    float scroll_x() const noexcept { return scroll_x_; }
    float scroll_y() const noexcept { return scroll_y_; }
    std::uint8_t flags() const noexcept { return flags_; }

    friend bool operator==(const PointerInputSnapshot&, const PointerInputSnapshot&) = default;

  private:
    PointerPosition position_;  // 0, 0 unless kPositionPresent
    float scroll_x_ = 0.0f;
    float scroll_y_ = 0.0f;
    std::uint8_t flags_ = 0;
};

}  // namespace drav_host_api
