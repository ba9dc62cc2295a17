/*
 * Implements the shared text helpers, text style comparison, error printing and the pixel
 * arithmetic of constraints. Text is held through shared pointers to constant strings, and a null
 * pointer reads as empty text everywhere text_of is used. Values that break a rule of the
 * constraints or of widget lengths do not return an error: they go to invariant_failure, which
 * prints the message and aborts.
 */
#include "drav_ui/types.h"

#include "drav_ui/widgets.h"

#include <fmt/format.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>

namespace drav_ui {

UiSharedText make_shared_text(std::string_view text) {
    return std::make_shared<const std::string>(text);
}

bool shared_text_equal(const UiSharedText& a, const UiSharedText& b) noexcept {
    // Equal pointers settle it without reading the characters. A null text equals an empty one,
    // because text_of gives an empty view for both.
    return a == b || text_of(a) == text_of(b);
}

std::string_view text_of(const UiSharedText& text) noexcept {
    return text ? std::string_view(*text) : std::string_view();
}

void invariant_failure(std::string_view message) noexcept {
    // A string_view need not end in a zero byte, so the length is passed as the precision.
    std::fprintf(stderr, "%.*s\n", static_cast<int>(message.size()), message.data());
    std::fflush(stderr);
    std::abort();
}

namespace {
// Every default style shares one family text.
const UiSharedText& default_family() {
    // Built on first use, so a style constructed during static initialisation elsewhere still
    // finds it.
    static const UiSharedText family = make_shared_text("ui");
    return family;
}
}  // namespace

UiTextStyle::UiTextStyle() : family(default_family()) {}

// Families are compared by content, so styles made with separately allocated copies of "ui" can be
// equal. Sizes are compared exactly.
bool operator==(const UiTextStyle& a, const UiTextStyle& b) noexcept {
    return shared_text_equal(a.family, b.family) && a.size == b.size &&
           a.line_height == b.line_height && a.weight == b.weight &&
           a.letter_spacing == b.letter_spacing && a.color == b.color && a.align == b.align &&
           a.italic == b.italic;
}

std::string debug_string(const UiValueError& error) {
    using K = UiValueError::Kind;
    switch (error.kind) {
        case K::NonFinite:
            return fmt::format("NonFinite(\"{}\")", error.type_name);
        case K::NonPositive:
            return fmt::format("NonPositive(\"{}\")", error.type_name);
        case K::NegativeSize:
            return "NegativeSize";
        case K::NegativeConstraint:
            return "NegativeConstraint";
        case K::ReversedConstraint:
            return "ReversedConstraint";
        case K::InvalidColorChannel:
            return "InvalidColorChannel";
        case K::InvalidFontWeight:
            return "InvalidFontWeight";
        case K::BlankText:
            return fmt::format("BlankText(\"{}\")", error.type_name);
    }
    // Reached only when kind holds a value outside the cases above.
    return "UiValueError";
}

namespace {
// Reduces one limit and stops at zero: 10 less 20 gives 0, 100 less 20 gives 80. The subtraction
// is done in 64 bits, so a negative inset that enlarges the value cannot overflow; the result is
// capped at kI32Max.
std::int32_t inset_one(std::int32_t value, std::int32_t by, bool is_maximum) {
    // An unbounded maximum stays unbounded, since taking pixels off the marker value would turn it
    // into an ordinary limit.
    if (is_maximum && !is_bounded(value)) return value;
    const std::int64_t reduced = std::int64_t{value} - by;
    return reduced < 1 ? 0 : static_cast<std::int32_t>(std::min<std::int64_t>(reduced, kI32Max));
}

std::int32_t clamp_checked(std::int32_t v, std::int32_t lo, std::int32_t hi) {
    // With the limits reversed no value could satisfy both, so the program stops instead of
    // picking one.
    if (lo > hi)
        invariant_failure(fmt::format("constraint minimum {} is above its maximum {}", lo, hi));
    return v < lo ? lo : (v > hi ? hi : v);
}
}  // namespace

UiConstraints UiConstraints::inset(std::int32_t horizontal, std::int32_t vertical) const noexcept {
    return {inset_one(min_width, horizontal, false), inset_one(max_width, horizontal, true),
            inset_one(min_height, vertical, false), inset_one(max_height, vertical, true)};
}

std::pair<std::int32_t, std::int32_t> UiConstraints::constrain(std::int32_t width,
                                                               std::int32_t height) const noexcept {
    return {clamp_checked(width, min_width, max_width),
            clamp_checked(height, min_height, max_height)};
}

namespace widgets {
Dp dp(float x) noexcept {
    // Has to come before fabs, which would pass NaN and infinity through.
    if (!std::isfinite(x)) invariant_failure("shipped widget dimensions are finite");
    return Dp{std::fabs(x)};
}
}  // namespace widgets

}  // namespace drav_ui
