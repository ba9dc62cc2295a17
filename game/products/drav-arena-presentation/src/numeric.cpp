#include "drav_game_product/arena_presentation/numeric.h"
#include "drav_core/bits.h"

#include <bit>
#include <charconv>
#include <cmath>
#include <system_error>

namespace drav_game_product::arena_presentation::numeric {
namespace {
inline constexpr double kMaxF32 = 3.4028234663852886e38;
static_assert(drav_core::bit_cast<std::uint64_t>(kMaxF32) == 0x47efffffe0000000ull);
}  // namespace

std::expected<float, std::uint16_t> f64_to_f32(double value) noexcept {
    if (!std::isfinite(value) || std::fabs(value) > kMaxF32) {
        return std::unexpected(kNarrowingFailed);
    }
    char text[32];
    const auto written = std::to_chars(text, text + sizeof text, value);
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
