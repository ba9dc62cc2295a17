#pragma once
// The overlay's drawing vocabulary: its palette, the text styles it builds, and the four
// primitives every overlay and menu panel draws with (a plain panel, an outlined panel, a label
// pill and the countdown text). Every element goes into the frame's UI paint list on the whole
// canvas clip with opacity 1.0; an outline takes its shape's key with bit 59 set.

#include "drav_presentation/push_outcome.h"
#include "drav_presentation/ui_paint.h"

#include <cstdint>
#include <string>
#include <string_view>

namespace drav_game_product::match_ui {

namespace palette {
inline constexpr std::uint32_t kPanel = 0x080E1696u;
inline constexpr std::uint32_t kCard = 0x0E151EBEu;
inline constexpr std::uint32_t kFrame = 0x4F6C81FFu;
inline constexpr std::uint32_t kMuted = 0x97B0BCFFu;
inline constexpr std::uint32_t kBright = 0xEBF6FAFFu;
inline constexpr std::uint32_t kTeal = 0x49E7C0FFu;
inline constexpr std::uint32_t kGreen = 0x5CE88FFFu;
inline constexpr std::uint32_t kRed = 0xFF5B6CFFu;
inline constexpr std::uint32_t kAmber = 0xFFBE4CFFu;
inline constexpr std::uint32_t kRow = 0x19232FCCu;
inline constexpr std::uint32_t kRowSelf = 0x49E7C01Eu;
inline constexpr std::uint32_t kInk = 0x031412FFu;
}  // namespace palette

inline constexpr std::int32_t kCanvasWidth = 2048;
inline constexpr std::int32_t kCanvasHeight = 1152;
inline constexpr drav_presentation::PixelRect kCanvasClip{0, 0, kCanvasWidth, kCanvasHeight};
// The bit an outline adds to its shape's key.
inline constexpr std::uint64_t kOutlineBit = 0x0800000000000000ull;

// A text style of family "ui" or "ui-display" with letter spacing 0.2 unless given.
drav_presentation::UiTextStyle text_style(std::string_view family, float size, float line_height,
                                          std::int16_t weight, std::uint16_t lines = 1,
                                          std::uint8_t align = 0, float tracking = 0.2f);

namespace primitives {

using drav_presentation::PixelRect;
using drav_presentation::PushOutcome;
using drav_presentation::UiPaintList;
using drav_presentation::UiTextStyle;

// One rectangle on the canvas clip; stroke 0 fills.
PushOutcome push_rect(UiPaintList& list, std::uint64_t key, PixelRect rect, std::uint32_t color,
                      float radius, float stroke = 0.0f);
// A filled rectangle, then its 1-wide outline under the key with bit 59.
PushOutcome push_outlined(UiPaintList& list, std::uint64_t key, PixelRect rect, std::uint32_t fill,
                          std::uint32_t outline, float radius);
PushOutcome push_text(UiPaintList& list, std::uint64_t key, PixelRect rect, std::uint32_t color,
                      std::string_view text, const UiTextStyle& style);

// Filled panel, key 300004, radius 0.
PushOutcome push_panel(UiPaintList& list, PixelRect rect);
// Filled panel, key 500007, radius 5, with its frame-coloured outline.
PushOutcome push_panel_with_outline(UiPaintList& list, PixelRect rect);

struct LabelPill {
    PixelRect rect;
    std::string_view text;
    std::uint64_t fill_key = 0;  // non-zero
    std::uint64_t text_key = 0;  // non-zero
    UiTextStyle style;
    std::uint32_t fill = 0;
    std::uint32_t outline = 0;
    std::uint32_t text_color = 0;
};

// A rounded label: the fill (radius half the height), its outline when the radius is above 0,
// then the text centred vertically with an inset of at most 8 on each side.
PushOutcome push_label_pill(UiPaintList& list, const LabelPill& pill);

// "mm:ss" of the milliseconds rounded up to whole seconds; minutes grow past two digits.
std::string format_countdown(std::uint32_t milliseconds);

}  // namespace primitives
}  // namespace drav_game_product::match_ui
