/*
 * Checks how JSON numbers are kept and converted: the source text survives unchanged, integer
 * conversions succeed only for integer text within the type's range, and doubles are compared by
 * bit pattern. Most tests pass through one helper that parses a small document and runs a lambda
 * on its root while the document is alive. The range checks derive their out-of-range neighbours
 * by decimal text arithmetic, and the double checks use a fixed table and then a large batch of
 * values computed by Python.
 */
#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>
#include <sstream>
#include <string>

#include "drav_json/json.h"
#include "drav_test/python.h"

namespace number_test {

namespace {

using drav_json::DuplicateKeys;
using drav_json::parse;
using drav_json::ReadOptions;

// Parses `text` as a one-value document and hands the value to `check`.
template <class Check>
void with_number(const std::string& text, Check check) {
    // `doc` lives until `check` returns, so the callback may use the value freely but should not
    // keep it. A fatal assertion here leaves only this helper: the calling test carries on, with
    // the failure recorded.
    const auto doc = parse(text, ReadOptions(DuplicateKeys::refuse));
    ASSERT_TRUE(doc.has_value()) << text << ": " << doc.error();
    check(doc->root());
}

TEST(Numbers, KeepTheirSourceText) {
    // Each text would change if it were rebuilt from a double: `1.50` would lose its zero, `1e400`
    // would overflow, and the long integer would lose digits.
    for (const std::string text : {"1.50", "1E+2", "-0", "1e400", "-0.0e-0",
                                   "1234567890123456789012345678901234567890", "5e-324"}) {
        with_number("[" + text + "]",
                    [&](drav_json::Value v) { EXPECT_EQ(v[0].number_text(), text); });
    }
}

TEST(Numbers, MinusZeroIsASignedZeroAndNoUnsignedOne) {
    with_number("-0", [](drav_json::Value v) {
        EXPECT_EQ(v.to_i32(), 0);
        EXPECT_EQ(v.to_i64(), 0);
        EXPECT_EQ(v.to_u32(), std::nullopt);
        EXPECT_EQ(v.to_u64(), std::nullopt);
        EXPECT_EQ(v.to_u8(), std::nullopt);
        ASSERT_TRUE(v.to_f64().has_value());
        // -0.0 compares equal to 0.0, so only the sign bit can show that the minus was kept.
        EXPECT_TRUE(std::signbit(*v.to_f64()));
    });
}

TEST(Numbers, FractionsAndExponentsAreNeverIntegers) {
    // The form of the text decides, not its value: `4.0`, `4e0` and `40e-1` all equal 4, yet each
    // integer conversion must refuse them while to_f64 accepts them.
    for (const std::string text : {"4.0", "4e0", "4E0", "-4.0", "4e+0", "0.0", "1.5", "40e-1"}) {
        with_number(text, [&](drav_json::Value v) {
            EXPECT_EQ(v.to_i64(), std::nullopt) << text;
            EXPECT_EQ(v.to_i32(), std::nullopt) << text;
            EXPECT_EQ(v.to_u64(), std::nullopt) << text;
            EXPECT_EQ(v.to_u32(), std::nullopt) << text;
            EXPECT_EQ(v.to_u16(), std::nullopt) << text;
            EXPECT_EQ(v.to_u8(), std::nullopt) << text;
            EXPECT_TRUE(v.to_f64().has_value()) << text;
        });
    }
}

TEST(Numbers, NonNumbersConvertToNothing) {
    // Nothing is coerced or unwrapped: neither a string holding a digit nor an array holding one
    // number counts as a number.
    for (const std::string text : {"\"4\"", "true", "null", "[4]", "{\"a\":4}"}) {
        with_number(text, [&](drav_json::Value v) {
            EXPECT_EQ(v.to_i64(), std::nullopt) << text;
            EXPECT_EQ(v.to_u8(), std::nullopt) << text;
            EXPECT_EQ(v.to_f64(), std::nullopt) << text;
        });
    }
}

// Maps a type to its conversion method so that check_edges can be written once. T must be one of
// the six types listed, as no branch returns for another.
template <class T>
std::optional<T> convert(drav_json::Value v) {
    if constexpr (std::is_same_v<T, std::int64_t>) return v.to_i64();
    if constexpr (std::is_same_v<T, std::int32_t>) return v.to_i32();
    if constexpr (std::is_same_v<T, std::uint64_t>) return v.to_u64();
    if constexpr (std::is_same_v<T, std::uint32_t>) return v.to_u32();
    if constexpr (std::is_same_v<T, std::uint16_t>) return v.to_u16();
    if constexpr (std::is_same_v<T, std::uint8_t>) return v.to_u8();
}

// Decimal text of min - 1 or max + 1 without overflowing any type.
std::string beyond(std::string digits) {
    // Adds one to the magnitude, which moves a negative number down and a positive one up, so one
    // carry loop serves both ends: `-128` becomes `-129` and `255` becomes `256`.
    const bool negative = digits[0] == '-';
    std::size_t i = digits.size();
    // The test reads `i` before the decrement, so the body sees valid indexes from the last digit
    // down and stops short of a leading minus.
    while (i-- > (negative ? 1u : 0u)) {
        if (digits[i] != '9') {
            ++digits[i];
            return digits;
        }
        digits[i] = '0';
    }
    // Reached when all digits were 9: `-99` has turned into `-00`, and the 1 goes in after the
    // sign to give `-100`.
    digits.insert(negative ? 1 : 0, "1");
    return digits;
}

template <class T>
void check_edges() {
    const T lo = std::numeric_limits<T>::min();
    const T hi = std::numeric_limits<T>::max();
    // std::to_string promotes the 8-bit and 16-bit types to int, so they print as digits and not
    // as characters.
    const std::string lo_text = std::to_string(lo);
    const std::string hi_text = std::to_string(hi);
    with_number(lo_text, [&](drav_json::Value v) { EXPECT_EQ(convert<T>(v), lo) << lo_text; });
    with_number(hi_text, [&](drav_json::Value v) { EXPECT_EQ(convert<T>(v), hi) << hi_text; });
    with_number("0", [&](drav_json::Value v) { EXPECT_EQ(convert<T>(v), T{0}); });
    const std::string above = beyond(hi_text);
    with_number(above,
                [&](drav_json::Value v) { EXPECT_EQ(convert<T>(v), std::nullopt) << above; });
    // For unsigned types the minimum is `0`, which `beyond` would turn into `1`, so the value
    // below it is written out.
    const std::string below = lo == 0 ? std::string("-1") : beyond(lo_text);
    with_number(below,
                [&](drav_json::Value v) { EXPECT_EQ(convert<T>(v), std::nullopt) << below; });
    // This has more digits than the largest 64-bit value, so a conversion that lets its
    // accumulator wrap would be caught, not just one that is off by one at the limit.
    with_number("99999999999999999999999",
                [&](drav_json::Value v) { EXPECT_EQ(convert<T>(v), std::nullopt); });
}

TEST(Numbers, IntegerRangeEdges) {
    check_edges<std::int64_t>();
    check_edges<std::int32_t>();
    check_edges<std::uint64_t>();
    check_edges<std::uint32_t>();
    check_edges<std::uint16_t>();
    check_edges<std::uint8_t>();
}

// Comparing bits tells -0.0 from 0.0, which == would not. If parsing or conversion fails the
// result stays 0, but the failure has already been recorded by then.
std::uint64_t bits_of(const std::string& text) {
    std::uint64_t bits = 0;
    with_number(text, [&](drav_json::Value v) {
        const auto value = v.to_f64();
        ASSERT_TRUE(value.has_value());
        bits = std::bit_cast<std::uint64_t>(*value);
    });
    return bits;
}

TEST(Numbers, DoublesOutOfRangeSaturateByTheirText) {
    const std::uint64_t inf = 0x7FF0000000000000u;
    const std::uint64_t sign = 0x8000000000000000u;
    const std::string zeros(500, '0');
    // The sign of the exponent alone cannot settle the result: 500 zeros after the point and then
    // `1e+900` is 10^399, which overflows, while 1 with 500 zeros and `e-900` is 10^-400, which
    // underflows. The smallest double is about 4.94e-324, so `2e-324` lies below half of it and
    // rounds to 0, while `3e-324` rounds up to bit pattern 1. A zero mantissa stays zero whatever
    // the exponent.
    const std::pair<std::string, std::uint64_t> cases[] = {
        {"1e400", inf},
        {"-1e400", sign | inf},
        {"1e-400", 0},
        {"-1e-400", sign},
        {"5e-324", 1},
        {"-5e-324", sign | 1},
        {"2e-324", 0},
        {"3e-324", 1},
        {"1.7976931348623157e308", 0x7FEFFFFFFFFFFFFFu},
        {"1.7976931348623159e308", inf},
        {"0." + zeros + "1e+10", 0},
        {"0." + zeros + "1e+900", inf},
        {"-0." + zeros + "1e+10", sign},
        {"1" + zeros + "e-900", 0},
        {"1" + zeros + "e-100", inf},
        {"1e99999999999999999999999", inf},
        {"-1E-99999999999999999999999", sign},
        {"0e999999", 0},
        {"-0.0e-999999", sign},
    };
    for (const auto& [text, expected] : cases)
        EXPECT_EQ(bits_of(text), expected) << text.substr(0, 40);
}

// 100,000 decimal texts against Python's float(), bit for bit, in one oracle call.
TEST(Numbers, DoublesMatchPythonBitForBit) {
    const auto oracle = drav_test::run_python("json_float.py", {"100000", "20240611"});
    ASSERT_EQ(oracle.status, 0) << oracle.err;
    std::istringstream lines(oracle.out);
    std::string text, hex;
    std::size_t checked = 0, wrong = 0;
    // Each record is a number's text and then its expected bits in hex, separated by whitespace.
    while (lines >> text >> hex) {
        const std::uint64_t expected = std::stoull(hex, nullptr, 16);
        const std::uint64_t actual = bits_of(text);
        // Every mismatch is counted, but only the first ten are printed, to keep a systematic
        // error readable.
        if (actual != expected && ++wrong <= 10)
            ADD_FAILURE() << text << ": got " << std::hex << actual << ", want " << expected;
        ++checked;
    }
    // Without this, output from the script that stops early would pass on the lines it did give.
    EXPECT_EQ(checked, 100000u);
    EXPECT_EQ(wrong, 0u);
}

}  // namespace

}  // namespace number_test
