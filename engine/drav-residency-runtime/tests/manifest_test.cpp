/*
 * Checks the validation of resource lists, the order and keys derived from them, and extension of
 * an existing manifest. Small builders make blob descriptions that are valid by default, and each
 * test then breaks one rule and compares the error's debug text, which also fixes which identity
 * is blamed. Several inputs break two rules at once to pin the order of the checks. Extension
 * builds a new manifest and leaves its base as it was.
 */
#include "drav_residency/manifest.h"

#include <gtest/gtest.h>

#include <vector>

namespace drav_residency {
namespace manifest_test {

namespace {

// Calling value() throws when the identity is refused, so a bad test constant stops the test at
// once.
ResourceId rid(std::uint32_t v) {
    return ResourceId::try_new(v).value();
}

// A blob whose digest is unique per identity unless `digest_seed` says otherwise.
ResourceSpec blob(std::uint32_t id, std::vector<std::uint32_t> deps = {},
                  std::uint32_t digest_seed = 0) {
    ResourceSpec spec{rid(id),
                      ResourceSource::try_new(18, "blobs/" + std::to_string(id)),
                      {},
                      kStorageBlob,
                      kFormatDefault,
                      8,
                      8,
                      0,
                      {}};
    // Zero stands for "use the identity", so it cannot be asked for as a seed of its own.
    const std::uint32_t seed = digest_seed ? digest_seed : id;
    // Spreads the seed over the first four digest bytes, lowest first: 300 gives 44, 1, 0, 0.
    // Different seeds therefore give different digests.
    for (std::size_t i = 0; i < 4; ++i)
        spec.digest[i] = static_cast<std::uint8_t>(seed >> (8 * i));
    for (const std::uint32_t d : deps)
        spec.dependencies.push_back(rid(d));
    return spec;
}

// Identities run from first to first + count - 1, so lists that are joined need ranges that do not
// overlap.
std::vector<ResourceSpec> blobs(std::uint32_t first, std::uint32_t count) {
    std::vector<ResourceSpec> specs;
    for (std::uint32_t i = 0; i < count; ++i)
        specs.push_back(blob(first + i));
    return specs;
}

ManifestError error_of(std::vector<ResourceSpec> specs) {
    auto result = ResourceManifest::try_new(std::move(specs));
    EXPECT_FALSE(result.has_value());
    // If the list was accepted after all, a default error is returned so that the test goes on
    // after the failed expectation instead of reading a missing error.
    return result ? ManifestError{} : result.error();
}

TEST(ResourceManifestTest, ResourceCountLimits) {
    EXPECT_TRUE(ResourceManifest::try_new(blobs(1, 1024)).has_value());
    EXPECT_EQ(debug_string(error_of(blobs(1, 1025))), "ResourceCount");
    EXPECT_EQ(debug_string(error_of({})), "ResourceCount");
    const auto base = ResourceManifest::try_new(blobs(1, 1000)).value();
    // The limit applies to the total: 1000 + 25 is one too many, while 1000 + 24 below is exactly
    // 1024. Starting at 2000 avoids duplicates of 1 to 1000.
    EXPECT_EQ(debug_string(ResourceManifest::try_extend(base, blobs(2000, 25)).error()),
              "ResourceCount");
    const auto extended = ResourceManifest::try_extend(base, blobs(2000, 24));
    ASSERT_TRUE(extended.has_value());
    EXPECT_EQ(extended->size(), 1024u);
    EXPECT_EQ(base.size(), 1000u);
}

TEST(ResourceManifestTest, DependencyCount) {
    std::vector<ResourceSpec> specs = blobs(1, 64);
    std::vector<std::uint32_t> deps;
    for (std::uint32_t i = 1; i <= 64; ++i)
        deps.push_back(i);
    // Exactly 64 dependencies, all present, is the largest accepted count.
    specs.push_back(blob(100, deps));
    EXPECT_TRUE(ResourceManifest::try_new(specs).has_value());
    // 65, of which some are missing: the count is checked at insertion, before any edge.
    specs.back() = blob(100, [] {
        std::vector<std::uint32_t> d;
        for (std::uint32_t i = 1; i <= 65; ++i)
            d.push_back(i * 3);
        return d;
    }());
    EXPECT_EQ(debug_string(error_of(specs)), "DependencyCount(ResourceId(100))");
}

TEST(ResourceManifestTest, ErrorTexts) {
    EXPECT_EQ(debug_string(error_of({blob(5), blob(5)})), "DuplicateId(ResourceId(5))");
    EXPECT_EQ(debug_string(error_of({blob(3, {9})})), "MissingDependency(ResourceId(9))");
    // The error names the repeated dependency, not the resource that lists it.
    EXPECT_EQ(debug_string(error_of({blob(2), blob(3, {2, 2})})),
              "DuplicateDependency(ResourceId(2))");
    // A resource that depends on itself is found as a cycle of length one.
    EXPECT_EQ(debug_string(error_of({blob(1, {1})})), "Cycle");
    EXPECT_EQ(debug_string(error_of({blob(1, {2}), blob(2, {1})})), "Cycle");
    // The storage rule runs before the identity check.
    ResourceSpec bad = blob(5);
    bad.input_bytes = 0;
    EXPECT_EQ(debug_string(error_of({blob(5), bad})), "InvalidLimits(ResourceId(5))");
}

TEST(ResourceManifestTest, OrderTakesTheSmallestReadyIdentity) {
    // Both 2 and 4 are ready at first and 2 is smaller; 1 has the smallest identity but must wait
    // for 4.
    const auto m = ResourceManifest::try_new({blob(4), blob(2), blob(1, {4})}).value();
    const std::vector<ResourceId> order(m.order().begin(), m.order().end());
    EXPECT_EQ(order, (std::vector<ResourceId>{rid(2), rid(4), rid(1)}));
    // The chain is 1 on 3 on 5, so 2 and 5 start out ready. Taking 5 frees 3, and 3 frees 1.
    const auto deeper = ResourceManifest::try_new({blob(1, {3}), blob(3, {5}), blob(5), blob(2)});
    const std::vector<ResourceId> order2(deeper->order().begin(), deeper->order().end());
    EXPECT_EQ(order2, (std::vector<ResourceId>{rid(2), rid(5), rid(3), rid(1)}));
}

TEST(ResourceManifestTest, EqualKeysShareLimitsOrConflict) {
    // Same digest, storage and format: one key.
    const auto shared = ResourceManifest::try_new({blob(1, {}, 77), blob(2, {}, 77)});
    ASSERT_TRUE(shared.has_value());
    EXPECT_EQ(shared->key(rid(1)), shared->key(rid(2)));
    ResourceSpec other = blob(2, {}, 77);
    // The key stays the same, but 9 prepared bytes against 8 disagree, and the later resource is
    // the one reported.
    other.prepared_bytes = 9;
    EXPECT_EQ(debug_string(error_of({blob(1, {}, 77), other})), "ConflictingLimits(ResourceId(2))");
}

TEST(ResourceManifestTest, ExtendKeepsKeysAndTheOldManifest) {
    const auto base = ResourceManifest::try_new({blob(1), blob(2, {1})}).value();
    // Adding nothing yields a manifest that shares the base's data instead of copying it.
    const auto same = ResourceManifest::try_extend(base, {});
    ASSERT_TRUE(same.has_value());
    EXPECT_TRUE(same->same_data(base));
    const auto extended = ResourceManifest::try_extend(base, {blob(3, {2})}).value();
    EXPECT_EQ(extended.key(rid(1)), base.key(rid(1)));
    EXPECT_EQ(extended.key(rid(2)), base.key(rid(2)));
    EXPECT_TRUE(extended.key(rid(3)).has_value());
    EXPECT_FALSE(base.key(rid(3)).has_value());
    // Compares pointers: the extended manifest refers to the same description object as the base.
    EXPECT_EQ(extended.shared_resource(rid(1)), base.shared_resource(rid(1)));
    EXPECT_EQ(debug_string(ResourceManifest::try_extend(base, {blob(2)}).error()),
              "DuplicateId(ResourceId(2))");
    ResourceSpec bad = blob(2);
    // This identity also exists in the base, so two rules are broken; as in a fresh manifest, the
    // limits are checked first.
    bad.prepared_bytes = 0;
    EXPECT_EQ(debug_string(ResourceManifest::try_extend(base, {bad}).error()),
              "InvalidLimits(ResourceId(2))");
    // An unknown identity gives a null pointer, so callers must check before they dereference.
    EXPECT_EQ(base.resource(rid(9)), nullptr);
    EXPECT_EQ(base.resource(rid(2))->dependencies, std::vector<ResourceId>{rid(1)});
}

}  // namespace
}  // namespace manifest_test
}  // namespace drav_residency
