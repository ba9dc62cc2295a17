/*
 * Pins the texts, kinds and numeric values of the ship data errors, so that a reworded message or
 * a reordered kind fails a test. Some tests check single constants through streaming,
 * to_debug_string and to_string, and one walks the table from errors::all() for uniqueness, ending
 * and prefix. The tests share no state and can run in any order.
 */
#include <gtest/gtest.h>

#include <set>
#include <sstream>

#include "drav_ship_data/errors.h"

namespace errors_test {

namespace {

using namespace drav_ship_data;

TEST(ShipDataError, DisplayIsTheMessageAlone) {
    std::ostringstream out;
    out << errors::bounds_invalid;
    EXPECT_EQ(out.str(), "ship bounds are invalid");
    // The length counts the bare text, 4 + 6 + 3 + 7 letters and 3 spaces, so an added kind, quote
    // or newline would show here too.
    EXPECT_EQ(out.str().size(), 23u);
}

TEST(ShipDataError, DebugNamesTheKindAndQuotesTheMessage) {
    EXPECT_EQ(to_debug_string(errors::bounds_invalid),
              "ShipDataError { kind: Validation, message: \"ship bounds are invalid\" }");
    EXPECT_EQ(to_debug_string(errors::admission_size),
              "ShipDataError { kind: Capacity, message: \"ship manifest exceeds the bounded "
              "admission size\" }");
    std::ostringstream kind;
    kind << ShipDataErrorKind::UnsupportedSchema;
    EXPECT_EQ(kind.str(), "UnsupportedSchema");
    EXPECT_EQ(to_string(ShipDataErrorKind::InvalidJson), "InvalidJson");
    EXPECT_EQ(to_string(ShipDataErrorKind::Identity), "Identity");
}

TEST(ShipDataError, KindsKeepTheirDeclaredOrder) {
    EXPECT_EQ(static_cast<int>(ShipDataErrorKind::Capacity), 0);
    EXPECT_EQ(static_cast<int>(ShipDataErrorKind::InvalidJson), 1);
    EXPECT_EQ(static_cast<int>(ShipDataErrorKind::UnsupportedSchema), 2);
    EXPECT_EQ(static_cast<int>(ShipDataErrorKind::Validation), 3);
    EXPECT_EQ(static_cast<int>(ShipDataErrorKind::Identity), 4);
    // One byte of storage; changing the underlying type of the enum breaks this even if the five
    // values stay the same.
    EXPECT_EQ(sizeof(ShipDataErrorKind), 1u);
}

TEST(ShipDataError, MessagesAreDistinctLowerCaseSentences) {
    std::set<std::string_view> seen;
    std::size_t validation = 0;
    for (const ShipDataError& e : errors::all()) {
        EXPECT_TRUE(seen.insert(e.message).second) << "message twice: " << e.message;
        EXPECT_NE(e.message.back(), '.') << e.message;
        const bool ship = e.message.starts_with("ship ") || e.message.starts_with("cockpit ");
        // The comparison works both ways: the schema message must lack both prefixes, and every
        // other message must have one of them.
        EXPECT_EQ(ship, e.message != "unsupported Rodu Rerez runtime schema") << e.message;
        validation += e.kind == ShipDataErrorKind::Validation ? 1 : 0;
    }
    // 20 messages of the other kinds, 73 rules of kind Validation.
    EXPECT_EQ(errors::all().size(), 93u);
    // Adding or removing a rule means changing this count and the total together.
    EXPECT_EQ(validation, 73u);
    EXPECT_NE(errors::identifier_invalid.message, errors::identifiers_not_unique.message);
}

TEST(ShipDataError, KindsOfTheNonValidationMessages) {
    EXPECT_EQ(errors::admission_size.kind, ShipDataErrorKind::Capacity);
    EXPECT_EQ(errors::not_strict_json.kind, ShipDataErrorKind::InvalidJson);
    EXPECT_EQ(errors::root_not_object.kind, ShipDataErrorKind::InvalidJson);
    EXPECT_EQ(errors::trailing_data.kind, ShipDataErrorKind::InvalidJson);
    EXPECT_EQ(errors::unsupported_schema.kind, ShipDataErrorKind::UnsupportedSchema);
    EXPECT_EQ(errors::identity_missing.kind, ShipDataErrorKind::Identity);
    EXPECT_EQ(errors::identity_not_string.kind, ShipDataErrorKind::Identity);
    EXPECT_EQ(errors::identity_mismatch.kind, ShipDataErrorKind::Identity);
    // Despite its name this one is a Validation error, unlike unsupported_schema above, which has
    // a kind of its own.
    EXPECT_EQ(errors::schema_mismatch.kind, ShipDataErrorKind::Validation);
}

}  // namespace

}  // namespace errors_test
