/*
 * Lays out the retained tree in two walks. Measuring passes constraints down and brings sizes
 * back; placing then passes positions down and writes frames from the stored sizes, so it must
 * come second. measure_node and place_node do the work common to all nodes, such as modifiers,
 * padding and dirty bits, and call the method for the node's kind, which calls them again for the
 * children. Row, column and flow placement repeat the spacing rules of measuring, and the two must
 * stay in step. A text measurer that needs no font is also defined here.
 */
#include "drav_ui/layout.h"
#include "integer_steps.h"

#include "drav_core/bits.h"
#include "drav_core/numeric.h"
#include "drav_core/utf8.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <limits>

namespace drav_ui {

namespace numeric = drav_core::numeric;

namespace {

// The deterministic measurer's advance factor and baseline ratio, bit for bit.
constexpr float kAdvanceFactor = 0.6f;
constexpr float kBaselineRatio = 0.8f;
// The build stops if either literal rounds to other bits, since measured text sizes could then
// differ.
static_assert(drav_core::bit_cast<std::uint32_t>(kAdvanceFactor) == 0x3F19999Au);
static_assert(drav_core::bit_cast<std::uint32_t>(kBaselineRatio) == 0x3F4CCCCDu);

using integer_steps::sat;

// Two's-complement wrap, where the layout rules let a sum overflow.
std::int32_t wrap(std::int64_t v) {
    // Keeps the low 32 bits, so 2147483648 becomes -2147483648. Use sat where a sum must stop at
    // the limit instead.
    return static_cast<std::int32_t>(static_cast<std::uint32_t>(static_cast<std::uint64_t>(v)));
}

using integer_steps::f32;

const UiLinearLayout* linear_of(const UiRetainedNode& node) {
    return std::get_if<content::Linear>(&node.content);
}

std::int32_t align_offset(std::uint8_t align, std::int32_t extent, std::int32_t size) {
    // Room stops at zero, so an item larger than its extent starts at the near edge and runs over
    // the far one. With extent 100 and size 30 the offsets are 0, 35 and 70 for start, centre and
    // end.
    const std::int32_t room = std::max(0, sat(std::int64_t{extent} - size));
    if (align == 1) return room / 2;
    if (align == 2) return room;
    return 0;
}

// The main-axis start and the extra gap between items: 0 start, 1 centre, 2 end, 3 spread (the
// free space shared between the gaps, as start when there is no gap).
std::pair<std::int32_t, std::int32_t> main_placement(std::uint8_t align, std::int32_t free_space,
                                                     std::int64_t gaps) {
    switch (align) {
        case 1:
            return {free_space / 2, 0};
        case 2:
            return {free_space, 0};
        case 3:
            // The division drops the remainder: 10 free pixels over 3 gaps add 3 to each gap and
            // leave 1 at the end. The test on gaps avoids dividing by zero for a single item.
            return {0, gaps >= 1 ? static_cast<std::int32_t>(free_space / gaps) : 0};
        default:
            return {0, 0};
    }
}

}  // namespace

void flow::Line::push(std::int32_t item_width, std::int32_t item_height,
                      std::int32_t spacing) noexcept {
    // Spacing goes before every item but the first, so widths 40 and 30 with spacing 8 make 78.
    if (count > 0) width = sat(std::int64_t{width} + spacing);
    width = sat(std::int64_t{width} + item_width);
    ++count;
    height = std::max(height, item_height);
}

std::uint64_t utf16_length(std::string_view text) noexcept {
    std::uint64_t units = 0;
    while (!text.empty()) {
        const auto d = drav_core::utf8::decode_next(text);
        if (!d) {
            // A byte that does not decode counts as one unit and is stepped over alone, so the
            // loop still moves forward on invalid text.
            ++units;
            text.remove_prefix(1);
            continue;
        }
        // Characters from U+10000 up take a surrogate pair in UTF-16.
        units += d->scalar >= 0x10000 ? 2 : 1;
        text.remove_prefix(d->length);
    }
    return units;
}

UiTextMetrics DeterministicUiTextMeasurer::measure(std::string_view text, const UiTextStyle& style,
                                                   std::int32_t max_width, std::int32_t max_lines,
                                                   float scale, float text_scale) const noexcept {
    const std::int32_t size_px =
        numeric::f32_to_i32_saturating(std::floor(style.size * scale * text_scale + 0.5f));
    const std::int32_t letter_px =
        numeric::f32_to_i32_saturating(std::floor(style.letter_spacing * scale + 0.5f));
    // Every UTF-16 unit gets the same advance, so no glyph data is needed. The floor of 1 keeps
    // the division by advance valid when the size is 0 or the letter spacing is negative.
    const float advance = std::max(kAdvanceFactor * f32(size_px) + f32(letter_px), 1.0f);
    // Grouped differently from the size above. Regrouping can change the last bit of the float
    // and, near a half, the rounded pixel.
    const std::int32_t line_px =
        numeric::f32_to_i32_saturating(std::floor(text_scale * (style.line_height * scale) + 0.5f));
    const std::int32_t line_height = std::max(line_px, 1);

    const bool unbounded = max_width > kLargestBoundedPixels;
    // At least one unit goes on a line even if the width is smaller than one advance, which also
    // keeps the row division away from zero. An advance of 10 and a width of 100 give 10 units.
    const std::uint64_t per_line =
        unbounded ? 0
                  : static_cast<std::uint64_t>(
                        std::max(1, numeric::f32_to_i32_saturating(f32(max_width) / advance)));

    std::uint64_t rows = 0;
    std::uint64_t longest = 0;
    for (;;) {
        // Each piece between line feeds is wrapped by itself. Empty text still gives one row, and
        // a trailing line feed adds an empty one.
        const std::size_t feed = text.find('\n');
        const std::uint64_t length = utf16_length(text.substr(0, feed));
        std::uint64_t piece_rows = 1;
        if (unbounded) {
            longest = std::max(longest, length);
        } else {
            // Rounds up to whole rows: 25 units at 10 per line give (25 + 9) / 10 = 3. The outer
            // maximum gives an empty piece its row.
            piece_rows = std::max<std::uint64_t>(1, (length + per_line - 1) / per_line);
            longest = std::max(longest, std::min(length, per_line));
        }
        rows = rows > UINT64_MAX - piece_rows ? UINT64_MAX : rows + piece_rows;
        if (feed == std::string_view::npos) break;
        text.remove_prefix(feed + 1);
    }
    // A negative limit means no limit, and a limit of 0 counts as 1.
    const std::uint64_t lines =
        max_lines < 0 ? rows
                      : std::min<std::uint64_t>(
                            rows, static_cast<std::uint64_t>(std::max<std::int32_t>(max_lines, 1)));

    UiTextMetrics m;
    const std::int32_t wide =
        numeric::f32_to_i32_saturating(advance * numeric::u64_to_f32(longest));
    m.width = std::max(0, std::min(wide, max_width));
    // Lines are cut to the 32-bit maximum first, so the product of two such values fits in 64
    // bits. The check below then refuses a height beyond 32 bits, while line_count keeps the uncut
    // number.
    const std::int64_t height =
        static_cast<std::int64_t>(std::min<std::uint64_t>(lines, kI32Max)) * line_height;
    check_invariant(height <= kI32Max, "bounded text measurement remains non-negative");
    m.height = static_cast<std::int32_t>(height);
    m.line_count = lines;
    m.baseline = numeric::f32_to_i32_saturating(f32(line_height) * kBaselineRatio);
    return m;
}

namespace layout {

UiConstraints weighted_child_constraints(bool horizontal, bool fill, std::int32_t share,
                                         const UiConstraints& c) noexcept {
    // A filling child must take its whole share, as minimum and maximum are equal. Otherwise the
    // share is only an upper limit. The cross axis has no minimum in either case.
    const std::int32_t minimum = fill ? share : 0;
    const UiConstraints out = horizontal ? UiConstraints{minimum, share, 0, c.max_height}
                                         : UiConstraints{0, c.max_width, minimum, share};
    check_invariant(out.min_width >= 0 && out.min_width <= out.max_width && out.min_height >= 0 &&
                        out.min_height <= out.max_height,
                    "weighted allocation is non-negative and ordered");
    return out;
}

UiConstraints loose(const UiConstraints& c) noexcept {
    // Dropping the minimums lets a child be smaller than its parent must be; the parent applies
    // its own minimums to the result.
    check_invariant(c.max_width >= 0 && c.max_height >= 0, "loose constraints remain ordered");
    return {0, c.max_width, 0, c.max_height};
}

}  // namespace layout

UiMeasureResult LayoutContext::measure_node(UiNodeHandle handle, UiConstraints c) {
    auto checked = arena_.checked(handle);
    if (!checked) return std::unexpected(checked.error());
    UiRetainedNode& node = **checked;
    // A scroll column ignores the height limits it was given. Unless its modifier sets a height,
    // the children are measured without a height bound and the column gets the full height of its
    // content. fill_height has no effect on it, because the maximum is no longer bounded.
    if (node.kind == UiNodeKind::ScrollColumn) {
        check_invariant(c.min_width >= 0 && c.min_width <= c.max_width,
                        "natural scroll constraints");
        c.min_height = 0;
        c.max_height = kUnboundedPixels;
    }
    // Each node may be measured once per pass, so pass_ must differ between passes. This is why
    // measure_linear skips weighted children in its first loop instead of measuring them twice.
    check_invariant(node.measure_pass != pass_,
                    "a retained UI node was measured more than once in one pass");
    node.measure_pass = pass_;
    if (measured_ != UINT64_MAX) ++measured_;

    // Resolved afresh and not through resolved_at, whose density test would not notice a changed
    // modifier. Later resolved_at calls for this density reuse the result.
    node.resolved = node.modifier.resolve(density_.scale);
    node.resolved_for = density_;
    const UiResolvedModifier r = *node.resolved;

    // The modifier's width is raised to its own minimum and then cut to the parent's maximum:
    // width 50, minimum 80 and maximum 60 give 60.
    const std::int32_t w_max =
        r.width ? std::min(std::max(*r.width, r.min_width), c.max_width) : c.max_width;
    const std::int32_t h_max =
        r.height ? std::min(std::max(*r.height, r.min_height), c.max_height) : c.max_height;
    check_invariant(w_max >= 0 && h_max >= 0, "resolved UI constraints remain ordered");
    const std::int64_t pad_w = std::int64_t{r.padding.left} + r.padding.right;
    const std::int64_t pad_h = std::int64_t{r.padding.top} + r.padding.bottom;
    // Padding comes off a bounded side only, so an unbounded side keeps its special value for the
    // children. Padding wider than the room leaves 0, not a negative size.
    UiConstraints inner{0, is_bounded(w_max) ? std::max(0, sat(w_max - pad_w)) : w_max, 0,
                        is_bounded(h_max) ? std::max(0, sat(h_max - pad_h)) : h_max};

    UiMeasureResult content = UiSize{};
    switch (node.kind) {
        case UiNodeKind::Root:
        case UiNodeKind::Box:
        case UiNodeKind::Stack:
            content = measure_stack(handle, inner.max_width, inner.max_height);
            break;
        case UiNodeKind::Row:
            content = measure_linear(handle, inner, true);
            break;
        case UiNodeKind::Column:
        case UiNodeKind::ScrollColumn:
            content = measure_linear(handle, inner, false);
            break;
        case UiNodeKind::FlowRow:
            content = measure_flow(handle, inner.max_width, inner.max_height);
            break;
        case UiNodeKind::Text:
            content = measure_text(handle, inner.max_width);
            break;
        case UiNodeKind::Image: {
            const auto* image = std::get_if<content::Image>(&node.content);
            if (image == nullptr) return std::unexpected(UiReconcileError::invalid_content(handle));
            // The stored image size is used as pixels here, without the density scale.
            content = UiSize{image->width, image->height};
            break;
        }
        // These kinds have no size of their own, so their size comes from padding, modifiers and
        // the parent's constraints.
        case UiNodeKind::Line:
        case UiNodeKind::Lines:
        case UiNodeKind::Spacer:
            break;
    }
    // After a failure the old size and the kMeasure bit stay as they were, so the node still
    // counts as unmeasured.
    if (!content) return content;

    // A set width already includes padding: width 100 with 10 on each side stays 100 and leaves 80
    // for content. Only a width taken from content has the padding added.
    std::int32_t width = r.width ? *r.width : wrap(content->width + pad_w);
    std::int32_t height = r.height ? *r.height : wrap(content->height + pad_h);
    // Filling overrides both the set width and the content width, and takes its part of the
    // parent's maximum before padding: 0.5 of 200 gives 100. Without a bound there is nothing to
    // take a part of, so it is skipped.
    if (is_bounded(c.max_width) && r.fill_width)
        width = numeric::f32_to_i32_saturating(f32(c.max_width) * *r.fill_width);
    if (is_bounded(c.max_height) && r.fill_height)
        height = numeric::f32_to_i32_saturating(f32(c.max_height) * *r.fill_height);
    width = std::max(width, r.min_width);
    height = std::max(height, r.min_height);
    check_invariant(width >= 0 && height >= 0,
                    "validated modifiers cannot produce a negative desired size");
    // The parent's constraints come last and so win over the modifier's minimums applied above.
    const auto [w, h] = c.constrain(width, height);
    const UiSize size{w, h};
    // Must compare before node.size is overwritten, or the change would go unnoticed.
    if (!(size == node.size)) node.dirty |= dirty::kPlaced;
    node.size = size;
    node.dirty &= static_cast<std::uint8_t>(~dirty::kMeasure);
    return size;
}

UiMeasureResult LayoutContext::measure_stack(UiNodeHandle handle, std::int32_t max_width,
                                             std::int32_t max_height) {
    auto checked = arena_.checked(handle);
    if (!checked) return std::unexpected(checked.error());
    UiSize content;
    // Every child is offered the same full room, because stacked children overlap and do not share
    // it.
    const UiConstraints child_constraints = layout::loose({0, max_width, 0, max_height});
    for (std::size_t i = 0; i < (*checked)->children.size(); ++i) {
        auto size = measure_node((*checked)->children[i], child_constraints);
        if (!size) return size;
        // Width and height may come from different children: 100 by 20 and 40 by 60 give 100 by
        // 60.
        content.width = std::max(content.width, size->width);
        content.height = std::max(content.height, size->height);
    }
    return content;
}

UiMeasureResult LayoutContext::measure_linear(UiNodeHandle handle, const UiConstraints& inner,
                                              bool horizontal) {
    auto checked = arena_.checked(handle);
    if (!checked) return std::unexpected(checked.error());
    UiRetainedNode& node = **checked;
    const UiLinearLayout* linear = linear_of(node);
    if (linear == nullptr) return std::unexpected(UiReconcileError::invalid_content(handle));
    const std::int32_t spacing = std::max(0, density_.pixels(linear->spacing));
    const std::int64_t gaps = node.children.empty() ? 0 : std::int64_t(node.children.size()) - 1;
    // One gap fewer than there are children, and none for an empty list, where the subtraction
    // would give -1.
    const std::int32_t total_spacing = wrap(spacing * gaps);
    const std::int32_t main_max = horizontal ? inner.max_width : inner.max_height;
    const bool bounded = is_bounded(main_max);

    float total_weight = 0.0f;
    std::int32_t fixed_sum = 0;
    std::int32_t weighted_sum = 0;
    std::int32_t cross = 0;
    for (const UiNodeHandle child : node.children) {
        auto child_node = arena_.checked(child);
        if (!child_node) return std::unexpected(child_node.error());
        const auto& r = (*child_node)->resolved_at(density_);
        // Weighted children wait until the fixed ones are known. Without a bound on the main axis
        // there is no space to share, so weights are ignored and these children are measured like
        // the others.
        if (bounded && r.weight) {
            total_weight += r.weight->weight;
            continue;
        }
        // Each fixed child is offered the whole inner room, not what its siblings left, so
        // together they can exceed the main axis.
        auto size = measure_node(child, layout::loose(inner));
        if (!size) return size;
        fixed_sum = wrap(std::int64_t{fixed_sum} + (horizontal ? size->width : size->height));
        cross = std::max(cross, horizontal ? size->height : size->width);
    }
    if (bounded) {
        // With 300 pixels, three children, spacing 10 and one fixed child of 80, 300 - (20 + 80) =
        // 200 remain. Weights 1 and 3 then get 50 and 150. Fixed children that overrun the room
        // leave 0 to share.
        const std::int32_t remaining =
            std::max(0, sat(std::int64_t{main_max} - (std::int64_t{total_spacing} + fixed_sum)));
        for (const UiNodeHandle child : node.children) {
            // The loop above has already checked every child, so this lookup cannot give null.
            const auto& r = arena_.get(child)->resolved_at(density_);
            if (!r.weight) continue;
            // Each share is worked out from the same remaining space. What a child without fill
            // leaves unused is not given to the others. The test on the total avoids dividing by
            // zero.
            const std::int32_t share = total_weight > 0.0f
                                           ? numeric::f32_to_i32_saturating(
                                                 f32(remaining) * r.weight->weight / total_weight)
                                           : 0;
            const bool fill = r.weight->fill;
            auto size = measure_node(
                child, layout::weighted_child_constraints(horizontal, fill, share, inner));
            if (!size) return size;
            weighted_sum =
                wrap(std::int64_t{weighted_sum} + (horizontal ? size->width : size->height));
            cross = std::max(cross, horizontal ? size->height : size->width);
        }
    }
    const std::int32_t main =
        wrap(std::int64_t{total_spacing} + std::int64_t{fixed_sum} + weighted_sum);
    // The sums above wrap, and a total that ends up negative is reported as invalid content, not
    // returned as a size.
    if (main < 0) return std::unexpected(UiReconcileError::invalid_content(handle));
    return horizontal ? UiSize{main, cross} : UiSize{cross, main};
}

UiMeasureResult LayoutContext::measure_flow(UiNodeHandle handle, std::int32_t max_width,
                                            std::int32_t max_height) {
    auto checked = arena_.checked(handle);
    if (!checked) return std::unexpected(checked.error());
    UiRetainedNode& node = **checked;
    const UiLinearLayout* linear = linear_of(node);
    if (linear == nullptr) return std::unexpected(UiReconcileError::invalid_content(handle));
    const std::int32_t spacing = std::max(0, density_.pixels(linear->spacing));
    if (node.children.empty()) return UiSize{};
    const bool unbounded = !is_bounded(max_width);
    flow::Line line;
    std::int32_t total_height = 0;
    std::int32_t widest = 0;
    for (const UiNodeHandle child : node.children) {
        auto child_node = arena_.checked(child);
        if (!child_node) return std::unexpected(child_node.error());
        // A line has no leftover space to share by weight, so a weighted child is an error,
        // reported with the child's handle and not the row's.
        if ((*child_node)->resolved_at(density_).weight)
            return std::unexpected(UiReconcileError::invalid_content(child));
        auto size = measure_node(child, {0, max_width, 0, max_height});
        if (!size) return size;
        // The first item of a line joins even if it is too wide. With maximum 100 and spacing 10,
        // widths 40 and 40 make 90; a third of 30 would make 130 and starts a new line.
        const bool joins = line.count == 0 || unbounded ||
                           sat(std::int64_t{line.width} + spacing + size->width) <= max_width;
        if (!joins) {
            // Closing a line adds its height and the spacing to the next one. The last line is
            // added in the return, without trailing spacing: two lines of 20 with spacing 10 make
            // 50.
            total_height = sat(std::int64_t{total_height} + line.height + spacing);
            widest = std::max(widest, line.width);
            line = flow::Line{};
        }
        line.push(size->width, std::max(0, size->height), spacing);
    }
    return UiSize{std::max(widest, line.width), sat(std::int64_t{total_height} + line.height)};
}

UiMeasureResult LayoutContext::measure_text(UiNodeHandle handle, std::int32_t max_width) {
    auto checked = arena_.checked(handle);
    if (!checked) return std::unexpected(checked.error());
    const UiRetainedNode& node = **checked;
    UiTextMetrics m;
    if (const auto* text = std::get_if<content::Text>(&node.content)) {
        m = measurer_.measure(text_of(text->text), text->options.style, max_width,
                              text->options.max_lines, density_.scale, density_.text_scale);
    } else if (const auto* edit = std::get_if<content::EditableText>(&node.content)) {
        // An empty field is measured by its placeholder, so the size can change with the first
        // typed character. Editable text is limited to one line.
        const std::string_view shown =
            text_of(edit->text).empty() ? text_of(edit->placeholder) : text_of(edit->text);
        m = measurer_.measure(shown, edit->style.style, max_width, 1, density_.scale,
                              density_.text_scale);
    } else {
        return std::unexpected(UiReconcileError::invalid_content(handle));
    }
    return UiSize{m.width, m.height};
}

UiLayoutResult LayoutContext::place_node(UiNodeHandle handle, std::int32_t x, std::int32_t y) {
    auto checked = arena_.checked(handle);
    if (!checked) return std::unexpected(checked.error());
    UiRetainedNode& node = **checked;
    const UiResolvedModifier& r = node.resolved_at(density_);
    const UiSize size = node.size;
    check_invariant(size.width >= 0 && size.height >= 0, "measured bounds remain non-negative");
    // The offset moves this frame and, through the box below, its children. Siblings stay where
    // they are, since their positions are worked out from sizes alone.
    const UiFrame frame{wrap(std::int64_t{x} + r.offset_x), wrap(std::int64_t{y} + r.offset_y),
                        size.width, size.height};
    // Compared before the frame is overwritten, so a node that stays in place gets no new dirty
    // bits here.
    if (!(frame == node.frame)) node.dirty |= dirty::kFramed;
    node.frame = frame;
    if (placed_ != UINT64_MAX) ++placed_;
    // The content box is the frame less padding, and its sides stop at 0 when the padding is
    // larger than the node.
    const UiFrame box{
        wrap(std::int64_t{frame.x} + r.padding.left), wrap(std::int64_t{frame.y} + r.padding.top),
        std::max(0, sat(std::int64_t{size.width} - r.padding.left - r.padding.right)),
        std::max(0, sat(std::int64_t{size.height} - r.padding.top - r.padding.bottom))};
    UiLayoutResult placed;
    switch (node.kind) {
        case UiNodeKind::Row:
            placed = place_linear(handle, box, true);
            break;
        case UiNodeKind::Column:
        case UiNodeKind::ScrollColumn:
            placed = place_linear(handle, box, false);
            break;
        case UiNodeKind::FlowRow:
            placed = place_flow(handle, box);
            break;
        default:
            // Children of the remaining kinds all start at the top left of the content box, so
            // siblings overlap. The loop ends at the first failure.
            for (std::size_t i = 0; i < node.children.size() && placed; ++i)
                placed = place_node(node.children[i], box.x, box.y);
            break;
    }
    if (!placed) return placed;
    // Cleared only after the whole subtree is placed; a failure below leaves the bits set on this
    // node and its ancestors.
    node.dirty &= static_cast<std::uint8_t>(~(dirty::kPlace | dirty::kChildren));
    return {};
}

UiLayoutResult LayoutContext::place_linear(UiNodeHandle handle, UiFrame box, bool horizontal) {
    auto checked = arena_.checked(handle);
    if (!checked) return std::unexpected(checked.error());
    UiRetainedNode& node = **checked;
    const UiLinearLayout* linear = linear_of(node);
    if (linear == nullptr) return std::unexpected(UiReconcileError::invalid_content(handle));
    const std::int32_t spacing = std::max(0, density_.pixels(linear->spacing));
    std::int64_t sum = 0;
    for (const UiNodeHandle child : node.children) {
        const UiRetainedNode* c = arena_.get(child);
        // Children are checked before any is placed, so the second loop can use their sizes
        // without a check.
        if (c == nullptr) return std::unexpected(UiReconcileError::stale(child));
        sum += horizontal ? c->size.width : c->size.height;
    }
    const std::int64_t gaps = node.children.empty() ? 0 : std::int64_t(node.children.size()) - 1;
    const std::int32_t main_extent = horizontal ? box.width : box.height;
    const std::int32_t cross_extent = horizontal ? box.height : box.width;
    // When the children overrun the box, free space is 0 and they start at its near edge whatever
    // the alignment.
    const std::int32_t free_space = std::max(0, sat(main_extent - (spacing * gaps + sum)));
    const auto [start, extra] = main_placement(linear->main_align, free_space, gaps);
    // Spread example: a box of 200, three children of 40 and spacing 10 leave 200 - (20 + 120) =
    // 60, so each gap gains 30. The step is 40, and the children start at 0, 80 and 160, the last
    // one ending at 200.
    const std::int64_t step = std::int64_t{spacing} + extra;
    std::int64_t offset = start;
    for (const UiNodeHandle child : node.children) {
        const UiSize s = arena_.get(child)->size;
        const std::int32_t cross_size = horizontal ? s.height : s.width;
        const std::int32_t cross = align_offset(linear->cross_align, cross_extent, cross_size);
        // The running offset stays in 64 bits and is wrapped only for use, so one wrapped position
        // does not carry over into later sums.
        const std::int32_t main = wrap(offset);
        auto placed = horizontal ? place_node(child, wrap(std::int64_t{box.x} + main),
                                              wrap(std::int64_t{box.y} + cross))
                                 : place_node(child, wrap(std::int64_t{box.x} + cross),
                                              wrap(std::int64_t{box.y} + main));
        if (!placed) return placed;
        offset += step + (horizontal ? s.width : s.height);
    }
    return {};
}

UiLayoutResult LayoutContext::place_flow(UiNodeHandle handle, UiFrame box) {
    // place_node has checked this handle before calling, so the lookup is not tested again.
    UiRetainedNode& node = *arena_.get(handle);
    const UiLinearLayout* linear = linear_of(node);
    if (linear == nullptr) return std::unexpected(UiReconcileError::invalid_content(handle));
    const std::int32_t spacing = std::max(0, density_.pixels(linear->spacing));
    const bool unbounded = !is_bounded(box.width);
    const auto& children = node.children;
    // All direct children are checked before the first is placed, so the unchecked lookups below
    // find a node.
    for (const UiNodeHandle child : children)
        if (!arena_.is_live(child)) return std::unexpected(UiReconcileError::stale(child));
    std::int32_t top = box.y;
    std::size_t begin = 0;
    while (begin < children.size()) {
        // The same greedy lines measuring formed.
        flow::Line line;
        std::size_t end = begin;
        for (; end < children.size(); ++end) {
            const UiSize s = arena_.get(children[end])->size;
            // Must match the test in measure_flow, though the limit here is the final box width
            // and not the offered maximum. A box shrunk to its widest line breaks at the same
            // items: 40 and 40 with spacing 10 still fit in 90, and the next item still does not.
            const bool joins = line.count == 0 || unbounded ||
                               sat(std::int64_t{line.width} + spacing + s.width) <= box.width;
            if (!joins) break;
            line.push(s.width, std::max(0, s.height), spacing);
        }
        const std::int32_t free_space = std::max(0, sat(std::int64_t{box.width} - line.width));
        // Alignment is worked out for each line from its own free space, so a short last line can
        // have other gaps than the lines above. A line of one item has no gaps, and spread then
        // acts as start.
        const auto [start, extra] = main_placement(linear->main_align, free_space,
                                                   static_cast<std::int64_t>(line.count) - 1);
        std::int32_t run = start;
        for (std::size_t i = begin; i < end; ++i) {
            const UiSize s = arena_.get(children[i])->size;
            // Items align within their own line's height, not within the height of the whole box.
            const std::int32_t cross = align_offset(linear->cross_align, line.height, s.height);
            auto placed = place_node(children[i], sat(std::int64_t{box.x} + run),
                                     sat(std::int64_t{top} + cross));
            if (!placed) return placed;
            run = sat(std::int64_t{run} + s.width + spacing + extra);
        }
        // Free space below the last line is not shared out, so the lines stay packed at the top of
        // the box.
        top = sat(std::int64_t{top} + line.height + spacing);
        // The first item of a line is accepted whatever its width, so end lies beyond begin and
        // the loop finishes.
        begin = end;
    }
    return {};
}

}  // namespace drav_ui
