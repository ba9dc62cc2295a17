// A million inputs per conversion, half of them where rounding and saturation are decided
// (near powers of two, ties and the ends of the ranges), compared bit for bit with the
// hardware conversion.

#include "drav_core/bits.h"
#include "drav_core/numeric.h"
#include "drav_test/split_mix.h"
#include "numeric_reference.h"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>

namespace numeric_differential_test {

namespace {

namespace numeric = drav_core::numeric;
using numeric::i128;
using numeric::u128;

constexpr int kInputs = 1000000;

using drav_test::SplitMix64;

std::uint32_t bits(float x) {
    return drav_core::bit_cast<std::uint32_t>(x);
}
std::uint64_t bits(double x) {
    return drav_core::bit_cast<std::uint64_t>(x);
}

// A 128-bit pattern for integer conversions: even calls spread evenly over bit lengths, odd
// calls sit on a power of two, a rounding tie (for a significand of `kept` bits) or a range end.
u128 integer_input(SplitMix64& rng, int i, int width, int kept) {
    const u128 random = (u128{rng.next()} << 64) | rng.next();
    const u128 mask = width == 128 ? ~u128{0} : (u128{1} << width) - 1;
    if (i % 2 == 0) return (random >> rng.below(width)) & mask;
    const int delta = rng.between(-3, 3);
    switch (rng.below(3)) {
        case 0:  // near a power of two
            return ((u128{1} << rng.below(width)) + static_cast<u128>(delta)) & mask;
        case 1: {
            // A tie: `kept` significant bits, then exactly one half, then zeros (nudged by delta).
            const int msb = rng.between(kept, width - 1);
            const int dropped = msb + 1 - kept;
            u128 v = (random | (u128{1} << 127)) >> (127 - msb);
            v = (v >> dropped << dropped) | (u128{1} << (dropped - 1));
            return (v + static_cast<u128>(delta)) & mask;
        }
        default:  // the ends of the signed and unsigned ranges
            switch (rng.below(4)) {
                case 0:
                    return static_cast<u128>(delta) & mask;
                case 1:
                    return (mask + static_cast<u128>(delta)) & mask;
                default:
                    return ((mask >> 1) + static_cast<u128>(delta)) & mask;
            }
    }
}

// A binary64 input: odd calls land on binary32 rounding ties and boundaries, even ones spread
// over the exponents around the binary32 range with now and then any bit pattern at all.
double f64_input(SplitMix64& rng, int i) {
    const std::uint64_t sign = rng.next() & (std::uint64_t{1} << 63);
    const std::uint64_t fraction = rng.next() & ((std::uint64_t{1} << 52) - 1);
    if (i % 2 == 0) {
        if (rng.below(4) == 0) return drav_core::bit_cast<double>(rng.next());
        const auto biased = static_cast<std::uint64_t>(rng.between(1023 - 160, 1023 + 130));
        return drav_core::bit_cast<double>(sign | biased << 52 | fraction);
    }
    const auto delta = static_cast<std::uint64_t>(static_cast<std::int64_t>(rng.between(-2, 2)));
    switch (rng.below(4)) {
        case 0: {
            // A tie in the normal range: the 29 dropped bits are exactly one half.
            const auto biased = static_cast<std::uint64_t>(rng.between(1023 - 126, 1023 + 127));
            return drav_core::bit_cast<double>(
                (sign | biased << 52 | (fraction & ~std::uint64_t{0x1FFFFFFF}) | 0x10000000) +
                delta);
        }
        case 1: {
            // A tie in the subnormal range: (m + 1/2) * 2^-149.
            const auto m = static_cast<double>(rng.next() & 0x7FFFFF);
            return drav_core::bit_cast<double>(bits(std::ldexp(m + 0.5, -149)) + delta) *
                   (sign ? -1.0 : 1.0);
        }
        case 2: {
            // Around a power of two, the largest finite binary32, its midpoint or 2^-150.
            const double anchors[] = {std::ldexp(1.0, rng.between(-152, 129)),
                                      static_cast<double>(std::numeric_limits<float>::max()),
                                      drav_core::bit_cast<double>(0x47EFFFFFF0000000ull),
                                      std::ldexp(1.0, -150), std::ldexp(1.0, -126)};
            const double a = anchors[rng.below(5)];
            return drav_core::bit_cast<double>(bits(a) + delta) * (sign ? -1.0 : 1.0);
        }
        default: {
            // NaN with a random payload, infinity, zero.
            const std::uint64_t specials[] = {0x7FF0000000000000ull | (fraction | 1),
                                              0x7FF0000000000000ull, 0};
            return drav_core::bit_cast<double>(sign | specials[rng.below(3)]);
        }
    }
}

// A binary64 input for the integer conversions: around the range ends and around 1.
double f64_integer_input(SplitMix64& rng, int i) {
    const std::uint64_t sign = rng.next() & (std::uint64_t{1} << 63);
    if (i % 2 == 0) {
        if (rng.below(8) == 0) return drav_core::bit_cast<double>(rng.next());
        const auto biased = static_cast<std::uint64_t>(rng.between(1023 - 3, 1023 + 66));
        return drav_core::bit_cast<double>(sign | biased << 52 |
                                           (rng.next() & ((std::uint64_t{1} << 52) - 1)));
    }
    if (rng.below(16) == 0) {
        // NaN with a random payload, or infinity.
        const std::uint64_t payload = rng.below(2) ? rng.next() >> 12 | 1 : 0;
        return drav_core::bit_cast<double>(sign | 0x7FF0000000000000ull | payload);
    }
    const int powers[] = {0, 31, 32, 63, 64};
    const double anchor = std::ldexp(1.0, powers[rng.below(5)]) * (sign ? -1.0 : 1.0);
    const auto delta = static_cast<std::uint64_t>(static_cast<std::int64_t>(rng.between(-3, 3)));
    return drav_core::bit_cast<double>(bits(anchor) + delta);
}

template <class Int>
void expect_saturating_f64(Int (*convert)(double) noexcept, std::uint64_t seed) {
    SplitMix64 rng{seed};
    int mismatches = 0;
    for (int i = 0; i < kInputs && mismatches < 10; ++i) {
        const double x = f64_integer_input(rng, i);
        const Int got = convert(x);
        const Int want = numeric_reference::saturating<Int>(x);
        if (got != want) {
            ++mismatches;
            ADD_FAILURE() << "input " << std::hexfloat << x << ": got " << got << ", want " << want;
        }
    }
}

TEST(NumericDifferential, I64ToF32) {
    SplitMix64 rng{1};
    for (int i = 0; i < kInputs; ++i) {
        const auto v =
            static_cast<std::int64_t>(static_cast<std::uint64_t>(integer_input(rng, i, 64, 24)));
        ASSERT_EQ(bits(numeric::i64_to_f32(v)), bits(static_cast<float>(v))) << v;
    }
}

TEST(NumericDifferential, U64ToF32) {
    SplitMix64 rng{2};
    for (int i = 0; i < kInputs; ++i) {
        const auto v = static_cast<std::uint64_t>(integer_input(rng, i, 64, 24));
        ASSERT_EQ(bits(numeric::u64_to_f32(v)), bits(static_cast<float>(v))) << v;
    }
}

TEST(NumericDifferential, I128ToF32) {
    SplitMix64 rng{3};
    for (int i = 0; i < kInputs; ++i) {
        const auto v = static_cast<i128>(integer_input(rng, i, 128, 24));
        ASSERT_EQ(bits(numeric::i128_to_f32(v)), bits(static_cast<float>(v)))
            << std::hex << static_cast<std::uint64_t>(static_cast<u128>(v) >> 64) << ':'
            << static_cast<std::uint64_t>(v);
    }
}

TEST(NumericDifferential, I64ToF64) {
    SplitMix64 rng{4};
    for (int i = 0; i < kInputs; ++i) {
        const auto v =
            static_cast<std::int64_t>(static_cast<std::uint64_t>(integer_input(rng, i, 64, 53)));
        ASSERT_EQ(bits(numeric::i64_to_f64(v)), bits(static_cast<double>(v))) << v;
    }
}

TEST(NumericDifferential, U64ToF64) {
    SplitMix64 rng{5};
    for (int i = 0; i < kInputs; ++i) {
        const auto v = static_cast<std::uint64_t>(integer_input(rng, i, 64, 53));
        ASSERT_EQ(bits(numeric::u64_to_f64(v)), bits(static_cast<double>(v))) << v;
    }
}

TEST(NumericDifferential, F64ToF32) {
    SplitMix64 rng{6};
    int nans = 0;
    for (int i = 0; i < kInputs; ++i) {
        const double x = f64_input(rng, i);
        const std::uint32_t got = bits(numeric::f64_to_f32(x));
        if (std::isnan(x)) {
            // The hardware keeps part of the payload; the conversion gives the one quiet NaN.
            ++nans;
            ASSERT_EQ(got, std::signbit(x) ? 0xFFC00000u : 0x7FC00000u) << std::hexfloat << x;
        } else {
            ASSERT_EQ(got, bits(static_cast<float>(x))) << std::hexfloat << x;
        }
    }
    EXPECT_GT(nans, 1000);
}

TEST(NumericDifferential, F64ToI32Saturating) {
    expect_saturating_f64<std::int32_t>(numeric::f64_to_i32_saturating, 7);
}

TEST(NumericDifferential, F64ToI64Saturating) {
    expect_saturating_f64<std::int64_t>(numeric::f64_to_i64_saturating, 8);
}

TEST(NumericDifferential, F64ToU64Saturating) {
    expect_saturating_f64<std::uint64_t>(numeric::f64_to_u64_saturating, 9);
}

}  // namespace

}  // namespace numeric_differential_test
