/*
 * Turns a tree of retained UI nodes into a flat, bounded list of paint commands. record_node()
 * walks depth first: clip, background and overlay come first, then the node's own content, its
 * children, and finally the border, focus ring and clip pop from record_closing(). Alpha is
 * multiplied on the way down. All commands pass through append(), and the first error stops the
 * walk and travels up, leaving the commands recorded so far in the list.
 */
#include "drav_ui/paint.h"
#include "integer_steps.h"

#include "drav_core/numeric.h"

#include <fmt/format.h>

#include <algorithm>

namespace drav_ui {

namespace numeric = drav_core::numeric;

namespace {

using integer_steps::sat;

// Thin, zero or negative widths become 1, so a stroke, caret or selection does not vanish after
// conversion to pixels.
std::int32_t at_least_one(std::int32_t v) {
    return v >= 2 ? v : 1;
}

UiPaintError reconcile_error(UiReconcileError e) {
    return UiPaintError{UiPaintError::Kind::Reconcile, std::move(e), 0};
}

}  // namespace

std::string debug_string(const UiPaintError& e) {
    switch (e.kind) {
        case UiPaintError::Kind::Reconcile:
            return fmt::format("Reconcile({})", e.reconcile);
        case UiPaintError::Kind::InvalidCapacity:
            return "InvalidCapacity";
        case UiPaintError::Kind::Capacity:
            return fmt::format("Capacity {{ maximum: {} }}", e.maximum);
    }
    return "UiPaintError";
}

namespace paint {

// Shrinks a frame by its padding: width 100 with 10 left and 20 right gives x + 10 and width 70.
// Padding wider than the frame gives width 0, though x still shifts. The 64-bit sums keep large
// paddings from overflowing before sat narrows them.
UiFrame content_bounds(const UiFrame& f, const UiResolvedModifier& r) noexcept {
    return {
        sat(std::int64_t{f.x} + r.padding.left), sat(std::int64_t{f.y} + r.padding.top),
        std::max(0, sat(std::int64_t{f.width} - (std::int64_t{r.padding.left} + r.padding.right))),
        std::max(0,
                 sat(std::int64_t{f.height} - (std::int64_t{r.padding.top} + r.padding.bottom)))};
}

// Treats p as a fraction of the rectangle: x 10, width 200 and p.x 0.5 give 110. Fractions outside
// 0 to 1 are not clamped and land outside the rectangle.
UiPixelPoint projected_point(const UiFrame& rect, UiPoint p) noexcept {
    return {sat(std::int64_t{rect.x} +
                numeric::f32_to_i32_saturating(numeric::i128_to_f32(rect.width) * p.x)),
            sat(std::int64_t{rect.y} +
                numeric::f32_to_i32_saturating(numeric::i128_to_f32(rect.height) * p.y))};
}

}  // namespace paint

PaintContext::PaintContext(UiNodeArenaBase& arena, const UiTextMeasurer& measurer,
                           std::size_t maximum, UiDensity density)
    : arena_(arena), measurer_(measurer), maximum_(maximum), density_(density) {
    // Caps the up-front allocation at 256 commands, so a large maximum does not reserve memory
    // that a small tree will not use.
    commands_.reserve(std::min<std::size_t>(maximum, 256));
}

// Checks before storing, so the list cannot exceed maximum_; with a maximum of 0 even the first
// command fails.
UiPaintResult PaintContext::append(UiPaintCommand command) {
    if (commands_.size() >= maximum_)
        return std::unexpected(UiPaintError{UiPaintError::Kind::Capacity, {}, maximum_});
    commands_.push_back(std::move(command));
    return {};
}

UiPaintResult PaintContext::record_node(UiNodeHandle handle, float inherited_alpha) {
    // Counts visits, including those whose handle is then rejected, and stops at the largest value
    // instead of wrapping to 0.
    if (painted_ != UINT64_MAX) ++painted_;
    auto checked = arena_.checked(handle);
    if (!checked) return std::unexpected(reconcile_error(checked.error()));
    // This reference is used again after the recursion, so nodes must not be relocated in the
    // arena while painting runs.
    UiRetainedNode& node = **checked;
    NodePaint n{&node, node.resolved_at(density_), 0.0f, node.modifier.last_clickable()};
    // A node at 0.5 under a parent at 0.5 paints at 0.25, and its children inherit that product.
    n.alpha = std::clamp(n.resolved.durov * inherited_alpha, 0.0f, 1.0f);
    const UiResolvedModifier& r = n.resolved;
    const std::int32_t radius = r.clip.value_or(0);
    // A Line shows hover, press and focus as wider strokes in record_content(), so the rectangular
    // overlay and ring are skipped for it. Lines content is not exempt and gets the rectangles.
    const bool is_line = std::holds_alternative<content::Line>(node.content);

    if (r.clip)
        if (auto a = append(paint_command::ClipPush{*r.clip, handle, node.frame}); !a) return a;
    if (r.background)
        if (auto a = append(
                paint_command::Rectangle{*r.background, radius, n.alpha, 0, handle, node.frame});
            !a)
            return a;
    if (n.clickable && n.clickable->enabled && !is_line && (node.pressed || node.hovered)) {
        // Pressed wins when the node is both pressed and hovered.
        const std::uint32_t overlay = node.pressed ? n.clickable->visuals.pressed_overlay
                                                   : n.clickable->visuals.hover_overlay;
        if (auto a =
                append(paint_command::Rectangle{overlay, radius, n.alpha, 0, handle, node.frame});
            !a)
            return a;
    }
    if (auto c = record_content(n); !c) return c;
    for (std::size_t i = 0; i < node.children.size(); ++i)
        if (auto c = record_node(node.children[i], n.alpha); !c) return c;
    if (auto c = record_closing(n); !c) return c;
    // Cleared only once the whole subtree is recorded, so a failure below leaves this node marked
    // for painting.
    node.dirty &= static_cast<std::uint8_t>(~dirty::kPaint);
    return {};
}

// Runs after the children so that border and focus ring land on top of them. ClipPop must come
// last, to match the ClipPush that record_node() issued first.
UiPaintResult PaintContext::record_closing(const NodePaint& n) {
    const UiRetainedNode& node = *n.node;
    const UiResolvedModifier& r = n.resolved;
    if (r.border) {
        const std::int32_t radius = std::max(0, density_.pixels(r.border->radius));
        // The minimum of 1 also keeps the stroke apart from the 0 that background and overlay
        // rectangles pass.
        const std::int32_t stroke = at_least_one(density_.pixels(r.border->width));
        if (auto a = append(paint_command::Rectangle{r.border->color, radius, n.alpha, stroke,
                                                     node.handle, node.frame});
            !a)
            return a;
    }
    const bool is_line = std::holds_alternative<content::Line>(node.content);
    if (n.clickable && n.clickable->enabled && node.focused && !is_line) {
        const std::int32_t stroke =
            at_least_one(density_.pixels(n.clickable->visuals.focus_ring_width));
        if (auto a =
                append(paint_command::Rectangle{n.clickable->visuals.focus_ring, r.clip.value_or(0),
                                                n.alpha, stroke, node.handle, node.frame});
            !a)
            return a;
    }
    if (r.clip)
        if (auto a = append(paint_command::ClipPop{node.handle}); !a) return a;
    return {};
}

// Measures with unbounded width and one line, so the result is the unwrapped width that caret and
// selection positions rely on.
std::int32_t PaintContext::text_width(std::string_view text, const UiTextStyle& style) const {
    return measurer_.measure(text, style, kUnboundedPixels, 1, density_.scale, density_.text_scale)
        .width;
}

UiPaintResult PaintContext::record_content(const NodePaint& n) {
    const UiRetainedNode& node = *n.node;
    const UiFrame box = paint::content_bounds(node.frame, n.resolved);
    const UiNodeHandle h = node.handle;

    if (const auto* text = std::get_if<content::Text>(&node.content)) {
        return append(paint_command::Text{text->options.overflow, text->options.max_lines, n.alpha,
                                          h, box, text->text, text->options.style});
    }
    if (const auto* edit = std::get_if<content::EditableText>(&node.content)) {
        const std::string_view value = text_of(edit->text);
        const bool placeholder = value.empty();
        UiTextStyle style = edit->style.style;
        if (placeholder) style.color = edit->style.placeholder_color;
        const UiSharedText& shown = placeholder ? edit->placeholder : edit->text;
        const std::int32_t full = text_width(text_of(shown), style);
        // The caret is an offset in chars into the value; substr stops at the end, so a caret
        // beyond it measures the whole text.
        const std::int32_t caret_x =
            placeholder ? 0 : text_width(value.substr(0, edit->selection.caret), style);
        const std::int32_t caret_w = at_least_one(density_.pixels(2.0f));
        // Scrolls just far enough to keep the caret inside the box. With box width 100, caret
        // width 2 and caret_x 150, visible is 98 and scroll is 52, so the caret is drawn at box.x
        // + 98. The scroll is recomputed from the caret on each recording.
        const std::int32_t visible = std::max(0, sat(std::int64_t{box.width} - caret_w));
        const std::int32_t scroll = std::max(0, sat(std::int64_t{caret_x} - visible));
        const std::int32_t text_x = sat(std::int64_t{box.x} - scroll);
        // The shifted text needs room for its full width plus the caret, and must at least reach
        // the box's right edge: a full width of 180 in that example gives max(182, 152) = 182.
        const std::int32_t run =
            std::max(sat(std::int64_t{full} + caret_w), sat(std::int64_t{scroll} + box.width));
        check_invariant(run >= 0, "editable text bounds remain non-negative");
        const auto& sel = edit->selection;
        // Recorded before the text so that the glyphs are drawn over the highlight; an empty or
        // reversed range draws nothing.
        if (!placeholder && sel.end > sel.start) {
            const std::int32_t sx = text_width(value.substr(0, sel.start), style);
            const std::int32_t ex = text_width(value.substr(0, sel.end), style);
            const UiFrame rect{sat(std::int64_t{text_x} + sx), box.y,
                               at_least_one(sat(std::int64_t{ex} - sx)), box.height};
            if (auto a = append(
                    paint_command::Rectangle{edit->style.selection_color, 0, n.alpha, 0, h, rect});
                !a)
                return a;
        }
        if (auto a = append(paint_command::Text{
                0, 1, n.alpha, h, UiFrame{text_x, box.y, run, box.height}, shown, style});
            !a)
            return a;
        // The caret follows the text, and also appears over a placeholder, at the left edge,
        // because caret_x is 0 there.
        if (node.focused)
            return append(paint_command::Rectangle{
                edit->style.caret_color, 0, n.alpha, 0, h,
                UiFrame{sat(std::int64_t{text_x} + caret_x), box.y, caret_w, box.height}});
        return {};
    }
    if (const auto* image = std::get_if<content::Image>(&node.content)) {
        return append(paint_command::Image{image->tint, n.alpha, n.resolved.clip.value_or(0), h,
                                           box, image->source_rect, image->source});
    }
    if (const auto* line = std::get_if<content::Line>(&node.content)) {
        const std::int32_t w = at_least_one(density_.pixels(line->width));
        const UiPixelPoint a = paint::projected_point(box, line->segment.start);
        const UiPixelPoint b = paint::projected_point(box, line->segment.end);
        if (n.clickable && n.clickable->enabled) {
            const auto& v = n.clickable->visuals;
            if (node.focused)
                if (auto r = append(paint_command::Line{v.focus_ring, sat(std::int64_t{w} + 4),
                                                        n.alpha, a, b, h});
                    !r)
                    return r;
            if (node.pressed || node.hovered) {
                const std::uint32_t overlay = node.pressed ? v.pressed_overlay : v.hover_overlay;
                if (auto r = append(
                        paint_command::Line{overlay, sat(std::int64_t{w} + 2), n.alpha, a, b, h});
                    !r)
                    return r;
            }
        }
        return append(paint_command::Line{line->color, w, n.alpha, a, b, h});
    }
    if (const auto* lines = std::get_if<content::Lines>(&node.content)) {
        const std::int32_t w = at_least_one(density_.pixels(lines->width));
        // A null segment list is valid and draws nothing.
        if (lines->segments)
            for (const auto& s : *lines->segments)
                if (auto r = append(paint_command::Line{lines->color, w, n.alpha,
                                                        paint::projected_point(box, s.start),
                                                        paint::projected_point(box, s.end), h});
                    !r)
                    return r;
    }
    return {};
}

}  // namespace drav_ui
