#include "drav_game_product/arena_presentation/numeric.h"
#include "drav_core/bits.h"

#include <bit>
#include <charconv>
#include <cmath>
#include <limits>
#include <optional>
#include <system_error>

namespace drav_game_product::arena_presentation::numeric {
namespace {
inline constexpr double kMaxF32 = 3.4028234663852886e38;
static_assert(drav_core::bit_cast<std::uint64_t>(kMaxF32) == 0x47efffffe0000000ull);

// The float the shortest decimal text of `value` reads as, found without the text when it can be.
// That text lies strictly between the neighbours of `value` among the doubles, and a float and a
// point halfway between two floats are doubles: so unless `value` is exactly such a halfway point
// the text reads as the float nearest `value`, which is its rounding. A tie and a value below the
// normal floats (where the parse's underflow decides) take the text.
std::optional<float> narrowed_without_text(double value) noexcept {
    if (value == 0.0) return static_cast<float>(value);  // a zero of its sign
    const float nearest = static_cast<float>(value);
    if (!(std::fabs(nearest) >= std::numeric_limits<float>::min())) return std::nullopt;
    const double exact = nearest;
    if (exact == value) return nearest;
    const float beyond =
        std::nextafter(nearest, value > exact ? std::numeric_limits<float>::infinity()
                                              : -std::numeric_limits<float>::infinity());
    if (!std::isfinite(beyond)) return std::nullopt;
    if (value == (exact + static_cast<double>(beyond)) * 0.5) return std::nullopt;
    return nearest;
}

}  // namespace

std::expected<float, std::uint16_t> f64_to_f32(double value) noexcept {
    if (!std::isfinite(value) || std::fabs(value) > kMaxF32) {
        return std::unexpected(kNarrowingFailed);
    }
    if (const auto direct = narrowed_without_text(value)) return *direct;
    // The shortest digits in scientific form, as the arena documents write such values: the plain
    // form writes a large integer in full ("2396212007339556864", a tie between two floats) where
    // its shortest digits (2.396212007339557e+18) read as the float above.
    char text[32];
    const auto written =
        std::to_chars(text, text + sizeof text, value, std::chars_format::scientific);
    if (written.ec != std::errc{}) return std::unexpected(kNarrowingFailed);
    float result = 0.0f;
    const auto read = std::from_chars(text, written.ptr, result);
    if (read.ec == std::errc::result_out_of_range) {
        // Only a value that rounds to zero can be out of range here (the magnitude is checked
        // above): it narrows to a zero of its sign, as a correctly rounded parse gives.
        return std::signbit(value) ? -0.0f : 0.0f;
    }
    if (read.ec != std::errc{} || read.ptr != written.ptr) {
        return std::unexpected(kNarrowingFailed);
    }
    return result;
}

}  // namespace drav_game_product::arena_presentation::numeric
