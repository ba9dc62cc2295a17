// The admission pipeline: its size bound, the two parses, the identity steps and their places
// around the typed reading and the manifest validation.

#include <gtest/gtest.h>

#include <algorithm>

#include "drav_core/hex.h"
#include "drav_core/sha256.h"
#include "drav_ship_data/canonical.h"
#include "drav_ship_data/prepared_ship.h"
#include "fixture.h"

namespace admission_test {

namespace {

using namespace drav_ship_data;
using namespace ship_test;
namespace e = drav_ship_data::errors;

// prepare admits this text, as the first test shows, so a test that alters it sees the effect of
// its own change.
std::string sealed() {
    return seal(fixture_manifest());
}

// EXPECT is used because a gtest ASSERT cannot return from a function with a result. An unexpected
// admission is recorded here and a default error goes back to the caller.
ShipDataError refusal(std::string_view bytes) {
    const auto ship = prepare(bytes);
    EXPECT_FALSE(ship) << "admitted";
    return ship ? ShipDataError{} : ship.error();
}

// Blanks and line breaks between tokens, outside strings.
std::string reindented(std::string_view text) {
    std::string out;
    bool in_string = false;
    int depth = 0;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        out += c;
        if (in_string) {
            // The character after a backslash is copied with it, so an escaped quote does not end
            // the string.
            if (c == '\\')
                out += text[++i];
            else if (c == '"')
                in_string = false;
            continue;
        }
        if (c == '"') in_string = true;
        if (c == '{' || c == '[') ++depth;
        if (c == '}' || c == ']') --depth;
        // The depth is already updated here, so what follows an opening bracket is indented one
        // level deeper. Carriage return, line feed, blank and tab all occur, which covers every
        // kind of JSON whitespace.
        if (c == ',' || c == '{' || c == '[') out += "\r\n" + std::string(2 * depth, ' ') + "\t";
        if (c == ':') out += ' ';
    }
    return out;
}

TEST(Admission, TheFixtureIsAdmittedWithItsDigests) {
    const std::string bytes = sealed();
    const auto ship = prepare(bytes);
    ASSERT_TRUE(ship) << to_debug_string(ship.error());
    // The digest covers the bytes exactly as given, while the artifact identity is compared with
    // the one the document declares.
    EXPECT_EQ(ship->sha256(), drav_core::sha256::digest(bytes));
    EXPECT_EQ(drav_core::hex::lower(ship->artifact_identity()), ship->manifest().artifactID);
    EXPECT_EQ(ship->manifest().shipID, "vu-r2-zozerarari");
    EXPECT_EQ(ship->manifest().anchors.size(), 11u);
}

TEST(Admission, SixteenMebibytesPassTheSizeStep) {
    std::string bytes = sealed();
    // Blanks after the document are legal, so padding reaches the limit without changing the
    // content.
    bytes.resize(max_manifest_bytes, ' ');
    ASSERT_EQ(bytes.size(), 16'777'216u);
    const auto ship = prepare(bytes);
    EXPECT_TRUE(ship) << to_debug_string(ship.error());

    bytes.push_back(' ');
    EXPECT_EQ(refusal(bytes), e::admission_size);
    // This text is no JSON either, so the size error shows that the length is tested before
    // parsing. One byte less and the same text gets as far as the reader.
    EXPECT_EQ(refusal(std::string(16'777'217, 'x')), e::admission_size);
    EXPECT_EQ(refusal(std::string(16'777'216, 'x')), e::not_strict_json);
}

TEST(Admission, TheReaderRefusesWhatIsNotJson) {
    EXPECT_EQ(refusal(""), e::not_strict_json);
    EXPECT_EQ(refusal("{"), e::not_strict_json);
    EXPECT_EQ(refusal(sealed() + ","), e::not_strict_json);
    EXPECT_EQ(refusal(sealed() + " x"), e::not_strict_json);
    // A byte order mark is not skipped, even before an otherwise good document.
    EXPECT_EQ(refusal("\xEF\xBB\xBF" + sealed()), e::not_strict_json);
    EXPECT_EQ(refusal(R"({"artifactID":"\ud800"})"), e::not_strict_json);
    EXPECT_EQ(refusal("{\"artifactID\":\"a\tb\"}"), e::not_strict_json);
    EXPECT_TRUE(prepare(sealed() + " \t\r\n \n"));
}

TEST(Admission, RootAndIdentityEntry) {
    EXPECT_EQ(refusal("[]"), e::root_not_object);
    EXPECT_EQ(refusal("4"), e::root_not_object);
    EXPECT_EQ(refusal("{}"), e::identity_missing);
    // The wrong schema and the extra key are there to show that the identity entry is looked at
    // before the typed reading.
    EXPECT_EQ(refusal(R"({"artifactID":1,"schema":"wrong","extra":[]})"), e::identity_not_string);
    J no_id = fixture_manifest();
    no_id.erase("artifactID");
    EXPECT_EQ(refusal(no_id.dump()), e::identity_missing);
}

TEST(Admission, ARepeatedKeyIsRefusedByTheStrictParse) {
    J m = fixture_manifest();
    // append_member leaves two entries under one key, which an assignment through [] could not
    // produce.
    m.append_member("schema", 4);
    EXPECT_EQ(refusal(seal(m)), e::json_duplicate_key);
    J nested = fixture_manifest();
    nested["flight"].append_member("notes", J::array());
    // No seal is needed: the duplicate is refused before any comparison of identities.
    EXPECT_EQ(refusal(nested.dump()), e::json_duplicate_key);
    // The same key spelled with an escape.
    std::string escaped = fixture_manifest().dump();
    // Position 1 is just inside the opening brace, so the escaped key comes first and the plain
    // one is the repeat.
    escaped.insert(1, R"("\u0073chema":4,)");
    EXPECT_EQ(refusal(escaped), e::json_duplicate_key);
}

TEST(Admission, ShapeDeviationsFailTheTypedReading) {
    J extra = fixture_manifest();
    extra["comment"] = "extra";
    EXPECT_EQ(refusal(seal(extra)), e::schema_mismatch);
    J no_bounds = fixture_manifest();
    no_bounds.erase("bounds");
    EXPECT_EQ(refusal(seal(no_bounds)), e::schema_mismatch);
    // Neither the number 4.0 nor the string "4" is read as the integer 4.
    for (const J& schema : {J::raw("4.0"), J("4")}) {
        J m = fixture_manifest();
        m["schema"] = schema;
        EXPECT_EQ(refusal(seal(m)), e::schema_mismatch);
    }
}

TEST(Admission, NestingOf127LevelsReadsAnd128DoNot) {
    // The root is level 1, so the extra value nests 126 arrays for 127 levels.
    J at127 = fixture_manifest();
    at127["deep"] = J::raw(std::string(126, '[') + std::string(126, ']'));
    // schema_mismatch is the sign of success for the depth: the text was parsed, and only the
    // unknown key "deep" was refused. One level more and the parser itself stops.
    EXPECT_EQ(refusal(seal(at127)), e::schema_mismatch);
    J at128 = fixture_manifest();
    at128["deep"] = J::raw(std::string(127, '[') + std::string(127, ']'));
    EXPECT_EQ(refusal(seal(at128)), e::not_strict_json);
}

TEST(Admission, TheIdentityMustMatchTheContent) {
    J other = fixture_manifest();
    // Well-formed on purpose, 24 lower-case hex digits, so that only the comparison with the
    // content can fail.
    other["artifactID"] = "0123456789abcdef01234567";
    EXPECT_EQ(refusal(other.dump()), e::identity_mismatch);

    // Its own digits with the letters in upper case: refused by validation, which comes first.
    std::string own = sealed();
    // 14 is the length of the searched text, from the quote before the key to the quote that opens
    // the value, so at points to the first digit.
    const auto at = own.find("\"artifactID\":\"") + 14;
    std::string digits = own.substr(at, 24);
    std::string upper = digits;
    std::transform(upper.begin(), upper.end(), upper.begin(),
                   [](char c) { return c >= 'a' && c <= 'f' ? static_cast<char>(c - 32) : c; });
    // With digits only, the upper-case copy would be the same text and nothing would be tested.
    ASSERT_NE(upper, digits) << "the identity has no letter; pick another fixture";
    own.replace(at, 24, upper);
    EXPECT_EQ(refusal(own), e::not_lowercase_hex);

    // A failing check reports itself before the identity comparison.
    J both = fixture_manifest();
    // Carries two faults, the bounds and the identity, to show which one is reported.
    both["bounds"]["maximum"]["x"] = -8;
    both["artifactID"] = "0123456789abcdef01234567";
    EXPECT_EQ(refusal(both.dump()), e::bounds_invalid);
}

TEST(Admission, SchemaAndShipIdentityOrder) {
    J foreign = fixture_manifest();
    foreign["shipID"] = "vu-r9-other";
    // Both the ship and the schema are wrong here, and the ship is reported. Below, with the ship
    // right, the same 3 gives the schema error. As a plain integer it passes the typed reading,
    // unlike 4.0 above.
    foreign["schema"] = 3;
    const auto a = refusal(foreign.dump());
    EXPECT_EQ(a, e::unsupported_ship);
    EXPECT_EQ(a.kind, ShipDataErrorKind::Validation);
    J schema3 = fixture_manifest();
    schema3["schema"] = 3;
    const auto b = refusal(schema3.dump());
    EXPECT_EQ(b, e::unsupported_schema);
    EXPECT_EQ(b.kind, ShipDataErrorKind::UnsupportedSchema);
}

TEST(Admission, LayoutOrderAndEscapesKeepTheIdentityNotTheDigest) {
    const std::string base_text = sealed();
    const auto base = prepare(base_text);
    ASSERT_TRUE(base);

    // The sealed document with its top-level keys in reverse order.
    J source = fixture_manifest();
    // The identity is copied, not computed again, so admission of the reordered text proves that
    // key order does not enter it.
    source["artifactID"] = base->manifest().artifactID;
    J reordered = J::object();
    for (auto it = source.members().rbegin(); it != source.members().rend(); ++it)
        reordered.append_member(it->first, it->second);
    std::string escaped = base_text;
    // A replaced match reads attachments\/ and is no longer found, so the search moves on and
    // ends.
    for (std::size_t at = escaped.find("attachments/"); at != std::string::npos;
         at = escaped.find("attachments/", at + 1))
        escaped.replace(at, 12, "attachments\\/");
    // Guards against a fixture without such a path, for which the variant would be the base text
    // itself.
    ASSERT_NE(escaped, base_text);

    for (const std::string& variant : {reindented(base_text), reordered.dump(), escaped}) {
        const auto ship = prepare(variant);
        ASSERT_TRUE(ship) << to_debug_string(ship.error());
        EXPECT_EQ(ship->artifact_identity(), base->artifact_identity());
        // The content is the same but the bytes differ, so only the digest may change.
        EXPECT_NE(ship->sha256(), base->sha256());
        EXPECT_EQ(ship->sha256(), drav_core::sha256::digest(variant));
    }
}

TEST(Admission, ANumberSpelledOtherwiseChangesTheIdentity) {
    std::string text = sealed();
    // The thrust direction (0, 0, 1) has its 1 written as 1; write it 1.0.
    const std::string from = R"("mainThrustDirection":{"x":0,"y":0,"z":1})";
    const auto at = text.find(from);
    ASSERT_NE(at, std::string::npos);
    // The value stays equal, but the identity is built from the number as written. The declared
    // one is left as it was and so no longer fits.
    text.replace(at, from.size(), R"("mainThrustDirection":{"x":0,"y":0,"z":1.0})");
    EXPECT_EQ(refusal(text), e::identity_mismatch);
}

}  // namespace

}  // namespace admission_test
