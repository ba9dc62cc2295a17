#pragma once
// Small values shared by every stage of the toolkit: shared texts, the text style, pixel
// constraints, the value error, and the one way an internal invariant stops the program.

#include <fmt/core.h>

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <utility>

namespace drav_ui {

// Texts are immutable once described; cloning a content shares them.
using UiSharedText = std::shared_ptr<const std::string>;

UiSharedText make_shared_text(std::string_view text);
// Same shared value, or equal bytes.
bool shared_text_equal(const UiSharedText& a, const UiSharedText& b) noexcept;
std::string_view text_of(const UiSharedText& text) noexcept;

// A maximum at or above this many pixels is unbounded.
inline constexpr std::int32_t kUnboundedPixels = 1'000'000'000;
inline constexpr std::int32_t kLargestBoundedPixels = 999'999'999;
inline constexpr std::int32_t kI32Max = 2'147'483'647;

// Prints `message` on standard error and aborts: a broken internal invariant, never caller input.
[[noreturn]] void invariant_failure(std::string_view message) noexcept;

inline void check_invariant(bool holds, std::string_view message) noexcept {
    if (!holds) invariant_failure(message);
}

struct UiTextStyle {
    UiSharedText family;  // the font family name
    float size = 16.0f;
    float line_height = 20.0f;
    std::uint32_t weight = 400;
    float letter_spacing = 0.0f;  // extra advance per character
    std::uint32_t color = 0xFFFFFFFFu;
    std::uint8_t align = 0;
    bool italic = false;

    UiTextStyle();
    static UiTextStyle make_default() { return UiTextStyle(); }
    // Numbers compare as numbers (NaN never equal), the family by bytes.
    friend bool operator==(const UiTextStyle& a, const UiTextStyle& b) noexcept;
};

struct UiValueError {
    enum class Kind : std::uint8_t {
        NonFinite,
        NonPositive,
        NegativeSize,
        NegativeConstraint,
        ReversedConstraint,
        InvalidColorChannel,
        InvalidFontWeight,
        BlankText,
    };
    Kind kind = Kind::NonFinite;
    std::string_view type_name;  // NonFinite, NonPositive and BlankText only

    friend bool operator==(const UiValueError&, const UiValueError&) = default;
};
std::string debug_string(const UiValueError& error);

// Pixel constraints; a maximum of kUnboundedPixels is unbounded.
struct UiConstraints {
    std::int32_t min_width = 0;
    std::int32_t max_width = 0;
    std::int32_t min_height = 0;
    std::int32_t max_height = 0;

    // Minimums and bounded maximums shrink by the inset, to 0 when below 1.
    UiConstraints inset(std::int32_t horizontal, std::int32_t vertical) const noexcept;
    // Each size clamped into its range; a minimum above its maximum is an invariant failure.
    std::pair<std::int32_t, std::int32_t> constrain(std::int32_t width,
                                                    std::int32_t height) const noexcept;

    friend bool operator==(const UiConstraints&, const UiConstraints&) = default;
};

inline bool is_bounded(std::int32_t maximum) noexcept {
    return maximum < kUnboundedPixels;
}

}  // namespace drav_ui

// Every error and key type of the toolkit prints its debug form through fmt.
#define DRAV_UI_DEBUG_FORMATTER(Type)                                                \
    template <>                                                                      \
    struct fmt::formatter<Type> {                                                    \
        constexpr auto parse(fmt::format_parse_context& ctx) { return ctx.begin(); } \
        template <class Context>                                                     \
        auto format(const Type& value, Context& ctx) const {                         \
            return fmt::format_to(ctx.out(), "{}", drav_ui::debug_string(value));    \
        }                                                                            \
    }

DRAV_UI_DEBUG_FORMATTER(drav_ui::UiValueError);
