/*
 * Checks how a set of per-resource read grants is admitted, extended, retired, read through and
 * swapped. Specs and fake files are built from the same locators, so the fake source can answer
 * each request from a map or with a scripted error. It also counts the requests, which lets tests
 * show that a refusal came before the host was asked or that a grant was reused. Extending and
 * retiring start from an admitted value and give back a separate one.
 */
#include "drav_core/bounded_vec.h"
#include "drav_core/sha256.h"
#include "drav_entry_abi/residency/granted_source.h"
#include "drav_test_product/fake_residency.h"

#include <gtest/gtest.h>

#include <map>
#include <string>

namespace residency_granted_source_test {

namespace {

using namespace drav_entry_abi::residency;
using drav_host_api::HostResourceError;
using drav_host_api::ResourceReadGrant;
using drav_residency::ModelUriBinding;
using drav_residency::ResourceError;
using drav_residency::ResourceId;
using drav_residency::ResourceManifest;
using drav_residency::ResourceSpec;

ResourceId rid(std::uint32_t v) {
    return *ResourceId::try_new(v);
}

// Answers from a map of locator to file bytes; a locator may instead script an error or none.
class FakeGrantSource final : public drav_host_api::LogicalResourceSource {
  public:
    // Scripted errors win over files. A locator found in neither map gives a successful answer
    // holding no grant, which is not the same as an error. The call is counted before the lookup,
    // so refused requests count too.
    std::expected<std::optional<ResourceReadGrant>, HostResourceError> grant_resource(
        drav_host_api::HostResourceId kind,
        std::optional<drav_host_api::HostResourceLocator> locator) noexcept override {
        ++calls;
        kinds.push_back(kind.value);
        const std::string key(locator ? locator->as_str() : "");
        if (auto e = errors.find(key); e != errors.end()) return std::unexpected(e->second);
        auto file = files.find(key);
        if (file == files.end()) return std::optional<ResourceReadGrant>();
        return std::optional<ResourceReadGrant>(
            drav_test_product::make_fake_grant(file->second, counters));
    }
    // Not used for content: the tests read file bytes through the grants handed out above.
    std::expected<bool, HostResourceError> read_resource(
        drav_host_api::HostResourceId, std::optional<drav_host_api::HostResourceLocator>,
        drav_core::BoundedVec<std::uint8_t>&) noexcept override {
        return false;
    }

