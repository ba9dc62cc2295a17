/*
 * Runs small JSON texts through RecordReader and checks which ones it takes as a record, which
 * fault it names for the rest, and what each field then holds. A text is first parsed under a
 * duplicate-key rule, then the reader, built from a list of fields and two settings, reads a value
 * of that document, and get() returns fields by their position in the list. The document is kept
 * in a local while its values are in use. Further tests cover reusing one reader, nesting one
 * reader's result in another, and the printed form of errors.
 */
#include "drav_json/record.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "drav_json/json.h"

namespace record_test {

namespace {

using drav_json::ArrayForm;
using drav_json::DuplicateKeys;
using drav_json::Field;
using drav_json::parse;
using drav_json::Presence;
using drav_json::ReadOptions;
using drav_json::RecordError;
using drav_json::RecordFault;
using drav_json::RecordReader;
using drav_json::UnknownKeys;

// The position here is the field number used by get(), by RecordError and by Case::values, so
// moving an entry changes the expected results below. The defaulted field stands last because the
// array form may leave it out: [4,"x",{}] has three elements and reads, while [4,"x"] has two and
// fails at field 2.
constexpr Field ship_like[] = {
    {"schema", Presence::required},
    {"name", Presence::required},
    {"cockpit", Presence::optional},
    {"scale", Presence::defaulted},
};
// Stands in an error where no declared field is to blame: an unknown key, a root that is no
// record, or an array with a fifth element.
constexpr std::size_t none = RecordError::no_field;

// One row of the table. When error is set, values is never looked at, so the {} there leaves null
// pointers that no comparison touches.
struct Case {
    std::string text;
    // Applied by the parser, before the reader sees anything. That is why the same text with two
    // "schema" keys gives 5 under last_wins but repeated_key under keep_all, where both reach the
    // reader.
    DuplicateKeys rule;
    UnknownKeys unknown;
    ArrayForm array_form;
    // Empty means the read must succeed. Otherwise the whole error has to match: fault, field
    // number and key.
    std::optional<RecordError> error;
    // On success: the source text of each field, "-" for absent.
    const char* values[4];
};

// Rows are independent of each other, but a failed ASSERT returns from the test, so the rows after
// it do not run.
TEST(RecordReader, RulesTable) {
    // Where several fields are missing, the first declared one is named: {} lacks both schema and
    // name and reports field 0. In the array form a null element still counts towards the length,
    // so [null,"x",null] is long enough and fails as missing_key, not as array_length.
    const Case cases[] = {
        {R"({"schema":4,"name":"x"})",
         DuplicateKeys::refuse,
         UnknownKeys::refuse,
         ArrayForm::refuse,
         std::nullopt,
         {"4", "\"x\"", "-", "-"}},
        {R"({"scale":2,"cockpit":{},"name":"x","schema":-4})",
         DuplicateKeys::refuse,
         UnknownKeys::refuse,
         ArrayForm::refuse,
         std::nullopt,
         {"-4", "\"x\"", "{}", "2"}},
        // null and absence are the same.
        {R"({"schema":4,"name":"x","cockpit":null,"scale":null})",
         DuplicateKeys::refuse,
         UnknownKeys::refuse,
         ArrayForm::refuse,
         std::nullopt,
         {"4", "\"x\"", "-", "-"}},
        {R"({"schema":null,"name":"x"})",
         DuplicateKeys::refuse,
         UnknownKeys::refuse,
         ArrayForm::refuse,
         RecordError{RecordFault::missing_key, 0, "schema"},
         {}},
        {R"({"schema":4})",
         DuplicateKeys::refuse,
         UnknownKeys::refuse,
         ArrayForm::refuse,
         RecordError{RecordFault::missing_key, 1, "name"},
         {}},
        {R"({})",
         DuplicateKeys::refuse,
         UnknownKeys::refuse,
         ArrayForm::refuse,
         RecordError{RecordFault::missing_key, 0, "schema"},
         {}},
        // Unknown keys: refused, or skipped on request (repeats of them too).
        {R"({"schema":4,"extra":1,"name":"x"})",
         DuplicateKeys::refuse,
         UnknownKeys::refuse,
         ArrayForm::refuse,
         RecordError{RecordFault::unknown_key, none, "extra"},
         {}},
        {R"({"extra":1,"schema":4,"extra":2,"name":"x"})",
         DuplicateKeys::keep_all,
         UnknownKeys::skip,
         ArrayForm::refuse,
         std::nullopt,
         {"4", "\"x\"", "-", "-"}},
        // An unknown key is reported before a missing one.
        {R"({"extra":1})",
         DuplicateKeys::refuse,
         UnknownKeys::refuse,
         ArrayForm::refuse,
         RecordError{RecordFault::unknown_key, none, "extra"},
         {}},
        // Keys match byte for byte after decoding.
        {R"({"Schema":4,"name":"x"})",
         DuplicateKeys::refuse,
         UnknownKeys::refuse,
         ArrayForm::refuse,
         RecordError{RecordFault::unknown_key, none, "Schema"},
         {}},
        {R"({"Schema":4,"name":"x"})",
         DuplicateKeys::refuse,
         UnknownKeys::skip,
         ArrayForm::refuse,
         RecordError{RecordFault::missing_key, 0, "schema"},
         {}},
        {R"({"sch\u0065ma":4,"name":"x"})",
         DuplicateKeys::refuse,
         UnknownKeys::refuse,
         ArrayForm::refuse,
         std::nullopt,
         {"4", "\"x\"", "-", "-"}},
        // A key read twice is refused when the document keeps both.
        {R"({"schema":4,"name":"x","schema":5})",
         DuplicateKeys::keep_all,
         UnknownKeys::refuse,
         ArrayForm::refuse,
         RecordError{RecordFault::repeated_key, 0, "schema"},
         {}},
        {R"({"cockpit":null,"schema":4,"name":"x","cockpit":1})",
         DuplicateKeys::keep_all,
         UnknownKeys::refuse,
         ArrayForm::refuse,
         RecordError{RecordFault::repeated_key, 2, "cockpit"},
         {}},
        {R"({"schema":4,"name":"x","schema":5})",
         DuplicateKeys::last_wins,
         UnknownKeys::refuse,
         ArrayForm::refuse,
         std::nullopt,
         {"5", "\"x\"", "-", "-"}},
        // The array form: values in declared order.
        {R"([4,"x",null,2])",
         DuplicateKeys::refuse,
         UnknownKeys::refuse,
         ArrayForm::accept,
         std::nullopt,
         {"4", "\"x\"", "-", "2"}},
        {R"([4,"x",{}])",
         DuplicateKeys::refuse,
         UnknownKeys::refuse,
         ArrayForm::accept,
         std::nullopt,
         {"4", "\"x\"", "{}", "-"}},
        {R"([4,"x",null,2])",
         DuplicateKeys::refuse,
         UnknownKeys::refuse,
         ArrayForm::refuse,
         RecordError{RecordFault::not_a_record, none, ""},
         {}},
        // An optional key without a default keeps its element; only defaulted ones trail off.
        {R"([4,"x"])",
         DuplicateKeys::refuse,
         UnknownKeys::refuse,
         ArrayForm::accept,
         RecordError{RecordFault::array_length, 2, "cockpit"},
         {}},
        {R"([4,"x",null,2,5])",
         DuplicateKeys::refuse,
         UnknownKeys::refuse,
         ArrayForm::accept,
         RecordError{RecordFault::array_length, none, ""},
         {}},
        {R"([null,"x",null])",
         DuplicateKeys::refuse,
         UnknownKeys::refuse,
         ArrayForm::accept,
         RecordError{RecordFault::missing_key, 0, "schema"},
         {}},
        {R"([])",
         DuplicateKeys::refuse,
         UnknownKeys::refuse,
         ArrayForm::accept,
         RecordError{RecordFault::array_length, 0, "schema"},
         {}},
        {R"(4)",
         DuplicateKeys::refuse,
         UnknownKeys::refuse,
         ArrayForm::accept,
         RecordError{RecordFault::not_a_record, none, ""},
         {}},
        {R"("schema")",
         DuplicateKeys::refuse,
         UnknownKeys::skip,
         ArrayForm::accept,
         RecordError{RecordFault::not_a_record, none, ""},
         {}},
        {R"(null)",
         DuplicateKeys::refuse,
         UnknownKeys::skip,
         ArrayForm::accept,
         RecordError{RecordFault::not_a_record, none, ""},
         {}},
    };
    for (const Case& c : cases) {
        const auto doc = parse(c.text, ReadOptions(c.rule));
        ASSERT_TRUE(doc.has_value()) << c.text;
        // A new reader for each row keeps one row's fields out of the next; reuse has its own test
        // below.
        RecordReader reader(ship_like, c.unknown, c.array_form);
        const auto result = reader.read(doc->root());
        if (c.error) {
            ASSERT_FALSE(result.has_value()) << c.text;
            EXPECT_EQ(result.error(), *c.error) << c.text << ": " << result.error();
            // A refused read leaves no record to inspect, so the field checks are skipped.
            continue;
        }
        ASSERT_TRUE(result.has_value()) << c.text << ": " << result.error();
        // The flag must follow the root: true for [4,"x",{}], false for the rows that are objects.
        EXPECT_EQ(reader.array_form_used(), doc->root().is_array()) << c.text;
        for (std::size_t i = 0; i < 4; ++i) {
            // An absent field and a null one both come back empty and turn into "-", which is not
            // valid JSON and so cannot be mistaken for a real value. The source text of a string
            // includes its quotes, hence "\"x\"" in the table.
            const auto value = reader.get(i);
            EXPECT_EQ(value ? std::string(value->source_text()) : "-", c.values[i])
                << c.text << " field " << i;
        }
    }
}

// A reader is reused record after record; nothing of an earlier record stays behind.
TEST(RecordReader, ReuseForgetsTheLastRecord) {
    // The first record has a cockpit and the second does not, so a 7 left over from the first read
    // would show up in field 2.
    const auto doc = parse(R"([{"schema":1,"name":"a","cockpit":7},{"schema":2,"name":"b"}])",
                           ReadOptions(DuplicateKeys::refuse));
    ASSERT_TRUE(doc.has_value());
    RecordReader reader(ship_like, UnknownKeys::refuse, ArrayForm::refuse);
    ASSERT_TRUE(reader.read(doc->root()[0]).has_value());
    EXPECT_EQ(reader.get(2)->number_text(), "7");
    ASSERT_TRUE(reader.read(doc->root()[1]).has_value());
    EXPECT_EQ(reader.get(0)->to_i32(), 2);
    EXPECT_FALSE(reader.get(2).has_value());
    // An index past the four declared fields also gives an empty result.
    EXPECT_FALSE(reader.get(9).has_value());
}

// Nested records in either form: bounds as an object of corners, as an array of corner objects,
// and as an array of corner arrays all read alike; one corner alone is refused.
TEST(RecordReader, NestedRecordsInBothForms) {
    // Presence is left out in both lists. The lambda below dereferences get() unchecked, which
    // relies on a successful read having found every one of these fields; giving them another
    // presence would break that.
    constexpr Field bounds[] = {{"min"}, {"max"}};
    constexpr Field vector[] = {{"x"}, {"y"}, {"z"}};
    // Returns the six coordinates as one text, starting "-1.000000 -1.000000 ", so that different
    // spellings of the same bounds can be compared as strings. It returns nothing if either the
    // outer or an inner record is refused.
    auto read_bounds = [&](const std::string& text) -> std::optional<std::string> {
        const auto doc = parse(text, ReadOptions(DuplicateKeys::refuse));
        // EXPECT, since ASSERT returns without a value and would not compile in a lambda that
        // returns one.
        EXPECT_TRUE(doc.has_value()) << text;
        RecordReader outer(bounds, UnknownKeys::refuse, ArrayForm::accept);
        if (!outer.read(doc->root())) return std::nullopt;
        std::string corners;
        for (std::size_t corner = 0; corner < 2; ++corner) {
            // The inner reader works on a value the outer one found, so each level picks object or
            // array form by itself.
            RecordReader inner(vector, UnknownKeys::refuse, ArrayForm::accept);
            if (!inner.read(*outer.get(corner))) return std::nullopt;
            for (std::size_t axis = 0; axis < 3; ++axis)
                corners += std::to_string(*inner.get(axis)->to_f64()) + " ";
        }
        return corners;
    };
    const auto object_form =
        read_bounds(R"({"min":{"x":-1,"y":-1,"z":-1},"max":{"x":1,"y":1,"z":1}})");
    // Without this check, three refused reads would all be nullopt and the comparisons below would
    // pass.
    ASSERT_TRUE(object_form.has_value());
    EXPECT_EQ(read_bounds(R"([{"x":-1,"y":-1,"z":-1},{"x":1,"y":1,"z":1}])"), object_form);
    EXPECT_EQ(read_bounds(R"([[-1,-1,-1],[1,1,1]])"), object_form);
    // Here the outer record is refused, having one element for two fields. In the next line the
    // outer record has both corners and the inner read fails, because the first corner has two
    // numbers for three axes.
    EXPECT_EQ(read_bounds(R"([[-1,-1,-1]])"), std::nullopt);
    EXPECT_EQ(read_bounds(R"([[-1,-1],[1,1,1]])"), std::nullopt);
}

// A real field number prints as a number, while the no_field value prints as the word none.
TEST(RecordReader, DebugForm) {
    EXPECT_EQ(drav_json::to_debug_string(RecordError{RecordFault::missing_key, 1, "name"}),
              "RecordError { fault: missing_key, field: 1, key: \"name\" }");
    EXPECT_EQ(drav_json::to_debug_string(RecordError{RecordFault::unknown_key, none, "x"}),
              "RecordError { fault: unknown_key, field: none, key: \"x\" }");
}

}  // namespace

}  // namespace record_test
