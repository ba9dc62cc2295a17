/*
 * Checks the numeric conversions on hand-picked inputs where rounding, saturation, signed zero or
 * NaN decides the result. Some checks run at compile time as static assertions, which also pin the
 * literals used as inputs. The rest form one table: each row calls a conversion, turns the result
 * and the expected value into a type name plus bit pattern, and a single loop compares the two.
 * Comparing patterns instead of values lets NaN results match and keeps the two zeros apart.
 */
#include "drav_core/bits.h"
#include "drav_core/numeric.h"

#include <gtest/gtest.h>

#include <bit>
#include <cstdint>
#include <limits>
#include <string>
#include <type_traits>

namespace numeric_edge_test {

namespace {

namespace numeric = drav_core::numeric;
using numeric::i128;

constexpr std::int32_t kI32Min = std::numeric_limits<std::int32_t>::min();
// 2^31 - 1 needs 31 significant bits and binary32 has 24, so converting it gives 2^31. Converting
// 2^31 back is out of range and must saturate to this limit again.
constexpr std::int32_t kI32Max = std::numeric_limits<std::int32_t>::max();
constexpr std::int64_t kI64Min = std::numeric_limits<std::int64_t>::min();
// 2^63 - 1 is too long for both binary32 and binary64, so the table expects 2^63 from either
// conversion.
constexpr std::int64_t kI64Max = std::numeric_limits<std::int64_t>::max();
// Rounds up to 2^32 as binary32, one more than the type can hold.
constexpr std::uint32_t kU32Max = std::numeric_limits<std::uint32_t>::max();
constexpr std::uint64_t kU64Max = std::numeric_limits<std::uint64_t>::max();

// Builds a binary32 from its pattern, for values that a literal expresses badly or not at all: a
// given NaN, a subnormal counted in units, or a zero with its sign. For example, f32(0x00000001u)
// is 2^-149, the smallest positive value.
constexpr float f32(std::uint32_t bits) {
    return drav_core::bit_cast<float>(bits);
}
// The binary64 counterpart. It can name the direct neighbour of a tie, such as 0x3690000000000001,
// which is one unit above 2^-150.
constexpr double f64(std::uint64_t bits) {
    return drav_core::bit_cast<double>(bits);
}

// The literals the table relies on, pinned to their bit patterns.
static_assert(drav_core::bit_cast<std::uint32_t>(0x1p24f) == 0x4B800000u);
// Between 2^24 and 2^25 binary32 values are 2 apart, so 16777220 = 2^24 + 4 lies two units above
// 0x4B800000. Its even last bit is what makes it win the tie for 16777219.
static_assert(drav_core::bit_cast<std::uint32_t>(16777220.0f) == 0x4B800002u);
// One unit below -2^31, where the spacing is 256: the first binary32 value too small for a 32-bit
// signed integer.
static_assert(drav_core::bit_cast<std::uint32_t>(-2147483904.0f) == 0xCF000001u);
static_assert(drav_core::bit_cast<std::uint32_t>(1.9999f) == 0x3FFFFCB9u);
static_assert(drav_core::bit_cast<std::uint64_t>(0.1) == 0x3FB999999999999Aull);
// The midpoint between the largest finite binary32 and 2^128. The pattern has one bit set beyond
// the 23 fraction bits of binary32, so it is an exact tie, and rounding to even carries it to
// infinity.
static_assert(drav_core::bit_cast<std::uint64_t>(3.4028235677973366e38) == 0x47EFFFFFF0000000ull);
// Less than half of 2^-149, the smallest binary32 subnormal, so it must round to a zero that keeps
// the sign.
static_assert(drav_core::bit_cast<std::uint64_t>(1e-46) == 0x366244CE242C5561ull);
static_assert(drav_core::bit_cast<std::uint64_t>(1.9999) == 0x3FFFFF972474538Full);

// The conversions are constant expressions.
static_assert(drav_core::bit_cast<std::uint32_t>(numeric::i32_to_f32(16777217)) == 0x4B800000u);
// The 29 dropped bits of 0.1 are more than half a unit, so the last digit goes up from C to D.
static_assert(drav_core::bit_cast<std::uint32_t>(numeric::f64_to_f32(0.1)) == 0x3DCCCCCDu);
// 2^64 - 1 rounds up to 2^64, whose biased exponent is 64 + 127 = 191.
static_assert(drav_core::bit_cast<std::uint32_t>(numeric::u64_to_f32(kU64Max)) == 0x5F800000u);
// Shifting 1 into the sign bit gives the smallest i128, -2^127. Its magnitude does not fit in a
// positive i128, so a conversion that negates first has to do so in unsigned arithmetic.
static_assert(drav_core::bit_cast<std::uint32_t>(numeric::i128_to_f32((i128{1} << 127))) ==
              0xFF000000u);
// The input is 256 below the range, so it saturates instead of wrapping.
static_assert(numeric::f32_to_i32_saturating(-2147483904.0f) == kI32Min);
// 2^64 is the first value above the range.
static_assert(numeric::f64_to_u64_saturating(0x1p64) == kU64Max);
// Truncation toward zero: being close to 2 does not matter.
static_assert(numeric::f64_to_u64_saturating(1.9999) == 1);

// A result as its type's name and bit pattern, so that +0 and -0, or 1.0f and 1, differ.
struct Bits {
    std::string type;
    // Wide enough for each type in the table. Narrower signed integers are sign-extended, so an
    // i32 of -1 is stored as 64 one bits; both sides of a row go through the same step.
    std::uint64_t bits;
    bool operator==(const Bits&) const = default;
};
// Exactly one branch applies to a float, a double or a standard integer. The type name takes part
// in the comparison, so an expected value must have the conversion's exact return type. That is
// why rows spell out std::int64_t{...} instead of a bare literal, which could be an int and fail
// even with an equal value.
template <class T>
Bits bits_of(T v) {
    if constexpr (std::is_same_v<T, float>) return {"f32", drav_core::bit_cast<std::uint32_t>(v)};
    if constexpr (std::is_same_v<T, double>) return {"f64", drav_core::bit_cast<std::uint64_t>(v)};
    if constexpr (std::is_integral_v<T>)
        return {std::string(std::is_signed_v<T> ? "i" : "u") + std::to_string(sizeof(T) * 8),
                static_cast<std::uint64_t>(v)};
}
// GoogleTest finds this function by argument-dependent lookup and uses it for failure messages,
// giving for example "f32 0x4b800000". The stream is put back to decimal because the rest of the
// message shares it.
void PrintTo(const Bits& b, std::ostream* os) {
    *os << b.type << " 0x" << std::hex << b.bits << std::dec;
}

struct Case {
    // The source text of the call, which identifies the row when it fails.
    const char* call;
    Bits got;
    Bits want;
};
// Keeps the spelling of the call for the message and evaluates it inside the numeric namespace, so
// rows can use bare function names. A comma in an argument has to sit inside parentheses, or the
// preprocessor would split the argument there.
#define CASE(call, want)                             \
    Case {                                           \
#call, bits_of(numeric::call), bits_of(want) \
    }

TEST(Numeric, EdgeCases) {
    // As an input to the integer conversions it must give 0. A NaN result is written as a bit
    // pattern in the table, with the input's sign kept and its payload gone.
    const float nan32 = std::numeric_limits<float>::quiet_NaN();
    const double nan64 = std::numeric_limits<double>::quiet_NaN();
    const float inf32 = std::numeric_limits<float>::infinity();
    const double inf64 = std::numeric_limits<double>::infinity();
    // Ties work out like this. 16777217 = 2^24 + 1 lies halfway between 2^24 and 2^24 + 2, and
    // 2^24 has the even significand. Just below 2^32 the spacing is 256, so 4294967168 = 2^32 -
    // 128 is a tie that carries into the next exponent, while one less stays at 4294967040. At
    // 2^100 the spacing is 2^77, so adding 2^76 is a tie, and a further 1 in the lowest bit has to
    // be noticed for the result to go up.
    const Case cases[] = {
        // Integer to binary32: ties go to the even significand.
        CASE(i32_to_f32(16777217), 0x1p24f),
        CASE(i32_to_f32(16777219), 16777220.0f),
        CASE(i32_to_f32(-16777219), -16777220.0f),
        CASE(i32_to_f32(16777218), 16777218.0f),
        CASE(i32_to_f32(kI32Min), -0x1p31f),
        CASE(i32_to_f32(kI32Max), 0x1p31f),
        CASE(i32_to_f32(0), f32(0x00000000u)),
        CASE(i32_to_f32(-1), -1.0f),
        CASE(u32_to_f32(kU32Max), 0x1p32f),
        CASE(u32_to_f32(4294967167u), 4294967040.0f),  // just below half a unit
        CASE(u32_to_f32(4294967168u), 0x1p32f),        // the tie rounds to even, carrying out
        CASE(i64_to_f32(kI64Min), -0x1p63f),
        CASE(i64_to_f32(kI64Max), 0x1p63f),
        CASE(i64_to_f32(0), f32(0x00000000u)),
        CASE(u64_to_f32(kU64Max), 0x1p64f),
        CASE(u64_to_f32((std::uint64_t{1} << 40) + (std::uint64_t{1} << 16)), 0x1p40f),
        CASE(u64_to_f32((std::uint64_t{1} << 40) + (std::uint64_t{1} << 16) + 1), 0x1.000002p40f),
        CASE(i128_to_f32((i128{1} << 127)), -0x1p127f),
        CASE(i128_to_f32(~(i128{1} << 127)), 0x1p127f),
        // 2^100 + 2^76 is a tie that stays even; one more in the low word breaks the tie upward.
        CASE(i128_to_f32((i128{1} << 100) + (i128{1} << 76)), 0x1p100f),
        CASE(i128_to_f32((i128{1} << 100) + (i128{1} << 76) + 1), 0x1.000002p100f),
        CASE(i128_to_f32(-((i128{1} << 100) + (i128{1} << 76) + 1)), -0x1.000002p100f),
        CASE(i128_to_f32((i128{3} << 100) + (i128{3} << 77)), 0x1.800004p101f),
        CASE(i128_to_f32((i128{3} << 100) + (i128{1} << 77)), 0x1.8p101f),
        CASE(i128_to_f32(i128{0}), f32(0x00000000u)),
        CASE(i128_to_f32(i128{-16777217}), -0x1p24f),
        // Integer to binary64.
        CASE(u64_to_f64((std::uint64_t{1} << 53) + 1), 0x1p53),
        CASE(u64_to_f64((std::uint64_t{1} << 53) + 3), 0x1.0000000000002p53),
        CASE(u64_to_f64(kU64Max), 0x1p64),
        CASE(i64_to_f64(kI64Min), -0x1p63),
        CASE(i64_to_f64(0), f64(0)),
        CASE(i64_to_f64(-((std::int64_t{1} << 53) + 1)), -0x1p53),
        CASE(i64_to_f64(kI64Max), 0x1p63),
        // binary64 to binary32.
        CASE(f64_to_f32(0.1), f32(0x3DCCCCCDu)),
        CASE(f64_to_f32(3.4028235677973366e38), inf32),
        CASE(f64_to_f32(f64(0x47EFFFFFEFFFFFFFull)), f32(0x7F7FFFFFu)),  // just below: max
        CASE(f64_to_f32(-3.4028235677973366e38), -inf32),
        CASE(f64_to_f32(0x1p128), inf32),
        CASE(f64_to_f32(1e300), inf32),
        CASE(f64_to_f32(inf64), inf32),
        CASE(f64_to_f32(-inf64), -inf32),
        CASE(f64_to_f32(1e-46), f32(0x00000000u)),
        CASE(f64_to_f32(-1e-46), f32(0x80000000u)),
        CASE(f64_to_f32(-0.0), f32(0x80000000u)),
        CASE(f64_to_f32(f64(1)), f32(0x00000000u)),  // binary64 subnormals
        CASE(f64_to_f32(f64(0x800FFFFFFFFFFFFFull)), f32(0x80000000u)),
        CASE(f64_to_f32(nan64), f32(0x7FC00000u)),
        CASE(f64_to_f32(f64(0x7FF0000000000001ull)), f32(0x7FC00000u)),  // signalling
        CASE(f64_to_f32(f64(0xFFF8DEADBEEF0000ull)), f32(0xFFC00000u)),  // payload dropped
        CASE(f64_to_f32(0x1p-150), f32(0x00000000u)),  // a tie to the even significand 0
        CASE(f64_to_f32(-0x1p-150), f32(0x80000000u)),
        CASE(f64_to_f32(f64(0x3690000000000001ull)), f32(0x00000001u)),  // just above 2^-150
        CASE(f64_to_f32(0x1p-149), f32(0x00000001u)),
        CASE(f64_to_f32(0x1.8p-149), f32(0x00000002u)),       // 1.5 units: tie up to even 2
        CASE(f64_to_f32(0x1.4p-148), f32(0x00000002u)),       // 2.5 units: tie down to even 2
        CASE(f64_to_f32(0x1.fffffep-127), f32(0x00800000u)),  // rounds up to the smallest normal
        CASE(f64_to_f32(0x1.fffffcp-127), f32(0x007FFFFFu)),
        CASE(f64_to_f32(0x1p-126), f32(0x00800000u)),
        CASE(f64_to_f32(1.0 + 0x1p-24), 1.0f),
        CASE(f64_to_f32(1.0 + 0x1p-24 + 0x1p-52), 0x1.000002p0f),
        CASE(f64_to_f32(1.0 + 0x3p-24), 0x1.000004p0f),
        CASE(f64_to_f32(0x1.fffffffp127), inf32),  // rounding carries past the top exponent
        // binary32 to integers: truncate toward zero, saturate, NaN gives 0.
        CASE(f32_to_i32_saturating(0x1p31f), kI32Max),
        CASE(f32_to_i32_saturating(-0x1p31f), kI32Min),
        CASE(f32_to_i32_saturating(-2147483904.0f), kI32Min),
        CASE(f32_to_i32_saturating(2147483520.0f), std::int32_t{2147483520}),
        CASE(f32_to_i32_saturating(-0.9f), std::int32_t{0}),
        CASE(f32_to_i32_saturating(-1.5f), std::int32_t{-1}),
        CASE(f32_to_i32_saturating(1.9999f), std::int32_t{1}),
        CASE(f32_to_i32_saturating(nan32), std::int32_t{0}),
        CASE(f32_to_i32_saturating(-nan32), std::int32_t{0}),
        CASE(f32_to_i32_saturating(inf32), kI32Max),
        CASE(f32_to_i32_saturating(-inf32), kI32Min),
        CASE(f32_to_u32_saturating(-1.0f), std::uint32_t{0}),
        CASE(f32_to_u32_saturating(-inf32), std::uint32_t{0}),
        CASE(f32_to_u32_saturating(-0.5f), std::uint32_t{0}),
        CASE(f32_to_u32_saturating(0x1p32f), kU32Max),
        CASE(f32_to_u32_saturating(inf32), kU32Max),
        CASE(f32_to_u32_saturating(4294967040.0f), std::uint32_t{4294967040u}),
        CASE(f32_to_u32_saturating(nan32), std::uint32_t{0}),
        CASE(f32_to_i64_saturating(0x1p63f), kI64Max),
        CASE(f32_to_i64_saturating(-0x1p63f), kI64Min),
        CASE(f32_to_i64_saturating(-0x1.000002p63f), kI64Min),
        CASE(f32_to_i64_saturating(-0x1.fffffep62f), std::int64_t{-9223371487098961920}),
        CASE(f32_to_u64_saturating(0x1p64f), kU64Max),
        CASE(f32_to_u64_saturating(0x1.fffffep63f), std::uint64_t{18446742974197923840u}),
        CASE(f32_to_u64_saturating(-0x1p63f), std::uint64_t{0}),
        // binary64 to integers.
        CASE(f64_to_i32_saturating(2147483647.9), kI32Max),
        CASE(f64_to_i32_saturating(2147483648.0), kI32Max),
        CASE(f64_to_i32_saturating(-2147483648.9), kI32Min),
        CASE(f64_to_i32_saturating(-2147483649.0), kI32Min),
        CASE(f64_to_i32_saturating(-2147483647.5), std::int32_t{-2147483647}),
        CASE(f64_to_i32_saturating(-0.9), std::int32_t{0}),
        CASE(f64_to_i32_saturating(nan64), std::int32_t{0}),
        CASE(f64_to_i64_saturating(0x1p63), kI64Max),
        CASE(f64_to_i64_saturating(-0x1p63), kI64Min),
        CASE(f64_to_i64_saturating(0x1.fffffffffffffp62), std::int64_t{9223372036854774784}),
        CASE(f64_to_i64_saturating(-inf64), kI64Min),
        CASE(f64_to_u64_saturating(0x1p64), kU64Max),
        CASE(f64_to_u64_saturating(0x1.fffffffffffffp63), std::uint64_t{18446744073709549568u}),
        CASE(f64_to_u64_saturating(1.9999), std::uint64_t{1}),
        CASE(f64_to_u64_saturating(-0.9), std::uint64_t{0}),
        CASE(f64_to_u64_saturating(-1e300), std::uint64_t{0}),
        CASE(f64_to_u64_saturating(nan64), std::uint64_t{0}),
        CASE(f64_to_u64_saturating(inf64), kU64Max),
        CASE(f64_to_u64_saturating(f64(1)), std::uint64_t{0}),
    };
#undef CASE
    // A non-fatal expectation, so one run reports each failing row.
    for (const auto& c : cases)
        EXPECT_EQ(c.got, c.want) << c.call;
}

}  // namespace

}  // namespace numeric_edge_test
