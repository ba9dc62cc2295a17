// The strict parser, the canonical writer and the artifact identity, against the Python oracle
// in tools/oracles/ship_canonical.py.

#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "drav_core/hex.h"
#include "drav_json/writer.h"
#include "drav_ship_data/canonical.h"
#include "drav_test/python.h"

namespace canonical_test {

namespace {

using namespace drav_ship_data;
using namespace drav_ship_data::canonical;
namespace e = drav_ship_data::errors;

// Each document travels as one JSON string, so its own quotes, blanks and line breaks reach the
// script intact.
std::string json_array_of(const std::vector<std::string>& texts) {
    std::string out;
    drav_json::Writer w(out);
    w.begin_array();
    for (const std::string& t : texts)
        EXPECT_TRUE(w.string(t)) << t;
    w.end_array();
    return out;
}

// The script prints pairs of words, a kind and a value, and only the values are kept. Reading by
// words works because the values are hex and hold no blanks. A failed run gives too few lines, so
// callers must compare the count before they index.
std::vector<std::string> oracle_lines(const std::vector<std::string>& documents,
                                      const std::vector<std::string>& args = {}) {
    const auto result = drav_test::run_python("ship_canonical.py", args, json_array_of(documents));
    EXPECT_EQ(result.status, 0) << result.err;
    std::vector<std::string> lines;
    std::istringstream in(result.out);
    for (std::string kind, value; in >> kind >> value;)
        lines.push_back(value);
    return lines;
}

// Parses one value and writes it back in canonical form. A document that does not parse is
// recorded as a failure and gives an empty string, so a loop over many documents goes on.
std::string canonical_bytes(std::string_view document) {
    Parser parser(document);
    const auto value = parser.value();
    EXPECT_TRUE(value) << document;
    std::string out;
    if (value) write_value(*value, out);
    return out;
}

// Hex matches the oracle's output and keeps control bytes readable in failure messages.
std::string hex_of(std::string_view bytes) {
    return drav_core::hex::lower(
        std::span(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()));
}

// Escapes, control characters, non-ASCII text, key orders with case and prefixes, number
// spellings, nesting and blanks.
const std::vector<std::string> documents = {
    R"({})",
    R"([])",
    " [ \t\r\n ] ",
    R"({"b":1,"B":2,"a":3,"A_b":4})",
    R"({"ab":1,"a":2,"abc":3,"A":4,"AB":5,"":6})",
    R"({"z":{"y":[1,2,{"b":null,"a":true}]},"a":false})",
    R"({"s":"a/b"})",
    R"({"s":"a\/b"})",
    R"({"s":"\u001F"})",
    R"({"s":"\u001f\u0001\u0000"})",
    R"({"s":"\u00e9"})",
    "{\"s\":\"\xC3\xA9\"}",
    R"({"s":"\u007f"})",
    "{\"s\":\"\x7F\"}",
    R"({"s":"\b\f\n\r\t\"\\"})",
    R"({"s":"\u0008\u000C\u000A\u000D\u0009\u0022\u005C\u002F"})",
    R"({"s":"\ud83d\ude00 and \uD83D\uDE00"})",
    "{\"s\":\"\xF0\x9F\x98\x80\"}",
    R"({"n":1.50})",
    R"({"n":1E+2})",
    R"({"n":1e-2})",
    R"({"n":-0})",
    R"({"n":-0.0})",
    R"({"n":1.5E-3})",
    R"({"n":1e400})",
    R"({"n":-1e400})",
    R"({"n":1234567890123456789012345678901234567890})",
    R"({"n":0.1})",
    R"({"n":1.0})",
    R"({"n":[0,-1,10,1e1,1E1,1e+1,1e-1]})",
    "{\"\xC3\x89\":1,\"\xC3\xA9\":2,\"e\":3,\"f\":4,\"E\":5}",
    "{\"\xC4\xB0\":1,\"i\":2,\"i\xCC\x87\":3,\"I\":4}",
    "{\"\xC3\x9F\":1,\"SS\":2,\"ss\":3,\"Ss\":4}",
    "{\"\xCE\xA9\":1,\"\xCF\x89\":2,\"\xEF\xBD\x9A\":3,\"\xEF\xBC\xBA\":4}",
    "{\"\xE2\x84\xAA\":1,\"k\":2,\"K\":3}",
    "{\"\xCE\xA3\":1,\"\xCF\x83\":2,\"\xCF\x82\":3}",
    "{\"\xF0\x90\x90\x80\":1,\"\xF0\x90\x90\xA8\":2,\"a\":3}",
    R"({"a\/b":1,"a/c":2,"a0":3})",
    R"({"\u0041":1,"a":2})",
    " { \"a\" : [ 1 , 2 ] , \"b\" : { } } ",
    R"({"artifactID":"abc","schema":4})",
    R"({"s":"\u0001\u0002\u0003\u0004\u0005\u0006\u0007\u000b\u000e\u000f\u0010\u0011\u0012\u0013\u0014\u0015\u0016\u0017\u0018\u0019\u001a\u001b\u001c\u001d\u001e"})",
    R"([null,true,false,"x",1,[],{}])",
    R"([[[[[[[[[[[[[[[[[[[[{"deep":[1]}]]]]]]]]]]]]]]]]]]]])",
    R"({"KEY":{"Key":{"key":1,"kEY":2},"kEy":3},"key":4})",
    R"({"a":{"b":"\u00e9/\u00c9"},"A":{"B":"c"}})",
    R"("just a string")",
    R"(12.5e+10)",
    R"({"\u00df":1,"\u1e9e":2})",
    R"({"_":1,"-":2,"0":3,"A":4,"a":5,"~":6,"\u007f":7})",
};

