/*
 * Exercises the JSON reader on documents written or built in place: the kind and offset of each
 * error, access to values, the three rules for repeated keys, and the limits on depth and input
 * size. The usual path is to build a text, parse it under one or more rules, and then either
 * compare the whole error or walk the tree from its root. Small builders produce nested or very
 * large inputs and, where needed, work out the byte offset at which parsing must fail. Offsets are
 * zero-based and count bytes, not characters.
 */
#include <gtest/gtest.h>
#include <sys/mman.h>

#include <string>
#include <string_view>

#include "drav_json/json.h"
#include "support.h"

namespace reader_test {

namespace {

using drav_json::DuplicateKeys;
using drav_json::Kind;
using drav_json::parse;
using drav_json::ReadError;
using drav_json::ReadErrorKind;
using drav_json::ReadOptions;
using drav_json::Value;
using namespace std::string_literals;

// Used where the rule for repeated keys must not change the outcome, and where clean objects must
// read the same under each rule.
constexpr DuplicateKeys all_rules[] = {DuplicateKeys::keep_all, DuplicateKeys::last_wins,
                                       DuplicateKeys::refuse};

// Reserves the full length first, since one caller builds about 16 MiB this way. Zero `times`
// gives an empty string.
std::string repeat(std::string_view piece, std::size_t times) {
    std::string out;
    out.reserve(piece.size() * times);
    for (std::size_t i = 0; i < times; ++i)
        out += piece;
    return out;
}

// `offset` is the byte at which reading stops making sense. It equals the input's length when the
// input ends too soon, as with `[` at 1.
struct ErrorCase {
    std::string input;
    ReadErrorKind kind;
    std::size_t offset;
};

// Each malformed input fails with the same kind and offset under every duplicate rule.
TEST(Reader, ErrorKindsAndOffsets) {
    // A wrong literal fails at the first byte that departs from it: `nan` starts like `null` and
    // fails at 1, while `NaN` starts no value and fails at 0. A bad escape is reported at its
    // backslash, and for a surrogate pair at the first half. A leading zero is a complete number,
    // so the second digit of `01` is trailing input, and inside an array it is a missing
    // separator. The last case needs the s suffix, or the string would end before its NUL byte.
    const ErrorCase cases[] = {
        {"", ReadErrorKind::syntax, 0},
        {" \t\r\n", ReadErrorKind::syntax, 4},
        {"[", ReadErrorKind::syntax, 1},
        {"[1,]", ReadErrorKind::syntax, 3},
        {"{\"a\":", ReadErrorKind::syntax, 5},
        {"+1", ReadErrorKind::syntax, 0},
        {".5", ReadErrorKind::syntax, 0},
        {"NaN", ReadErrorKind::syntax, 0},
        {"Infinity", ReadErrorKind::syntax, 0},
        {"/* c */ 1", ReadErrorKind::syntax, 0},
        {"[a]", ReadErrorKind::syntax, 1},
        {"\xEF\xBB\xBF{}", ReadErrorKind::syntax, 0},
        {"[\xE5]", ReadErrorKind::syntax, 1},
        {"tru", ReadErrorKind::literal, 3},
        {"trux", ReadErrorKind::literal, 3},
        {"t", ReadErrorKind::literal, 1},
        {"nul", ReadErrorKind::literal, 3},
        {"nan", ReadErrorKind::literal, 1},
        {"fals", ReadErrorKind::literal, 4},
        {"[nule]", ReadErrorKind::literal, 4},
        {"-", ReadErrorKind::number, 1},
        {"-a", ReadErrorKind::number, 1},
        {"[-]", ReadErrorKind::number, 2},
        {"--1", ReadErrorKind::number, 1},
        {"-.5", ReadErrorKind::number, 1},
        {"1.", ReadErrorKind::fraction, 2},
        {"1.x", ReadErrorKind::fraction, 2},
        {"[1.e5]", ReadErrorKind::fraction, 3},
        {"1e", ReadErrorKind::exponent, 2},
        {"1e+", ReadErrorKind::exponent, 3},
        {"1E-x", ReadErrorKind::exponent, 3},
        {"0.5e", ReadErrorKind::exponent, 4},
        {"\"abc", ReadErrorKind::string, 4},
        {"\"a\tb\"", ReadErrorKind::string, 2},
        {"[\"\x01\"]", ReadErrorKind::string, 2},
        {"\"\\u12", ReadErrorKind::string, 5},
        // Finding the end of the string comes before judging its escapes and bytes.
        {"\"\\x\t\"", ReadErrorKind::string, 3},
        {"\"\xFF", ReadErrorKind::string, 2},
        {"\"\\", ReadErrorKind::escape_incomplete, 1},
        {"[\"ab\\", ReadErrorKind::escape_incomplete, 4},
        {"\"\\x\"", ReadErrorKind::string_encoding, 1},
        {"\"\\\x01\"", ReadErrorKind::string_encoding, 1},
        {"\"\\ud800\"", ReadErrorKind::string_encoding, 1},
        {"\"ab\\udc00\"", ReadErrorKind::string_encoding, 3},
        {"\"\\uD834\\u0041\"", ReadErrorKind::string_encoding, 1},
        {"\"\\uDD1E\\uD834\"", ReadErrorKind::string_encoding, 1},
        {"\"\\uDBFF\\uDBFF\"", ReadErrorKind::string_encoding, 1},
        {"\"\\uD834\\uDD1\"", ReadErrorKind::string_encoding, 1},
        {"\"\\u12\"", ReadErrorKind::string_encoding, 1},
        {"\"\\u12G4\"", ReadErrorKind::string_encoding, 1},
        {"[\"\xFF\"]", ReadErrorKind::string_encoding, 2},
        {"{\"\xFF\":0}", ReadErrorKind::string_encoding, 2},
        {"[\"ok\\n\xC0\xAF\"]", ReadErrorKind::string_encoding, 6},
        {"[01]", ReadErrorKind::array_separator, 2},
        {"[1 2]", ReadErrorKind::array_separator, 3},
        {"[1", ReadErrorKind::array_separator, 2},
        {"[true1]", ReadErrorKind::array_separator, 5},
        {"[123\xE5]", ReadErrorKind::array_separator, 4},
        {"[1}", ReadErrorKind::array_separator, 2},
        {"{", ReadErrorKind::object_key, 1},
        {"{\"a\":1,}", ReadErrorKind::object_key, 7},
        {"{1:2}", ReadErrorKind::object_key, 1},
        {"{'a':1}", ReadErrorKind::object_key, 1},
        {"{\"a\" 1}", ReadErrorKind::object_separator, 5},
        {"{\"a\"", ReadErrorKind::object_separator, 4},
        {"{\"a\":1", ReadErrorKind::object_separator, 6},
        {"{\"a\":1 \"b\":2}", ReadErrorKind::object_separator, 7},
        {"{\"a\":1]", ReadErrorKind::object_separator, 6},
        {"1 2", ReadErrorKind::trailing, 2},
        {"01", ReadErrorKind::trailing, 1},
        {"-01", ReadErrorKind::trailing, 2},
        {"1.5e5.3", ReadErrorKind::trailing, 5},
        {"[1]x", ReadErrorKind::trailing, 3},
        {"{\"a\":1}}", ReadErrorKind::trailing, 7},
        {"{} \x00"s, ReadErrorKind::trailing, 3},
    };
    for (const ErrorCase& c : cases) {
        for (const DuplicateKeys rule : all_rules) {
            const auto result = parse(c.input, ReadOptions(rule));
            // Has to be fatal, because error() is read on the next line and exists only when
            // parsing failed.
            ASSERT_FALSE(result.has_value()) << "accepted: " << c.input;
            EXPECT_EQ(result.error(), (ReadError{c.kind, c.offset})) << "input: " << c.input;
        }
    }
}

TEST(Reader, AcceptsEveryValueKindAtTheTopWithBlanksAround) {
    // The containers here are empty on purpose, so that the size check in the loop holds for them
    // as well as for scalars, whose size is 0.
    const std::pair<std::string, Kind> cases[] = {
        {" null ", Kind::null},        {"\ttrue\n", Kind::boolean}, {"\rfalse", Kind::boolean},
        {"-0.5e+7 ", Kind::number},    {"\"\"", Kind::string},      {" [ ] ", Kind::array},
        {"\n{ \t}\r\n", Kind::object},
    };
    for (const auto& [text, kind] : cases) {
        const auto doc = parse(text, ReadOptions(DuplicateKeys::refuse));
        ASSERT_TRUE(doc.has_value()) << text << ": " << doc.error();
        EXPECT_EQ(doc->root().kind(), kind) << text;
        EXPECT_EQ(doc->root().size(), 0u) << text;
    }
}

TEST(Reader, DebugFormsName) {
    // The printed names match the enumerators' spelling, so renaming one in the code also means
    // changing the text expected here.
    EXPECT_EQ(drav_json::to_debug_string(ReadError{ReadErrorKind::depth, 130}),
              "ReadError { kind: depth, offset: 130 }");
    EXPECT_EQ(drav_json::to_string(ReadErrorKind::escape_incomplete), "escape_incomplete");
    EXPECT_EQ(drav_json::to_string(ReadErrorKind::too_large), "too_large");
    EXPECT_EQ(drav_json::to_string(Kind::object), "object");
}

TEST(Reader, ValuesKeepTheirSourceTextAndDecodedStrings) {
    // One document covers each value kind and the JSON escapes, with uneven spacing so that source
    // text can be told from a reformatted copy. The blank at either end belongs to no value.
    const std::string text =
        " {\"n\" : 1.50, \"e\":1E+2, \"s\": \"a\\u0000b\\/\\\"\\\\\\b\\f\\n\\r\\t\","
        " \"u\":\"\\u00e9\\u00E9\\ud834\\uDD1E\xE2\x82\xAC\", \"t\":true, \"f\":false,"
        " \"z\":null, \"a\":[1, [2, 3], {\"k\": \"v\"}, \"x\"], \"o\":{ } } ";
    const auto doc = parse(text, ReadOptions(DuplicateKeys::refuse));
    ASSERT_TRUE(doc.has_value()) << doc.error();
    const Value root = doc->root();
    // Cuts the one blank at each end: the root's text runs from its opening brace to its closing
    // brace, keeping the blanks inside.
    EXPECT_EQ(root.source_text(), text.substr(1, text.size() - 2));
    ASSERT_TRUE(root.is_object());
    EXPECT_EQ(root.size(), 9u);

    EXPECT_EQ(root.find("n")->number_text(), "1.50");
    EXPECT_EQ(root.find("e")->number_text(), "1E+2");
    EXPECT_EQ(root.find("s")->string(), "a\0b/\"\\\b\f\n\r\t"s);
    EXPECT_EQ(root.find("s")->source_text(), R"("a\u0000b\/\"\\\b\f\n\r\t")");
    EXPECT_EQ(root.find("u")->string(), "\xC3\xA9\xC3\xA9\xF0\x9D\x84\x9E\xE2\x82\xAC");
    EXPECT_TRUE(root.find("t")->as_bool());
    EXPECT_TRUE(root.find("f")->is_bool());
    EXPECT_FALSE(root.find("f")->as_bool());
    EXPECT_TRUE(root.find("z")->is_null());
    EXPECT_EQ(root.find("z")->source_text(), "null");
    // A missing key gives an empty optional. The lookups above dereference theirs unchecked
    // because the document is known to hold those keys.
    EXPECT_FALSE(root.find("missing").has_value());

    const Value a = *root.find("a");
    EXPECT_EQ(a.source_text(), R"([1, [2, 3], {"k": "v"}, "x"])");
    ASSERT_EQ(a.size(), 4u);
    EXPECT_EQ(a[0].number_text(), "1");
    EXPECT_EQ(a[1].source_text(), "[2, 3]");
    EXPECT_EQ(a[1][1].number_text(), "3");
    EXPECT_EQ(a[2].find("k")->string(), "v");
    EXPECT_EQ(a[3].string(), "x");
    EXPECT_EQ(root.find("o")->source_text(), "{ }");

    // Accessors of other kinds answer empty.
    EXPECT_EQ(a.string(), "");
    EXPECT_EQ(a.number_text(), "");
    EXPECT_EQ(root.find("n")->size(), 0u);
    EXPECT_EQ(root.find("n")->string(), "");

    // Joining the one-letter keys checks that iteration yields the members in document order.
    std::string order;
    for (const drav_json::Member m : root.members())
        order += m.key;
    EXPECT_EQ(order, "nesutfzao");
}

// Elements are reached in constant time whether the array holds scalars or containers.
TEST(Reader, IndexingAndIterationAgreeOnLargeMixedArrays) {
    std::string text = "[";
    for (int i = 0; i < 3000; ++i) {
        if (i) text += ',';
        // The index is written into each element, so a lookup that lands on a neighbour shows up
        // as a wrong number. The four shapes alternate, and two of them contain nested containers
        // that indexing has to step over.
        switch (i % 4) {
            case 0:
                text += std::to_string(i);
                break;
            case 1:
                text += "[" + std::to_string(i) + ",[[]]]";
                break;
            case 2:
                text += "{\"v\":" + std::to_string(i) + ",\"w\":{}}";
                break;
            default:
                // The escape forces this string to be decoded: element 3 is written with a
                // backslash and an n, and must read as 3 followed by a newline.
                text += "\"" + std::to_string(i) + "\\n\"";
        }
    }
    text += "]";
    const auto doc = parse(text, ReadOptions(DuplicateKeys::refuse));
    ASSERT_TRUE(doc.has_value()) << doc.error();
    const Value root = doc->root();
    ASSERT_EQ(root.size(), 3000u);
    std::size_t i = 0;
    for (const Value e : root.elements()) {
        // Reaches the same element in both ways, and `i` advances in step with the iterator.
        const Value indexed = root[i];
        EXPECT_EQ(indexed.source_text(), e.source_text());
        const std::string n = std::to_string(i);
        switch (i % 4) {
            case 0:
                EXPECT_EQ(e.number_text(), n);
                break;
            case 1:
                EXPECT_EQ(e[0].number_text(), n);
                break;
            case 2:
                EXPECT_EQ(e.find("v")->number_text(), n);
                break;
            default:
                EXPECT_EQ(e.string(), n + "\n");
        }
        ++i;
    }
    // The loop checks only what the iterator yields, so this confirms that it did not stop early.
    EXPECT_EQ(i, 3000u);

    // The large array always mixes in containers; this one holds nothing but scalars.
    const auto flat = parse("[10, 20, 30]", ReadOptions(DuplicateKeys::refuse));
    ASSERT_TRUE(flat.has_value());
    EXPECT_EQ(flat->root()[2].number_text(), "30");
}

TEST(Reader, DuplicateRules) {
    const std::string text = R"({"a":1,"b":2,"a":3})";

    const auto all = parse(text, ReadOptions(DuplicateKeys::keep_all));
    ASSERT_TRUE(all.has_value());
    EXPECT_EQ(drav_json_test::dump(all->root()), "{s1:a#1:1s1:b#1:2s1:a#1:3}");
    EXPECT_EQ(all->root().size(), 3u);
    EXPECT_EQ(all->root().count("a"), 2u);
    // With repeats kept, find answers with the first match, while count reports both.
    EXPECT_EQ(all->root().find("a")->number_text(), "1");

    const auto last = parse(text, ReadOptions(DuplicateKeys::last_wins));
    ASSERT_TRUE(last.has_value());
    // The merged member stands where `a` first appeared but carries the last value, 3.
    EXPECT_EQ(drav_json_test::dump(last->root()), "{s1:a#1:3s1:b#1:2}");
    EXPECT_EQ(last->root().size(), 2u);
    EXPECT_EQ(last->root().count("a"), 1u);
    EXPECT_EQ(last->root().find("a")->number_text(), "3");
    // Merging changes the tree, not the text: the dropped member is still part of the object's
    // source.
    EXPECT_EQ(last->root().source_text(), text);

    const auto refused = parse(text, ReadOptions(DuplicateKeys::refuse));
    ASSERT_FALSE(refused.has_value());
    // 13 is the opening quote of the second `a`, that is, the start of the repeated key and not of
    // its value.
    EXPECT_EQ(refused.error(), (ReadError{ReadErrorKind::duplicate_key, 13}));
}

TEST(Reader, DuplicateKeysAreComparedDecoded) {
    const struct {
        std::string text;
        std::optional<std::size_t> duplicate_at;
    } cases[] = {
        {R"({"a":1,"\u0061":2})", 7},
        {R"({"\u00e9":1,"é":2})", 12},
        {R"({"a\/b":1,"a/b":2})", 10},
        {R"({"a":1,"A":2})", std::nullopt},
        {R"({"a":1,"a ":2,"":3," a":4})", std::nullopt},
        {R"([{"a":1},{"a":2}])", std::nullopt},
        {R"({"a":{"a":1},"b":{"a":2}})", std::nullopt},
        // The check runs before the colon is looked for.
        {R"({"a":1,"a")", 7},
        {R"({"x":{"a":1,"a" 2}})", 12},
    };
    for (const auto& c : cases) {
        const auto result = parse(c.text, ReadOptions(DuplicateKeys::refuse));
        if (c.duplicate_at) {
            ASSERT_FALSE(result.has_value()) << c.text;
            EXPECT_EQ(result.error(), (ReadError{ReadErrorKind::duplicate_key, *c.duplicate_at}))
                << c.text;
        } else {
            EXPECT_TRUE(result.has_value()) << c.text << ": " << result.error();
        }
    }
}

// Objects with many keys go through the per-level hash sets; these are reused by later objects
// of the same level and must neither leak keys between objects nor lose them across nesting.
TEST(Reader, LargeObjectsAndReusedKeySets) {
    // `repeat_at`: that member repeats key3; `repeat_offset` receives where its key starts.
    auto object = [](int keys, const std::string& inner_every_fifth, int repeat_at,
                     std::size_t* repeat_offset) {
        // Builds an object with keys key0, key1 and so on. Each value is the key's number, except
        // that every fifth member holds `inner_every_fifth` when that is not empty. A `repeat_at`
        // of -1 matches no member, so `repeat_offset` is then never written and may be null.
        std::string s = "{";
        for (int k = 0; k < keys; ++k) {
            if (k) s += ',';
            // Taken after the comma and before the key, so it points at the opening quote, counted
            // from the start of this object.
            if (k == repeat_at) *repeat_offset = s.size();
            s += "\"key" + std::to_string(k == repeat_at ? 3 : k) + "\":";
            s += (k % 5 == 0 && !inner_every_fifth.empty()) ? inner_every_fifth : std::to_string(k);
        }
        return s + "}";
    };
    const std::string inner = object(40, "", -1, nullptr);
    // Ten of the 50 members (0, 5, up to 45) hold a 40-key object, so key sets on the inner level
    // are used again and again while the outer one is still being filled.
    const std::string outer = object(50, inner, -1, nullptr);
    const std::string clean = "[" + outer + "," + outer + "]";
    for (const DuplicateKeys rule : all_rules) {
        const auto doc = parse(clean, ReadOptions(rule));
        ASSERT_TRUE(doc.has_value()) << doc.error();
        EXPECT_EQ(doc->root()[1].size(), 50u);
        // Member 45 is one of those holding the inner object, whose own values are plain numbers.
        EXPECT_EQ(doc->root()[1].find("key45")->find("key39")->number_text(), "39");
    }

    // In the second outer object, member 33 repeats key3 (after 33 distinct keys).
    std::size_t repeat_offset = 0;
    const std::string second = object(50, inner, 33, &repeat_offset);
    const std::string dirty = "[" + outer + "," + second + "]";
    // Turns the offset within `second` into one within `dirty`: one byte for the bracket, the
    // first object, one byte for the comma.
    const std::size_t at = 1 + outer.size() + 1 + repeat_offset;
    // Checks the arithmetic itself, so that a wrong offset is blamed on the test and not on the
    // parser.
    ASSERT_EQ(dirty.substr(at, 10), "\"key3\":33,");
    const auto refused = parse(dirty, ReadOptions(DuplicateKeys::refuse));
    ASSERT_FALSE(refused.has_value());
    EXPECT_EQ(refused.error(), (ReadError{ReadErrorKind::duplicate_key, at}));

    const auto merged = parse(dirty, ReadOptions(DuplicateKeys::last_wins));
    ASSERT_TRUE(merged.has_value());
    const Value second_object = merged->root()[1];
    // Fifty members were written and two share key3, which leaves 49.
    EXPECT_EQ(second_object.size(), 49u);
    EXPECT_EQ(second_object.count("key3"), 1u);
    EXPECT_EQ(second_object.find("key3")->number_text(), "33");
    // The merged member keeps the first one's place.
    std::size_t position = 0;
    for (const drav_json::Member m : second_object.members()) {
        if (m.key == "key3") break;
        ++position;
    }
    // Three members, key0 to key2, come before it.
    EXPECT_EQ(position, 3u);
    const auto kept = parse(dirty, ReadOptions(DuplicateKeys::keep_all));
    ASSERT_TRUE(kept.has_value());
    EXPECT_EQ(kept->root()[1].count("key3"), 2u);
    EXPECT_EQ(kept->root()[1].size(), 50u);
}

// A million keys with the repeat at the very end: found, and at the right place.
TEST(Reader, MillionKeyObjectFindsTheLastDuplicate) {
    std::string text = "{";
    for (int k = 0; k < 1000000; ++k) {
        text += k ? ",\"" : "\"";
        text += std::to_string(k);
        text += "\":0";
    }
    // The text has no closing brace yet, and the piece added next begins with a comma; adding 1
    // skips that comma and lands on the key's quote.
    const std::size_t at = text.size() + 1;
    text += ",\"777777\":1}";
    const auto refused = parse(text, ReadOptions(DuplicateKeys::refuse));
    ASSERT_FALSE(refused.has_value());
    EXPECT_EQ(refused.error(), (ReadError{ReadErrorKind::duplicate_key, at}));
    const auto merged = parse(text, ReadOptions(DuplicateKeys::last_wins));
    ASSERT_TRUE(merged.has_value());
    // The text has 1,000,001 members, and the repeat replaces the value of an earlier one without
    // adding a member.
    EXPECT_EQ(merged->root().size(), 1000000u);
    EXPECT_EQ(merged->root().find("777777")->number_text(), "1");
}

// The innermost pair counts as a level, so 2 gives `[[]]`.
std::string nested_arrays(int levels) {
    return repeat("[", levels) + repeat("]", levels);
}
// The innermost `{}` is the last level, so 3 gives `{"a":{"a":{}}}`. `levels` must be at least 1:
// at 0, levels - 1 would turn into a huge unsigned count.
std::string nested_objects(int levels) {
    return repeat("{\"a\":", levels - 1) + "{}" + repeat("}", levels - 1);
}
// Alternates objects and arrays, and adds each closer at the front so that the closers mirror the
// openers. The final `[1]` is the last level: 3 gives `{"k":[0,[1]]}`.
std::string nested_mix(int levels) {
    std::string open, close;
    for (int i = 0; i < levels - 1; ++i) {
        open += i % 2 ? "[0," : "{\"k\":";
        close.insert(0, i % 2 ? "]" : "}");
    }
    return open + "[1]" + close;
}

TEST(Reader, DepthLimit) {
    // For each shape, 127 levels must pass and 128 must fail at the opener of level 128. That
    // opener follows 127 others, so it starts at 127 for arrays and at 127 * 5 = 635 for objects.
    const struct {
        std::string (*make)(int);
        std::size_t opener_width;  // bytes per level before the next opener
    } shapes[] = {{nested_arrays, 1}, {nested_objects, 5}};
    for (const auto& shape : shapes) {
        for (const DuplicateKeys rule : all_rules) {
            EXPECT_TRUE(parse(shape.make(127), ReadOptions(rule)).has_value());
            const auto deep = parse(shape.make(128), ReadOptions(rule));
            ASSERT_FALSE(deep.has_value());
            EXPECT_EQ(deep.error(), (ReadError{ReadErrorKind::depth, 127 * shape.opener_width}));
        }
    }
    EXPECT_TRUE(parse(nested_mix(127), ReadOptions(DuplicateKeys::refuse)).has_value());
    const std::string mix = nested_mix(128);
    const auto deep = parse(mix, ReadOptions(DuplicateKeys::refuse));
    ASSERT_FALSE(deep.has_value());
    EXPECT_EQ(deep.error().kind, ReadErrorKind::depth);
    // The openers differ in width here, so the test looks at the text found at the offset instead
    // of computing it. In this shape the 128th level is the innermost `[1]`.
    EXPECT_EQ(mix.substr(deep.error().offset, 3), "[1]");

    // Scalars inside the deepest level are fine.
    const std::string with_scalar = repeat("[", 127) + "1" + repeat("]", 127);
    EXPECT_TRUE(parse(with_scalar, ReadOptions(DuplicateKeys::keep_all)).has_value());
}

TEST(Reader, DepthLimitHoldsOnSixteenMebibytesOfOpeners) {
    const std::size_t size = 16u << 20;
    // Nothing is ever closed, so an error at 127 and not at the end shows that the limit stops the
    // reader long before it runs out of input.
    const std::string arrays(size, '[');
    const auto a = parse(arrays, ReadOptions(DuplicateKeys::keep_all));
    ASSERT_FALSE(a.has_value());
    EXPECT_EQ(a.error(), (ReadError{ReadErrorKind::depth, 127}));

    // Each piece is five bytes, so dividing by 5 keeps the total at about the same 16 MiB.
    const std::string objects = repeat("{\"a\":", size / 5);
    const auto o = parse(objects, ReadOptions(DuplicateKeys::refuse));
    ASSERT_FALSE(o.has_value());
    EXPECT_EQ(o.error(), (ReadError{ReadErrorKind::depth, 127 * 5}));
}

TEST(Reader, LowerMaxDepthIsHonoured) {
    ReadOptions three(DuplicateKeys::refuse);
    // The limit is the number of containers that may be open at once: three arrays around a 7
    // pass, and the fourth opener fails at its own offset.
    three.max_depth = 3;
    EXPECT_TRUE(parse("[[[7]]]", three).has_value());
    EXPECT_EQ(parse("[[[[]]]]", three).error(), (ReadError{ReadErrorKind::depth, 3}));
    // Each `{"a":` is five bytes long, so the fourth brace is at 15.
    EXPECT_EQ(parse(R"({"a":{"b":{"c":{}}}})", three).error(),
              (ReadError{ReadErrorKind::depth, 15}));
    ReadOptions one(DuplicateKeys::refuse);
    // One level still allows a top-level array or a bare scalar. In `[1,[]]` the inner bracket, at
    // offset 3, is the first container too many.
    one.max_depth = 1;
    EXPECT_TRUE(parse("[1,2]", one).has_value());
    EXPECT_TRUE(parse("\"s\"", one).has_value());
    EXPECT_EQ(parse("[1,[]]", one).error(), (ReadError{ReadErrorKind::depth, 3}));
}

// Anonymous pages: a valid range of any length that costs nothing until touched.
struct Reservation {
    // Owns the mapping from construction to destruction. Do not copy it, as each copy's destructor
    // would unmap the same range. The constructor does not report failure; the caller has to
    // compare `base` with MAP_FAILED, which the destructor also skips.
    explicit Reservation(std::size_t bytes) : size(bytes) {
        base =
            ::mmap(nullptr, bytes, PROT_READ, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
    }
    ~Reservation() {
        if (base != MAP_FAILED) ::munmap(base, size);
    }
    void* base;
    std::size_t size;
};

TEST(Reader, InputsOfFourGibibytesAreTooLarge) {
    // This is 4 GiB minus one byte, the largest length accepted. Adding 1 to it needs a 64-bit
    // size_t, as it would wrap to 0 in 32 bits.
    const std::size_t limit = 0xFFFFFFFFu;
    Reservation pages(limit + 1);
    ASSERT_NE(pages.base, MAP_FAILED);
    const char* bytes = static_cast<const char*>(pages.base);
    const auto too_large = parse({bytes, limit + 1}, ReadOptions(DuplicateKeys::keep_all));
    ASSERT_FALSE(too_large.has_value());
    // Offset 0 marks a refusal of the whole input, not of its first byte.
    EXPECT_EQ(too_large.error(), (ReadError{ReadErrorKind::too_large, 0}));
    // One byte less is read: the zero page fails at its first byte.
    const auto largest = parse({bytes, limit}, ReadOptions(DuplicateKeys::keep_all));
    ASSERT_FALSE(largest.has_value());
    EXPECT_EQ(largest.error(), (ReadError{ReadErrorKind::syntax, 0}));
}

TEST(Reader, HandWrittenInvalidBytesAreRefused) {
    // Bad UTF-8 inside a string is an encoding error, whereas UTF-16 text and a byte order mark
    // already fail as syntax, because their bytes fit nowhere outside a string. The UTF-16 inputs
    // contain NUL bytes and so need the s suffix to keep their full length.
    const struct {
        std::string bytes;
        ReadErrorKind kind;
    } cases[] = {
        {"[\"\xFF\"]", ReadErrorKind::string_encoding},
        {"[\"\xC0\xAF\"]", ReadErrorKind::string_encoding},          // overlong '/'
        {"[\"\xED\xA0\x80\"]", ReadErrorKind::string_encoding},      // encoded surrogate
        {"[\"\xF4\x90\x80\x80\"]", ReadErrorKind::string_encoding},  // above U+10FFFF
        {"[\"\xE6\x97\"]", ReadErrorKind::string_encoding},          // truncated
        {"{\"\xFF\":0}", ReadErrorKind::string_encoding},
        {"\xFF\xFE[\x00\"\x00\xE9\x00\"\x00]\x00"s, ReadErrorKind::syntax},  // UTF-16LE + BOM
        {"\xFE\xFF\x00[\x00\"\x00\xE9\x00\"\x00]"s, ReadErrorKind::syntax},  // UTF-16BE + BOM
        {"[\x00\"\x00\xE9\x00\"\x00]\x00"s, ReadErrorKind::syntax},          // UTF-16LE
        {"\x00[\x00\"\x00\xE9\x00\"\x00]"s, ReadErrorKind::syntax},          // UTF-16BE
        {"\xEF\xBB\xBF{}", ReadErrorKind::syntax},
    };
    for (const auto& c : cases) {
        for (const DuplicateKeys rule : all_rules) {
            const auto result = parse(c.bytes, ReadOptions(rule));
            ASSERT_FALSE(result.has_value());
            EXPECT_EQ(result.error().kind, c.kind);
        }
    }
    // Valid multi-byte sequences at every length, and U+0000 and U+10FFFF by escape.
    const auto ok = parse("[\"\x7F\xC2\x80\xE0\xA0\x80\xF0\x90\x80\x80\xF4\x8F\xBF\xBF\"]",
                          ReadOptions(DuplicateKeys::refuse));
    ASSERT_TRUE(ok.has_value()) << ok.error();
    // The string holds U+007F, U+0080, U+0800, U+10000 and U+10FFFF, the edges of the UTF-8
    // lengths: 1 + 2 + 3 + 4 + 4 = 14 bytes.
    EXPECT_EQ(ok->root()[0].string().size(), 14u);
}

// A Document stays usable after its handle moves.
TEST(Reader, DocumentsMove) {
    auto first = parse(R"({"k":[1,2]})", ReadOptions(DuplicateKeys::refuse));
    ASSERT_TRUE(first.has_value());
    // Taken before the move and read again after it: a Value must stay valid when its Document is
    // moved, so it cannot depend on the address of the handle.
    const Value before = first->root();
    drav_json::Document moved = std::move(*first);
    EXPECT_EQ(moved.root().find("k")->size(), 2u);
    EXPECT_EQ(before.find("k")->source_text(), "[1,2]");
    auto other = parse("[3]", ReadOptions(DuplicateKeys::refuse));
    ASSERT_TRUE(other.has_value());
    // Move assignment replaces a tree that is already held. `before` belongs to the replaced one
    // and must not be read from here on.
    moved = std::move(*other);
    EXPECT_EQ(moved.root()[0].number_text(), "3");
}

}  // namespace

}  // namespace reader_test
