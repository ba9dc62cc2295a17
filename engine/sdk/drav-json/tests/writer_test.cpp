/*
 * Checks the JSON text that Writer appends to a caller's string and that write_value produces from
 * a parsed document. Callers open and close containers and give each object member a key before
 * its value; the writer adds commas, colons and escapes. Calls that can be refused report it and
 * leave the text as it was, so several tests carry on with the same writer after a refusal.
 * Escapes and round trips are compared with the output of Python scripts, the rest with literal
 * text.
 */
#include "drav_json/writer.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <sstream>
#include <string>

#include "drav_json/json.h"
#include "drav_test/bytes.h"
#include "drav_test/python.h"
#include "support.h"

namespace writer_test {

namespace {

using drav_json::DuplicateKeys;
using drav_json::EscapeStyle;
using drav_json::parse;
using drav_json::ReadOptions;
using drav_json::write_value;
using drav_json::WriteError;
using drav_json::Writer;
using namespace std::string_literals;

// Every ASCII character and non-ASCII ones of each UTF-8 length, in both styles, as strings and
// as keys, against Python's json.dumps.
TEST(Writer, EscapesMatchPython) {
    // Each output line holds three hex columns: the character, then its quoted form in the
    // standard and in the solidus style. Hex keeps blanks and control characters from upsetting
    // the >> reads, which split on white space.
    const auto oracle = drav_test::run_python("json_escape.py");
    ASSERT_EQ(oracle.status, 0) << oracle.err;
    std::istringstream lines(oracle.out);
    std::string c_hex, standard_hex, solidus_hex;
    std::size_t checked = 0;
    while (lines >> c_hex >> standard_hex >> solidus_hex) {
        const std::string c = drav_test::text_from_hex(c_hex);
        const std::pair<EscapeStyle, std::string> styles[] = {
            {EscapeStyle::standard, drav_test::text_from_hex(standard_hex)},
            {EscapeStyle::solidus, drav_test::text_from_hex(solidus_hex)}};
        for (const auto& [style, expected] : styles) {
            std::string out;
            Writer w(out, style);
            ASSERT_TRUE(w.string(c));
            EXPECT_EQ(out, expected) << "character " << c_hex;

            // Keys must be escaped just like strings. The expected text already has its quotes, so
            // only the braces, the colon and the null are added.
            std::string member;
            Writer k(member, style);
            ASSERT_TRUE(k.begin_object());
            ASSERT_TRUE(k.key(c));
            k.null();
            k.end_object();
            EXPECT_EQ(member, "{" + expected + ":null}") << "key " << c_hex;
        }
        ++checked;
    }
    // Guards against short or empty script output, with which the loop would pass having compared
    // little or nothing.
    EXPECT_EQ(checked, 128u + 16u);
}

// A string is written in one piece: runs between escapes are kept intact.
TEST(Writer, EscapesInsideLongerText) {
    std::string out;
    Writer w(out, EscapeStyle::solidus);
    // The slash, quote, backslash, 0x1F and tab are escaped, while 0x7F and the two bytes of
    // U+00E9 pass through unchanged.
    ASSERT_TRUE(w.string("a/b\"c\\d\x1F\x7F\xC3\xA9\ttail"));
    EXPECT_EQ(out, "\"a\\/b\\\"c\\\\d\\u001f\x7F\xC3\xA9\\ttail\"");
}

TEST(Writer, RefusesTextThatIsNotUtf8AndWritesNothing) {
    std::vector<std::string> invalid;
    // No byte from 0x80 up is valid UTF-8 on its own.
    for (int b = 0x80; b <= 0xFF; ++b)
        invalid.push_back(std::string(1, static_cast<char>(b)));
    // In order: an overlong slash, a surrogate, a code point above U+10FFFF, a cut-off three-byte
    // sequence, a bad byte between good ones, a five-byte form and a lone lead byte.
    for (const char* s : {"\xC0\xAF", "\xED\xA0\x80", "\xF4\x90\x80\x80", "\xE6\x97", "a\xFFz",
                          "\xF8\x88\x80\x80\x80", "\xC2"})
        invalid.push_back(s);
    for (const std::string& text : invalid) {
        // The bracket already there belongs to the caller. The writer appends after it and does
        // not count it as an open array, so the expected text starts with two brackets and the
        // second gets no comma before it.
        std::string out = "[";
        Writer w(out);
        ASSERT_TRUE(w.begin_array());
        w.null();
        // Refused after a null, where a comma is due. That comma must not be left behind, or the
        // object that follows would get a second one.
        EXPECT_FALSE(w.string(text));
        ASSERT_TRUE(w.begin_object());
        // The refused key must not count as a member either, so "k" still comes first and gets no
        // comma.
        EXPECT_FALSE(w.key(text));
        // Nothing of the refused texts, and the writer carries on as before.
        ASSERT_TRUE(w.key("k"));
        w.integer(1);
        w.end_object();
        w.end_array();
        EXPECT_EQ(out, "[[null,{\"k\":1}]");
    }
}

TEST(Writer, WritesThePlacementRequestBody) {
    std::string out;
    Writer w(out);
    ASSERT_TRUE(w.begin_object());
    ASSERT_TRUE(w.key("partyRevision"));
    w.unsigned_integer(7);
    ASSERT_TRUE(w.key("protocolVersion"));
    w.integer(19);
    ASSERT_TRUE(w.key("buildId"));
    ASSERT_TRUE(w.string("drav-alpha-0.1.7-p18"));
    ASSERT_TRUE(w.key("rulesetId"));
    ASSERT_TRUE(w.string("power-grid-v1"));
    w.end_object();
    EXPECT_EQ(out, R"({"partyRevision":7,"protocolVersion":19,"buildId":"drav-alpha-0.1.7-p18",)"
                   R"("rulesetId":"power-grid-v1"})");
}

TEST(Writer, PlacesCommasAndNoBlanks) {
    std::string out;
    Writer w(out);
    ASSERT_TRUE(w.begin_array());
    ASSERT_TRUE(w.begin_array());
    w.end_array();
    ASSERT_TRUE(w.begin_object());
    w.end_object();
    ASSERT_TRUE(w.begin_array());
    // The smallest int64 has no positive counterpart in its type, so it catches a writer that
    // negates before printing digits. The largest uint64 further down does the same for one that
    // goes through a signed type.
    w.integer(std::numeric_limits<std::int64_t>::min());
    ASSERT_TRUE(w.begin_object());
    ASSERT_TRUE(w.key("a"));
    ASSERT_TRUE(w.begin_array());
    w.null();
    w.boolean(true);
    w.boolean(false);
    w.end_array();
    // An empty key is an ordinary key, and the comma before it is due because the array under "a"
    // has just closed.
    ASSERT_TRUE(w.key(""));
    w.unsigned_integer(std::numeric_limits<std::uint64_t>::max());
    w.end_object();
    w.end_array();
    ASSERT_TRUE(w.string(""));
    w.end_array();
    EXPECT_EQ(
        out,
        R"([[],{},[-9223372036854775808,{"a":[null,true,false],"":18446744073709551615}],""])");
    EXPECT_EQ(w.depth(), 0);
}

TEST(Writer, NumberTextIsCheckedAndWrittenVerbatim) {
    // 1e400 is too large for a double, 40 digits are too many for one, and 1.50 and -0 would lose
    // their spelling in a conversion, so the text has to be copied as given.
    for (const std::string good : {"0", "-0", "1.50", "1E+2", "-1.5e-3", "1e400",
                                   "1234567890123456789012345678901234567890"}) {
        std::string out;
        Writer w(out);
        EXPECT_TRUE(w.number_text(good)) << good;
        EXPECT_EQ(out, good);
    }
    for (const std::string bad : {"", "-", "01", "+1", "1.", ".5", "1e", "1e+", "NaN", " 1", "1 ",
                                  "0x10", "1.5.2", "--1", "Infinity"}) {
        // Starting from "x" shows that a refused number leaves earlier text alone and adds
        // nothing.
        std::string out = "x";
        Writer w(out);
        EXPECT_FALSE(w.number_text(bad)) << bad;
        EXPECT_EQ(out, "x") << bad;
    }
}

// Arrays and objects share one limit: 126 arrays plus one object make 127.
TEST(Writer, NestingStopsAt127Levels) {
    std::string out;
    Writer w(out);
    for (int i = 0; i < 126; ++i)
        ASSERT_TRUE(w.begin_array());
    ASSERT_TRUE(w.begin_object());
    // A refused begin opens nothing, so it must not be paired with an end; depth() stays at 127
    // and the closing calls below match the accepted begins alone.
    EXPECT_FALSE(w.begin_array());
    EXPECT_FALSE(w.begin_object());
    EXPECT_EQ(w.depth(), 127);
    w.end_object();
    for (int i = 0; i < 126; ++i)
        w.end_array();
    EXPECT_EQ(out, std::string(126, '[') + "{}" + std::string(126, ']'));
}

// Parses the text and writes it back, in stored order when less is null. A parse failure is
// recorded and gives an empty string, as ASSERT cannot be used in a function that returns a value.
std::string written(const std::string& text, DuplicateKeys rule,
                    EscapeStyle style = EscapeStyle::standard, drav_json::KeyLess less = nullptr) {
    const auto doc = parse(text, ReadOptions(rule));
    EXPECT_TRUE(doc.has_value()) << text;
    if (!doc) return {};
    std::string out;
    Writer w(out, style);
    EXPECT_TRUE(write_value(doc->root(), w, less).has_value());
    return out;
}

// string_view compares chars as unsigned bytes, so "B" (0x42) sorts before "a" (0x61) and
// non-ASCII keys come after ASCII ones.
bool byte_less(std::string_view a, std::string_view b) {
    return a < b;
}

// ASCII-lower-case forms first, then the bytes.
bool folded_less(std::string_view a, std::string_view b) {
    auto lower = [](std::string_view s) {
        std::string out(s);
        for (char& c : out)
            if (c >= 'A' && c <= 'Z') c = static_cast<char>(c + 32);
        return out;
    };
    const std::string la = lower(a), lb = lower(b);
    // The bytes break ties: "b" and "B" fold to the same text, and without this step they would
    // count as equal and keep their source order instead of giving "B" first.
    return la != lb ? la < lb : a < b;
}

TEST(Writer, WriteValueInStoredOrder) {
    EXPECT_EQ(
        written(
            " { \"b\" : [ 1.50 , -0, 1E+2 ] , \"a\" : { } , \"c\":\"\\u00e9\\/\\u001F\\u007f\" } ",
            DuplicateKeys::refuse),
        "{\"b\":[1.50,-0,1E+2],\"a\":{},\"c\":\"\xC3\xA9/\\u001f\x7F\"}");
    EXPECT_EQ(written(R"({"a":1,"b":2,"a":3})", DuplicateKeys::keep_all), R"({"a":1,"b":2,"a":3})");
    // With last_wins the later value takes the place of the first "a", so "a" still comes before
    // "b".
    EXPECT_EQ(written(R"({"a":1,"b":2,"a":3})", DuplicateKeys::last_wins), R"({"a":3,"b":2})");
    EXPECT_EQ(written(R"({"a/b":"c/d"})", DuplicateKeys::refuse, EscapeStyle::solidus),
              R"({"a\/b":"c\/d"})");
    EXPECT_EQ(written("[ ]", DuplicateKeys::refuse), "[]");
    // A zero character inside a string must not end it early.
    EXPECT_EQ(written("\"\\u0000\"", DuplicateKeys::refuse), "\"\\u0000\"");
}

TEST(Writer, WriteValueSortsMembersWithTheComparator) {
    EXPECT_EQ(written(R"({"b":1,"a":{"d":1,"c":2},"B":[{"z":0,"y":1}],"aa":null,"":0})",
                      DuplicateKeys::refuse, EscapeStyle::standard, byte_less),
              R"({"":0,"B":[{"y":1,"z":0}],"a":{"c":2,"d":1},"aa":null,"b":1})");
    EXPECT_EQ(written(R"({"b":0,"B":1,"a":2,"A_b":3})", DuplicateKeys::refuse,
                      EscapeStyle::standard, folded_less),
              R"({"a":2,"A_b":3,"B":1,"b":0})");
    // Equal keys (kept under keep_all) stay in their order: the sort is stable.
    EXPECT_EQ(written(R"({"b":0,"a":2,"c":9,"a":1,"a":3})", DuplicateKeys::keep_all,
                      EscapeStyle::standard, byte_less),
              R"({"a":2,"a":1,"a":3,"b":0,"c":9})");
    // Sorting reaches every depth, inside arrays too, and leaves arrays in order.
    EXPECT_EQ(written(R"([[{"y":[3,2,1],"x":{"q":1,"p":[{"n":1,"m":2}]}}],{"b":1,"a":0}])",
                      DuplicateKeys::refuse, EscapeStyle::standard, byte_less),
              R"([[{"x":{"p":[{"m":2,"n":1}],"q":1},"y":[3,2,1]}],{"a":0,"b":1}])");
}

TEST(Writer, WriteValueRefusesOutputDeeperThan127) {
    // The deepest tree the writer can hold: it fits when the writer has nothing open, and fails
    // below with one array around it.
    const std::string deep = std::string(127, '[') + std::string(127, ']');
    const auto doc = parse(deep, ReadOptions(DuplicateKeys::refuse));
    ASSERT_TRUE(doc.has_value());
    {
        std::string out;
        Writer w(out);
        ASSERT_TRUE(write_value(doc->root(), w).has_value());
        EXPECT_EQ(out, deep);
    }
    // Inside one open array the same tree would be 128 deep.
    std::string out = "prefix";
    Writer w(out);
    ASSERT_TRUE(w.begin_array());
    w.integer(1);
    // The refusal covers the whole tree: no comma and no bracket of it may stay in the output,
    // which lets integer(2) follow as the next element. Passing a comparator runs the sorted path
    // through the same check.
    const auto refused = write_value(doc->root(), w, byte_less);
    ASSERT_FALSE(refused.has_value());
    EXPECT_EQ(refused.error(), WriteError::depth);
    EXPECT_EQ(out, "prefix[1");
    w.integer(2);
    w.end_array();
    EXPECT_EQ(out, "prefix[1,2]");

    // 126 objects around one empty array are again 127 levels, this time with the depth coming
    // from objects.
    const std::string objects = [] {
        std::string s;
        for (int i = 0; i < 126; ++i)
            s += "{\"k\":";
        return s + "[]" + std::string(126, '}');
    }();
    const auto object_doc = parse(objects, ReadOptions(DuplicateKeys::refuse));
    ASSERT_TRUE(object_doc.has_value());
    std::string nested;
    Writer n(nested);
    ASSERT_TRUE(n.begin_object());
    ASSERT_TRUE(n.key("outer"));
    // The key and its colon are already written, and the refused value must leave the key still
    // waiting, so that null() can complete the member.
    EXPECT_EQ(write_value(object_doc->root(), n).error(), WriteError::depth);
    EXPECT_EQ(nested, "{\"outer\":");
    n.null();
    n.end_object();
    EXPECT_EQ(nested, "{\"outer\":null}");
}

// Python's compact output survives parse and write_value byte for byte.
TEST(Writer, PythonCompactOutputRoundTrips) {
    const auto generated = drav_test::run_python("json_generate.py", {"dumps", "300", "5"});
    ASSERT_EQ(generated.status, 0) << generated.err;
    const std::vector<std::string> documents = drav_json_test::unframe(generated.out);
    // unframe returns an empty list for a malformed stream, and the loop below would then pass
    // without comparing anything.
    ASSERT_EQ(documents.size(), 300u);
    // Equality needs the stored member order, the number spelling and the standard escapes all to
    // match Python's, so no comparator is passed.
    for (const std::string& text : documents)
        EXPECT_EQ(written(text, DuplicateKeys::refuse), text);
}

}  // namespace

}  // namespace writer_test
