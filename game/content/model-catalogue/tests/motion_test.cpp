/*
 * Checks which motion records the catalogue decoder accepts and what can be looked up from an
 * accepted one. Each test builds JSON text from fixture structs, changes a field, renders the
 * document and passes it through RuntimeModelCatalogue::decode, so parsing and rule checks run
 * together. The result is either a decoded family to query or an error kind to compare. Two kinds
 * recur: ConflictingModelMetadata for values that parse but break a rule, and InvalidModelPath for
 * JSON of the wrong shape or number type.
 */
#include "drav_model_catalogue/runtime.h"

#include "catalogue_fixture.h"

#include <gtest/gtest.h>

#include <functional>

namespace drav_model_catalogue {
namespace motion_test {

namespace {

using testing::DocumentJson;
using testing::FamilyJson;
using testing::MotionJson;
using Kind = CatalogueErrorKind;

// The same stem goes to both fixture calls, so the carriers sit beside the family's own tiers, as
// in models/m/carrier0.glb.
FamilyJson moving(const std::string& stem) {
    FamilyJson family = testing::static_family(stem);
    family.motion = testing::motion_for(stem);
    return family;
}

// An empty result means the document was accepted, which lets a table row state success as nullopt
// and compare it directly with the error of a refused row.
std::optional<Kind> error_of(const DocumentJson& document) {
    const auto decoded = RuntimeModelCatalogue::decode(document.render());
    if (decoded) return std::nullopt;
    return decoded.error().kind;
}

TEST(MotionRecords, AcceptedRecordAndLookups) {
    const auto decoded =
        RuntimeModelCatalogue::decode(testing::document_with({moving("models/m")}).render());
    ASSERT_TRUE(decoded) << debug_string(decoded.error());
    const RuntimeLodFamily& family = decoded->families[0];
    ASSERT_TRUE(family.record.motion);
    // Carrier 0 collapses 10 steps in full and the 0 to 1 transition stops after 4 of them, so
    // carrier 1 is left with 10 - 4 = 6.
    EXPECT_EQ(family.record.motion->carriers[1].collapse_count, 6u);
    const auto paths = family.motion_paths();
    ASSERT_TRUE(paths);
    EXPECT_EQ((*paths)[0], "models/m/carrier0.glb");
    EXPECT_EQ((*paths)[1], "models/m/carrier1.glb");
    // The fields are carrier path, error bound and stop. Going from 0 to 2 runs carrier 0 to its
    // full count of 10, while 0 to 1 uses the same carrier but stops at 4.
    EXPECT_EQ(family.motion_transition(0, 2), (MotionTransition{"models/m/carrier0.glb", 2.0, 10}));
    EXPECT_EQ(family.motion_transition(0, 1), (MotionTransition{"models/m/carrier0.glb", 0.5, 4}));
    EXPECT_EQ(family.motion_transition(1, 2), (MotionTransition{"models/m/carrier1.glb", 0.75, 6}));
    // Lookups from a coarser tier to a finer one yield nothing, so a caller has to handle the
    // empty result.
    EXPECT_FALSE(family.motion_transition(2, 0));
    EXPECT_FALSE(family.motion_transition(1, 0));
}

struct MotionCase {
    const char* name;
    std::function<void(MotionJson&, const FamilyJson&)> change;
    std::optional<Kind> error;
};

// Sets the five linked counts together, as JSON text. The consistent baseline is 10, 4, 10, 6, 6:
// the 0-2 stop equals carrier 0's count, the 1-2 stop equals carrier 1's count, and carrier 1's
// count is carrier 0's count minus the 0-1 stop. A case should break one relation and keep the
// others, or it no longer shows which rule refused it.
void collapse(MotionJson& m, const char* c0, const char* s0, const char* s1, const char* c1,
              const char* s2) {
    m.carriers[0].collapse_count = c0;
    m.transitions[0].target_stop = s0;
    m.transitions[1].target_stop = s1;
    m.carriers[1].collapse_count = c1;
    m.transitions[2].target_stop = s2;
}

TEST(MotionRecords, Rules) {
    constexpr auto conflict = Kind::ConflictingModelMetadata;
    // Values are spliced into the JSON unescaped. The unknown key case relies on this: its text
    // closes the companion string and opens a new member x.
    const MotionCase cases[] = {
        {"valid", [](MotionJson&, const FamilyJson&) {}, std::nullopt},
        {"format", [](MotionJson& m, const FamilyJson&) { m.format = "x"; }, conflict},
        {"carrier 1 collapse 7",
         [](MotionJson& m, const FamilyJson&) { collapse(m, "10", "4", "10", "7", "7"); },
         conflict},
        {"0-1 stop equal to 0-2 stop",
         [](MotionJson& m, const FamilyJson&) { collapse(m, "10", "10", "10", "6", "6"); },
         conflict},
        {"0-2 stop below collapse",
         [](MotionJson& m, const FamilyJson&) { collapse(m, "10", "4", "9", "6", "6"); }, conflict},
        {"stop 0",
         [](MotionJson& m, const FamilyJson&) { collapse(m, "10", "0", "10", "10", "10"); },
         conflict},
        {"collapse 65536",
         [](MotionJson& m, const FamilyJson&) {
             // The largest accepted count. The linked values still agree, 65536 - 4 = 65532, so
             // the limit itself is what gets tested.
             collapse(m, "65536", "4", "65536", "65532", "65532");
         },
         std::nullopt},
        {"collapse 65537",
         [](MotionJson& m, const FamilyJson&) {
             // One above the limit with the relations intact, 65537 - 4 = 65533, so the refusal
             // comes from the range and not from a mismatch.
             collapse(m, "65537", "4", "65537", "65533", "65533");
         },
         conflict},
        {"collapse 0", [](MotionJson& m, const FamilyJson&) { m.carriers[1].collapse_count = "0"; },
         conflict},
        {"transitions reordered",
         [](MotionJson& m, const FamilyJson&) { std::swap(m.transitions[0], m.transitions[1]); },
         conflict},
        {"carrier 0 from tier 1",
         [](MotionJson& m, const FamilyJson&) { m.carriers[0].source_tier = "1"; }, conflict},
        {"source tier 256",
         [](MotionJson& m, const FamilyJson&) { m.carriers[0].source_tier = "256"; },
         Kind::InvalidModelPath},
        {"carrier is a family model",
         [](MotionJson& m, const FamilyJson& f) {
             // Path and digest are copied together so that the carrier names tier 2 consistently;
             // changing the path alone would also create a digest mismatch.
             m.carriers[1].path = f.models[2].path;
             m.carriers[1].sha256 = f.models[2].sha256;
         },
         conflict},
        {"carrier digest of a family model",
         [](MotionJson& m, const FamilyJson& f) { m.carriers[0].sha256 = f.models[1].sha256; },
         conflict},
        {"carriers share a digest",
         [](MotionJson& m, const FamilyJson&) { m.carriers[1].sha256 = m.carriers[0].sha256; },
         conflict},
        {"schedule upper case",
         [](MotionJson& m, const FamilyJson&) { m.carriers[0].schedule[5] = 'A'; }, conflict},
        {"companion short",
         [](MotionJson& m, const FamilyJson&) { m.carriers[1].companion.pop_back(); }, conflict},
        {"proof short", [](MotionJson& m, const FamilyJson&) { m.transitions[2].proof.pop_back(); },
         conflict},
        {"0-1 bound above 0-2 bound",
         [](MotionJson& m, const FamilyJson&) { m.transitions[0].bound = "2.5"; }, conflict},
        {"1-2 bound free",
         [](MotionJson& m, const FamilyJson&) { m.transitions[2].bound = "2000000"; },
         std::nullopt},
        {"1-2 bound beyond range",
         [](MotionJson& m, const FamilyJson&) { m.transitions[2].bound = "2000000.5"; }, conflict},
        {"unknown carrier key",
         [](MotionJson& m, const FamilyJson&) { m.carriers[0].companion += "\",\"x\":\"y"; },
         Kind::InvalidModelPath},
        {"stop as a float",
         [](MotionJson& m, const FamilyJson&) { m.transitions[0].target_stop = "4.0"; },
         Kind::InvalidModelPath},
    };
    for (const MotionCase& c : cases) {
        FamilyJson family = moving("models/m");
        // The first argument is part of the second, so edits made through the motion reference
        // land in the family that is rendered below.
        c.change(*family.motion, family);
        EXPECT_EQ(error_of(testing::document_with({family})), c.error) << c.name;
    }
}

TEST(MotionRecords, CatalogueEntriesOfCarriers) {
    // A carrier that is a compiled model of the catalogue.
    FamilyJson family = moving("models/m");
    // The path has to change before document_with runs, because the loop below looks for a
    // catalogue entry under the new name and would otherwise match nothing.
    family.motion->carriers[1].path = "models/m/carrier1.dvmt";
    DocumentJson document = testing::document_with({family});
    for (auto& model : document.models) {
        if (model.path == "models/m/carrier1.dvmt") model.format = "\"compiled-model-v1\"";
    }
    EXPECT_EQ(error_of(document), Kind::ConflictingModelMetadata);

    // A carrier missing from the catalogue.
    DocumentJson missing = testing::document_with({moving("models/m")});
    // The family still names carrier 0 after its catalogue entry is erased, leaving a reference
    // that cannot be resolved.
    std::erase_if(missing.models,
                  [](const testing::ModelJson& m) { return m.path == "models/m/carrier0.glb"; });
    EXPECT_EQ(error_of(missing), Kind::ConflictingModelMetadata);

    // A carrier path that another family uses as a model.
    FamilyJson first = moving("models/a");
    FamilyJson second = testing::static_family("models/b");
    // The digest is taken along with the path, so the carrier agrees with the other family's model
    // and the sharing itself is what is refused.
    first.motion->carriers[0].path = second.models[1].path;
    first.motion->carriers[0].sha256 = second.models[1].sha256;
    EXPECT_EQ(error_of(testing::document_with({first, second})), Kind::ConflictingModelMetadata);
}

}  // namespace
}  // namespace motion_test
}  // namespace drav_model_catalogue
