/*
 * Checks the math and bit-cast helpers, largely against the standard library and often bit for
 * bit. Part of this happens in static_asserts, which fail the build, and the rest in tests at run
 * time. The helper bits underlies many comparisons: == calls -0 and +0 equal and a NaN unequal to
 * itself, while bit patterns tell zeros apart and let NaNs match. The random sweeps start from
 * fixed seeds, so a failure repeats on the next run.
 */
#include "drav_core/math.h"
#include "drav_core/bits.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <compare>
#include <cstdint>
#include <limits>
#include <vector>

namespace math_test {

namespace {

namespace math = drav_core::math;

// An ordinary finite value. Pinning its pattern makes a literal that is read differently fail here
// and not in the tests that use it.
constexpr float kA = -3.84f;
static_assert(drav_core::bit_cast<std::uint32_t>(kA) == 0xC075C28Fu);
// The float nearest to the square root of two, which f32_sqrt has to reproduce exactly.
constexpr float kSqrt2 = 1.41421354f;
static_assert(drav_core::bit_cast<std::uint32_t>(kSqrt2) == 0x3FB504F3u);

// The by-value bit cast gives the standard cast's bits, in constant evaluation too, and refuses a
// pointer, and so an array (which would decay to one and be cast as an address).
static_assert(drav_core::bit_cast<std::uint64_t>(-2.0) == 0xC000000000000000u);
static_assert(drav_core::bit_cast<float>(0x7F800000u) == std::numeric_limits<float>::infinity());
// Negative zero has only the sign bit set, which read as a signed integer is the minimum.
static_assert(drav_core::bit_cast<std::int32_t>(-0.0f) == std::numeric_limits<std::int32_t>::min());
// Turns "does this cast compile" into a value the asserts below can test. That works only while
// bit_cast refuses types in its declaration; an error raised inside its body would stop the build.
template <class To, class From>
concept BitCastable = requires(From from) {
    drav_core::bit_cast<To>(from);
};
static_assert(BitCastable<std::uint32_t, float>);
static_assert(!BitCastable<std::uint64_t, const char*>);
// Eight bytes cannot be filled from four, so the sizes must match.
static_assert(!BitCastable<std::uint64_t, float>);
static_assert(!BitCastable<std::uint64_t, unsigned char (&)[8]>);

std::uint32_t bits(float x) {
    return drav_core::bit_cast<std::uint32_t>(x);
}

TEST(Math, BitCastMatchesTheStandardCast) {
    // Includes both zeros, the smallest subnormal, infinity and a NaN, where a conversion by value
    // in place of a bit copy would stand out.
    for (const float x :
         {0.0f, -0.0f, 1.0f, -3.84f, 1e-45f, 3.4e38f, std::numeric_limits<float>::infinity(),
          std::numeric_limits<float>::quiet_NaN()})
        EXPECT_EQ(bits(x), std::bit_cast<std::uint32_t>(x)) << x;
    for (const double x : {0.0, -0.0, 0.1, -1e308, 5e-324})
        EXPECT_EQ(drav_core::bit_cast<std::uint64_t>(x), std::bit_cast<std::uint64_t>(x)) << x;
}

// The two families part when a NaN comes first: f32_max(nan, kA) is kA, but plain_max(nan, kA) is
// NaN. They cannot be swapped for each other, and the argument order of the plain ones matters.
TEST(Math, MinMaxAndClampOnNaN) {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    // fmin/fmax: the other operand on NaN, whichever side it is on.
    EXPECT_EQ(bits(math::f32_max(nan, kA)), bits(kA));
    EXPECT_EQ(bits(math::f32_max(kA, nan)), bits(kA));
    EXPECT_EQ(bits(math::f32_min(nan, kA)), bits(kA));
    EXPECT_EQ(bits(math::f32_min(kA, nan)), bits(kA));
    EXPECT_EQ(math::f32_max(1.0f, 2.0f), 2.0f);
    EXPECT_EQ(math::f32_min(1.0f, 2.0f), 1.0f);
    // Plain comparisons: a NaN first comes through, a NaN second does not (as std::min/max).
    EXPECT_EQ(bits(math::plain_max(kA, nan)), bits(kA));
    EXPECT_TRUE(std::isnan(math::plain_max(nan, kA)));
    EXPECT_EQ(bits(math::plain_min(kA, nan)), bits(kA));
    EXPECT_TRUE(std::isnan(math::plain_min(nan, kA)));
    EXPECT_EQ(bits(math::plain_max(kA, nan)), bits(std::max(kA, nan)));
    EXPECT_EQ(bits(math::plain_min(kA, nan)), bits(std::min(kA, nan)));
    // Equal operands: std::max and std::min both keep the first.
    EXPECT_EQ(bits(math::plain_max(-0.0f, 0.0f)), bits(-0.0f));
    EXPECT_EQ(bits(math::plain_min(0.0f, -0.0f)), bits(0.0f));
    EXPECT_EQ(math::plain_max(2.0f, 3.0f), 3.0f);
    EXPECT_EQ(math::plain_min(2.0f, 3.0f), 2.0f);

    EXPECT_TRUE(std::isnan(math::clamp(nan, 0.0f, 1.0f)));
    EXPECT_EQ(math::clamp(2.0f, 0.0f, 1.0f), 1.0f);
    EXPECT_EQ(math::clamp(-2.0f, 0.0f, 1.0f), 0.0f);
    EXPECT_EQ(math::clamp(0.25f, 0.0f, 1.0f), 0.25f);
    // -0 does not compare less than 0, so clamp returns it with its sign intact.
    EXPECT_EQ(bits(math::clamp(-0.0f, 0.0f, 1.0f)), bits(std::clamp(-0.0f, 0.0f, 1.0f)));
    static_assert(math::clamp(7, 0, 5) == 5);
}

TEST(Math, FmaRoundsOnce) {
    // volatile makes the operands be read at run time, so the compiler cannot work out the results
    // in advance.
    volatile double a = 1.0 + 0x1p-30;
    volatile double b = 1.0 - 0x1p-30;
    volatile double c = -1.0;
    // The exact product is 1 - 2^-60, which does not fit into the 53 bits of a double. Adding -1
    // before rounding keeps the -2^-60.
    EXPECT_EQ(math::f64_fma(a, b, c), -0x1p-60);
    // Without the fused operation the product rounds to 1 and the sum is 0.
    EXPECT_EQ(a * b + c, 0.0);

    volatile float x = 1.0f + 0x1p-12f;
    volatile float y = 1.0f - 0x1p-12f;
    volatile float z = -1.0f;
    EXPECT_EQ(math::f32_fma(x, y, z), -0x1p-24f);
}

TEST(Math, RoundSqrtAndHypot) {
    // Halves go away from zero, on both sides.
    EXPECT_EQ(math::f32_round(2.5f), 3.0f);
    EXPECT_EQ(math::f32_round(-2.5f), -3.0f);
    // The largest float below one half. Adding 0.5 and taking the floor would give 1, because the
    // sum itself rounds up to 1.
    EXPECT_EQ(math::f32_round(0.49999997f), 0.0f);
    // Rounding to zero keeps the sign of the argument.
    EXPECT_EQ(bits(math::f32_round(-0.4f)), bits(-0.0f));
    EXPECT_EQ(bits(math::f32_sqrt(2.0f)), bits(kSqrt2));
    EXPECT_EQ(math::f64_sqrt(2.25), 1.5);
    EXPECT_TRUE(std::isnan(math::f32_sqrt(-1.0f)));
    EXPECT_EQ(math::f32_hypot(3.0f, 4.0f), 5.0f);
    EXPECT_EQ(math::f64_hypot(5.0, 12.0), 13.0);
    // hypot does not overflow in its intermediate square.
    EXPECT_EQ(math::f32_hypot(3e30f, 4e30f), 5e30f);
}

TEST(Math, DoubleAtan2KeepsQuadrantsAndSignedZeros) {
    // With x negative, the sign of a zero y decides between pi and -pi.
    EXPECT_EQ(math::f64_atan2(0.0, -1.0), 3.141592653589793);
    EXPECT_EQ(math::f64_atan2(-0.0, -1.0), -3.141592653589793);
    EXPECT_EQ(math::f64_atan2(1.0, 0.0), 1.5707963267948966);
    EXPECT_EQ(math::f64_atan2(-1.0, -1.0), -2.356194490192345);
    EXPECT_TRUE(std::signbit(math::f64_atan2(-0.0, 1.0)));
    for (double y : {0.25, -3.5, 1e-300, 7e12}) {
        EXPECT_EQ(math::f64_atan2(y, 0.75), std::atan2(y, 0.75)) << y;
    }
}

TEST(Math, TrigonometryForwardsToTheCLibrary) {
    const float samples[] = {0.0f, 0.5f, -1.25f, 3.14159274f, 1e6f, -7.5e-3f};
    for (float v : samples) {
        // Comparing bits demands the very same rounding as the library, not just a close value.
        EXPECT_EQ(bits(math::f32_sin(v)), bits(std::sin(v))) << v;
        EXPECT_EQ(bits(math::f32_cos(v)), bits(std::cos(v))) << v;
        EXPECT_EQ(math::f64_sin(double{v}), std::sin(double{v})) << v;
        EXPECT_EQ(math::f64_cos(double{v}), std::cos(double{v})) << v;
    }
    EXPECT_EQ(math::f32_asin(1.0f), std::asin(1.0f));
    EXPECT_EQ(math::f32_acos(-1.0f), std::acos(-1.0f));
    EXPECT_EQ(math::f32_atan2(1.0f, -1.0f), std::atan2(1.0f, -1.0f));
    // With swapped arguments the result would be atan2(-1, 1), which is negative.
    EXPECT_GT(math::f32_atan2(1.0f, -1.0f), 0.0f) << "y comes first";
    EXPECT_TRUE(std::isnan(math::f32_asin(2.0f)));
}

TEST(Math, SincosEqualsSinAndCos) {
    // Compilers may merge the two calls into one sincosf; the pair must still agree bit for bit.
    std::uint64_t state = 12345;
    for (int i = 0; i < 1000000; ++i) {
        state = state * 6364136223846793005ull + 1442695040888963407ull;
        // The upper 32 bits taken as a float can be any pattern, NaNs, infinities and subnormals
        // included.
        float v = drav_core::bit_cast<float>(static_cast<std::uint32_t>(state >> 32));
        // Every second round uses a value of ordinary size. The top 24 bits over 2^24 give a
        // fraction in [0, 1), and since i is even the exponent runs from -4 to 18, so v stays
        // below 2^18.
        if (i % 2 == 0) v = std::ldexp(static_cast<float>(state >> 40) / 16777216.0f, i % 24 - 4);
        const auto sc = math::f32_sincos(v);
        ASSERT_EQ(bits(sc.sin), bits(math::f32_sin(v))) << std::hexfloat << v;
        ASSERT_EQ(bits(sc.cos), bits(math::f32_cos(v))) << std::hexfloat << v;
    }
}

// The key orders floats as the standard library's IEEE 754 totalOrder does, over the edges (signed
// zeros, infinities, NaNs of both signs and payloads, subnormals) and a sweep of bit patterns.
TEST(Math, TotalOrderKeyFollowsTheIeeeTotalOrder) {
    std::vector<std::uint32_t> patterns = {
        0x00000000u, 0x80000000u, 0x00000001u, 0x80000001u, 0x007FFFFFu, 0x807FFFFFu, 0x00800000u,
        0x80800000u, 0x3F800000u, 0xBF800000u, 0x7F7FFFFFu, 0xFF7FFFFFu, 0x7F800000u, 0xFF800000u,
        0x7FC00000u, 0xFFC00000u, 0x7F800001u, 0xFF800001u, 0x7FFFFFFFu, 0xFFFFFFFFu};
    std::uint32_t state = 0x9E3779B9u;
    for (int i = 0; i < 4000; ++i) {
        // Unsigned arithmetic wraps modulo 2^32, which the generator relies on.
        state = state * 1664525u + 1013904223u;
        patterns.push_back(state);
    }
    for (const std::uint32_t a : patterns) {
        for (std::size_t j = 0; j < 40; ++j) {
            // Comparing all 4020 patterns with each other would take some 16 million steps, so
            // each meets 40 partners. The step 97 shares no factor with 4020, so those partners
            // sit at 40 different places.
            const std::uint32_t b = patterns[(a + j * 97u) % patterns.size()];
            const float fa = drav_core::bit_cast<float>(a);
            const float fb = drav_core::bit_cast<float>(b);
            const std::strong_ordering want = std::strong_order(fa, fb);
            const std::strong_ordering got =
                math::total_order_key(fa) <=> math::total_order_key(fb);
            // Prints the patterns in hexadecimal, since NaNs with different payloads would look
            // alike as floats.
            ASSERT_EQ(got, want) << std::hex << a << " vs " << b;
        }
    }
    // operator< on the floats themselves calls these two zeros equal; the key has to separate
    // them.
    static_assert(math::total_order_key(-0.0f) < math::total_order_key(0.0f));
    static_assert(math::total_order_key(-std::numeric_limits<float>::infinity()) <
                  math::total_order_key(-std::numeric_limits<float>::max()));
}

}  // namespace

}  // namespace math_test
