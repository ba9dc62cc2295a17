// Hexadecimal texts both ways: every byte renders as two lower-case digits and reads back, and the
// reader refuses what is not exactly two digits of the allowed case per byte.

#include "drav_core/hex.h"

#include <gtest/gtest.h>

#include <array>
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
    const Row rows[] = {{'0', 0, 0},   {'9', 9, 9},   {'a', 10, 10}, {'f', 15, 15}, {'A', -1, 10},
                        {'F', -1, 15}, {'g', -1, -1}, {'G', -1, -1}, {'/', -1, -1}, {':', -1, -1},
                        {'`', -1, -1}, {'@', -1, -1}, {' ', -1, -1}, {'\0', -1, -1}};
    for (const Row& row : rows) {
        EXPECT_EQ(drav_core::hex::digit_value(row.c), row.lower) << row.c;
        EXPECT_EQ(drav_core::hex::digit_value(row.c, Digits::AnyCase), row.any_case) << row.c;
    }
}

TEST(Hex, DecodesExactlyTwoDigitsPerByte) {
    // Reference values as Python's bytes.fromhex gives them.
    EXPECT_EQ(drav_core::hex::decode<5>("00ff7f80a5"),
              (std::array<std::uint8_t, 5>{0x00, 0xFF, 0x7F, 0x80, 0xA5}));
    EXPECT_EQ(drav_core::hex::decode<4>("DEADbeef", Digits::AnyCase),
              (std::array<std::uint8_t, 4>{222, 173, 190, 239}));

    const std::string_view refused[] = {"",           "0",          "00ff7f80a",   "00ff7f80a500",
                                        "00ff7f80aG", "00FF7F80A5", "00ff 7f80a5", "+0ff7f80a5"};
    for (const std::string_view text : refused)
        EXPECT_FALSE(drav_core::hex::decode<5>(text).has_value()) << text;
    EXPECT_FALSE(drav_core::hex::decode<4>("DEADbeeg", Digits::AnyCase).has_value());
}

TEST(Hex, DecodeIntoWritesTheCallersStorage) {
    std::array<std::uint8_t, 3> out{};
    ASSERT_TRUE(drav_core::hex::decode_into("0a0b0c", out));
    EXPECT_EQ(out, (std::array<std::uint8_t, 3>{10, 11, 12}));
    EXPECT_FALSE(drav_core::hex::decode_into("0a0b0c0d", out));
    EXPECT_FALSE(drav_core::hex::decode_into("0a0b0", out));
}

}  // namespace
}  // namespace hex_test
