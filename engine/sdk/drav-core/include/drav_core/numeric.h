#pragma once
// Conversions between integers and floating point computed with integer operations on the
// IEEE 754 bit patterns, so that neither the rounding mode, nor flush-to-zero, nor the
// compiler's choice of instruction can change a result: a value converted on the hosting
// player's machine is bit for bit the value its clients convert.
//
// Integer to floating point and binary64 to binary32 round to nearest, ties to even. Floating
// point to integer truncates toward zero and saturates: NaN gives 0, values beyond the range give
// the nearest end (infinities included), and unsigned targets give 0 for every negative input.

#include "drav_core/bits.h"

#include <bit>
#include <cstdint>
#include <limits>
#include <type_traits>

namespace drav_core::numeric {

__extension__ typedef __int128 i128;
__extension__ typedef unsigned __int128 u128;

namespace detail {

inline constexpr std::uint64_t kHalf64 = std::uint64_t{1} << 63;

// Round to nearest, ties to even: 1 when the bits dropped below the kept significand are above
// half a unit, or exactly half and the kept significand is odd. Computed without a branch: the
// dropped bits of varied inputs are unpredictable.
constexpr std::uint32_t round_up(std::uint64_t dropped, std::uint64_t half,
                                 std::uint64_t kept) noexcept {
    return static_cast<std::uint32_t>((dropped > half) | ((dropped == half) & (kept & 1u)));
}

// Rounds a non-zero magnitude, shifted so that its highest set bit is bit 63 (bits below the
// 64 kept are folded into bit 0), to a binary32 pattern without sign. `msb` is the position of
// the highest set bit in the original magnitude.
constexpr std::uint32_t f32_bits_from_normalized(std::uint64_t n, int msb) noexcept {
    std::uint32_t significand = static_cast<std::uint32_t>(n >> 40);  // 24 bits
    const std::uint64_t dropped = n << 24;                            // left-aligned
    significand += round_up(dropped, kHalf64, significand);
    // The leading one lands in the exponent field, and a rounding carry (significand == 2^24)
    // raises the exponent once more with an all-zero fraction: addition does both.
    return (static_cast<std::uint32_t>(126 + msb) << 23) + significand;
}

constexpr std::uint32_t u64_to_f32_bits(std::uint64_t magnitude) noexcept {
    if (magnitude == 0) return 0;
    const int lz = std::countl_zero(magnitude);
    return f32_bits_from_normalized(magnitude << lz, 63 - lz);
}

constexpr std::uint32_t u128_to_f32_bits(u128 magnitude) noexcept {
    const auto high = static_cast<std::uint64_t>(magnitude >> 64);
    if (high == 0) return u64_to_f32_bits(static_cast<std::uint64_t>(magnitude));
    const int lz = std::countl_zero(high);
    const u128 shifted = magnitude << lz;
    const std::uint64_t sticky = static_cast<std::uint64_t>(shifted) != 0 ? 1 : 0;
    return f32_bits_from_normalized(static_cast<std::uint64_t>(shifted >> 64) | sticky, 127 - lz);
}

constexpr std::uint64_t u64_to_f64_bits(std::uint64_t magnitude) noexcept {
    if (magnitude == 0) return 0;
    const int lz = std::countl_zero(magnitude);
    const std::uint64_t n = magnitude << lz;
    std::uint64_t significand = n >> 11;  // 53 bits
    const std::uint64_t dropped = n << 53;
    significand += round_up(dropped, kHalf64, significand);
    return (static_cast<std::uint64_t>(1022 + 63 - lz) << 52) + significand;
}

constexpr std::uint32_t sign_bit32(bool negative) noexcept {
    return negative ? 0x80000000u : 0u;
}

constexpr std::uint64_t magnitude64(std::int64_t v) noexcept {
    // Through unsigned arithmetic so that the most negative input has a magnitude too.
    return v < 0 ? std::uint64_t{0} - static_cast<std::uint64_t>(v) : static_cast<std::uint64_t>(v);
}

// Truncates the float with the given bit pattern toward zero and saturates into Int.
template <class Int, class Bits, int kFractionBits, int kExponentBits>
constexpr Int float_bits_to_int(Bits bits) noexcept {
    constexpr int kWidth = std::numeric_limits<Int>::digits + (std::is_signed_v<Int> ? 1 : 0);
    constexpr int kExponentAll = (1 << kExponentBits) - 1;
    constexpr int kBias = kExponentAll >> 1;
    const bool negative = (bits >> (kFractionBits + kExponentBits)) != 0;
    const int biased = static_cast<int>((bits >> kFractionBits) & Bits{kExponentAll});
    const Bits fraction = bits & ((Bits{1} << kFractionBits) - 1);
    if (biased == kExponentAll && fraction != 0) return 0;  // NaN
    const int exponent = biased - kBias;                    // infinities saturate below
    if (exponent < 0) return 0;                             // |x| < 1, never a negative zero
    if constexpr (std::is_signed_v<Int>) {
        // -2^(w-1) itself saturates to the minimum, which is its own value.
        if (exponent >= kWidth - 1)
            return negative ? std::numeric_limits<Int>::min() : std::numeric_limits<Int>::max();
    } else {
        if (negative) return 0;
        if (exponent >= kWidth) return std::numeric_limits<Int>::max();
    }
    const auto significand = static_cast<std::uint64_t>(fraction | (Bits{1} << kFractionBits));
    const std::uint64_t magnitude = exponent >= kFractionBits
                                        ? significand << (exponent - kFractionBits)
                                        : significand >> (kFractionBits - exponent);
    if constexpr (std::is_signed_v<Int>) {
        return negative ? static_cast<Int>(-static_cast<Int>(magnitude))
                        : static_cast<Int>(magnitude);
    } else {
        return static_cast<Int>(magnitude);
    }
}

}  // namespace detail

// Integer to binary32 and binary64, round to nearest, ties to even; zero gives +0.

constexpr float u64_to_f32(std::uint64_t v) noexcept {
    return drav_core::bit_cast<float>(detail::u64_to_f32_bits(v));
}

constexpr float u32_to_f32(std::uint32_t v) noexcept {
    return drav_core::bit_cast<float>(detail::u64_to_f32_bits(v));
}

constexpr float i64_to_f32(std::int64_t v) noexcept {
    return drav_core::bit_cast<float>(detail::sign_bit32(v < 0) |
                                      detail::u64_to_f32_bits(detail::magnitude64(v)));
}

constexpr float i32_to_f32(std::int32_t v) noexcept {
    return i64_to_f32(v);
}

constexpr float i128_to_f32(i128 v) noexcept {
    const u128 magnitude = v < 0 ? u128{0} - static_cast<u128>(v) : static_cast<u128>(v);
    return drav_core::bit_cast<float>(detail::sign_bit32(v < 0) |
                                      detail::u128_to_f32_bits(magnitude));
}

constexpr double u64_to_f64(std::uint64_t v) noexcept {
    return drav_core::bit_cast<double>(detail::u64_to_f64_bits(v));
}

constexpr double i64_to_f64(std::int64_t v) noexcept {
    const std::uint64_t sign = v < 0 ? std::uint64_t{1} << 63 : 0;
    return drav_core::bit_cast<double>(sign | detail::u64_to_f64_bits(detail::magnitude64(v)));
}

// binary64 to binary32, round to nearest, ties to even. NaN gives the quiet NaN 0x7FC00000 with
// the input's sign (the payload is dropped); overflow gives infinity.
constexpr float f64_to_f32(double x) noexcept {
    const auto bits = drav_core::bit_cast<std::uint64_t>(x);
    const std::uint32_t sign = static_cast<std::uint32_t>(bits >> 32) & 0x80000000u;
    const int biased = static_cast<int>((bits >> 52) & 0x7FF);
    const std::uint64_t fraction = bits & ((std::uint64_t{1} << 52) - 1);
    if (biased == 0x7FF)
        return drav_core::bit_cast<float>(sign | (fraction ? 0x7FC00000u : 0x7F800000u));
    if (biased > 1023 + 127) return drav_core::bit_cast<float>(sign | 0x7F800000u);
    const std::uint64_t significand = fraction | (std::uint64_t{1} << 52);
    if (biased >= 1023 - 126) {
        // Normal range: drop 29 of the 53 significand bits. A carry out of the significand, or
        // past the largest exponent into infinity, comes out of the addition below.
        auto kept = static_cast<std::uint32_t>(significand >> 29);
        const std::uint64_t dropped = significand & 0x1FFFFFFFu;
        kept += detail::round_up(dropped, 0x10000000u, kept);
        return drav_core::bit_cast<float>(
            sign | ((static_cast<std::uint32_t>(biased - 1023 + 126) << 23) + kept));
    }
    // Subnormal result in units of 2^-149: significand * 2^(biased - 926). A shift above 53 means
    // a magnitude below 2^-150, under half a unit: zero. Zeros and binary64 subnormals (biased 0)
    // land there too.
    const int shift = 926 - biased;
    if (shift > 53) return drav_core::bit_cast<float>(sign);
    auto kept = static_cast<std::uint32_t>(significand >> shift);
    const std::uint64_t dropped = significand & ((std::uint64_t{1} << shift) - 1);
    const std::uint64_t half = std::uint64_t{1} << (shift - 1);
    kept += detail::round_up(dropped, half, kept);
    // Rounding up to 2^23 yields the smallest normal pattern, as it should.
    return drav_core::bit_cast<float>(sign | kept);
}

// Floating point to integer: truncate toward zero, saturate, NaN gives 0.

constexpr std::int32_t f32_to_i32_saturating(float x) noexcept {
    return detail::float_bits_to_int<std::int32_t, std::uint32_t, 23, 8>(
        drav_core::bit_cast<std::uint32_t>(x));
}
constexpr std::int64_t f32_to_i64_saturating(float x) noexcept {
    return detail::float_bits_to_int<std::int64_t, std::uint32_t, 23, 8>(
        drav_core::bit_cast<std::uint32_t>(x));
}
constexpr std::uint32_t f32_to_u32_saturating(float x) noexcept {
    return detail::float_bits_to_int<std::uint32_t, std::uint32_t, 23, 8>(
        drav_core::bit_cast<std::uint32_t>(x));
}
constexpr std::uint64_t f32_to_u64_saturating(float x) noexcept {
    return detail::float_bits_to_int<std::uint64_t, std::uint32_t, 23, 8>(
        drav_core::bit_cast<std::uint32_t>(x));
}
constexpr std::int32_t f64_to_i32_saturating(double x) noexcept {
    return detail::float_bits_to_int<std::int32_t, std::uint64_t, 52, 11>(
        drav_core::bit_cast<std::uint64_t>(x));
}
constexpr std::int64_t f64_to_i64_saturating(double x) noexcept {
    return detail::float_bits_to_int<std::int64_t, std::uint64_t, 52, 11>(
        drav_core::bit_cast<std::uint64_t>(x));
}
constexpr std::uint64_t f64_to_u64_saturating(double x) noexcept {
    return detail::float_bits_to_int<std::uint64_t, std::uint64_t, 52, 11>(
        drav_core::bit_cast<std::uint64_t>(x));
}

}  // namespace drav_core::numeric
