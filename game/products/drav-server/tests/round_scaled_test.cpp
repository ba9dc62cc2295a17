// The replicated integer of a runtime float against the binary32 reference, on values where
// rounding, flooring and saturation decide: halves, signed zeros, subnormals, huge values,
// infinities and NaNs, for every scale the mapping uses. The -O0 and -O2 copies agree too.

#include "drav_server/round_scaled.h"

#include <gtest/gtest.h>

#include <bit>
#include <cinttypes>
#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "drav_core/bits.h"
#include "drav_test/python.h"
#include "drav_test/split_mix.h"

namespace drav_server {
// Two further builds of the same function under their own names, so that one program can compare
// their results bit for bit.
std::int32_t round_scaled_o0(float v, float k) noexcept;
std::int32_t round_scaled_o2(float v, float k) noexcept;
}  // namespace drav_server

namespace round_scaled_test {

namespace {

using drav_server::round_scaled;

// The count is per scale, so the reference test sends 400000 rows for the four scales.
constexpr int kValues = 100000;
constexpr float kScales[] = {10.0f, 100.0f, 1000.0f, 32767.0f};

// Going through the bit pattern reaches NaN payloads and exact neighbours that are awkward to
// write as literals.
float from_bits(std::uint32_t bits) {
    return drav_core::bit_cast<float>(bits);
}

// Values whose product lands on or next to a half, and the special and extreme patterns.
std::vector<float> inputs(float k) {
    // The seed is fixed for each scale, so a failing row comes back on the next run and both tests
    // see the same values.
    drav_test::SplitMix64 rng{0x5CA1ED00u + drav_core::bit_cast<std::uint32_t>(k)};
    std::vector<float> values;
    values.reserve(kValues);
    // The special patterns go in first, so they are covered whatever the generator draws.
    for (const std::uint32_t bits :
         {0x00000000u, 0x80000000u, 0x7F800000u, 0xFF800000u, 0x7FC00000u, 0xFFC00000u, 0x7F800001u,
          0x00000001u, 0x80000001u, 0x007FFFFFu, 0x7F7FFFFFu, 0xFF7FFFFFu})
        values.push_back(from_bits(bits));
    while (values.size() < kValues) {
        const std::uint32_t sign = static_cast<std::uint32_t>(rng.next() & 1) << 31;
        switch (rng.below(6)) {
            case 0: {  // (m + 0.5) / k, and its neighbours
                const auto m = static_cast<double>(rng.between<std::int64_t>(-3000000, 3000000));
                // For m = 12 and k = 100 this is 0.125, whose product 12.5 lies exactly on a half
                // and must become 13.
                const float v = static_cast<float>((m + 0.5) / k);
                const auto b = drav_core::bit_cast<std::uint32_t>(v);
                // Adding -1 as an unsigned number wraps to a step down by one pattern. The value
                // is never zero, since m + 0.5 is not, so the step cannot run past zero.
                values.push_back(from_bits(b + static_cast<std::uint32_t>(rng.between(-1, 1))));
                break;
            }
            case 1:  // a subnormal
                values.push_back(from_bits(sign | static_cast<std::uint32_t>(rng.below(0x800000))));
                break;
            case 2:  // huge: beyond the 32-bit range after scaling, up to infinity
                // The range starts at 2^23. Scaled by 10 that is about 84 million and still fits,
                // while by 1000 it saturates, so both outcomes occur.
                values.push_back(from_bits(
                    sign | static_cast<std::uint32_t>(rng.between(0x4B000000, 0x7F800000))));
                break;
            case 3:  // a NaN with any payload
                // The payload starts at 1, because 0 would make the pattern an infinity.
                values.push_back(from_bits(sign | 0x7F800000u |
                                           static_cast<std::uint32_t>(rng.between(1, 0x7FFFFF))));
                break;
            case 4:  // small integers and halves of them
                values.push_back(static_cast<float>(rng.between(-4000, 4000)) / 2.0f);
                break;
            default:  // any pattern at all
                values.push_back(from_bits(static_cast<std::uint32_t>(rng.next())));
                break;
        }
    }
    return values;
}

TEST(RoundScaled, MatchesTheBinary32ReferenceOnEveryScale) {
    // The rows are gathered into one request, so the Python reference is started once instead of
    // once per value.
    std::string request;
    std::vector<std::int32_t> ours;
    char line[32];
    for (const float k : kScales) {
        for (const float v : inputs(k)) {
            // Two fields of eight digits, a blank and a newline make every row 18 characters. The
            // failure text below relies on that width to cut row n out at n * 18, without its
            // newline.
            std::snprintf(line, sizeof line, "%08" PRIx32 " %08" PRIx32 "\n",
                          drav_core::bit_cast<std::uint32_t>(k),
                          drav_core::bit_cast<std::uint32_t>(v));
            request += line;
            ours.push_back(round_scaled(v, k));
        }
    }
    const auto result = drav_test::run_python("round_scaled.py", {}, request);
    ASSERT_EQ(result.status, 0) << result.err;
    std::size_t row = 0;
    std::size_t start = 0;
    std::size_t mismatches = 0;
    while (start < result.out.size()) {
        const std::size_t end = result.out.find('\n', start);
        const std::int64_t expected = std::stoll(result.out.substr(start, end - start));
        // Every mismatch is counted, but only the first ten are printed.
        if (row < ours.size() && ours[row] != expected && ++mismatches <= 10) {
            ADD_FAILURE() << "row " << row << ": " << request.substr(row * 18, 17) << " gives "
                          << ours[row] << ", reference " << expected;
        }
        ++row;
        start = end + 1;
    }
    // Rows are counted even beyond our own results, so a reply with too many or too few lines
    // fails here.
    EXPECT_EQ(row, ours.size());
    EXPECT_EQ(mismatches, 0u);
}

TEST(RoundScaled, OptimisationLevelsAgree) {
    for (const float k : kScales) {
        for (const float v : inputs(k)) {
            const std::int32_t expected = round_scaled(v, k);
            ASSERT_EQ(drav_server::round_scaled_o0(v, k), expected)
                << drav_core::bit_cast<std::uint32_t>(v) << " x " << k;
            ASSERT_EQ(drav_server::round_scaled_o2(v, k), expected)
                << drav_core::bit_cast<std::uint32_t>(v) << " x " << k;
        }
    }
}

TEST(RoundScaled, HalvesRoundUpAndTheEndsSaturate) {
    struct Row {
        float v;
        float k;
        std::int32_t expected;
    };
    // The rule is the floor of the product plus a half: -12.5 becomes -12, and -0.78125 becomes
    // -1. The lowest value is written as a subtraction because 2147483648 does not fit an int.
    const Row rows[] = {
        {1.234f, 100.0f, 123},         {0.125f, 100.0f, 13},
        {-0.125f, 100.0f, -12},        {-0.0078125f, 100.0f, -1},
        {3.0e7f, 100.0f, 2147483647},  {-3.0e7f, 100.0f, -2147483647 - 1},
        {0.5f, 32767.0f, 16384},       {NAN, 100.0f, 0},
        {INFINITY, 10.0f, 2147483647}, {-INFINITY, 10.0f, -2147483647 - 1},
        {-0.0f, 1000.0f, 0},
    };
    for (const Row& row : rows)
        EXPECT_EQ(round_scaled(row.v, row.k), row.expected) << row.v << " x " << row.k;
}

}  // namespace

}  // namespace round_scaled_test
