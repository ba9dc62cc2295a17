// The test kit's hex helpers: published vectors are pasted with spaces, line breaks and either
// case, and a helper that misread them would make every vector test compare the wrong bytes.

#include "drav_test/bytes.h"

#include <gtest/gtest.h>

#include <string>
#include <string_view>

namespace bytes_test {
namespace {

using drav_test::Bytes;

TEST(Bytes, FromHexReadsDigitPairsOfEitherCaseAndSkipsSeparators) {
    struct Row {
        std::string_view hex;
        Bytes bytes;
    };
    const Row rows[] = {{"", {}},
                        {"9f61ff", {0x9F, 0x61, 0xFF}},
                        {"9f 61 ff", {0x9F, 0x61, 0xFF}},
                        {"9F61Ff", {0x9F, 0x61, 0xFF}},
                        {"00\n0a:Bc", {0x00, 0x0A, 0xBC}},
                        // A separator inside a pair does not split it.
                        {"0 a", {0x0A}},
                        // A last digit without its partner makes no byte.
                        {"abc", {0xAB}},
                        {"gg", {}}};
    for (const Row& row : rows)
        EXPECT_EQ(drav_test::from_hex(row.hex), row.bytes) << row.hex;
    EXPECT_EQ(drav_test::text_from_hex("41 42 00 ff"), std::string("AB\0\xFF", 4));
}

TEST(Bytes, ToHexWritesTwoLowerCaseDigitsPerByte) {
    EXPECT_EQ(drav_test::to_hex(Bytes{}), "");
    EXPECT_EQ(drav_test::to_hex(Bytes{0x00, 0x0A, 0xBC, 0xFF}), "000abcff");
}

}  // namespace
}  // namespace bytes_test
