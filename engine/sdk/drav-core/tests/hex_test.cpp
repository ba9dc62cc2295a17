// Hexadecimal texts both ways: every byte renders as two lower-case digits and reads back, and the
// reader refuses what is not exactly two digits of the allowed case per byte.

#include "drav_core/hex.h"

#include <gtest/gtest.h>

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace hex_test {
namespace {

using drav_core::hex::Digits;

TEST(Hex, EveryByteRendersAndReadsBack) {
    for (int value = 0; value < 256; ++value) {
        const std::array<std::uint8_t, 1> byte = {static_cast<std::uint8_t>(value)};
        const std::string text = drav_core::hex::lower(byte);
        ASSERT_EQ(text.size(), 2u);
        // std::stoi serves as an independent reader. Checking only against decode would miss an
        // error that the renderer and the reader share, such as swapped digits.
        EXPECT_EQ(std::stoi(text, nullptr, 16), value) << text;
        EXPECT_EQ(drav_core::hex::decode<1>(text), byte) << text;
    }
}

TEST(Hex, DigitValues) {
    struct Row {
        char c;
        int lower;
        int any_case;
    };
    // -1 marks a refused character. The rows past 'F' probe the edges: '/' and ':' lie next to the
    // digits, '@' and 'G' next to the capitals, '`' and 'g' next to the small letters. E1, C1 and
    // B0 are 'a', 'A' and '0' with the top bit set, and 10 becomes '0' if a case fold sets bit
    // 0x20 without a range check.
    const Row rows[] = {
        {'0', 0, 0},      {'1', 1, 1},      {'2', 2, 2},      {'3', 3, 3},      {'4', 4, 4},
        {'5', 5, 5},      {'6', 6, 6},      {'7', 7, 7},      {'8', 8, 8},      {'9', 9, 9},
        {'a', 10, 10},    {'b', 11, 11},    {'c', 12, 12},    {'d', 13, 13},    {'e', 14, 14},
        {'f', 15, 15},    {'A', -1, 10},    {'B', -1, 11},    {'C', -1, 12},    {'D', -1, 13},
        {'E', -1, 14},    {'F', -1, 15},    {'g', -1, -1},    {'G', -1, -1},    {'/', -1, -1},
        {':', -1, -1},    {'`', -1, -1},    {'@', -1, -1},    {' ', -1, -1},    {'\0', -1, -1},
        {'\xFF', -1, -1}, {'\xE1', -1, -1}, {'\xC1', -1, -1}, {'\xB0', -1, -1}, {'\x10', -1, -1}};
    for (const Row& row : rows) {
        // Going through unsigned char makes a failure print 255 for FF, not -1 where char is
        // signed.
        const int code = static_cast<unsigned char>(row.c);
        EXPECT_EQ(drav_core::hex::digit_value(row.c), row.lower) << code;
        EXPECT_EQ(drav_core::hex::digit_value(row.c, Digits::AnyCase), row.any_case) << code;
        EXPECT_EQ(drav_core::hex::is_digit(row.c), row.lower >= 0) << code;
        EXPECT_EQ(drav_core::hex::is_digit(row.c, Digits::AnyCase), row.any_case >= 0) << code;
    }
}

// Every byte value against the position of the character in the digit strings.
TEST(Hex, EveryCharacterHasTheValueOfItsPlaceInTheDigitStrings) {
    // A view made from a literal leaves out its terminating NUL, so code 0 is not found and counts
    // as no digit.
    constexpr std::string_view lower_digits = "0123456789abcdef";
    constexpr std::string_view upper_digits = "0123456789ABCDEF";
    for (int code = 0; code < 256; ++code) {
        const char c = static_cast<char>(code);
        const std::size_t lower_at = lower_digits.find(c);
        const std::size_t upper_at = upper_digits.find(c);
        const int lower = lower_at == std::string_view::npos ? -1 : static_cast<int>(lower_at);
        // Decimal digits are found in the lower-case string already, so only capitals reach the
        // second lookup. 'B' is missing from the first and at place 11 in the second: -1 strictly,
        // 11 in any case.
        const int any_case = lower >= 0                           ? lower
                             : upper_at == std::string_view::npos ? -1
                                                                  : static_cast<int>(upper_at);
        EXPECT_EQ(drav_core::hex::digit_value(c), lower) << code;
        EXPECT_EQ(drav_core::hex::digit_value(c, Digits::AnyCase), any_case) << code;
    }
}

TEST(Hex, DigitOfEachValueIsLowerCase) {
    const std::string_view expected = "0123456789abcdef";
    for (unsigned value = 0; value < 16; ++value) {
        EXPECT_EQ(drav_core::hex::lower_digit(value), expected[value]) << value;
        // Only the low four bits count.
        EXPECT_EQ(drav_core::hex::lower_digit(value | 0xF0u), expected[value]) << value;
    }
}

// Three bytes fill six of the eight places. The two '#' left over show that not even a terminating
// NUL is written.
TEST(Hex, LowerIntoWritesTwoDigitsPerByteAndNothingBeyond) {
    const std::array<std::uint8_t, 3> bytes = {0x0A, 0xFF, 0x70};
    std::string out(8, '#');
    drav_core::hex::lower_into(bytes, out.data());
    EXPECT_EQ(out, "0aff70##");
}

TEST(Hex, TextOfExactLengthAndDigitsOnly) {
    struct Row {
        std::string_view text;
        std::size_t length;
        bool lower;
        bool any_case;
    };
    // The length counts digits and must match exactly, so 3 and 5 both fail for a text of four.
    // The last row gives its length explicitly, because the NUL inside would otherwise end it
    // early.
    const Row rows[] = {{"", 0, true, true},       {"0af9", 4, true, true},
                        {"0aF9", 4, false, true},  {"0af9", 3, false, false},
                        {"0af9", 5, false, false}, {"0ag9", 4, false, false},
                        {"0a f", 4, false, false}, {std::string_view("0a\0f", 4), 4, false, false}};
    for (const Row& row : rows) {
        EXPECT_EQ(drav_core::hex::is_text(row.text, row.length), row.lower) << row.text;
        EXPECT_EQ(drav_core::hex::is_text(row.text, row.length, Digits::AnyCase), row.any_case)
            << row.text;
    }
}

TEST(Hex, DecodesExactlyTwoDigitsPerByte) {
    // Reference values as Python's bytes.fromhex gives them.
    EXPECT_EQ(drav_core::hex::decode<5>("00ff7f80a5"),
              (std::array<std::uint8_t, 5>{0x00, 0xFF, 0x7F, 0x80, 0xA5}));
    // Without AnyCase the capitals would be refused; 222 is 0xDE.
    EXPECT_EQ(drav_core::hex::decode<4>("DEADbeef", Digits::AnyCase),
              (std::array<std::uint8_t, 4>{222, 173, 190, 239}));

    // Five bytes need ten digits. The first four texts and the one with a space have the wrong
    // length. The others have ten characters and fail on content: a G, capitals under the strict
    // default, and a leading sign that number parsers such as strtol accept.
    const std::string_view refused[] = {"",           "0",          "00ff7f80a",   "00ff7f80a500",
                                        "00ff7f80aG", "00FF7F80A5", "00ff 7f80a5", "+0ff7f80a5"};
    for (const std::string_view text : refused)
        EXPECT_FALSE(drav_core::hex::decode<5>(text).has_value()) << text;
    EXPECT_FALSE(drav_core::hex::decode<4>("DEADbeeg", Digits::AnyCase).has_value());
}

// The size of the array sets the expected length: three bytes need six digits, so eight and five
// are both refused.
TEST(Hex, DecodeIntoWritesTheCallersStorage) {
    std::array<std::uint8_t, 3> out{};
    ASSERT_TRUE(drav_core::hex::decode_into("0a0b0c", out));
    EXPECT_EQ(out, (std::array<std::uint8_t, 3>{10, 11, 12}));
    EXPECT_FALSE(drav_core::hex::decode_into("0a0b0c0d", out));
    EXPECT_FALSE(drav_core::hex::decode_into("0a0b0", out));
}

}  // namespace
}  // namespace hex_test
