/*
 * Builds the drawing steps that the match UI screens share: text styles, filled and outlined
 * rectangles, text, label pills and countdown strings. The push functions all end in push_rect or
 * push_text, which put the caller's key, rectangle and colour on the paint list under one canvas
 * clip. Shapes with an outline push the fill first, derive the outline's key by setting
 * kOutlineBit, and return the first outcome that is not accepted, so a refused fill leaves the
 * later parts unpushed.
 */
#include "drav_game_product/match_ui/primitives.h"

#include "drav_core/bits.h"
#include "drav_core/numeric.h"

#include <fmt/format.h>
#include <algorithm>
#include <bit>
#include <cassert>
#include <cmath>

namespace drav_game_product::match_ui {

using drav_presentation::UiPaintBase;

drav_presentation::UiTextStyle text_style(std::string_view family, float size, float line_height,
                                          std::int16_t weight, std::uint16_t lines,
                                          std::uint8_t align, float tracking) {
    drav_presentation::UiTextStyle style;
    // A family name that from() yields no value for leaves a default-constructed name in the
    // style; the caller is not told.
    style.family =
        drav_core::InlineText<drav_presentation::kUiFontFamilyCapacity>::from(family).value_or(
            drav_core::InlineText<drav_presentation::kUiFontFamilyCapacity>{});
    style.size = size;
    style.line_height = line_height;
    style.tracking = tracking;
    style.weight = weight;
    style.max_lines = lines;
    style.align = align;
    return style;
}

namespace primitives {

PushOutcome push_rect(UiPaintList& list, std::uint64_t key, PixelRect rect, std::uint32_t color,
                      float radius, float stroke) {
    return list.push_ui_rectangle(UiPaintBase{rect, kCanvasClip, key, color, 1.0f}, radius, stroke);
}

PushOutcome push_outlined(UiPaintList& list, std::uint64_t key, PixelRect rect, std::uint32_t fill,
                          std::uint32_t outline, float radius) {
    if (auto done = push_rect(list, key, rect, fill, radius); !done.is_accepted()) return done;
    return push_rect(list, key | kOutlineBit, rect, outline, radius, 1.0f);
}

PushOutcome push_text(UiPaintList& list, std::uint64_t key, PixelRect rect, std::uint32_t color,
                      std::string_view text, const UiTextStyle& style) {
    return list.push_ui_text(UiPaintBase{rect, kCanvasClip, key, color, 1.0f}, text, style);
}

PushOutcome push_panel(UiPaintList& list, PixelRect rect) {
    return push_rect(list, 300004, rect, palette::kPanel, 0.0f);
}

PushOutcome push_panel_with_outline(UiPaintList& list, PixelRect rect) {
    return push_outlined(list, 500007, rect, palette::kPanel, palette::kFrame, 5.0f);
}

PushOutcome push_label_pill(UiPaintList& list, const LabelPill& pill) {
    assert(pill.fill_key != 0 && pill.text_key != 0 && "match UI identities are non-zero");
    const PixelRect& r = pill.rect;
    const std::int32_t h = std::max(r.height, 0);
    const float radius = drav_core::numeric::i32_to_f32(h) / 2.0f;
    // Negative sizes are refused before anything is pushed. Zero height passes, with radius 0.
    if (!std::isfinite(radius) || r.width < 0 || r.height < 0) return PushOutcome::invalid();
    if (auto fill = push_rect(list, pill.fill_key, r, pill.fill, radius); !fill.is_accepted()) {
        return fill;
    }
    // Radius 0 here means zero height, which gets no outline.
    if (radius > 0.0f) {
        if (auto outline =
                push_rect(list, pill.fill_key | kOutlineBit, r, pill.outline, radius, 1.0f);
            !outline.is_accepted()) {
            return outline;
        }
    }
    // The inset is 8 unless the pill is narrower than 16, so the text box never gets a negative
    // width: width 112 leaves 96, width 10 gives inset 5 and leaves 0.
    const std::int32_t inset = std::min(std::max(r.width, 0) / 2, 8);
    const std::int32_t rounded =
        drav_core::numeric::f32_to_i32_saturating(std::round(pill.style.line_height));
    // Clamping to the pill's height keeps the centred text inside it: line height 16 in a height
    // of 24 starts 4 below the top.
    const std::int32_t text_height = std::clamp(rounded, 0, h);
    const PixelRect box{r.x + inset, r.y + (r.height - text_height) / 2, r.width - 2 * inset,
                        text_height};
    return push_text(list, pill.text_key, box, pill.text_color, pill.text, pill.style);
}

std::string format_countdown(std::uint32_t milliseconds) {
    // Rounds up to whole seconds, so 1 ms shows 00:01 and only zero shows 00:00. Saturating keeps
    // the addition from wrapping round to a tiny time.
    const std::uint32_t s = milliseconds > UINT32_MAX - 999u ? UINT32_MAX : milliseconds + 999u;
    return fmt::format("{:02}:{:02}", s / 60000u, (s / 1000u) % 60u);
}

}  // namespace primitives
}  // namespace drav_game_product::match_ui

static_assert(drav_core::bit_cast<std::uint32_t>(0.2f) == 0x3e4ccccdu);
static_assert(drav_core::bit_cast<std::uint32_t>(5.0f) == 0x40a00000u);
