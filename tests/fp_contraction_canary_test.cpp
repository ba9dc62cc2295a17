#include <gtest/gtest.h>

#include <cmath>

namespace {

TEST(FpContraction, MultiplyAddIsRoundedTwice) {
    if (!__builtin_cpu_supports("fma")) GTEST_SKIP() << "processor without FMA";
    // a*b = 1 - 2^-60 rounds to 1.0, so the separately rounded sum is exactly zero; a fused
    // multiply-add keeps the product exact and gives -2^-60.
    volatile double a = 1.0 + std::ldexp(1.0, -30);
    volatile double b = 1.0 - std::ldexp(1.0, -30);
    volatile double c = -1.0;
    double x = a, y = b, z = c;
    double r = x * y + z;
    EXPECT_EQ(r, 0.0);
    EXPECT_EQ(std::fma(x, y, z), -std::ldexp(1.0, -60));
}

}  // namespace
