#pragma once
// Display density: how many device pixels a logical unit covers, chosen from the window, the
// framebuffer and the user's scale settings, and the one rounding every length goes through.

#include <cstdint>
#include <optional>

namespace drav_ui {

struct UiDensity {
    float scale = 1.0f;       // device pixels per logical unit
    float text_scale = 1.0f;  // extra factor for text sizes

    // floor(value × scale + 0.5), saturated to i32, NaN giving 0.
    std::int32_t pixels(float value) const noexcept;

    friend bool operator==(const UiDensity&, const UiDensity&) = default;
};

// floor(value × scale + 0.5) saturated; the conversion every logical length takes.
std::int32_t density_pixels(float scale, float value) noexcept;

struct UiDisplayDensityPolicy {
    std::int32_t framebuffer_width = 0;
    std::int32_t framebuffer_height = 0;
    std::int32_t window_width = 0;
    std::int32_t window_height = 0;

    float base_scale(bool native) const noexcept;
};

class UiDisplay {
  public:
    float user_scale = 1.0f;
    float text_scale = 1.0f;

    // Stores the framebuffer (device pixels) and window (screen units); a change clears the
    // cached answer.
    void store_metrics(std::int32_t framebuffer_width, std::int32_t framebuffer_height,
                       std::int32_t window_width, std::int32_t window_height) noexcept;

    UiDensity density_for(std::int32_t framebuffer_width, std::int32_t framebuffer_height,
                          bool native) noexcept;

    std::int32_t framebuffer_width() const noexcept { return framebuffer_width_; }
    std::int32_t framebuffer_height() const noexcept { return framebuffer_height_; }
    std::int32_t window_width() const noexcept { return window_width_; }
    std::int32_t window_height() const noexcept { return window_height_; }

  private:
    struct Cached {
        std::int32_t framebuffer_width;
        std::int32_t framebuffer_height;
        bool native;
        // The answer depends on both user scales too, so a new scale is seen at once.
        std::uint32_t user_scale_bits;
        std::uint32_t text_scale_bits;
        UiDensity answer;
    };

    std::int32_t framebuffer_width_ = 0;
    std::int32_t framebuffer_height_ = 0;
    std::int32_t window_width_ = 0;
    std::int32_t window_height_ = 0;
    std::optional<Cached> cache_;
};

}  // namespace drav_ui