TEST(CanonicalOracle, DocumentsWriteTheOracleBytes) {
    const auto expected = oracle_lines(documents);
    // Has to be an ASSERT: with fewer lines than documents the loop below would read past the end
    // of expected.
    ASSERT_EQ(expected.size(), documents.size());
    for (std::size_t i = 0; i < documents.size(); ++i)
        EXPECT_EQ(hex_of(canonical_bytes(documents[i])), expected[i]) << documents[i];
}

TEST(CanonicalOracle, KeyOrderOfTheWorkedExample) {
    // Lowered, the keys are b, b, a and a_b. The prefix a comes before a_b, and the tie between B
    // and b is settled by raw bytes, 0x42 before 0x62.
    EXPECT_EQ(canonical_bytes(R"({"b":1,"B":2,"a":3,"A_b":4})"), R"({"a":3,"A_b":4,"B":2,"b":1})");
    EXPECT_EQ(canonical_bytes("{}"), "{}");
    EXPECT_EQ(canonical_bytes("[ ]"), "[]");
    // A slash is written with a backslash even if the input had none.
    EXPECT_EQ(canonical_bytes(R"({"s":"a/b"})"), R"({"s":"a\/b"})");
    EXPECT_EQ(canonical_bytes(R"(["\u00e9"])"), "[\"\xC3\xA9\"]");
    EXPECT_EQ(canonical_bytes(R"(["\u001F"])"), R"(["\u001f"])");
    EXPECT_EQ(canonical_bytes("[\"\x7F\"]"), "[\"\x7F\"]");
    // Numbers pass through unchanged, with the capital E and the minus of -0 kept.
    EXPECT_EQ(canonical_bytes("[1.5E-3,-0]"), "[1.5E-3,-0]");
}

TEST(CanonicalOracle, WriteStringEscapesAsTheTable) {
    std::string out;
    // The length is given because the text ends in a NUL byte, which a view built from the bare
    // literal would drop. The 13 bytes count that NUL and both bytes of the accented letter.
    write_string(std::string_view("\"\\\b\f\n\r\t\x1F/\x7F\xC3\xA9\0", 13), out);
    EXPECT_EQ(out, "\"\\\"\\\\\\b\\f\\n\\r\\t\\u001f\\/\x7F\xC3\xA9\\u0000\"");
}

