// Direct endpoints: every message by its cause, and the character classes the check uses
// against an oracle written from Python's Unicode data.

#include "drav_game_product/direct_endpoint.h"
#include "drav_core/utf8.h"
#include "drav_test/python.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace direct_endpoint_test {

namespace {

using namespace drav_game_product;

// One text with its outcome. The host also selects the branch in the loop below, so a row that
// expects success must name a non-empty host, and the port is compared just for those rows.
struct EndpointCase {
    std::string text;
    std::string host;  // empty: a message is expected
    std::uint16_t port = 0;
    std::string_view message;
};

// The rows also fix which message wins when two could apply: "a b:0" has a bad host and a port out
// of range, and reports the address. A port must first be plain digits that fit 32 bits, so
// 4294967295 is out of range while 4294967296 is an invalid port. A text with several colons and
// no brackets is taken whole as the host, which is why "fe80::1:5" keeps its 5 and gets the
// default port.
TEST(DirectEndpoint, EveryTextGivesItsEndpointOrItsMessage) {
    // The two lengths lie on either side of the 63-character limit for one label of a host name.
    const std::string sixty_four(64, 'a');
    const std::string sixty_three(63, 'a');
    const std::vector<EndpointCase> cases = {
        {"  [::1]  ", "::1", 47070, {}},
        {"[::1]:", "", 0, direct_endpoint::kInvalidPort},
        {"[::1]x", "", 0, direct_endpoint::kInvalidSuffix},
        {"[]:5", "", 0, direct_endpoint::kInvalidBracketed},
        {"[::1", "", 0, direct_endpoint::kInvalidBracketed},
        {"[::1]:5000", "::1", 5000, {}},
        {"::1", "::1", 47070, {}},
        {"fe80::1:5", "fe80::1:5", 47070, {}},
        {"h:0", "", 0, direct_endpoint::kPortRange},
        {"h:65536", "", 0, direct_endpoint::kPortRange},
        {"h:65535", "h", 65535, {}},
        {"h:1", "h", 1, {}},
        {"h:+5", "", 0, direct_endpoint::kInvalidPort},
        {"h:12345678901", "", 0, direct_endpoint::kInvalidPort},
        {"h:4294967295", "", 0, direct_endpoint::kPortRange},
        {"h:4294967296", "", 0, direct_endpoint::kInvalidPort},
        {"h:", "", 0, direct_endpoint::kInvalidPort},
        {"h:5 0", "", 0, direct_endpoint::kInvalidPort},
        {"a b:5", "", 0, direct_endpoint::kInvalidAddress},
        {"a b:0", "", 0, direct_endpoint::kInvalidAddress},
        {":5", "", 0, direct_endpoint::kInvalidAddress},
        {"a_b", "", 0, direct_endpoint::kInvalidAddress},
        {sixty_four, "", 0, direct_endpoint::kInvalidAddress},
        {sixty_three + ":9", sixty_three, 9, {}},
        {"münchen.example", "münchen.example", 47070, {}},
        {"\xe3\x80\x80host-1.example\xe2\x80\xa8", "host-1.example", 47070, {}},
        {"١٢٣.example:80", "١٢٣.example", 80, {}},
        {"", "", 0, direct_endpoint::kEnterAddress},
        {" \t\xc2\xa0", "", 0, direct_endpoint::kEnterAddress},
        {"a\xff", "", 0, direct_endpoint::kInvalidAddress},
        {"[a b]", "", 0, direct_endpoint::kInvalidAddress},
        {"10.0.0.2:5000", "10.0.0.2", 5000, {}},
        // The default endpoint with another typed after it: no host name holds a colon.
        {"127.0.0.1:47070192.0.2.9:4777", "", 0, direct_endpoint::kInvalidAddress},
        {"h:5:6", "", 0, direct_endpoint::kInvalidAddress},
        {"[fe80::1]:80", "fe80::1", 80, {}},
    };
    for (const auto& row : cases) {
        SCOPED_TRACE("text \"" + row.text + "\"");
        const auto result = direct_endpoint::validate(row.text);
        if (row.host.empty()) {
            // The assertions on has_value come first because reading the error of a success, or
            // the value of a failure, is undefined. A failed one ends the test at that row, which
            // the trace names.
            ASSERT_FALSE(result.has_value()) << result->address.as_str();
            EXPECT_EQ(result.error(), row.message);
        } else {
            ASSERT_TRUE(result.has_value()) << result.error();
            EXPECT_EQ(result->address.as_str(), row.host);
            EXPECT_EQ(result->port, row.port);
        }
    }
}

// A host with a colon is taken exactly when Python's ipaddress reads it as an IPv6 address.
TEST(DirectEndpoint, AHostWithAColonIsAnIPv6AddressAsPythonReadsIt) {
    // The list works the edges of the IPv6 grammar: the number of groups, where a double colon may
    // stand and how often, group length, and a dotted IPv4 tail. Such a tail takes the place of
    // two groups, so six groups before it make a full address and seven are too many. The expected
    // answers come from Python and are not written here.
    const std::vector<std::string> hosts = {"::",
                                            "::1",
                                            "1::",
                                            "fe80::1:5",
                                            "1:2:3:4:5:6:7:8",
                                            "1:2:3:4:5:6:7::",
                                            "::2:3:4:5:6:7:8",
                                            "1:2:3:4:5:6:7:8:9",
                                            "1:2:3:4:5:6::7:8",
                                            "1::2::3",
                                            ":::",
                                            "1:::2",
                                            ":1::2",
                                            "1::2:",
                                            "12345::1",
                                            "g::1",
                                            "FFFF::abcd",
                                            "::ffff:192.0.2.1",
                                            "::ffff:192.0.2",
                                            "::ffff:192.0.2.256",
                                            "::ffff:01.2.3.4",
                                            "1:2:3:4:5:6:1.2.3.4",
                                            "1:2:3:4:5:6:7:1.2.3.4",
                                            "1.2.3.4::",
                                            "::1.2.3.4.5",
                                            "127.0.0.1:47070192.0.2.9:4777",
                                            "h:5:6",
                                            "a:b:c:d:e:f:0:1",
                                            "a:b"};
    std::string input;
    // The script gets one host per line, and its answers are looked up by host below, so the
    // entries should stay distinct.
    for (const std::string& host : hosts)
        input += host + "\n";
    const auto oracle = drav_test::run_python("ipv6_literals.py", {}, input);
    // Checked before the output is parsed, so that a script that fails shows its own error text
    // instead of a missing key.
    ASSERT_EQ(oracle.status, 0) << oracle.err;
    const auto expected = drav_test::key_value_lines(oracle.out);
    ASSERT_EQ(expected.size(), hosts.size());
    for (const std::string& host : hosts) {
        SCOPED_TRACE(host);
        // The brackets make the whole entry the host, and the port 9 is valid, so the address
        // alone decides. Without them "a:b" would be split at its single colon and fail on its
        // port instead.
        const auto result = direct_endpoint::validate("[" + host + "]:9");
        EXPECT_EQ(result.has_value(), expected.at(host) == "1");
        // An accepted address keeps its spelling: "FFFF::abcd" comes back in the same letter case
        // and is not rewritten to a canonical form.
        if (result) EXPECT_EQ(result->address.as_str(), host);
    }
}

// The other tests compare against the constants by name and would still pass if a text were
// changed, so the wording and the default port are pinned here as literals.
TEST(DirectEndpoint, TheMessagesAreTheScreensExactTexts) {
    EXPECT_EQ(direct_endpoint::kEnterAddress, "ENTER A SERVER ADDRESS");
    EXPECT_EQ(direct_endpoint::kInvalidBracketed, "INVALID BRACKETED ADDRESS");
    EXPECT_EQ(direct_endpoint::kInvalidSuffix, "INVALID ADDRESS SUFFIX");
    EXPECT_EQ(direct_endpoint::kInvalidAddress, "INVALID SERVER ADDRESS");
    EXPECT_EQ(direct_endpoint::kInvalidPort, "INVALID SERVER PORT");
    EXPECT_EQ(direct_endpoint::kPortRange, "SERVER PORT MUST BE 1-65535");
    EXPECT_EQ(direct_endpoint::kDefaultPort, 47070);
}

// One bit per scalar value for each class of the oracle file.
struct OracleClasses {
    // The size is one more than the last code point, U+10FFFF, so a code point serves directly as
    // the index.
    std::vector<bool> letter_or_digit = std::vector<bool>(0x110000, false);
    std::vector<bool> white_space = std::vector<bool>(0x110000, false);
};

// Reads ranges of the form kind, first, last, with both ends in hexadecimal and inclusive. A line
// "L 41 5A" would set the 26 bits of A to Z.
OracleClasses read_oracle() {
    OracleClasses classes;
    std::ifstream in(DRAV_UNICODE_ORACLE);
    // A fatal assertion can't be used in a function that returns a value. If the file can't be
    // opened the bits stay false, and the comparison in the test below fails as well.
    EXPECT_TRUE(in.good()) << DRAV_UNICODE_ORACLE;
    std::string line;
    while (std::getline(in, line)) {
        std::istringstream fields(line);
        char kind = 0;
        unsigned first = 0;
        unsigned last = 0;
        fields >> kind >> std::hex >> first >> last;
        // Kind L selects the letters and digits; a line of another kind goes to white space, so a
        // third class in the file would need its own case here.
        auto& bits = kind == 'L' ? classes.letter_or_digit : classes.white_space;
        for (unsigned cp = first; cp <= last; ++cp)
            bits[cp] = true;
    }
    return classes;
}

TEST(DirectEndpoint, LettersDigitsAndBlanksMatchPythonsUnicodeDataForEveryScalar) {
    const auto oracle = read_oracle();
    std::size_t letters = 0;
    std::size_t blanks = 0;
    for (char32_t cp = 0; cp < 0x110000; ++cp) {
        // Surrogates are code points but not scalar values, so neither function is asked about
        // them.
        if (cp >= 0xD800 && cp <= 0xDFFF) continue;
        // Fatal on purpose of volume: a wrong range could otherwise report a failure for thousands
        // of code points. The first one that differs is printed in hexadecimal.
        ASSERT_EQ(direct_endpoint::is_letter_or_digit(cp), oracle.letter_or_digit[cp])
            << "U+" << std::hex << static_cast<std::uint32_t>(cp);
        ASSERT_EQ(drav_core::utf8::is_white_space(cp), oracle.white_space[cp])
            << "U+" << std::hex << static_cast<std::uint32_t>(cp);
        // The totals are counted from the oracle, not from the functions under test. They catch an
        // oracle file that is cut short or made from other Unicode data, which a comparison of the
        // two sides can't tell apart from a fault in the code.
        letters += oracle.letter_or_digit[cp] ? 1 : 0;
        blanks += oracle.white_space[cp] ? 1 : 0;
    }
    // Unicode 14.0: 132,416 letters and decimal digits; 25 White_Space scalars.
    EXPECT_EQ(letters, 132416u);
    EXPECT_EQ(blanks, 25u);
}

}  // namespace

}  // namespace direct_endpoint_test
