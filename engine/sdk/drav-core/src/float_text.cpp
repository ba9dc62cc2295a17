/*
 * Turns floating-point values into text inside a fixed 352-character buffer. The shortest forms
 * start from the scientific notation of std::to_chars, whose digits and exponent are then laid out
 * as a plain decimal. The overloads taking a WholeFloat run that step first and patch its result
 * for the debug form, while fixed-decimals text comes from std::to_chars directly. A size of zero
 * stands for a failed conversion.
 */
#include "drav_core/float_text.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <string_view>

namespace drav_core::text {

namespace {

// The shortest round-trip digits, from the scientific form, written out without an exponent:
// "3.4028235e+38" becomes "340282350000000000000000000000000000000" (not the value's exact
// digits) and "1e-07" becomes "0.0000001". Not-a-number is "NaN", the infinities "inf", "-inf".
template <class Float>
void write_shortest(std::array<char, 352>& chars, std::size_t& size, Float value) noexcept {
    size = 0;
    // Handled before the conversion because std::to_chars spells it in lower case and may add a
    // sign.
    if (std::isnan(value)) {  // any sign
        for (const char c : std::string_view("NaN"))
            chars[size++] = c;
        return;
    }
    std::array<char, 64> scientific{};
    const auto written = std::to_chars(scientific.data(), scientific.data() + scientific.size(),
                                       value, std::chars_format::scientific);
    if (written.ec != std::errc{}) return;
    const std::string_view text(scientific.data(),
                                static_cast<std::size_t>(written.ptr - scientific.data()));
    const std::size_t e_at = text.find('e');
    if (e_at == std::string_view::npos) {  // inf, nan
        std::copy(text.begin(), text.end(), chars.begin());
        size = text.size();
        return;
    }
    // Drops characters past the end of the buffer. The long double results still fit: -5e-324
    // takes 327 characters, namely "-0.", 323 zeros and one digit.
    const auto put = [&](char c) {
        if (size < chars.size()) chars[size++] = c;
    };
    std::string_view mantissa = text.substr(0, e_at);
    if (!mantissa.empty() && mantissa.front() == '-') {
        put('-');
        mantissa.remove_prefix(1);
    }
    std::array<char, 32> digits{};
    std::size_t count = 0;
    for (const char c : mantissa) {
        if (c != '.' && count < digits.size()) digits[count++] = c;
    }
    int exponent = 0;
    std::string_view exponent_text = text.substr(e_at + 1);
    // std::from_chars accepts no leading plus, so leaving it in would keep the exponent at 0.
    if (!exponent_text.empty() && exponent_text.front() == '+') exponent_text.remove_prefix(1);
    std::from_chars(exponent_text.data(), exponent_text.data() + exponent_text.size(), exponent);
    // 1.5e-03 has the digits "15" and exponent -3: "0." is followed by two zeros and the digits,
    // giving "0.0015".
    if (exponent < 0) {
        put('0');
        put('.');
        for (int i = 0; i < -exponent - 1; ++i)
            put('0');
        for (std::size_t i = 0; i < count; ++i)
            put(digits[i]);
        return;
    }
    // Digits before the point. 1.2345e+02 gives 3, hence "123.45"; 1.5e+03 gives 4, so two zeros
    // pad "15" to "1500" and no point follows.
    const auto whole = static_cast<std::size_t>(exponent) + 1;
    for (std::size_t i = 0; i < whole; ++i)
        put(i < count ? digits[i] : '0');
    if (count > whole) {
        put('.');
        for (std::size_t i = whole; i < count; ++i)
            put(digits[i]);
    }
}

}  // namespace

FloatText shortest_float(double value) noexcept {
    FloatText text;
    write_shortest(text.chars_, text.size_, value);
    return text;
}

// Not routed through the double overload: the shortest digits depend on the type. 0.1f gives "0.1"
// here, but widened to double it would give "0.10000000149011612".
FloatText shortest_float(float value) noexcept {
    FloatText text;
    write_shortest(text.chars_, text.size_, value);
    return text;
}

namespace {

// The debug form of a shortest text: the non-finite values by name, ".0" after a whole value.
void point_zero(std::array<char, 352>& chars, std::size_t& size, bool nan, int infinite) noexcept {
    std::string_view name;
    if (nan) name = "NaN";
    if (infinite > 0) name = "inf";
    if (infinite < 0) name = "-inf";
    // Returns before the suffix step, which would otherwise turn "inf" into "inf.0" because it
    // holds no point.
    if (!name.empty()) {
        std::copy(name.begin(), name.end(), chars.begin());
        size = name.size();
        return;
    }
    // An empty text from a failed conversion stays empty, and the suffix is written whole or not
    // at all.
    if (size == 0 || size + 2 > chars.size()) return;
    if (std::string_view(chars.data(), size).find('.') != std::string_view::npos) return;
    chars[size] = '.';
    chars[size + 1] = '0';
    size += 2;
}

}  // namespace

FloatText shortest_float(double value, WholeFloat whole) noexcept {
    FloatText text = shortest_float(value);
    if (whole == WholeFloat::PointZero) {
        point_zero(text.chars_, text.size_, std::isnan(value),
                   std::isinf(value) ? (value < 0 ? -1 : 1) : 0);
    }
    return text;
}

FloatText shortest_float(float value, WholeFloat whole) noexcept {
    FloatText text = shortest_float(value);
    if (whole == WholeFloat::PointZero) {
        point_zero(text.chars_, text.size_, std::isnan(value),
                   std::isinf(value) ? (value < 0 ? -1 : 1) : 0);
    }
    return text;
}

// Decimals outside 0 to 17 are clamped, not refused. Even the largest double fits: a sign, 309
// digits, the point and 17 decimals make 328 characters.
FloatText fixed_float(double value, int decimals) noexcept {
    FloatText text;
    const auto written =
        std::to_chars(text.chars_.data(), text.chars_.data() + text.chars_.size(), value,
                      std::chars_format::fixed, std::clamp(decimals, 0, 17));
    text.size_ =
        written.ec == std::errc{} ? static_cast<std::size_t>(written.ptr - text.chars_.data()) : 0;
    return text;
}

}  // namespace drav_core::text
