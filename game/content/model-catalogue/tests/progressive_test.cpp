/*
 * Checks the decoding of three-tier model families, the rules that admit them and the canonical
 * form from which their identity is hashed. Most tests build a valid family from the fixture,
 * change one part of it, render the document to JSON and compare the resulting error kind. A few
 * call admit, validate_policy or validate_authority directly, for inputs that a document cannot
 * carry. Canonical text, identities and radii are also compared with a separate Python oracle, so
 * a change to number spelling or field order has to be made on both sides.
 */
#include "drav_model_catalogue/runtime.h"

#include "catalogue_fixture.h"
#include "drav_core/bits.h"
#include "drav_core/hex.h"
#include "drav_test/python.h"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <functional>

namespace drav_model_catalogue {
namespace progressive_test {

namespace {

using testing::DocumentJson;
using testing::FamilyJson;
using Kind = CatalogueErrorKind;

std::expected<RuntimeModelCatalogue, CatalogueResidencyError> decode(const DocumentJson& doc) {
    return RuntimeModelCatalogue::decode(doc.render());
}

// Success maps to nullopt, so accepted and refused rows of a table can share one comparison.
std::optional<Kind> error_of(const DocumentJson& doc) {
    const auto decoded = decode(doc);
    if (decoded) return std::nullopt;
    return decoded.error().kind;
}

// The extra text is placed just before the closing brace, so it has to start with its own comma,
// as in ,"extra":1.
std::string ship_authority(const std::string& manifest_path, const std::string& extra = "") {
    return "{\"kind\":\"ship-render-v1\",\"manifestPath\":\"" + manifest_path +
           "\",\"manifestSha256\":\"" + testing::digest_of("manifest") +
           "\",\"artifactID\":\"a1b2c3\",\"resourceID\":\"hull\"" + extra + "}";
}

TEST(ProgressiveFamilies, AdmitsStaticAndShipFamilies) {
    const FamilyJson ship = testing::ship_family("models/ship/x");
    const FamilyJson relay = testing::static_family("models/tower");
    const auto catalogue = decode(testing::document_with({ship, relay}));
    ASSERT_TRUE(catalogue) << debug_string(catalogue.error());
    EXPECT_EQ(catalogue->schema, 2u);
    ASSERT_EQ(catalogue->families.size(), 2u);
    ASSERT_EQ(catalogue->family_records.size(), 2u);
    const RuntimeLodFamily& first = catalogue->families[0];
    // The family keeps its own copy of the record, which has to stay equal to the entry at the
    // same index in family_records.
    EXPECT_EQ(first.record, catalogue->family_records[0]);
    EXPECT_EQ(first.paths()[0], "models/ship/x/tier0.glb");
    EXPECT_EQ(first.paths()[2], "models/ship/x/tier2.glb");
    // The root errors are the bounds of the two tier steps: 0.25 for tier 1 and 1.5 for tier 2,
    // both measured from tier 0.
    EXPECT_EQ(first.root_errors()[0], 0.25);
    EXPECT_EQ(first.root_errors()[1], 1.5);
    EXPECT_EQ(first.record.models[1].vertices, 60u);
    EXPECT_EQ(first.record.models[1].triangles, 80u);
    EXPECT_EQ(first.record.authority.kind, RuntimeLodAuthority::Kind::Ship);
    EXPECT_EQ(first.record.authority.ship.manifest_path, "models/ship/x/ship.runtime.json");
    EXPECT_EQ(first.record.authority.ship.artifact_id, "a1b2c3");
    EXPECT_EQ(first.record.authority.ship.resource_id, "hull");
    EXPECT_EQ(first.record.policy, (Policy{1.0, 2.0, 0.25}));
    EXPECT_EQ(first.record.bounds.minimum, (std::array<double, 3>{-1, -2, -3}));
    // The identity is the SHA-256 of the canonical text and not of the document bytes, so it can
    // be recomputed from the record alone.
    EXPECT_EQ(first.identity, drav_core::sha256::digest(canonical_form(first.record)));
    // The comparison is exact. Nesting two-argument hypot calls fixes the rounding, and a
    // three-argument call or a plain square root could differ in the last bit. For the corner (-1,
    // -2, -3) the length is sqrt(14), about 3.742, before scaling.
    EXPECT_EQ(first.radius, std::hypot(std::hypot(1.0, 2.0), 3.0) * kRadiusScale);
    // Without a motion record both lookups return empty instead of failing.
    EXPECT_FALSE(first.motion_paths());
    EXPECT_FALSE(first.motion_transition(0, 1));
    EXPECT_EQ(catalogue->families[1].record.authority.kind, RuntimeLodAuthority::Kind::Static);
    EXPECT_NE(first.identity, catalogue->families[1].identity);
}

TEST(ProgressiveFamilies, FamilyCountBound) {
    std::vector<FamilyJson> families;
    for (int i = 0; i < 86; ++i) {
        char stem[32];
        // Two digits keep the families in ascending order, which the decoder requires; without
        // padding f10 would sort before f2.
        std::snprintf(stem, sizeof stem, "models/f%02d", i);
        families.push_back(testing::static_family(stem));
    }
    std::vector<FamilyJson> allowed(families.begin(), families.begin() + 85);
    const auto decoded = decode(testing::document_with(allowed));
    ASSERT_TRUE(decoded) << debug_string(decoded.error());
    EXPECT_EQ(decoded->families.size(), 85u);

    // 86 families need more models than a document may hold, so admission is asked directly.
    std::vector<RuntimeModel> models = decoded->models;
    // These are copies of admitted data, so the 86th family can be appended without touching the
    // decoded catalogue.
    std::vector<FamilyRecord> records = decoded->family_records;
    for (int k = 0; k < 3; ++k) {
        const std::string path = "models/f85/tier" + std::to_string(k) + ".glb";
        // The 85 families fill indices 0 to 254 with three models each, so the new tiers land at
        // 255, 256 and 257, the indices used below.
        models.push_back({path, 100, testing::digest_of(path), RuntimeModelFormat::Glb});
    }
    // Starts from the last valid record to inherit its counts, bounds and policy. The paths,
    // digests and parent digests must then be replaced, since they still name f84.
    FamilyRecord extra = records.back();
    for (int k = 0; k < 3; ++k) {
        extra.models[static_cast<std::size_t>(k)].path =
            models[255 + static_cast<std::size_t>(k)].path;
        extra.models[static_cast<std::size_t>(k)].sha256 =
            models[255 + static_cast<std::size_t>(k)].sha256;
    }
    // Each step names the digest of the next finer tier as its parent, so these have to follow the
    // new model digests.
    extra.tiers[0].parent_sha256 = extra.models[0].sha256;
    extra.tiers[1].parent_sha256 = extra.models[1].sha256;
    records.push_back(extra);
    // The same 258 models pass with 85 records, which shows that unreferenced models do not cause
    // the refusal below.
    EXPECT_TRUE(admit(models, std::span(records).first(85)));
    const auto refused = admit(models, records);
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().kind, Kind::InvalidModelCount);
    // The added record is admitted together with its neighbour, so the refusal above comes from
    // the count of 86 and not from a defect in the new record.
    EXPECT_TRUE(admit(models, std::span(records).last(2)));
}

// One table row. The family change runs before the document is built, so the catalogue entries
// follow it; the document change runs afterwards and can make the two disagree.
struct Mutation {
    const char* name;
    std::function<void(FamilyJson&)> family;
    std::function<void(DocumentJson&)> document;
    std::optional<Kind> error;
};

// Counts are passed as JSON text, so a row can also hold values that are out of range or badly
// typed.
void set_tier_counts(FamilyJson& f, std::size_t k, const char* vertices, const char* triangles) {
    f.models[k].vertices = vertices;
    f.models[k].triangles = triangles;
}

TEST(ProgressiveFamilies, FamilyRules) {
    constexpr auto conflict = Kind::ConflictingModelMetadata;
    const auto none = [](DocumentJson&) {};
    const auto keep = [](FamilyJson&) {};
    // A is still a hexadecimal digit and the length is unchanged, so letter case is the one thing
    // wrong with this digest.
    const std::string upper_digest = [] {
        std::string d = testing::digest_of("c");
        d[0] = 'A';
        return d;
    }();
    // In the baseline tier 0 has 100 vertices and tier 1 has 80 triangles, the step bounds are
    // 0.25 and 1.5, and the policy is 1, 2 and 0.25. Vertex counts may stay equal from tier to
    // tier but triangle counts must fall: 100 vertices in tier 1 pass, while 80 triangles in tier
    // 2 do not. Strings are spliced in raw, which is how some rows add whole JSON members.
    const Mutation cases[] = {
        {"valid", keep, none, std::nullopt},
        {"format", [](FamilyJson& f) { f.format = "drav-progressive-mesh-v2"; }, none, conflict},
        {"coordinate space", [](FamilyJson& f) { f.coordinate_space = "x"; }, none, conflict},
        {"vertices 3 triangles 1", [](FamilyJson& f) { set_tier_counts(f, 2, "3", "1"); }, none,
         std::nullopt},
        {"vertices 2", [](FamilyJson& f) { set_tier_counts(f, 2, "2", "1"); }, none, conflict},
        {"triangles 0", [](FamilyJson& f) { set_tier_counts(f, 2, "3", "0"); }, none, conflict},
        {"vertices 2000001", [](FamilyJson& f) { set_tier_counts(f, 0, "2000001", "150"); }, none,
         conflict},
        {"equal vertices", [](FamilyJson& f) { set_tier_counts(f, 1, "100", "80"); }, none,
         std::nullopt},
        {"more vertices", [](FamilyJson& f) { set_tier_counts(f, 1, "101", "80"); }, none,
         conflict},
        {"equal triangles", [](FamilyJson& f) { set_tier_counts(f, 2, "30", "80"); }, none,
         conflict},
        {"integer written 1.0", [](FamilyJson& f) { f.models[2].triangles = "20.0"; }, none,
         Kind::InvalidModelPath},
        {"shared digest", [](FamilyJson& f) { f.models[2].sha256 = f.models[0].sha256; }, none,
         conflict},
        {"digest differs from catalogue", [](FamilyJson&) {},
         [](DocumentJson& d) { d.models[1].sha256 = testing::digest_of("other"); }, conflict},
        {"path not in catalogue", keep, [](DocumentJson& d) { d.models[0].path = "models/a.glb"; },
         conflict},
        {"compiled model", [](FamilyJson& f) { f.models[2].path = "models/f/tier2.dvmt"; },
         [](DocumentJson& d) { d.models[2].format = "\"compiled-model-v1\""; }, conflict},
        {"parent digest", [](FamilyJson& f) { f.tiers[1].parent = f.models[0].sha256; }, none,
         conflict},
        {"correspondence upper case",
         [&](FamilyJson& f) { f.tiers[0].correspondence = upper_digest; }, none, conflict},
        {"companion on a static step",
         [](FamilyJson& f) { f.tiers[1].companion = "\"" + testing::digest_of("c") + "\""; }, none,
         conflict},
        {"companion null on a static step", [](FamilyJson& f) { f.tiers[1].companion = "null"; },
         none, std::nullopt},
        {"companion a number", [](FamilyJson& f) { f.tiers[1].companion = "1"; }, none,
         Kind::InvalidModelPath},
        {"bounds zero on both steps",
         [](FamilyJson& f) {
             // Equal bounds are accepted, so the steps need not increase strictly. A first bound
             // of 1.75 against the second's 1.5 is refused further down.
             f.tiers[0].bound = "0";
             f.tiers[1].bound = "0";
         },
         none, std::nullopt},
        {"bound 2000000", [](FamilyJson& f) { f.tiers[1].bound = "2000000"; }, none, std::nullopt},
        {"bound 2000000.5", [](FamilyJson& f) { f.tiers[1].bound = "2000000.5"; }, none, conflict},
        {"bound negative", [](FamilyJson& f) { f.tiers[0].bound = "-0.5"; }, none, conflict},
        {"bound overflowing", [](FamilyJson& f) { f.tiers[1].bound = "1e400"; }, none, conflict},
        {"first bound above second", [](FamilyJson& f) { f.tiers[0].bound = "1.75"; }, none,
         conflict},
        {"flat on every axis", [](FamilyJson& f) { f.maximum = f.minimum; }, none, conflict},
        {"flat on two axes",
         [](FamilyJson& f) {
             // Leaves extent on the z axis alone, which is enough; a box with no extent on any
             // axis is refused.
             f.maximum[0] = f.minimum[0];
             f.maximum[1] = f.minimum[1];
         },
         none, std::nullopt},
        {"coordinate 1000000", [](FamilyJson& f) { f.maximum[2] = "1000000"; }, none, std::nullopt},
        {"coordinate -1000000.5", [](FamilyJson& f) { f.minimum[2] = "-1000000.5"; }, none,
         conflict},
        {"minimum above maximum", [](FamilyJson& f) { f.minimum[0] = "1.5"; }, none, conflict},
        {"bounds of four numbers", [](FamilyJson& f) { f.minimum[2] = "0,4"; }, none,
         Kind::InvalidModelPath},
        {"enter 0", [](FamilyJson& f) { f.enter = "0"; }, none, conflict},
        {"exit 16", [](FamilyJson& f) { f.exit = "16"; }, none, std::nullopt},
        {"exit 16.000001", [](FamilyJson& f) { f.exit = "16.000001"; }, none, conflict},
        {"enter equal to exit", [](FamilyJson& f) { f.enter = "2"; }, none, conflict},
        {"seconds 0.05", [](FamilyJson& f) { f.seconds = "0.05"; }, none, std::nullopt},
        {"seconds 1", [](FamilyJson& f) { f.seconds = "1"; }, none, std::nullopt},
        {"seconds 0.049", [](FamilyJson& f) { f.seconds = "0.049"; }, none, conflict},
        {"seconds 1.01", [](FamilyJson& f) { f.seconds = "1.01"; }, none, conflict},
        {"static authority with an extra key",
         [](FamilyJson& f) { f.authority = R"({"extra":[1,2],"kind":"static-render-v1"})"; }, none,
         std::nullopt},
        {"unknown authority kind", [](FamilyJson& f) { f.authority = R"({"kind":"other"})"; }, none,
         Kind::InvalidModelPath},
        {"unknown family key", [](FamilyJson& f) { f.format += "\",\"x\":\"1"; }, none,
         Kind::InvalidModelPath},
        {"motion null", [](FamilyJson& f) { f.authority += ",\"motion\":null"; }, none,
         std::nullopt},
        {"long path",
         [](FamilyJson& f) {
             // The path is 9 + 228 + 4 = 241 bytes, one over the limit. The digest is renewed so
             // that it stays distinct and belongs to the new path.
             f.models[2].path = "models/f/" + std::string(228, 'z') + ".glb";
             f.models[2].sha256 = testing::digest_of(f.models[2].path);
         },
         none, conflict},
        {"path of 240 bytes",
         [](FamilyJson& f) {
             // One character fewer gives 9 + 227 + 4 = 240 bytes, the longest accepted path.
             f.models[2].path = "models/f/" + std::string(227, 'z') + ".glb";
             f.models[2].sha256 = testing::digest_of(f.models[2].path);
         },
         none, std::nullopt},
    };
    for (const Mutation& c : cases) {
        FamilyJson family = testing::static_family("models/f");
        c.family(family);
        // Rows that replace a model digest would otherwise leave a stale parent and could be
        // refused for that instead of for the rule they name.
        family.tiers[0].parent = family.models[0].sha256;
        // The row is found by its name. If it is renamed here or in the table but not in both, its
        // wrong parent is overwritten and the expected conflict no longer occurs.
        if (std::string(c.name) != "parent digest")
            family.tiers[1].parent = family.models[1].sha256;
        DocumentJson document = testing::document_with({family});
        // Runs last, so that a change to a catalogue entry is not overwritten by document_with.
        c.document(document);
        EXPECT_EQ(error_of(document), c.error) << c.name;
    }
}

TEST(ProgressiveFamilies, ShipAuthorityRules) {
    // Builds a ship family under the stem with the given authority text. If an index is passed,
    // the companion of that tier step is removed, to show that ship families need one on the step.
    const auto with = [](const std::string& stem, const std::string& authority,
                         std::optional<std::size_t> drop_companion = std::nullopt) {
        FamilyJson family = testing::ship_family(stem);
        family.authority = authority;
        if (drop_companion) family.tiers[*drop_companion].companion.reset();
        return error_of(testing::document_with({family}));
    };
    constexpr auto conflict = Kind::ConflictingModelMetadata;
    const std::string manifest = "models/ship/x/ship.runtime.json";
    EXPECT_EQ(with("models/ship/x", ship_authority(manifest)), std::nullopt);
    // The models have to lie below the manifest's directory, at any depth shown here:
    // models/ship/x/deeper passes. The next stem, models/ship/xy, shares the leading characters
    // but not the directory, so a prefix test without the slash would wrongly accept it.
    EXPECT_EQ(with("models/ship/x/deeper", ship_authority(manifest)), std::nullopt);
    EXPECT_EQ(with("models/ship/xy", ship_authority(manifest)), conflict);
    EXPECT_EQ(with("models/other", ship_authority(manifest)), conflict);
    EXPECT_EQ(with("models/ship/x", ship_authority(manifest), 1), conflict);
    // A ship authority refuses unknown keys as a shape error, whereas a static authority tolerates
    // them.
    EXPECT_EQ(with("models/ship/x", ship_authority(manifest, ",\"extra\":1")),
              Kind::InvalidModelPath);
    EXPECT_EQ(with("models/ship/x", ship_authority("models/ship/x/ship.json")), conflict);
    EXPECT_EQ(with("models/ship/x", ship_authority("models/ship//x/ship.runtime.json")), conflict);
    EXPECT_EQ(with("models/ship/x", ship_authority("models/ship/x/sh ip.runtime.json")), conflict);
    // A manifest name made up of just the suffix is accepted, and its directory is then models.
    EXPECT_EQ(with("models/x", ship_authority("models/.runtime.json")), std::nullopt);
    const auto ids = [&](const std::string& artifact) {
        return with("models/ship/x", "{\"kind\":\"ship-render-v1\",\"manifestPath\":\"" + manifest +
                                         "\",\"manifestSha256\":\"" + testing::digest_of("m") +
                                         "\",\"artifactID\":\"" + artifact +
                                         "\",\"resourceID\":\"hull\"}");
    };
    // Artifact ids hold 1 to 128 characters: 128 passes, while 129 and the empty string are
    // refused, as is a colon.
    EXPECT_EQ(ids(std::string(128, 'a')), std::nullopt);
    EXPECT_EQ(ids(std::string(129, 'a')), conflict);
    EXPECT_EQ(ids(""), conflict);
    EXPECT_EQ(ids("a:b"), conflict);
}

TEST(ProgressiveFamilies, RulesAcrossFamilies) {
    FamilyJson a = testing::static_family("models/a");
    FamilyJson b = testing::static_family("models/b");
    EXPECT_EQ(error_of(testing::document_with({a, b})), std::nullopt);
    // The same two valid families in the other order are refused, so the order in the document is
    // part of the rules.
    EXPECT_EQ(error_of(testing::document_with({b, a})), Kind::ConflictingModelMetadata);
    // b's coarsest tier is a's coarsest tier.
    b.models[2] = a.models[2];
    b.tiers[1].parent = b.models[1].sha256;
    EXPECT_EQ(error_of(testing::document_with({a, b})), Kind::ConflictingModelMetadata);
}

TEST(ProgressiveFamilies, IdentityIsCanonical) {
    const auto identity = [](const FamilyJson& family) {
        const auto decoded = decode(testing::document_with({family}));
        EXPECT_TRUE(decoded);
        // A failed decode is reported by the expectation but does not stop the test, so the helper
        // still has to return a value, here a value-initialised digest.
        return decoded ? decoded->families[0].identity : drav_core::sha256::Digest{};
    };
    const FamilyJson base = testing::static_family("models/f");
    const auto reference = identity(base);
    // These spellings parse to the same double, for example 10e-1 = 1 and 0.1e1 = 1, so the source
    // text must not leak into the identity.
    for (const char* spelling : {"1", "1.0", "1e0", "10e-1", "0.1e1"}) {
        FamilyJson f = base;
        f.enter = spelling;
        EXPECT_EQ(identity(f), reference) << spelling;
    }
    FamilyJson reordered = base;
    reordered.reorder_keys = true;
    EXPECT_EQ(identity(reordered), reference);
    FamilyJson null_companion = base;
    // An explicit null and an absent companion have to hash alike, so the canonical form cannot
    // tell them apart.
    null_companion.tiers[0].companion = "null";
    EXPECT_EQ(identity(null_companion), reference);

    FamilyJson changed = base;
    changed.exit = "2.5";
    EXPECT_NE(identity(changed), reference);
    FamilyJson moved = base;
    // This is the next double after 1.0, one step of 2^-52. The identity has to change even for
    // that, so canonical numbers cannot be rounded to fewer digits.
    moved.maximum[0] = "1.0000000000000002";
    EXPECT_NE(identity(moved), reference);
    FamilyJson with_motion = base;
    with_motion.motion = testing::motion_for("models/f");
    EXPECT_NE(identity(with_motion), reference);
}

TEST(ProgressiveFamilies, CanonicalFloatSpelling) {
    // Fixed notation covers magnitudes from 0.00001 up to but not including 1e16, and whole
    // numbers there end in .0. Outside that range an exponent is used, without zero padding and
    // with a plus sign when positive: 0.000001 becomes 1e-6 and 1e16 becomes 1e+16. Digits are the
    // shortest that read back to the same double, and negative zero keeps its sign. A change to
    // any of this changes the identities.
    const struct {
        double value;
        const char* text;
    } cases[] = {
        {1.0, "1.0"},
        {0.05, "0.05"},
        {0.00001, "0.00001"},
        {0.000001, "1e-6"},
        {0.00000015, "1.5e-7"},
        {1e15, "1000000000000000.0"},
        {1e16, "1e+16"},
        {1.5e16, "1.5e+16"},
        {123.456, "123.456"},
        {-0.0, "-0.0"},
        {0.0, "0.0"},
        {-2.5, "-2.5"},
        {2000000.5, "2000000.5"},
        {0.1 + 0.2, "0.30000000000000004"},
        {5e-324, "5e-324"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(canonical_float(c.value), c.text) << c.text;

    // The same spellings from the independent oracle, over a spread of magnitudes.
    std::vector<std::string> args;
    // The range crosses both switches between fixed and exponent notation, at 1e-5 and 1e16. It
    // gives 28 exponents with three values each, 84 in all.
    for (int exponent = -9; exponent <= 18; ++exponent) {
        args.push_back("1.25e" + std::to_string(exponent));
        args.push_back("-7e" + std::to_string(exponent));
        args.push_back("3.141592653589793e" + std::to_string(exponent));
    }
    const auto result = drav_test::run_python(
        drav_test::source_path("tools/oracles/model_family_canonical.py"), args, "{}");
    ASSERT_EQ(result.status, 0) << result.err;
    const auto lines = drav_test::key_value_lines(result.out);
    for (const std::string& arg : args) {
        // The oracle's lines are keyed by the argument as it was written, so the lookup uses the
        // original string and not a reformatted number.
        const auto at = lines.find("float " + arg);
        ASSERT_NE(at, lines.end()) << arg;
        EXPECT_EQ(canonical_float(std::stod(arg)), at->second) << arg;
    }
}

TEST(ProgressiveFamilies, CanonicalBytesMatchOracle) {
    FamilyJson odd = testing::static_family("models/c");
    // Picks values that are easy to spell differently: a negative zero, numbers on both sides of
    // the switch to exponent notation, and one with many digits. Each minimum stays below its
    // maximum, so the family is still admitted.
    odd.minimum = {"-0.0", "-1.5e-7", "-123456.78901234"};
    odd.maximum = {"0.3", "0.00001", "1e-6"};
    odd.enter = "0.1";
    // The last double below the exit limit of 16, which needs 17 significant digits to survive a
    // round trip.
    odd.exit = "15.999999999999998";
    odd.seconds = "0.05";
    odd.tiers[0].bound = "0";
    // The last double below the bound limit of 2000000. The first bound is 0, so the two steps
    // remain in order.
    odd.tiers[1].bound = "1999999.9999999998";
    odd.motion = testing::motion_for("models/c");
    odd.motion->transitions[2].bound = "1e-9";
    // The stems ascend from a to c, as the decoder requires, and cover a static family, a ship
    // family and one with motion. The same rendered text goes to the decoder and to the oracle.
    const DocumentJson document = testing::document_with(
        {testing::static_family("models/a"), testing::ship_family("models/b"), odd});
    const std::string text = document.render();
    const auto decoded = RuntimeModelCatalogue::decode(text);
    ASSERT_TRUE(decoded) << debug_string(decoded.error());
    const auto result = drav_test::run_python(
        drav_test::source_path("tools/oracles/model_family_canonical.py"), {}, text);
    ASSERT_EQ(result.status, 0) << result.err;
    const auto lines = drav_test::key_value_lines(result.out);
    ASSERT_EQ(decoded->families.size(), 3u);
    for (std::size_t i = 0; i < 3; ++i) {
        const RuntimeLodFamily& family = decoded->families[i];
        const std::string index = std::to_string(i);
        // The canonical text holds no spaces, so the line's last space ends the key.
        EXPECT_EQ("canonical " + index + " " + canonical_form(family.record),
                  "canonical " + index + " " + lines.at("canonical " + index));
        EXPECT_EQ(drav_core::hex::lower(family.identity), lines.at("identity " + index));
        // Sixteen hexadecimal digits and the terminator. The radius is compared by its bit
        // pattern, so a difference in the last place is not hidden by decimal printing.
        char bits[17];
        std::snprintf(
            bits, sizeof bits, "%016llx",
            static_cast<unsigned long long>(drav_core::bit_cast<std::uint64_t>(family.radius)));
        EXPECT_EQ(std::string(bits), lines.at("radius " + index)) << index;
    }
}

TEST(ProgressiveFamilies, PolicyAndAuthorityChecksStandAlone) {
    EXPECT_TRUE(validate_policy({1.0, 2.0, 0.25}));
    // JSON has no spelling for NaN, so these cases can reach the check only by a direct call.
    // Comparisons with NaN are false, which means that a check written to reject values below a
    // limit would let it through; each field needs a test that NaN fails.
    const double nan = std::nan("");
    EXPECT_FALSE(validate_policy({nan, 2.0, 0.25}));
    EXPECT_FALSE(validate_policy({1.0, nan, 0.25}));
    EXPECT_FALSE(validate_policy({1.0, 2.0, nan}));
    EXPECT_FALSE(validate_policy({-1.0, 2.0, 0.25}));
    // Fills in tier 0's path, the ship authority and both companions. The other model paths stay
    // empty and the record still passes, so this check does not depend on them.
    FamilyRecord record;
    record.models[0].path = "models/s/ship.glb";
    record.authority.kind = RuntimeLodAuthority::Kind::Ship;
    record.authority.ship = {"models/s/ship.runtime.json", testing::digest_of("m"), "a", "b"};
    record.tiers[0].companion_sha256 = testing::digest_of("c0");
    record.tiers[1].companion_sha256 = testing::digest_of("c1");
    EXPECT_TRUE(validate_authority(record));
    // The path now equals the manifest's directory with nothing after the slash, so matching the
    // directory is not enough and a file name has to follow.
    record.models[0].path = "models/s/";
    EXPECT_FALSE(validate_authority(record));
}

}  // namespace
}  // namespace progressive_test
}  // namespace drav_model_catalogue
