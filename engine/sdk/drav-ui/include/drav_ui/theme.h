#pragma once
// The toolkit's theme: spacing scale, colours, radii and text styles of its widgets.

#include "drav_ui/types.h"

#include <array>
#include <cstdint>

namespace drav_ui {

struct UiTheme {
    std::array<float, 8> spacing{};
    std::uint32_t backdrop = 0;
    std::uint32_t panel = 0;
    std::uint32_t surface = 0;
    std::uint32_t outline = 0;
    std::uint32_t text = 0;
    std::uint32_t text_muted = 0;
    std::uint32_t accent = 0;
    std::uint32_t on_accent = 0;
    std::uint32_t success = 0;
    std::uint32_t warning = 0;
    std::uint32_t danger = 0;
    std::uint32_t shadow = 0;
    float radius_small = 0.0f;
    float radius_medium = 0.0f;
    float radius_large = 0.0f;
    float radius_pill = 0.0f;
    UiTextStyle display;
    UiTextStyle headline;
    UiTextStyle title;
    UiTextStyle body;
    UiTextStyle label;
    UiTextStyle caption;
    // Motion durations in milliseconds; nothing in the toolkit reads them yet.
    std::array<std::uint32_t, 3> durations{};
};

namespace theme {
UiTheme dark_theme();
}

struct DefaultUiTheme {
    // Built once per process on first use; every thread gets the same instance.
    static const UiTheme& dark();
};

}  // namespace drav_ui