    std::map<std::string, std::string> files;
    std::map<std::string, HostResourceError> errors;
    drav_test_product::FakeGrantReader::Counters counters;
    int calls = 0;
    std::vector<std::uint32_t> kinds;
};

// Used both for the files in Fixture and for the source in spec, so the two agree on each name.
std::string locator(std::uint32_t id) {
    return "models/r" + std::to_string(id) + ".bin";
}

// Describes a resource whose digest matches the file Fixture stores for that id. The input size is
// a flat 64, not the text's length: "bytes of 1" has 10 bytes, so 64 acts as an upper limit on
// what is read.
ResourceSpec spec(std::uint32_t id, std::uint32_t storage, std::vector<std::uint32_t> deps = {},
                  std::string bytes = "") {
    ResourceSpec s = ResourceSpec::dependency_group(rid(id), {});
    if (bytes.empty()) bytes = "bytes of " + std::to_string(id);
    s.storage = storage;
    s.source =
        drav_residency::ResourceSource::try_new(drav_residency::kSourceKindModel, locator(id));
    s.digest = drav_core::sha256::digest(bytes);
    s.input_bytes = 64;
    s.prepared_bytes = 64;
    for (auto d : deps)
        s.dependencies.push_back(rid(d));
    if (storage == drav_residency::kStorageAudio) s.format = drav_residency::kAudioWavSingle;
    return s;
}

ResourceManifest manifest(std::vector<ResourceSpec> specs) {
    auto made = ResourceManifest::try_new(std::move(specs));
    EXPECT_TRUE(made.has_value());
    return *made;
}

struct Fixture {
    FakeGrantSource source;
    Fixture() {
        for (std::uint32_t id = 1; id <= 9; ++id)
            source.files[locator(id)] = "bytes of " + std::to_string(id);
    }
    // Without a previous value this is a first admission; with one, the grants it already holds
    // are taken into account.
    std::expected<GrantedModelSource::Shared, ResourceError> admit(
        ResourceManifest m, std::vector<ModelUriBinding> bindings = {},
        const GrantedModelSource* previous = nullptr, std::vector<ExplicitGrant> grants = {}) {
        return GrantedModelSource::admit_with_previous(source, std::move(m), std::move(bindings),
                                                       previous, std::move(grants));
    }
};

// Model 3 over blobs 1 and 2.
std::vector<ResourceSpec> model_over_two() {
    return {spec(1, drav_residency::kStorageBlob), spec(2, drav_residency::kStorageBlob),
            spec(3, drav_residency::kStorageModel, {1, 2})};
}

// Four resources but three grants: group 4 has no source of its own, so nothing is asked for it.
// The recorded calls confirm one request for each sourced resource.
TEST(GrantedSource, OpensWithAGrantPerSourcedResourceAndItsBindings) {
    Fixture f;
    auto group = ResourceSpec::dependency_group(rid(4), {rid(3)});
    auto specs = model_over_two();
    specs.push_back(group);
    auto source = f.admit(manifest(specs), {{"a.bin", rid(3), rid(1)}, {"b.bin", rid(3), rid(2)}});
    ASSERT_TRUE(source.has_value());
    EXPECT_EQ((*source)->grants().size(), 3u);
    EXPECT_FALSE((*source)->grants().contains(rid(4)));
    EXPECT_EQ((*source)->uri(rid(3), rid(2)), "b.bin");
    EXPECT_EQ(f.source.calls, 3);
    EXPECT_EQ(f.source.kinds, (std::vector<std::uint32_t>{18, 18, 18}));
}

TEST(GrantedSource, ExplicitGrantLimitComesFirst) {
    Fixture f;
    std::vector<ExplicitGrant> grants;
    for (int i = 0; i < 1025; ++i)
        grants.emplace_back(rid(7), drav_test_product::make_fake_grant("x", f.source.counters));
    // The bindings are wrong as well: the count of grants is refused before anything else.
    EXPECT_EQ(f.admit(manifest(model_over_two()), {}, nullptr, grants).error(),
              ResourceError::Budget);
    // With 1024 grants the count is within its limit, and the next problem, the missing bindings
    // of model 3, decides the error. The list can be used again because admit received a copy.
    grants.pop_back();
    EXPECT_EQ(f.admit(manifest(model_over_two()), {}, nullptr, grants).error(),
              ResourceError::InvalidRequest);
}

// An explicit grant takes the place of a request to the host, so the call count stays 0.
TEST(GrantedSource, ExplicitGrantsAreUsedOnceAndRefusedWhenThePreviousValueGrants) {
    Fixture f;
    auto specs = std::vector{spec(1, drav_residency::kStorageBlob)};
    auto first = f.admit(manifest(specs), {}, nullptr,
                         {{rid(1), drav_test_product::make_fake_grant("mine", f.source.counters)}});
    ASSERT_TRUE(first.has_value());
    EXPECT_EQ(f.source.calls, 0);
    // The previous value already holds a grant for resource 1. Handing one in again is refused,
    // even though it is the very same grant.
    auto again =
        f.admit(manifest(specs), {}, first->get(), {{rid(1), (*first)->grants().at(rid(1))}});
    EXPECT_EQ(again.error(), ResourceError::InvalidRequest);
    // Two grants for one resource would leave it unclear which to use, so the pair is refused.
    auto duplicate =
        f.admit(manifest(specs), {}, nullptr,
                {{rid(1), drav_test_product::make_fake_grant("a", f.source.counters)},
                 {rid(1), drav_test_product::make_fake_grant("b", f.source.counters)}});
    EXPECT_EQ(duplicate.error(), ResourceError::InvalidRequest);
}

// Model 3 depends on blobs 1 and 2 and so needs exactly one binding for each, with distinct URIs.
TEST(GrantedSource, BindingChecks) {
    auto specs = model_over_two();
    const std::string longest(4096, 'u');
    struct Case {
        const char* name;
        std::vector<ModelUriBinding> bindings;
        bool accepted;
    };
    // Length counts in bytes, from 1 to 4096. Control characters are refused in both their ASCII
    // and two-byte UTF-8 forms, while other non-ASCII text such as an accented letter passes.
    const Case cases[] = {
        {"one binding short", {{"a", rid(3), rid(1)}}, false},
        {"same URI twice for the model", {{"a", rid(3), rid(1)}, {"a", rid(3), rid(2)}}, false},
        {"pair bound twice", {{"a", rid(3), rid(1)}, {"b", rid(3), rid(1)}}, false},
        {"model not a model", {{"a", rid(1), rid(1)}, {"b", rid(3), rid(2)}}, false},
        {"dependency not the model's", {{"a", rid(3), rid(1)}, {"b", rid(3), rid(3)}}, false},
        {"URI of 4096 bytes", {{longest, rid(3), rid(1)}, {"b", rid(3), rid(2)}}, true},
        {"URI of 4097 bytes", {{longest + "u", rid(3), rid(1)}, {"b", rid(3), rid(2)}}, false},
        {"empty URI", {{"", rid(3), rid(1)}, {"b", rid(3), rid(2)}}, false},
        {"URI with a tab", {{"a\tb", rid(3), rid(1)}, {"b", rid(3), rid(2)}}, false},
        {"URI with U+0085", {{"a\xC2\x85", rid(3), rid(1)}, {"b", rid(3), rid(2)}}, false},
        {"non-ASCII URI", {{"caf\xC3\xA9", rid(3), rid(1)}, {"b", rid(3), rid(2)}}, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A new fixture for each case starts the call count at 0.
        Fixture f;
        auto result = f.admit(manifest(specs), c.bindings);
        EXPECT_EQ(result.has_value(), c.accepted);
        if (!result) {
            EXPECT_EQ(result.error(), ResourceError::InvalidRequest);
            EXPECT_EQ(f.source.calls, 0) << "refused before any grant was asked";
        }
    }
}

TEST(GrantedSource, ResourcesWithOneKeyMustBindTheSameUris) {
    // Models 3 and 4 have equal content (same kind, digest and dependency keys).
    auto specs = model_over_two();
    // The copy keeps the digest and dependencies of model 3 and changes just its id and file name,
    // so the two models share one content key.
    auto twin = specs[2];
    twin.id = rid(4);
    twin.source = drav_residency::ResourceSource::try_new(18, locator(4));
    specs.push_back(twin);
    Fixture f;
    // Blob 2 is called "b" by model 3 and "c" by model 4. Content shared under one key cannot
    // carry two sets of names, so this is refused; equal names pass below.
    EXPECT_EQ(f.admit(manifest(specs), {{"a", rid(3), rid(1)},
                                        {"b", rid(3), rid(2)},
                                        {"a", rid(4), rid(1)},
                                        {"c", rid(4), rid(2)}})
                  .error(),
              ResourceError::InvalidRequest);
    EXPECT_TRUE(f.admit(manifest(specs), {{"a", rid(3), rid(1)},
                                          {"b", rid(3), rid(2)},
                                          {"a", rid(4), rid(1)},
                                          {"b", rid(4), rid(2)}})
                    .has_value());
}

TEST(GrantedSource, AudioFormatsAndHostAnswers) {
    auto audio = spec(1, drav_residency::kStorageAudio);
    // Replaces the format that spec sets for audio; this value is not accepted.
    audio.format = 0x10103;
    Fixture f;
    EXPECT_EQ(f.admit(manifest({audio})).error(), ResourceError::InvalidRequest);

    struct Case {
        const char* name;
        std::optional<HostResourceError> error;
        bool no_file;
        ResourceError expected;
    };
    // How the host's answers become resource errors. No grant at all and an outright rejection
    // both end as SourceDenied.
    const Case cases[] = {
        {"no grant", std::nullopt, true, ResourceError::SourceDenied},
        {"capacity", HostResourceError::capacity_exceeded(1, 2), false, ResourceError::Budget},
        {"rejected", HostResourceError::host_rejected(-3), false, ResourceError::SourceDenied},
        {"invalid", HostResourceError::invalid_host_response(), false, ResourceError::InvalidData},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Fixture g;
        // Removing the file makes the fake answer with no grant instead of an error.
        if (c.no_file) g.source.files.erase(locator(1));
        if (c.error) g.source.errors[locator(1)] = *c.error;
        EXPECT_EQ(g.admit(manifest({spec(1, drav_residency::kStorageBlob)})).error(), c.expected);
    }
}

// An extension has to repeat the old bindings unchanged: leaving one out or altering one is
// refused, even by letter case as with "B" for "b".
TEST(GrantedSource, ExtensionRestatesEveryBindingAndReusesEveryGrant) {
    Fixture f;
    auto base = f.admit(manifest(model_over_two()), {{"a", rid(3), rid(1)}, {"b", rid(3), rid(2)}});
    ASSERT_TRUE(base.has_value());
    auto wider = model_over_two();
    wider.push_back(spec(5, drav_residency::kStorageBlob));
    // Taken before the two refused attempts. The later total of one more call therefore also shows
    // that those attempts asked the host for nothing.
    const int calls = f.source.calls;
    auto omitted = GrantedModelSource::extend_with_grants(**base, f.source, manifest(wider),
                                                          {{"a", rid(3), rid(1)}}, {});
    EXPECT_EQ(omitted.error(), ResourceError::InvalidRequest);
    auto changed = GrantedModelSource::extend_with_grants(
        **base, f.source, manifest(wider), {{"a", rid(3), rid(1)}, {"B", rid(3), rid(2)}}, {});
    EXPECT_EQ(changed.error(), ResourceError::InvalidRequest);
    auto extended = GrantedModelSource::extend_with_grants(
        **base, f.source, manifest(wider), {{"a", rid(3), rid(1)}, {"b", rid(3), rid(2)}}, {});
    ASSERT_TRUE(extended.has_value());
    EXPECT_EQ(f.source.calls, calls + 1) << "only the new resource is granted";
    // The same reader behind both grants proves that resource 1's grant was carried over and not
    // requested again.
    EXPECT_TRUE((*extended)->grants().at(rid(1)).shares_reader_with((*base)->grants().at(rid(1))));

    // Resource 1 now claims 65 input bytes where it had 64. An extension may add resources but not
    // restate an existing one differently.
    auto different = model_over_two();
    different[0].input_bytes = 65;
    EXPECT_EQ(
        GrantedModelSource::extend_with_grants(**base, f.source, manifest(different),
                                               {{"a", rid(3), rid(1)}, {"b", rid(3), rid(2)}}, {})
            .error(),
        ResourceError::InvalidRequest);
}

TEST(GrantedSource, RetiringKeepsExactlyTheStayingGrantsAndBindings) {
    Fixture f;
    auto specs = model_over_two();
    specs.push_back(spec(4, drav_residency::kStorageBlob));
    specs.push_back(spec(5, drav_residency::kStorageModel, {4}));
    auto full = f.admit(manifest(specs),
                        {{"a", rid(3), rid(1)}, {"b", rid(3), rid(2)}, {"d", rid(5), rid(4)}});
    ASSERT_TRUE(full.has_value());
    // Model 5 and its blob 4 stay. The grants of 1, 2 and 3 go, and so do the bindings of model 3,
    // whose lookup then finds nothing.
    auto kept = GrantedModelSource::retire(**full, manifest({specs[3], specs[4]}));
    ASSERT_TRUE(kept.has_value());
    EXPECT_EQ((*kept)->grants().size(), 2u);
    EXPECT_TRUE((*kept)->grants().contains(rid(4)));
    EXPECT_TRUE((*kept)->grants().contains(rid(5)));
    EXPECT_EQ((*kept)->uri(rid(5), rid(4)), "d");
    EXPECT_EQ((*kept)->uri(rid(3), rid(1)), std::nullopt);
    // Same id, but 65 prepared bytes where 64 were admitted, so it does not count as a resource
    // that stays.
    auto changed = specs[3];
    changed.prepared_bytes = 65;
    EXPECT_EQ(GrantedModelSource::retire(**full, manifest({changed})).error(),
              ResourceError::InvalidRequest);
}

TEST(GrantedSource, ReadsThroughTheGrantAndMapsItsAnswers) {
    Fixture f;
    // Set before admission, because the fake copies the file text into the grant at the moment it
    // is asked.
    f.source.files[locator(2)] = std::string(100, 'x');  // longer than input_bytes
    auto source = f.admit(
        manifest({spec(1, drav_residency::kStorageBlob), spec(2, drav_residency::kStorageBlob)}));
    ASSERT_TRUE(source.has_value());
    drav_residency::Cancellation cancellation;
    const ResourceSpec one = spec(1, drav_residency::kStorageBlob);
    // The capacity equals the resource's declared input size of 64, and the 10 bytes of the file
    // fit within it.
    auto buffer = drav_core::BoundedVec<std::uint8_t>::with_capacity(64);
    ASSERT_TRUE((*source)->read(one, buffer, cancellation).has_value());
    EXPECT_EQ(std::string(buffer.begin(), buffer.end()), "bytes of 1");

    // The file's 100 bytes exceed the declared 64, so the read reports Budget.
    EXPECT_EQ((*source)->read(spec(2, drav_residency::kStorageBlob), buffer, cancellation).error(),
              ResourceError::Budget);
    // A matching id is not enough: a description that differs from the admitted one, here by one
    // prepared byte, is denied.
    ResourceSpec changed = one;
    changed.prepared_bytes = 63;
    EXPECT_EQ((*source)->read(changed, buffer, cancellation).error(), ResourceError::SourceDenied);
    // A buffer with room for 65 bytes is refused although the file would fit, since its capacity
    // goes beyond the declared 64.
    auto wide = drav_core::BoundedVec<std::uint8_t>::with_capacity(65);
    EXPECT_EQ((*source)->read(one, wide, cancellation).error(), ResourceError::Budget);
    // Comes last because it affects each read that uses this object. The arguments are those of
    // the first, successful read, so cancellation alone explains the error.
    cancellation.cancel();
    EXPECT_EQ((*source)->read(one, buffer, cancellation).error(), ResourceError::Cancelled);
}

TEST(GrantedSource, TheOwnerSwapsWhileEarlierHoldersKeepTheirValue) {
    Fixture f;
    auto first = *f.admit(manifest({spec(1, drav_residency::kStorageBlob)}));
    auto second = *f.admit(manifest({spec(2, drav_residency::kStorageBlob)}));
    ModelSourceOwner owner(first);
    // Taken before the swap. It shares ownership of the first value, so replacing the owner's
    // value neither changes nor frees what this holder sees.
    auto held = owner.current();
    ASSERT_TRUE(owner.try_replace(second).has_value());
    EXPECT_EQ(*owner.try_current(), second);
    EXPECT_EQ(held, first);
    EXPECT_TRUE(held->grants().contains(rid(1)));
}

}  // namespace

}  // namespace residency_granted_source_test
