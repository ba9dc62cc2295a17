/*
 * Checks and prepares the values that UI nodes are built from: text selections, line segments and
 * the parts of a text field. Selections are answered with a plain bool, while bad lines, keys and
 * modifiers come back as a UiBuildError. text_field_parts turns a spec into keys, a box modifier
 * and styles, and returns at the first step that fails, so a caller gets either complete parts or
 * an error.
 */
#include "drav_ui/tree.h"

#include <cmath>

namespace drav_ui {

namespace {
// Tells whether a byte offset falls between UTF-8 characters. Continuation bytes have the form
// 10xxxxxx, so masking with 0xC0 gives 0x80 for them. In "é", bytes C3 A9, offset 1 reads A9 and
// is refused, while 0 and 2 pass.
bool on_boundary(std::string_view text, std::size_t offset) {
    // The end of the text counts as a boundary and has to be answered here, since text[offset]
    // would read past the view.
    if (offset == 0 || offset == text.size()) return true;
    if (offset > text.size()) return false;
    return (static_cast<unsigned char>(text[offset]) & 0xC0) != 0x80;
}

bool unit(float v) {
    return std::isfinite(v) && v >= 0.0f && v <= 1.0f;
}
}  // namespace

// Offsets count bytes. The caret must lie in the text on a character boundary but need not equal
// start or end.
bool selection_is_valid(std::string_view text, const UiTextSelection& s) noexcept {
    return s.start <= s.end && s.end <= text.size() && s.caret <= text.size() &&
           on_boundary(text, s.start) && on_boundary(text, s.end) && on_boundary(text, s.caret);
}

std::expected<UiLineSegment, UiBuildError> UiLineSegment::try_new(UiPoint start, UiPoint end) {
    if (!unit(start.x) || !unit(start.y) || !unit(end.x) || !unit(end.y))
        return std::unexpected(UiBuildError::of(UiBuildError::Kind::InvalidLine));
    return UiLineSegment{start, end};
}

UiTextFieldSpec UiTextFieldSpec::make(UiKey key, std::string_view label, std::string_view text,
                                      UiTextSelection selection) {
    UiTextFieldSpec spec;
    spec.label = label;
    spec.text = text;
    // Points at the static dark theme, which outlives the spec.
    spec.theme = &DefaultUiTheme::dark();
    spec.key = std::move(key);
    spec.selection = selection;
    return spec;
}

namespace widgets {

// An empty list, too many segments, a coordinate outside 0 to 1 and a bad width all give the same
// InvalidLine error.
std::expected<void, UiBuildError> check_lines(std::span<const UiLineSegment> segments,
                                              float width) {
    // A width that is NaN or infinite is refused along with zero and negative ones.
    const bool width_ok = std::isfinite(width) && width > 0.0f;
    bool segments_ok = !segments.empty() && segments.size() <= kMaxLineSegments;
    for (const auto& s : segments)
        segments_ok =
            segments_ok && unit(s.start.x) && unit(s.start.y) && unit(s.end.x) && unit(s.end.y);
    if (!width_ok || !segments_ok)
        return std::unexpected(UiBuildError::of(UiBuildError::Kind::InvalidLine));
    return {};
}

std::expected<TextFieldParts, UiBuildError> text_field_parts(const UiTextFieldSpec& spec) {
    const UiTheme& theme = spec.theme ? *spec.theme : DefaultUiTheme::dark();
    // The child keys derive from the field's own key, so two fields with different keys do not
    // share part names.
    auto column_key = UiKey::child(spec.key, "field");
    if (!column_key) return std::unexpected(column_key.error());
    auto label_key = UiKey::child(spec.key, "label");
    if (!label_key) return std::unexpected(label_key.error());

    const bool has_error = spec.error.has_value();
    // Each step runs only while the previous ones succeeded. After a failure the rest are skipped,
    // and the first error survives to the single check at the end of the chain.
    UiModifierResult box = UiModifier{}.fill_width(1.0f);
    if (box) box = std::move(*box).min_height(48.0f);
    if (box) box = std::move(*box).background(theme.surface);
    if (box)
        box = std::move(*box).border(1.0f, has_error ? theme.danger : theme.outline,
                                     theme.radius_small);
    if (box) box = std::move(*box).padding_all(theme.spacing[2]);
    if (box) box = std::move(*box).clickable(spec.enabled, UiInteractionVisuals{});
    if (box) box = std::move(*box).focusable(spec.enabled, spec.key.as_str());
    if (box) box = std::move(*box).editable(spec.enabled);
    if (box) box = std::move(*box).semantics("textbox", spec.label);
    if (!box) return std::unexpected(UiBuildError::from(box.error()));

    // The values are matched to the members by position, so this list must follow the declaration
    // order in TextFieldParts.
    TextFieldParts parts{std::move(*column_key),
                         std::move(*label_key),
                         {},
                         std::move(*box),
                         {},
                         std::nullopt,
                         {},
                         {},
                         {},
                         {}};
    parts.label_options.style = theme.label;
    parts.box_style.style = theme.body;
    parts.box_style.style.color = theme.text;
    parts.box_style.placeholder_color = theme.text_muted;
    parts.box_style.selection_color = theme.accent;
    parts.box_style.caret_color = theme.accent;

    // An error replaces the helper text. An error that is present but empty still turns the border
    // to the danger colour, yet leaves helper_text empty, so no helper key or modifier is made.
    parts.helper_text = has_error ? *spec.error : spec.helper;
    if (!parts.helper_text.empty()) {
        auto helper_key = UiKey::child(spec.key, "helper");
        if (!helper_key) return std::unexpected(helper_key.error());
        parts.helper_key = std::move(*helper_key);
        auto helper_modifier = UiModifier{}.fill_width(1.0f);
        if (!helper_modifier) return std::unexpected(UiBuildError::from(helper_modifier.error()));
        parts.helper_modifier = std::move(*helper_modifier);
        parts.helper_options.style = theme.caption;
        parts.helper_options.style.color = has_error ? theme.danger : theme.text_muted;
    }
    parts.column_layout = UiLinearLayout{theme.spacing[1], 0, 0};
    return parts;
}

}  // namespace widgets
}  // namespace drav_ui
