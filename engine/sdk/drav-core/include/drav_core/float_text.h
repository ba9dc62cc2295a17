#pragma once
// Floats in log lines: plain decimal with the fewest digits that read back to the same value, no
// exponent, whole values without a fraction ("120", "114.5"), "NaN", "inf" and "-inf"; or a fixed
// number of decimals.
// The text is held inline, so writing a line's numbers allocates nothing. Debug texts keep a
// fractional digit on whole values ("1.0", "-0.0") and name the non-finite values "NaN", "inf"
// and "-inf".

#include <array>
#include <cstddef>
#include <string_view>

namespace drav_core::text {

// How a whole value is written: bare ("120") or with one fractional digit ("120.0").
enum class WholeFloat : unsigned char { Bare = 0, PointZero = 1 };

class FloatText {
  public:
    std::string_view view() const noexcept { return {chars_.data(), size_}; }

  private:
    friend FloatText shortest_float(double value) noexcept;
    friend FloatText shortest_float(float value) noexcept;
    friend FloatText shortest_float(double value, WholeFloat whole) noexcept;
    friend FloatText shortest_float(float value, WholeFloat whole) noexcept;
    friend FloatText fixed_float(double value, int decimals) noexcept;
    std::array<char, 352> chars_{};
    std::size_t size_ = 0;
};

FloatText shortest_float(double value) noexcept;
FloatText shortest_float(float value) noexcept;
// The same digits; with WholeFloat::PointZero a whole value gains ".0".
FloatText shortest_float(double value, WholeFloat whole) noexcept;
FloatText shortest_float(float value, WholeFloat whole) noexcept;
// With `decimals` digits after the point (0 to 17).
FloatText fixed_float(double value, int decimals) noexcept;

}  // namespace drav_core::text