TEST(LowerCase, EveryCodePointAsPythonLowersIt) {
    const auto result = drav_test::run_python("ship_lowercase.py");
    ASSERT_EQ(result.status, 0) << result.err;
    // Holds only the code points that the script lists, with their lowered form as hex of UTF-8. A
    // code point that is absent is expected to lower to itself.
    std::map<std::uint32_t, std::string> mapped;
    std::istringstream in(result.out);
    for (std::string cp, bytes; in >> cp >> bytes;)
        mapped[static_cast<std::uint32_t>(std::stoul(cp, nullptr, 16))] = bytes;
    // Without this floor, empty output from the script would turn every real mapping into a
    // misleading failure below.
    ASSERT_GT(mapped.size(), 1000u);
    std::size_t checked = 0;
    for (std::uint32_t cp = 0; cp < 0x110000; ++cp) {
        // Surrogates are not characters and have no valid UTF-8 form.
        if (cp >= 0xD800 && cp <= 0xDFFF) continue;
        std::string utf8;
        if (cp < 0x80) {
            utf8 = {static_cast<char>(cp)};
        } else if (cp < 0x800) {
            // The shift binds tighter than the bar, so this is 0xC0 | (cp >> 6). U+00E9 gives 0xC3
            // and 0xA9.
            utf8 = {static_cast<char>(0xC0 | cp >> 6), static_cast<char>(0x80 | (cp & 0x3F))};
        } else if (cp < 0x10000) {
            // U+212A gives 0xE2, 0x84 and 0xAA, the bytes used in the KeyLess test.
            utf8 = {static_cast<char>(0xE0 | cp >> 12), static_cast<char>(0x80 | (cp >> 6 & 0x3F)),
                    static_cast<char>(0x80 | (cp & 0x3F))};
        } else {
            // U+1F600 gives 0xF0, 0x9F, 0x98 and 0x80.
            utf8 = {static_cast<char>(0xF0 | cp >> 18), static_cast<char>(0x80 | (cp >> 12 & 0x3F)),
                    static_cast<char>(0x80 | (cp >> 6 & 0x3F)),
                    static_cast<char>(0x80 | (cp & 0x3F))};
        }
        const auto it = mapped.find(cp);
        const std::string expected = it == mapped.end() ? hex_of(utf8) : it->second;
        if (hex_of(lower_case(utf8)) != expected) {
            ADD_FAILURE() << "U+" << std::hex << cp;
            // Counts failures, not code points. The test gives up at the 21st, so that a broken
            // mapping does not flood the log.
            if (++checked > 20) return;
        }
    }
}

// The order must be strict, since it decides the canonical bytes and with them the identity. Keys
// that lower to the same text still differ by raw bytes, so two distinct keys never tie.
TEST(KeyLess, LowerCaseFirstThenRawBytesThenPrefix) {
    EXPECT_TRUE(key_less("a", "A_b"));
    EXPECT_TRUE(key_less("A_b", "B"));
    EXPECT_TRUE(key_less("B", "b"));
    EXPECT_FALSE(key_less("b", "B"));
    EXPECT_TRUE(key_less("a", "ab"));
    EXPECT_TRUE(key_less("", "a"));
    EXPECT_FALSE(key_less("a", "a"));
    // U+212A KELVIN SIGN lowers to 'k': it sorts with k, after K and k by its raw bytes.
    EXPECT_TRUE(key_less("k", "\xE2\x84\xAA"));
    // By raw bytes 0xE2 would come after l; the lowered form k decides first.
    EXPECT_TRUE(key_less("\xE2\x84\xAA", "l"));
    // Bytes compare unsigned: non-ASCII after ASCII.
    EXPECT_TRUE(key_less("z", "\xC3\xA9"));
}

// One row of the table below. The name describes the case and also becomes part of the test's
// name.
struct ParseCase {
    std::string name;
    std::string input;
    std::optional<ShipDataError> error;  // none: parses
};

// gtest finds this by its name and argument type and uses it to print the parameter, in place of a
// dump of its bytes.
void PrintTo(const ParseCase& c, std::ostream* out) {
    *out << c.name;
}

class StrictParser : public testing::TestWithParam<ParseCase> {};

TEST_P(StrictParser, GivesTheExactMessage) {
    const ParseCase& c = GetParam();
    Parser parser(c.input);
    const auto value = parser.value();
    if (!c.error) {
        // The message is evaluated only when the check fails, so error() is not called on a parsed
        // value.
        EXPECT_TRUE(value) << to_debug_string(value.error());
        return;
    }
    ASSERT_FALSE(value);
    // Compares the printed forms, so that a mismatch shows both errors as readable text.
    EXPECT_EQ(to_debug_string(value.error()), to_debug_string(*c.error));
}

