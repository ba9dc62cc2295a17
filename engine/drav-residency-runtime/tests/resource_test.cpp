/*
 * Checks the plain value types that describe a resource: identities, source locators, storage
 * rules, content keys, diagnostic texts and budget limits. No session runs here. Most tests are
 * tables that take a valid value, change one thing in a copy and compare the verdict, so a failing
 * row names the rule that moved. Content keys are compared with those computed by a separate
 * Python script, which guards the key format against a change made on the C++ side alone.
 */
#include "drav_residency/resource.h"

#include "drav_core/hex.h"
#include "drav_residency/manifest.h"
#include "drav_test/python.h"

#include <gtest/gtest.h>

#include <string>

namespace drav_residency {
namespace resource_test {

namespace {

// value() throws on a refused identity, so callers must pass a nonzero number.
ResourceId rid(std::uint32_t v) {
    return ResourceId::try_new(v).value();
}

// Passes valid_storage as it stands, with nonzero sizes and a nonzero digest, so a table row that
// changes one field tests that field alone.
ResourceSpec model_spec(std::uint32_t id, std::string_view locator) {
    ResourceSpec spec{rid(id),
                      ResourceSource::try_new(kSourceKindModel, locator),
                      {},
                      kStorageModel,
                      kFormatDefault,
                      100,
                      200,
                      300,
                      {}};
    spec.digest.fill(0x11);
    return spec;
}

TEST(ResourceIdTest, ZeroIsNotAnIdentityAndTheTextIsFixed) {
    EXPECT_FALSE(ResourceId::try_new(0).has_value());
    EXPECT_EQ(debug_string(rid(7)), "ResourceId(7)");
    // Order is numeric. Compared as text, "10" would come before "2".
    EXPECT_LT(rid(2), rid(10));
}

// Whitespace is refused at either end, including the non-ASCII spaces U+00A0 and U+3000, but a
// plain space inside is fine. Control characters such as U+0085 are refused even in the middle, as
// are backslashes and bytes that are not valid UTF-8. Letters outside ASCII are accepted.
TEST(ResourceSourceTest, LocatorRules) {
    // The longest accepted locator, with the next line one past it.
    const std::string exact(4096, 'a');
    const std::string over(4097, 'a');
    struct Row {
        std::uint32_t kind;
        std::string text;
        bool accepted;
    };
    const Row rows[] = {
        {18, "models/a.glb", true},
        {18, exact, true},
        {0, "models/a.glb", false},
        {18, "", false},
        {18, over, false},
        {18, " models/a.glb", false},
        {18, "models/a.glb\n", false},
        {18, "models/a\u0085b.glb", false},
        {18, "models\\a.glb", false},
        {18, "models/a\u00a0", false},
        {18, "\u3000models", false},
        {18, "models/a b.glb", true},
        {18, "models/\u00e9.glb", true},
        {18, std::string("models/\xff", 8), false},
    };
    for (const Row& row : rows) {
        const auto source = ResourceSource::try_new(row.kind, row.text);
        // The text is cut to 40 characters so that a failing 4096-character row does not flood the
        // output.
        EXPECT_EQ(source.has_value(), row.accepted) << row.text.substr(0, 40);
        if (source) {
            // An accepted locator comes back exactly as given. Nothing is trimmed or normalised.
            EXPECT_EQ(source->locator(), row.text);
        }
    }
}

TEST(ResourceSpecTest, ValidStorageRows) {
    // A group carries only dependencies. It has no source and no sizes, and its digest is a fixed
    // constant which the "digest" row below shows to be checked: flipping a single bit makes the
    // spec invalid.
    const ResourceSpec group = ResourceSpec::dependency_group(rid(5), {rid(1)});
    EXPECT_EQ(drav_core::hex::lower(group.digest),
              "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
    EXPECT_EQ(group.storage, 6u);
    EXPECT_EQ(group.format, 1u);
    EXPECT_TRUE(group.valid_storage());

    struct Row {
        const char* name;
        // A plain function pointer is enough because none of the lambdas in the tables captures
        // anything.
        void (*change)(ResourceSpec&);
        bool valid;
    };
    const Row group_rows[] = {
        {"empty list", [](ResourceSpec& s) { s.dependencies.clear(); }, false},
        {"format 2", [](ResourceSpec& s) { s.format = 2; }, false},
        {"source", [](ResourceSpec& s) { s.source = ResourceSource::try_new(18, "a"); }, false},
        {"input", [](ResourceSpec& s) { s.input_bytes = 1; }, false},
        {"prepared", [](ResourceSpec& s) { s.prepared_bytes = 1; }, false},
        {"device", [](ResourceSpec& s) { s.device_bytes = 1; }, false},
        {"digest", [](ResourceSpec& s) { s.digest[0] ^= 1; }, false},
    };
    for (const Row& row : group_rows) {
        // A fresh copy for each row keeps one row's change from reaching the next.
        ResourceSpec spec = group;
        row.change(spec);
        EXPECT_EQ(spec.valid_storage(), row.valid) << row.name;
    }
    const Row model_rows[] = {
        {"valid", [](ResourceSpec&) {}, true},
        {"no source", [](ResourceSpec& s) { s.source.reset(); }, false},
        {"input 0", [](ResourceSpec& s) { s.input_bytes = 0; }, false},
        {"prepared 0", [](ResourceSpec& s) { s.prepared_bytes = 0; }, false},
        {"2^63 + 2^63",
         [](ResourceSpec& s) {
             // The two sizes add up to 2^64, which wraps to 0 in 64 bits. The spec has to be
             // refused here, or later sums would take it for tiny.
             s.input_bytes = 1ull << 63;
             s.prepared_bytes = 1ull << 63;
         },
         false},
        {"2^63 + 2^63 - 1",
         [](ResourceSpec& s) {
             // The sum is 2^64 - 1, the largest that still fits, so this row marks the accepted
             // side of the limit. The device size takes no part in the sum, as the UINT64_MAX row
             // shows.
             s.input_bytes = 1ull << 63;
             s.prepared_bytes = (1ull << 63) - 1;
         },
         true},
        {"device unconstrained", [](ResourceSpec& s) { s.device_bytes = UINT64_MAX; }, true},
    };
    for (const Row& row : model_rows) {
        ResourceSpec spec = model_spec(1, "models/a.glb");
        row.change(spec);
        EXPECT_EQ(spec.valid_storage(), row.valid) << row.name;
    }
}

// Covers a blob with no dependencies, a model built on two blobs, and a group that reaches a blob
// both directly and through the model, so nested keys are compared too.
TEST(ResourceKeyTest, KeysEqualThePythonOracle) {
    ResourceSpec blob_a{rid(1),
                        ResourceSource::try_new(18, "models/a.bin"),
                        {},
                        kStorageBlob,
                        kFormatDefault,
                        10,
                        10,
                        0,
                        {}};
    blob_a.digest.fill(0xA1);
    ResourceSpec blob_b = blob_a;
    blob_b.id = rid(2);
    blob_b.digest.fill(0xB2);
    ResourceSpec model = model_spec(3, "models/m.glb");
    model.dependencies = {rid(1), rid(2)};
    const ResourceSpec group = ResourceSpec::dependency_group(rid(4), {rid(3), rid(1)});
    const auto manifest = ResourceManifest::try_new({blob_a, blob_b, model, group}).value();

    // One line for each resource: a short name, storage, format, digest, then the names of its
    // dependencies in spec order. The group lists ids 3 and 1, hence "m a" and not "a m". A
    // resource is written before any line that refers to it.
    const std::string input = "a 1 1 " + drav_core::hex::lower(blob_a.digest) + "\n" + "b 1 1 " +
                              drav_core::hex::lower(blob_b.digest) + "\n" + "m 2 1 " +
                              drav_core::hex::lower(model.digest) + " a b\n" + "g 6 1 " +
                              drav_core::hex::lower(group.digest) + " m a\n";
    const auto result = drav_test::run_python("residency_keys.py", {}, input);
    // Checked first, with the script's error output, so that a script that failed to run is not
    // mistaken for a key mismatch.
    ASSERT_EQ(result.status, 0) << result.err;
    const auto keys = drav_test::key_value_lines(result.out);
    EXPECT_EQ(drav_core::hex::lower(manifest.key(rid(1))->bytes), keys.at("a"));
    EXPECT_EQ(drav_core::hex::lower(manifest.key(rid(2))->bytes), keys.at("b"));
    EXPECT_EQ(drav_core::hex::lower(manifest.key(rid(3))->bytes), keys.at("m"));
    EXPECT_EQ(drav_core::hex::lower(manifest.key(rid(4))->bytes), keys.at("g"));
}

// Identical content under another id and path must give the same key, while swapping two
// dependencies must change it.
TEST(ResourceKeyTest, KeyIgnoresIdentityAndLocatorButNotDependencyOrder) {
    const ResourceSpec a = model_spec(1, "models/a.glb");
    const ResourceSpec b = model_spec(2, "models/elsewhere.glb");
    EXPECT_EQ(content_key(a, {}), content_key(b, {}));
    ResourceKey k1, k2;
    k1.bytes.fill(1);
    k2.bytes.fill(2);
    // The dependency keys are passed in separately from the spec, so the order can be tested
    // without building a manifest.
    const ResourceKey forward[] = {k1, k2};
    const ResourceKey backward[] = {k2, k1};
    EXPECT_NE(content_key(a, forward), content_key(a, backward));
}

TEST(DiagnosticTextTest, StatusErrorsAndStates) {
    // The texts are compared whole, so a change in spacing, field order or the None and Some(...)
    // forms fails here.
    EXPECT_EQ(debug_string(RequestStatus{ResidencyState::Preparing, std::nullopt, false}),
              "RequestStatus { state: Preparing, error: None, deadline_missed: false }");
    EXPECT_EQ(debug_string(RequestStatus{ResidencyState::Failed, ResourceError::Budget, true}),
              "RequestStatus { state: Failed, error: Some(Budget), deadline_missed: true }");
    // The position in this table is the numeric value of the error, from 0 for Busy to 13 for
    // GenerationExhausted. Inserting or reordering an enumerator shifts the names and fails the
    // loop below.
    const char* const names[] = {"Busy",           "Budget",
                                 "InvalidRequest", "SourceDenied",
                                 "Unavailable",    "Io",
                                 "DigestMismatch", "InvalidData",
                                 "Cancelled",      "WorkerPanic",
                                 "WorkerStopped",  "StaleHandle",
                                 "NotResident",    "GenerationExhausted"};
    for (std::uint8_t code = 0; code < 14; ++code) {
        EXPECT_EQ(name(static_cast<ResourceError>(code)), names[code]);
    }
    EXPECT_EQ(name(ResidencyState::AwaitingPromotion), "AwaitingPromotion");
    // Pins the number as well as the name, so a state added before Evicted is noticed.
    EXPECT_EQ(static_cast<int>(ResidencyState::Evicted), 7);
}

// Every row starts from the game preset, which has to be valid itself or the refusals would prove
// nothing.
TEST(ResidencyBudgetTest, ValidationRows) {
    EXPECT_TRUE(ResidencyBudget::validate(ResidencyBudget::game()).has_value());
    struct Row {
        const char* name;
        void (*change)(ResidencyBudget&);
        bool valid;
    };
    // Slot counts run from 1 to 65536: zero and 65537 are refused for requests, and 65536 is
    // accepted for retains.
    const Row rows[] = {
        {"workers 3", [](ResidencyBudget& b) { b.workers = 3; }, false},
        {"workers 0", [](ResidencyBudget& b) { b.workers = 0; }, false},
        {"request slots 0", [](ResidencyBudget& b) { b.request_slots = 0; }, false},
        {"request slots 65537", [](ResidencyBudget& b) { b.request_slots = 65537; }, false},
        {"retain slots 65536", [](ResidencyBudget& b) { b.retain_slots = 65536; }, true},
        {"memory 0", [](ResidencyBudget& b) { b.memory_bytes = 0; }, false},
        {"device 1, steps 0",
         [](ResidencyBudget& b) {
             // A device budget of even one byte needs promotion steps, since otherwise nothing
             // could ever be moved to it.
             b.device_bytes = 1;
             b.promotion_steps_per_frame = 0;
         },
         false},
        {"device 0, promotion 0",
         [](ResidencyBudget& b) {
             // Without a device budget there is nothing to promote, so all three promotion limits
             // may be zero together.
             b.device_bytes = 0;
             b.promotion_bytes_per_frame = 0;
             b.promotion_time_per_frame = 0;
             b.promotion_steps_per_frame = 0;
         },
         true},
    };
    for (const Row& row : rows) {
        ResidencyBudget budget = ResidencyBudget::game();
        row.change(budget);
        const auto result = ResidencyBudget::validate(budget);
        EXPECT_EQ(result.has_value(), row.valid) << row.name;
        if (!result) {
            EXPECT_EQ(debug_string(result.error()), "InvalidBudget");
        }
    }
}

}  // namespace
}  // namespace resource_test
}  // namespace drav_residency
