// TrackingUi::publish: one of three layouts (the launch card, the kill-cam card, or the tracking
// elements) drawn from the state the last update left, with fixed keys; the first refused push
// ends the drawing.

#include "../draw_push.h"
#include "drav_game_product/match_ui/primitives.h"
#include "drav_game_product/match_ui/tracking_hud.h"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>
#include <limits>

namespace drav_game_product::match_ui::tracking {
namespace {

using drav_presentation::PixelRect;
using drav_presentation::PushOutcome;
using drav_presentation::UiPaintBase;
using drav_presentation::UiPaintList;
using primitives::push_outlined;
using primitives::push_rect;
using primitives::push_text;

// Also the answer when a helper stops early because nothing is left to draw, such as an empty bar,
// so leaving a part out does not read as a refusal.
constexpr PushOutcome kAccepted = PushOutcome::accepted();
constexpr std::uint32_t kKillCamCard = 0x18070BC8u;
constexpr std::uint32_t kTeammatePlate = 0x04161C9Cu;
constexpr std::uint32_t kMarkerFill = 0xFF281C12u;
constexpr std::uint32_t kLadderOutline = 0x03080FDCu;
constexpr std::uint32_t kMinimapDisc = 0x080E16B8u;
constexpr std::uint32_t kPictureTint = 0xEBF6FAFFu;
constexpr float kPictureOpacity = 0.82f;

// Saturates instead of wrapping: 2147483650 becomes 2147483647. Canvas sizes are unsigned 32-bit,
// so layout sums are made in 64 bits and brought back to pixel coordinates here.
std::int32_t as_i32(std::int64_t v) {
    return static_cast<std::int32_t>(std::clamp<std::int64_t>(
        v, std::numeric_limits<std::int32_t>::min(), std::numeric_limits<std::int32_t>::max()));
}

// An outlined shape whose outline has its own stroke and colour.
PushOutcome push_shape(UiPaintList& list, std::uint64_t key, PixelRect rect, std::uint32_t fill,
                       float radius, std::uint32_t outline, float outline_radius, float stroke) {
    // The outline reuses the fill's key with kOutlineBit set, so one number passed by the caller
    // yields two distinct keys. That holds as long as the plain keys leave that bit clear.
    DRAV_PUSH(push_rect(list, key, rect, fill, radius));
    return push_rect(list, key | kOutlineBit, rect, outline, outline_radius, stroke);
}

// Sets up the paint base by hand because the shape needs a clip rectangle as well as its own; the
// minimap uses it to cut contacts off at the disc's bounds.
PushOutcome push_clipped_rect(UiPaintList& list, std::uint64_t key, PixelRect rect, PixelRect clip,
                              std::uint32_t color, float radius) {
    UiPaintBase base;
    base.rect = rect;
    base.clip = clip;
    base.key = key;
    base.color = color;
    return list.push_ui_rectangle(base, radius, 0.0f);
}

// Leaves 24 pixels on each side between a floor of 280 and a cap of 520. The branches meet without
// a jump: 328 - 48 is 280, and from a canvas width of 568 the card stays at 520.
std::int32_t card_width(std::uint32_t W) {
    return W < 328 ? 280 : static_cast<std::int32_t>(std::min<std::int64_t>(W - 48, 520));
}
// Centres a card of width c. A canvas narrower than the card gives a negative x, so the overhang
// is shared: width 200 with a 280 card gives -40. Capping W first keeps the result within 32 bits.
std::int32_t card_x(std::uint32_t W, std::int32_t c) {
    const std::int64_t w = std::min<std::int64_t>(W, 2147483647);
    return static_cast<std::int32_t>((w - c) / 2);
}

PushOutcome publish_launch_card(UiPaintList& list, const TrackingUi& ui) {
    const std::int32_t c = card_width(ui.canvas_width);
    const std::int32_t x = card_x(ui.canvas_width, c);
    const bool progress = ui.show_progress != 0;
    // The countdown row needs 20 more pixels of card, and the footer below moves down by the same
    // amount, from y + 80 to y + 100, to clear the row at y + 72.
    const std::int32_t h = progress ? 132 : 112;
    const std::int64_t H = ui.canvas_height;
    // Centred vertically but kept at least 96 from the top. On a 720-high canvas the 112-high card
    // starts at 304 and the 132-high one at 294. The subtraction is signed 64-bit, so a canvas
    // shorter than the card does not wrap.
    const auto y = as_i32(std::max<std::int64_t>((H - h) / 2, 96));
    DRAV_PUSH(
        push_shape(list, 400001, {x, y, c, h}, palette::kPanel, 8.0f, palette::kAmber, 8.0f, 1.0f));
    DRAV_PUSH(push_text(list, 400002, {x + 16, y + 16, c - 32, 18}, palette::kTeal,
                        "HANGAR LAUNCH CONTROL", text_style("ui", 12.0f, 16.0f, 600)));
    DRAV_PUSH(push_text(list, 400003, {x + 16, y + 42, c - 32, 26}, palette::kAmber,
                        ui.launch_status.value_or(""),
                        text_style("ui-display", 20.0f, 26.0f, 700)));
    DRAV_PUSH(push_text(list, 400004, {x + 16, y + (progress ? 100 : 80), c - 32, 16},
                        palette::kMuted, "STABLE SLOT SECURED // CONTROL FOLLOWS MATERIALIZATION",
                        text_style("ui", 12.0f, 16.0f, 600)));
    if (!progress) return kAccepted;
    // progress counts tenths of a second, split with integer arithmetic: 37 prints as "3.7 S".
    return push_text(list, 400005, {x + 16, y + 72, c - 32, 20}, palette::kTeal,
                     fmt::format("DEPLOYMENT LOCK // {}.{} S", ui.progress / 10, ui.progress % 10),
                     text_style("ui", 14.0f, 18.0f, 700));
}

PushOutcome publish_kill_cam(UiPaintList& list, const TrackingUi& ui) {
    const std::int32_t c = card_width(ui.canvas_width);
    const std::int32_t x = card_x(ui.canvas_width, c);
    DRAV_PUSH(
        push_shape(list, 400010, {x, 136, c, 42}, kKillCamCard, 7.0f, palette::kRed, 7.0f, 1.0f));
    return push_text(list, 400011, {x + 18, 147, c - 36, 22}, palette::kRed,
                     fmt::format("KILL CAM // DESTROYED BY {}", ui.attacker_name.value_or("")),
                     text_style("ui", 14.0f, 18.0f, 700));
}

// Stacks one row per notification downwards from t, in list order. Keys follow the index, two per
// row (box, then text), so a notification that changes its place in the list also changes its
// keys.
PushOutcome publish_notifications(UiPaintList& list, const TrackingUi& ui) {
    const std::int64_t W = ui.canvas_width;
    const std::int64_t H = ui.canvas_height;
    // Width is 34% of the canvas and the top edge 29% of its height; adding 50 before dividing by
    // 100 rounds to nearest. A 1280 by 720 canvas gives 435 and 209, both inside their clamps.
    const auto n = as_i32(std::clamp<std::int64_t>((34 * W + 50) / 100, 260, 480));
    const auto t = as_i32(std::clamp<std::int64_t>((29 * H + 50) / 100, 170, 320));
    for (std::size_t i = 0; i < ui.notifications.size(); ++i) {
        // Rows are 28 high on a pitch of 32, which leaves a gap of 4 between them.
        const auto y = t + 32 * static_cast<std::int32_t>(i);
        const std::uint64_t key = 400100 + 2 * i;
        DRAV_PUSH(push_shape(list, key, {24, y, n, 28}, palette::kPanel, 2.0f, palette::kFrame,
                             2.0f, 1.0f));
        DRAV_PUSH(push_text(list, key + 1, {34, y + 5, n - 20, 18}, palette::kBright,
                            ui.notifications[i].text, text_style("ui", 12.0f, 16.0f, 600)));
    }
    return kAccepted;
}

// Keys are built from the player number, not the position in the list, so a teammate keeps the
// same plate and text keys when other labels come or go. Two labels for one player would share
// keys.
PushOutcome publish_teammates(UiPaintList& list, const TrackingUi& ui) {
    for (const auto& label : ui.teammate_labels) {
        // A negative size stops the whole publish with an invalid outcome; labels earlier in the
        // list have already been pushed by then.
        if (label.width < 0 || label.height < 0) return PushOutcome::invalid();
        DRAV_PUSH(push_rect(list, 401000 + label.player,
                            {label.x, label.y, label.width, label.height}, kTeammatePlate, 0.0f));
        DRAV_PUSH(push_text(list, 401100 + label.player,
                            {label.x + 6, label.y + 2, label.width - 12, label.height - 4},
                            palette::kGreen, label.name,
                            text_style("ui", 12.0f, 16.0f, 400, 1, 1, 0.0f)));
    }
    return kAccepted;
}

}  // namespace

namespace presentation {

// Draws the full-width track under key and the filled part under key + 1, so callers must leave
// the next key free. The track stays visible even when the bar is empty.
PushOutcome publish_bar(UiPaintList& list, std::uint64_t key, std::int32_t x, std::int32_t y,
                        std::int32_t width, float fraction, std::uint32_t colour) {
    if (width < 0) return PushOutcome::invalid();
    DRAV_PUSH(push_rect(list, key, {x, y, width, 8}, palette::kRow, 999.0f));
    // NaN is handled apart because std::clamp would pass it through, its comparisons all being
    // false; it counts as empty. Infinities clamp to an empty or a full bar.
    const float f = std::isnan(fraction) ? 0.0f : std::clamp(fraction, 0.0f, 1.0f);
    const auto filled = support::rounded_i32(static_cast<double>(f * static_cast<float>(width)));
    // A fill that rounds to nothing is left out rather than pushed with zero width: 0.002 of a
    // 200-wide bar is 0.4 pixels, while 0.25 gives 50.
    if (!filled || *filled <= 0) return kAccepted;
    return push_rect(list, key + 1, {x, y, *filled, 8}, colour, 999.0f);
}

PushOutcome publish_power(UiPaintList& list, const StructureHud& s) {
    if (s.width < 0) return PushOutcome::invalid();
    const bool shield = s.shield_shown != 0;
    // The shield block takes 32 pixels, and hull_y below shifts by the same 32. Either way the
    // hull bar ends 4 pixels above the card's bottom: 96 + 8 in a height of 108, or 64 + 8 in 76.
    // Change the two together.
    const std::int32_t h = shield ? 108 : 76;
    const std::int32_t x = s.x;
    const std::int32_t y = s.y;
    const std::int32_t w = s.width;
    const auto style = text_style("ui", 12.0f, 16.0f, 400, 1, 1, 0.0f);
    DRAV_PUSH(
        push_shape(list, 400500, {x, y, w, h}, palette::kCard, 3.0f, palette::kTeal, 3.0f, 1.0f));
    DRAV_PUSH(push_text(list, 400501, {x + 8, y + 4, w - 16, 16}, palette::kTeal,
                        s.text.value_or(""), style));
    DRAV_PUSH(
        push_text(list, 400502, {x + 8, y + 24, w - 16, 16}, palette::kAmber, s.status, style));
    if (shield) {
        DRAV_PUSH(push_text(list, 400509, {x + 8, y + 44, w - 16, 16}, palette::kTeal, "SHIELD",
                            text_style("ui", 12.0f, 16.0f, 400, 1, 0, 0.0f)));
        DRAV_PUSH(
            publish_bar(list, 400510, x + 8, y + 64, w - 16, s.shield_fraction, palette::kTeal));
    }
    const std::int32_t hull_y = shield ? y + 76 : y + 44;
    DRAV_PUSH(push_text(list, 400519, {x + 8, hull_y, w - 16, 16}, palette::kGreen, "HULL",
                        text_style("ui", 12.0f, 16.0f, 400, 1, 0, 0.0f)));
    // The two bars own keys 400510 and 400511, and 400520 and 400521, because publish_bar also
    // uses the key after the one given.
    return publish_bar(list, 400520, x + 8, hull_y + 20, w - 16, s.hull_fraction, palette::kGreen);
}

// Draws a pitch ladder around the reticle: two rails, five pairs of ticks and a pair of sliding
// markers, then the text below. The offsets are taken from a corner 52 left of and 48 above the
// reticle, so cy + 48 is the reticle's own height.
PushOutcome publish_cannon(UiPaintList& list, const CannonHud& cannon) {
    const std::int32_t rx = cannon.reticle_x;
    const std::int32_t ry = cannon.reticle_y;
    const std::int32_t cx = rx - 52;
    const std::int32_t cy = ry - 48;
    const auto bar = [&](std::uint64_t key, PixelRect rect) {
        return push_shape(list, key, rect, palette::kTeal, 0.0f, kLadderOutline, 999.0f, 1.0f);
    };
    // Each rail spans cy + 8 to cy + 88, 40 pixels above and below the reticle. That 80-pixel run
    // is the scale on which the ticks and the pitch markers are placed.
    DRAV_PUSH(bar(400300, {cx + 26, cy + 8, 3, 80}));
    DRAV_PUSH(bar(400301, {cx + 78, cy + 8, 3, 80}));
    for (std::int32_t i = 0; i < 5; ++i) {
        // The 6.5 centres a 3-high tick on its mark: the centres lie at 8, 28, 48, 68 and 88
        // before rounding, so the third is level with the reticle. The result is dereferenced
        // unchecked because the input is a small finite number, at most 86.5.
        const auto r = *support::rounded_i32(20.0 * i + 6.5);
        // Left ticks take the even keys from 400310 and right ticks the odd ones, up to 400319,
        // just short of the markers at 400320. Both kinds point inwards from the outer edge of
        // their rail.
        DRAV_PUSH(bar(400310 + 2 * static_cast<std::uint64_t>(i), {cx + 26, cy + r, 9, 3}));
        DRAV_PUSH(bar(400311 + 2 * static_cast<std::uint64_t>(i), {cx + 72, cy + r, 9, 3}));
    }
    // A pitch that is not finite puts the markers in the middle. Besides hiding bad input, this
    // keeps the next conversion in range, since its result is dereferenced without a check.
    const float f =
        std::isfinite(cannon.pitch_fraction) ? std::clamp(cannon.pitch_fraction, 0.0f, 1.0f) : 0.5f;
    // Screen y grows downwards, so the fraction is inverted: 1 puts the marker at the top of the
    // rail and 0 at the bottom. The 5.5 centres the 5-high marker on the rail's scale, so 0.5
    // gives (0.5 * 80 + 5.5) = 45.5 and a centre at 48.
    const auto m = *support::rounded_i32(static_cast<double>((1.0f - f) * 80.0f + 5.5f));
    DRAV_PUSH(bar(400320, {cx + 21, cy + m, 14, 5}));
    DRAV_PUSH(bar(400321, {cx + 73, cy + m, 14, 5}));
    DRAV_PUSH(push_text(list, 400330, {cx, ry + 46, 104, 18}, palette::kMuted,
                        cannon.text.value_or(""), text_style("ui", 11.0f, 15.0f, 600, 1, 1)));
    if (cannon.zoom != 1) return kAccepted;
    return push_text(list, 400331, {rx - 60, ry + 68, 120, 18}, palette::kTeal, "OPTICAL ZOOM",
                     text_style("ui", 11.0f, 15.0f, 700, 1, 1));
}

// Draws either an edge arrow alone or a marker box, with a name and hull panel outside the
// cockpit. The panel is checked after the marker is pushed, so a bad panel is refused with the
// marker already in the list.
PushOutcome publish_target(UiPaintList& list, std::uint32_t width, std::uint32_t height,
                           const TargetHud& target, bool cockpit) {
    const std::int64_t W = width;
    const std::int64_t H = height;
    if (target.edge_arrow) {
        const bool left = *target.edge_arrow == "<";
        // "<" goes to the left edge and any other text to the right one, where the 56-wide box
        // ends 24 from the border. Below a width of 105 the right-hand position would be 24 or
        // less, so 24 is used.
        const std::int64_t x = left ? 24 : (W < 105 ? 24 : W - 80);
        const std::int64_t y = std::max<std::int64_t>((H - 56) / 2, 120);
        return push_text(list, 400200, {as_i32(x), as_i32(y), 56, 56}, palette::kRed,
                         *target.edge_arrow, text_style("ui", 21.0f, 26.0f, 400, 1, 1, 0.0f));
    }
    if (target.marker.width < 0 || target.marker.height < 0) return PushOutcome::invalid();
    if (!std::isfinite(target.marker_stroke) || target.marker_stroke < 0.0f)
        return PushOutcome::invalid();
    DRAV_PUSH(push_rect(list, 400209, target.marker, kMarkerFill, 3.0f));
    DRAV_PUSH(push_rect(list, 400210, target.marker, palette::kRed, 3.0f, target.marker_stroke));
    if (cockpit) return kAccepted;
    const auto& p = target.panel;
    if (p.width < 0 || p.height < 0) return PushOutcome::invalid();
    // The panel's x and y place it, but its drawn size is fixed at 300 by 36; its own width and
    // height are only checked for sign. The 284 used inside is 300 less 8 on each side.
    DRAV_PUSH(
        push_outlined(list, 400220, {p.x, p.y, 300, 36}, palette::kCard, palette::kRed, 3.0f));
    DRAV_PUSH(push_text(list, 400221, {p.x + 8, p.y + 4, 284, 16}, palette::kRed,
                        target.label.value_or(""),
                        text_style("ui", 12.0f, 16.0f, 400, 1, 1, 0.0f)));
    DRAV_PUSH(push_rect(list, 400222, {p.x + 8, p.y + 24, 284, 8}, palette::kRow, 999.0f));
    const float fraction = std::clamp(target.hull_fraction, 0.0f, 1.0f);
    const auto f = support::rounded_i32(static_cast<double>(fraction * 284.0f));
    if (!f || *f <= 0) return kAccepted;
    return push_rect(list, 400223, {p.x + 8, p.y + 24, *f, 8}, palette::kRed, 999.0f);
}

// Contact positions are relative to the disc's top left corner, and subtracting 3 centres the
// 6-pixel dot on them. Kind 2 is not drawn but still uses up its index, so skipping one leaves the
// other contacts' keys unchanged.
PushOutcome publish_minimap_contacts(UiPaintList& list, const MinimapHud& minimap, PixelRect disc) {
    for (std::size_t p = 0; p < minimap.minimap_contacts.size(); ++p) {
        const auto& c = minimap.minimap_contacts[p];
        if (c.kind == 2) continue;
        if (disc.width < 0 || disc.height < 0) return PushOutcome::invalid();
        DRAV_PUSH(push_clipped_rect(
            list, 400420 + p,
            {as_i32(std::int64_t{disc.x} + c.x - 3), as_i32(std::int64_t{disc.y} + c.y - 3), 6, 6},
            disc, c.kind == 1 ? palette::kTeal : palette::kRed, 3.0f));
    }
    return kAccepted;
}

PushOutcome publish_minimap(UiPaintList& list, std::uint32_t width, std::uint32_t height,
                            const MinimapHud& minimap) {
    const std::int64_t W = width;
    const std::int64_t H = height;
    // Keeps the 224-wide map 24 from the right edge, and no further left than 24: 1280 gives 1032,
    // while 272 or less gives 24. Vertically, 280 is the 20-high title, the disc and 36 left below
    // it, where the instruction line fits.
    const auto x0 = as_i32(W <= 272 ? 24 : W - 248);
    const auto y0 = as_i32(H < 377 ? 96 : H - 280);
    const PixelRect disc{x0, y0 + 20, 224, 224};
    DRAV_PUSH(push_text(list, 400400, {x0, y0, 224, 20}, palette::kTeal,
                        fmt::format("SECTOR {}  //  ENEMY ^", minimap.sector_label.value_or("")),
                        text_style("ui", 12.0f, 16.0f, 400, 1, 1, 0.0f)));
    // A radius of 112 is half the side, which turns the square into a circle. The picture below
    // uses the same radius to match it.
    DRAV_PUSH(push_shape(list, 400401, disc, kMinimapDisc, 112.0f, palette::kTeal, 112.0f, 1.0f));
    if (minimap.image) {
        UiPaintBase base;
        base.rect = disc;
        base.clip = disc;
        base.key = 400402;
        base.color = kPictureTint;
        base.opacity = kPictureOpacity;
        DRAV_PUSH(list.push_ui_image_rounded(base, *minimap.image, minimap.window, 112.0f));
    }
    DRAV_PUSH(publish_minimap_contacts(list, minimap, disc));
    // The ship's position is the centre of an 18-pixel marker, so 9 is taken off to reach its
    // corner. If either coordinate has no rounded value the ship is skipped, and the target may
    // still be drawn.
    const auto corner_x =
        support::rounded_i32(static_cast<double>(minimap.ship_position[0] - 9.0f));
    const auto corner_y =
        support::rounded_i32(static_cast<double>(minimap.ship_position[1] - 9.0f));
    if (corner_x && corner_y) {
        const std::int64_t bx = std::int64_t{x0} + *corner_x;
        const std::int64_t by = std::int64_t{y0} + 20 + *corner_y;
        const auto segments = support::minimap_marker_segments(minimap.heading);
        for (std::size_t i = 0; i < 4; ++i) {
            const auto& s = segments[i];
            // Scales a segment's coordinate to the 18-pixel marker. A value that cannot be
            // converted becomes 0 and falls on the marker's corner.
            const auto px = [&](float v) {
                return as_i32(std::int64_t{
                    support::truncated_i32(static_cast<double>(v * 18.0f)).value_or(0)});
            };
            UiPaintBase base;
            // For a line the rectangle holds two end points, so its last two fields are the second
            // point's x and y, not a width and height.
            base.rect = {as_i32(bx + px(s[0])), as_i32(by + px(s[1])), as_i32(bx + px(s[2])),
                         as_i32(by + px(s[3]))};
            base.clip = disc;
            base.key = 400403 + i;
            base.color = palette::kGreen;
            DRAV_PUSH(list.push_ui_line(base, 2.0f));
        }
    }
    if (!minimap.target_on_map) return kAccepted;
    const auto tx = support::rounded_i32(static_cast<double>(minimap.target_position[0]));
    const auto ty = support::rounded_i32(static_cast<double>(minimap.target_position[1]));
    if (!tx || !ty) return kAccepted;
    UiPaintBase base;
    // The 11 is the disc's offset of 20 below y0 less half of the 18-pixel box. With y0 at 440 and
    // a target at 112, the box runs from 563 to 581, centred on 572, which is 460 + 112.
    base.rect = {as_i32(std::int64_t{x0} + *tx - 9), as_i32(std::int64_t{y0} + *ty + 11), 18, 18};
    base.clip = disc;
    base.key = 400407;
    base.color = palette::kRed;
    return list.push_ui_text(base, "X", text_style("ui", 14.0f, 18.0f, 400, 1, 1, 0.0f));
}

}  // namespace presentation

// Each optional text doubles as the switch for its part: an unset label, cannon text, sector or
// structure text leaves that part out. The launch card takes precedence over the kill-cam card,
// and either one replaces everything else. Because a refusal returns at once, the order here also
// decides which parts are lost after it.
PushOutcome TrackingUi::publish(UiPaintList& list) const {
    if (launch_status) return publish_launch_card(list, *this);
    // With an attacker set but the age still under 2.8, the ordinary tracking elements are drawn.
    if (attacker_name && kill_cam_age >= 2.8f) return publish_kill_cam(list, *this);
    DRAV_PUSH(publish_notifications(list, *this));
    const std::int64_t W = canvas_width;
    const std::int64_t H = canvas_height;
    // Right-aligned with a margin of 24: the 460-wide box starts at W - 484, or 796 on a 1280
    // canvas. The minimums of 508 and 176 stop a small canvas from moving it past x 24 or y 150.
    DRAV_PUSH(push_text(list, 400030,
                        {as_i32(std::max<std::int64_t>(W, 508) - 484),
                         as_i32(std::max<std::int64_t>(H, 176) - 26), 460, 18},
                        palette::kTeal, instruction_line,
                        text_style("ui", 10.0f, 14.0f, 600, 1, 2)));
    if (cannon.text) DRAV_PUSH(presentation::publish_cannon(list, cannon));
    DRAV_PUSH(publish_teammates(list, *this));
    const bool cockpit = camera == MatchUiSceneControl::Cockpit;
    if (target.label)
        DRAV_PUSH(presentation::publish_target(list, canvas_width, canvas_height, target, cockpit));
    // The cockpit view leaves out the minimap altogether, while the target above keeps its marker
    // or edge arrow there and loses just the panel.
    if (!cockpit && minimap.sector_label)
        DRAV_PUSH(presentation::publish_minimap(list, canvas_width, canvas_height, minimap));
    if (structure.text) return presentation::publish_power(list, structure);
    return kAccepted;
}

}  // namespace drav_game_product::match_ui::tracking