// Many rows fix which error wins. In [01] the 0 is a complete number, and the 1 then stands where
// a comma or bracket belongs. A repeated key is refused as soon as it is read, before its colon,
// so {"a":1,"a" 2} counts as a duplicate. A syntax error that comes earlier in the text still wins
// over a later duplicate.
INSTANTIATE_TEST_SUITE_P(
    Table, StrictParser,
    testing::Values(
        ParseCase{"empty input", "", e::json_syntax},
        ParseCase{"only blanks", " \t\r\n", e::json_syntax},
        ParseCase{"a lone minus", "-", e::json_number},
        ParseCase{"minus then a letter", "-a", e::json_number},
        ParseCase{"point without digits", "1.", e::json_fraction},
        ParseCase{"point then a letter", "[1.x]", e::json_fraction},
        ParseCase{"exponent without digits", "1e", e::json_exponent},
        ParseCase{"exponent sign without digits", "1e+", e::json_exponent},
        ParseCase{"exponent", "1.5E-3", std::nullopt},
        ParseCase{"leading zero then a digit", "[01]", e::json_array_separator},
        ParseCase{"comma before the bracket", "[1,]", e::json_syntax},
        ParseCase{"elements separated by a blank", "[1 2]", e::json_array_separator},
        ParseCase{"open bracket alone", "[", e::json_syntax},
        ParseCase{"array without its bracket", "[1", e::json_array_separator},
        ParseCase{"true followed by a letter in an array", "[truex]", e::json_array_separator},
        ParseCase{"comma before the brace", R"({"a":1,})", e::json_object_key},
        ParseCase{"open brace alone", "{", e::json_object_key},
        ParseCase{"key without a colon", R"({"a" 1})", e::json_object_separator},
        ParseCase{"key at the end", R"({"a")", e::json_object_separator},
        ParseCase{"colon at the end", R"({"a":)", e::json_syntax},
        ParseCase{"object without its brace", R"({"a":1)", e::json_object_separator},
        ParseCase{"number as key", R"({1:2})", e::json_object_key},
        ParseCase{"a key twice", R"({"a":1,"a":2})", e::json_duplicate_key},
        ParseCase{"a key twice through an escape", R"({"a":1,"\u0061":2})", e::json_duplicate_key},
        ParseCase{"a duplicate followed by a missing colon", R"({"a":1,"a" 2})",
                  e::json_duplicate_key},
        ParseCase{
            "a duplicate among many keys",
            R"({"k0":0,"k1":1,"k2":2,"k3":3,"k4":4,"k5":5,"k6":6,"k7":7,"k8":8,"k9":9,"k5":0})",
            e::json_duplicate_key},
        ParseCase{
            "a duplicate among many keys followed by a missing colon",
            R"({"k0":0,"k1":1,"k2":2,"k3":3,"k4":4,"k5":5,"k6":6,"k7":7,"k8":8,"k9":9,"k5" 0})",
            e::json_duplicate_key},
        ParseCase{"a syntax error before a duplicate", R"({"a":1,"b":[1,],"a":2})", e::json_syntax},
        ParseCase{"the first duplicate decides over a later syntax error", R"({"a":1,"a":[1,]})",
                  e::json_duplicate_key},
        ParseCase{"keys differing in case", R"({"a":1,"A":2})", std::nullopt},
        ParseCase{"one key in two objects", R"({"x":{"a":1},"y":{"a":1}})", std::nullopt},
        ParseCase{"truncated null", "nul", e::json_literal},
        ParseCase{"truncated true", "tru", e::json_literal},
        ParseCase{"misspelt false", "[falze]", e::json_literal},
        ParseCase{"unknown byte", "[@]", e::json_syntax},
        ParseCase{"raw tab in a string", "\"a\tb\"", e::json_string},
        ParseCase{"unterminated string", "\"abc", e::json_string},
        ParseCase{"unknown escape", R"("\x")", e::json_string_encoding},
        ParseCase{"lone high surrogate", R"("\ud800")", e::json_string_encoding},
        ParseCase{"lone low surrogate", R"("\udc00")", e::json_string_encoding},
        ParseCase{"short unicode escape", R"("\u12")", e::json_string_encoding},
        ParseCase{"invalid UTF-8", "\"\xFF\"", e::json_string_encoding},
        ParseCase{"backslash as the last byte", "\"\\", e::json_escape_incomplete},
        ParseCase{"deep array of 127 levels", std::string(127, '[') + std::string(127, ']'),
                  std::nullopt},
        ParseCase{"deep array of 128 levels", std::string(128, '[') + std::string(128, ']'),
                  e::json_syntax}),
    [](const testing::TestParamInfo<ParseCase>& info) {
        // gtest allows only letters, digits and underscores here, so "a lone minus" becomes
        // a_lone_minus. Names must stay distinct after this replacement. The cast is needed
        // because isalnum is undefined for negative char values.
        std::string out;
        for (const char c : info.param.name)
            out += std::isalnum(static_cast<unsigned char>(c)) ? c : '_';
        return out;
    });

