/*
 * Tests UTF-8 validation, encoding, decoding and the white-space property. Validation runs over a
 * hand-written table, encoding and decoding are checked against each other over the whole code
 * space, and white space is compared with the output of a Python script. The exhaustive loops use
 * ASSERT, so the first wrong code point ends the test.
 */
#include "drav_core/utf8.h"

#include "drav_test/python.h"

#include <gtest/gtest.h>

#include <set>
#include <sstream>
#include <string>

namespace utf8_test {

namespace {

using namespace std::string_view_literals;
namespace utf8 = drav_core::utf8;

// The bytes carry their own length, so the one-byte text "\x00"sv differs from the empty one.
struct Case {
    std::string_view bytes;
    bool valid;
};

TEST(Utf8, ValidityFollowsWellFormedTable) {
    // Several rows sit on both sides of a limit: ED 9F BF is the last value before the surrogates
    // and ED A0 80 the first surrogate; F4 8F BF BF is the highest scalar and F4 90 80 80 lies
    // just past it.
    const Case cases[] = {
        {""sv, true},
        {"plain ascii text that spans several words"sv, true},
        {"\xC3\xA9"sv, true},          // é
        {"\xE2\x82\xAC"sv, true},      // €
        {"\xF0\x9F\x98\x80"sv, true},  // U+1F600
        {"\xF4\x8F\xBF\xBF"sv, true},  // U+10FFFF
        {"\xED\x9F\xBF"sv, true},      // U+D7FF
        {"\xEE\x80\x80"sv, true},      // U+E000
        {"\x00"sv, true},
        {"\xFF"sv, false},
        {"\x80"sv, false},      // lone continuation
        {"\xC0\xAF"sv, false},  // overlong '/'
        {"\xC1\xBF"sv, false},
        {"\xE0\x80\xAF"sv, false},      // overlong 3-byte
        {"\xF0\x80\x80\xAF"sv, false},  // overlong 4-byte
        {"\xED\xA0\x80"sv, false},      // surrogate U+D800
        {"\xED\xBF\xBF"sv, false},      // surrogate U+DFFF
        {"\xF4\x90\x80\x80"sv, false},  // above U+10FFFF
        {"\xF5\x80\x80\x80"sv, false},
        {"\xE6\x97"sv, false},      // truncated
        {"abcdefgh\xC3"sv, false},  // truncated after an ASCII run
        {"\xC3\x28"sv, false},      // bad continuation
    };
    for (const auto& c : cases) {
        EXPECT_EQ(utf8::is_valid(c.bytes), c.valid) << testing::PrintToString(std::string(c.bytes));
    }
}

TEST(Utf8, EncodeAndDecodeRoundTripEveryScalar) {
    std::size_t scalars = 0;
    for (char32_t c = 0; c <= 0x10FFFF; ++c) {
        auto e = utf8::encode(c);
        if (c >= 0xD800 && c <= 0xDFFF) {
            ASSERT_FALSE(e.has_value());
            continue;
        }
        ASSERT_TRUE(e.has_value());
        auto d = utf8::decode_next(e->view());
        ASSERT_TRUE(d.has_value()) << static_cast<std::uint32_t>(c);
        ASSERT_EQ(d->scalar, c);
        ASSERT_EQ(d->length, e->length);
        ++scalars;
    }
    // 1,114,112 code points less 2,048 surrogates leaves 1,112,064, which shows that the loop
    // skipped nothing else.
    EXPECT_EQ(scalars, 0x110000u - 0x800u);
    EXPECT_FALSE(utf8::encode(0x110000).has_value());
}

TEST(Utf8, DecodeReadsOnlyTheFirstScalar) {
    // Split because the letters of "abc" are hex digits and would join the \xAC escape. Three of
    // the six bytes belong to the first scalar.
    auto d = utf8::decode_next(
        "\xE2\x82\xAC"
        "abc"sv);
    ASSERT_TRUE(d.has_value());
    EXPECT_EQ(d->scalar, U'\u20AC');
    EXPECT_EQ(d->length, 3);
    EXPECT_FALSE(utf8::decode_next(""sv).has_value());
}

// The property comes from the Unicode Character Database itself: Python's str.isspace counts
// U+001C to U+001F as well, so it cannot stand in.
TEST(Utf8, WhiteSpaceIsTheUnicodePropertyExactly) {
    const auto oracle = drav_test::run_python("unicode_white_space.py");
    ASSERT_EQ(oracle.status, 0) << oracle.err;
    std::set<char32_t> expected;
    std::istringstream lines(oracle.out);
    // One hexadecimal code point per line; stoul throws on a line without digits, a blank one
    // included.
    for (std::string line; std::getline(lines, line);)
        expected.insert(static_cast<char32_t>(std::stoul(line, nullptr, 16)));
    // The exact count catches incomplete script output before it is used as the truth.
    ASSERT_EQ(expected.size(), 25u);
    for (char32_t c = 0; c <= 0x10FFFF; ++c)
        ASSERT_EQ(utf8::is_white_space(c), expected.contains(c))
            << std::hex << static_cast<std::uint32_t>(c);
    // The loop has covered both values already; stated here, they hold without relying on the
    // script's output.
    EXPECT_FALSE(utf8::is_white_space(0x1C));
    EXPECT_FALSE(utf8::is_white_space(0x200B));
}

}  // namespace

}  // namespace utf8_test
