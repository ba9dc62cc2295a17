#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include <fmt/format.h>

#include "drav_core/math.h"
#include "drav_core/math_vector.h"
#include "drav_simulation/fixed_step.h"
#include "drav_simulation/simulation_input_error.h"
#include "kernel_test_support.h"

namespace drav_simulation {
namespace float_rules_test {

namespace {

using drav_kernel_tests::bits;
namespace math = drav_core::math;

TEST(FloatRules, SeparateMultiplyAddRoundsTwiceAndFmaOnce) {
    // a*b = 1 + 2^-11 + 2^-24 exactly: the 2^-24 is half an ulp and rounds away (ties to even),
    // so the separate sum is 0 while the fused one keeps 2^-24.
    volatile float va = 1.0f + std::ldexp(1.0f, -12);
    volatile float vb = va;
    volatile float vc = -(1.0f + std::ldexp(1.0f, -11));
    const float a = va, b = vb, c = vc;
    const float separate = a * b + c;
    EXPECT_EQ(bits(separate), 0u);
    EXPECT_EQ(math::f32_fma(a, b, c), std::ldexp(1.0f, -24));
}

TEST(FloatRules, FixedStepIsOneSixtiethInSinglePrecision) {
    EXPECT_EQ(bits(kFixedStepSeconds), 0x3C888889u);
}

TEST(FloatRules, MoveTowardsZeroNeverCrossesAndKeepsSpecialValues) {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    struct Row {
        float v;
        float step;
        float expected;
    };
    const Row rows[] = {
        {5.0f, 2.0f, 3.0f},  {1.0f, 2.0f, 0.0f}, {-5.0f, 2.0f, -3.0f},
        {-1.0f, 2.0f, 0.0f}, {2.0f, 2.0f, 0.0f}, {0.0f, 2.0f, 0.0f},
    };
    for (const Row& row : rows) {
        const float got = math::move_towards_zero(row.v, row.step);
        EXPECT_EQ(bits(got), bits(row.expected)) << row.v << " by " << row.step;
    }
    // Results that reach zero are +0 from either side; -0 stays -0 and NaN stays NaN.
    EXPECT_EQ(bits(math::move_towards_zero(-1.0f, 2.0f)), 0u);
    EXPECT_EQ(bits(math::move_towards_zero(-0.0f, 2.0f)), 0x80000000u);
    EXPECT_TRUE(std::isnan(math::move_towards_zero(nan, 2.0f)));
    EXPECT_EQ(math::move_towards_zero(std::numeric_limits<float>::infinity(), 2.0f),
              std::numeric_limits<float>::infinity());
}

TEST(FloatRules, VectorHelpersFuseTheOuterTerms) {
    // With x = 1 + 2^-12 the square 1 + 2^-11 + 2^-24 loses its last term when rounded, so a
    // fused and an unfused sum differ in the last place.
    volatile float vx = 1.0f + std::ldexp(1.0f, -12);
    const float x = vx;
    const float c = -(1.0f + std::ldexp(1.0f, -11));
    // dot3 of (x, 0, 0) and (x, 0, 0) plus nothing fused: fma(x, x, fma(0, 0, 0*0)).
    EXPECT_EQ(math::dot3_fma(x, 0.0f, 0.0f, x, 0.0f, 0.0f), x * x);
    // The outer fma keeps x*x exact: dot3((x, 1, 0), (x, c, 0)) = x*x + c exactly.
    EXPECT_EQ(math::dot3_fma(x, 1.0f, 0.0f, x, c, 0.0f), std::ldexp(1.0f, -24));
    EXPECT_EQ(math::length3_fma(3.0f, 4.0f, 12.0f), 13.0f);
    EXPECT_EQ(math::length3_fma(0.0f, 0.0f, 0.0f), 0.0f);
}

TEST(SimulationInputError, DisplayNamesTheInput) {
    const auto non_finite = SimulationInputError::non_finite("volume_weight");
    const auto out_of_range = SimulationInputError::out_of_range("delta_seconds");
    EXPECT_EQ(non_finite.message(), "volume_weight must be finite");
    EXPECT_EQ(out_of_range.message(), "delta_seconds is outside its valid range");
    EXPECT_EQ(fmt::format("{}", non_finite), "volume_weight must be finite");
    EXPECT_EQ(fmt::format("{}", SimulationInputError::non_finite("elapsed_seconds")),
              "elapsed_seconds must be finite");
    EXPECT_NE(non_finite, SimulationInputError::out_of_range("volume_weight"));
}

}  // namespace
}  // namespace float_rules_test
}  // namespace drav_simulation