TEST(StrictParser, ReadsOneValueAndLeavesTheRest) {
    Parser parser("  true false");
    const auto first = parser.value();
    ASSERT_TRUE(first);
    EXPECT_EQ(first->kind(), CanonicalKind::Bool);
    EXPECT_TRUE(first->boolean());
    EXPECT_FALSE(parser.at_end());
    // Two blanks, four letters and the blank before false make 7, so that blank has been passed by
    // this point.
    EXPECT_EQ(parser.position(), 7u);
    const auto second = parser.value();
    ASSERT_TRUE(second);
    EXPECT_FALSE(second->boolean());
    EXPECT_TRUE(parser.at_end());
}

// The texts must come back digit for digit. Read as doubles, 1.50 would lose its last zero, 1e400
// would overflow and the forty-digit integer would be rounded.
TEST(StrictParser, KeepsNumbersAsWritten) {
    Parser parser(R"([1.50, 1E+2, -0, 1e400, 1234567890123456789012345678901234567890])");
    const auto value = parser.value();
    ASSERT_TRUE(value);
    std::vector<std::string> texts;
    for (const auto element : value->json().elements())
        texts.emplace_back(CanonicalValue(element).number_text());
    EXPECT_EQ(texts, (std::vector<std::string>{"1.50", "1E+2", "-0", "1e400",
                                               "1234567890123456789012345678901234567890"}));
}

TEST(StrictParser, StringDecodesFromAnOpeningQuote) {
    Parser parser(R"("a\u00e9\/" 1)");
    const auto text = parser.string();
    ASSERT_TRUE(text);
    EXPECT_EQ(*text, "a\xC3\xA9/");
    // The literal takes 11 characters with both quotes: one letter, a six-character escape and a
    // two-character escape between them. The position is right after the closing quote, and the
    // blank is left for the next read.
    EXPECT_EQ(parser.position(), 11u);
    Parser not_a_string("  1");
    EXPECT_EQ(not_a_string.string().error(), e::json_syntax);
}

TEST(StrictParser, A16MiBNestingIsRefusedWithoutRecursion) {
    // 16,777,216 open brackets. A parser that called itself for each one would exhaust the stack
    // before it could report an error.
    const std::string deep(16u << 20, '[');
    Parser parser(deep);
    EXPECT_EQ(parser.value().error(), e::json_syntax);
    drav_json::ReadOptions options(drav_json::DuplicateKeys::keep_all);
    const auto read = drav_json::parse(deep, options);
    ASSERT_FALSE(read);
    // The JSON reader names the cause as depth, while the strict parser gives json_syntax for the
    // same text. Other code therefore cannot tell excess nesting from other syntax errors by the
    // strict parser's error.
    EXPECT_EQ(read.error().kind, drav_json::ReadErrorKind::depth);
    EXPECT_EQ(artifact_identity(deep).error(), e::json_syntax);
}

