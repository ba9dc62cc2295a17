/*
 * Checks case mapping by two means: against an oracle file covering the scalar values, and against
 * short literals for whole texts, broken bytes and the ASCII-only variant. The oracle test turns
 * the file into a table of the characters that change, then walks the code space and treats
 * whatever the table lacks as mapping to itself. The tests share no state and can run in any
 * order.
 */
#include "drav_core/utf8_case.h"

#include "drav_core/utf8.h"
#include "drav_test/bytes.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>
#include <unordered_map>

namespace utf8_case_test {

namespace {

using drav_core::utf8::to_lower;
using drav_core::utf8::to_upper;

TEST(Utf8Case, EveryScalarValueAgreesWithPython) {
    std::ifstream in(DRAV_CASE_ORACLE);
    ASSERT_TRUE(in) << DRAV_CASE_ORACLE;
    // An empty string stands for the file's "-", meaning that direction leaves the character as it
    // is.
    struct Mapped {
        std::string upper;
        std::string lower;
    };
    std::unordered_map<char32_t, Mapped> changed;
    std::string line;
    while (std::getline(in, line)) {
        std::istringstream fields(line);
        std::string cp, upper, lower;
        fields >> cp >> upper >> lower;
        changed[static_cast<char32_t>(std::stoul(cp, nullptr, 16))] = {
            upper == "-" ? std::string() : drav_test::text_from_hex(upper),
            lower == "-" ? std::string() : drav_test::text_from_hex(lower)};
    }
    // A short or empty oracle stops the test here instead of passing for a world where few
    // characters change.
    ASSERT_GT(changed.size(), 2000u);
    std::size_t mismatches = 0;
    for (char32_t cp = 0; cp <= 0x10FFFF; ++cp) {
        // Surrogates have no encoding, so the dereference on the next line would have no value to
        // read.
        if (cp >= 0xD800 && cp <= 0xDFFF) continue;
        const std::string own(drav_core::utf8::encode(cp)->view());
        std::string upper = own;
        std::string lower = own;
        if (const auto it = changed.find(cp); it != changed.end()) {
            if (!it->second.upper.empty()) upper = it->second.upper;
            if (!it->second.lower.empty()) lower = it->second.lower;
        }
        // An empty view from either mapping means no change, so the comparison below puts the
        // character itself in its place.
        const std::string_view upper_one = drav_core::utf8::upper_mapping(cp);
        const std::string_view lower_one = drav_core::utf8::lower_mapping(cp);
        if (to_upper(own) != upper || to_lower(own) != lower ||
            (upper_one.empty() ? own : std::string(upper_one)) != upper ||
            (lower_one.empty() ? own : std::string(lower_one)) != lower) {
            // Prints at most nine code points, while the count runs on for the total checked after
            // the loop.
            if (++mismatches < 10) ADD_FAILURE() << "U+" << std::hex << std::uint32_t(cp);
        }
    }
    EXPECT_EQ(mismatches, 0u);
}

TEST(Utf8Case, WholeTextsAndBytesThatAreNoScalarValues) {
    EXPECT_EQ(to_upper("\u00dfa-b"), "SSA-B");
    EXPECT_EQ(to_upper("Fa\u00e7ade \u0456"), "FA\u00c7ADE \u0406");
    EXPECT_EQ(to_lower("\u0130X"), "i\u0307x");
    EXPECT_EQ(to_upper(""), "");
    // The literals are split because "\xffb" would be read as one hex escape. The length 5 counts
    // a, FF, b, E2 and 82; the last two are a cut-off sequence that must come through unchanged.
    EXPECT_EQ(to_upper(std::string("a\xff"
                                   "b\xe2\x82",
                                   5)),
              std::string("A\xff"
                          "B\xe2\x82",
                          5));
}

// Every byte value: only "a".."z" change, each to the letter 32 places before it; the rest, with
// every byte of a multi-byte character, stay as they are.
TEST(Utf8Case, AsciiUpperCaseChangesOnlyTheTwentySixLetters) {
    constexpr std::string_view lower = "abcdefghijklmnopqrstuvwxyz";
    constexpr std::string_view upper = "ABCDEFGHIJKLMNOPQRSTUVWXYZ";
    std::string every_byte;
    std::string expected;
    // An int counter, because a char could not reach 256 and the loop would not end.
    for (int code = 0; code < 256; ++code) {
        const char c = static_cast<char>(code);
        const std::size_t letter = lower.find(c);
        const char want = letter == std::string_view::npos ? c : upper[letter];
        EXPECT_EQ(drav_core::utf8::to_upper_ascii(c), want) << code;
        every_byte += c;
        expected += want;
    }
    EXPECT_EQ(drav_core::utf8::to_upper_ascii(every_byte), expected);
    // Unlike to_upper, nothing outside ASCII is mapped.
    EXPECT_EQ(drav_core::utf8::to_upper_ascii("stra\u00dfe \u00e9t\u00e9 1a-z"),
              "STRA\u00dfE \u00e9T\u00e9 1A-Z");
    EXPECT_EQ(drav_core::utf8::to_upper_ascii(""), "");
}

}  // namespace

}  // namespace utf8_case_test