TEST(ArtifactIdentity, StrictReadingOfTheWholeDocument) {
    // Parser alone accepts text after a value, as ReadsOneValueAndLeavesTheRest shows.
    // artifact_identity reads the whole document, so anything but whitespace after the root is an
    // error.
    EXPECT_EQ(artifact_identity(R"({"artifactID":""} x)").error(), e::trailing_data);
    EXPECT_EQ(artifact_identity(R"({"artifactID":""},)").error(), e::trailing_data);
    EXPECT_TRUE(artifact_identity("{\"artifactID\":\"\"} \t\r\n"));
    EXPECT_EQ(artifact_identity("[]").error(), e::root_not_object);
    EXPECT_EQ(artifact_identity("{}").error(), e::identity_missing);
    // The key is matched with its exact case and at the top level only; one inside a nested object
    // does not count.
    EXPECT_EQ(artifact_identity(R"({"ArtifactID":""})").error(), e::identity_missing);
    EXPECT_EQ(artifact_identity(R"({"x":{"artifactID":""}})").error(), e::identity_missing);
    EXPECT_EQ(artifact_identity(R"({"artifactID":1})").error(), e::identity_not_string);
    EXPECT_EQ(artifact_identity(R"({"artifactID":null})").error(), e::identity_not_string);
    EXPECT_EQ(artifact_identity(R"({"artifactID":"","artifactID":""})").error(),
              e::json_duplicate_key);
}

TEST(ArtifactIdentity, EqualsTheOracle) {
    const std::vector<std::string> docs = {
        R"({"artifactID":"0123","schema":4,"a":[1.0,"x/y"],"B":{"c":null}})",
        R"({"z":1,"artifactID":"","A":"\u00e9"})",
        R"({"artifactID":"ffffffffffffffffffffffff"})",
    };
    // The extra argument makes the script print identities in place of canonical bytes.
    const auto expected = oracle_lines(docs, {"identity"});
    ASSERT_EQ(expected.size(), docs.size());
    for (std::size_t i = 0; i < docs.size(); ++i) {
        const auto identity = artifact_identity(docs[i]);
        ASSERT_TRUE(identity) << docs[i];
        EXPECT_EQ(drav_core::hex::lower(*identity), expected[i]) << docs[i];
    }
}

TEST(ArtifactIdentity, BlindToLayoutOrderAndEscapesButNotToNumberSpelling) {
    const auto base = artifact_identity(R"({"artifactID":"","a":"x/y","b":[1,2]})");
    ASSERT_TRUE(base);
    for (const char* same : {
             "{ \"b\" : [ 1 , 2 ] ,\n \"a\" : \"x/y\", \"artifactID\" : \"\" }",
             R"({"artifactID":"","a":"x\/y","b":[1,2]})",
             R"({"artifactID":"anything at all","a":"x\u002fy","b":[1,2]})",
         })
        EXPECT_EQ(artifact_identity(same), base) << same;
    // 1.0 and 1 are the same number but different canonical bytes. An added member counts as well,
    // even when its value is null.
    EXPECT_NE(artifact_identity(R"({"artifactID":"","a":"x/y","b":[1.0,2]})"), base);
    EXPECT_NE(artifact_identity(R"({"artifactID":"","a":"x/y","b":[1,2],"c":null})"), base);
}

TEST(ArtifactIdentity, DeclaredDigitsAgainstTheComputedBytes) {
    // Twelve bytes, written as 24 hex digits. Leading zeros and both 0x00 and 0xff are included,
    // so each byte has to be compared at its full two digits.
    const ArtifactIdentity id = {0x01, 0x23, 0x45, 0x67, 0x89, 0xab,
                                 0xcd, 0xef, 0x00, 0xff, 0x10, 0x0f};
    EXPECT_TRUE(compare_declared_identity("0123456789abcdef00ff100f", id));
    // Only the last digit differs, so a comparison that stopped early would miss it.
    EXPECT_EQ(compare_declared_identity("0123456789abcdef00ff100e", id).error(),
              e::identity_mismatch);
    // The same digits moved one place to the left, with the leading 0 now at the end: equal length
    // and equal digits are not enough.
    EXPECT_EQ(compare_declared_identity("123456789abcdef00ff100f0", id).error(),
              e::identity_mismatch);
}

}  // namespace

}  // namespace canonical_test
