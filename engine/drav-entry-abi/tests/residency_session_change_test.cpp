// Growing and shrinking an open residency session through the native residency host: what is
// refused, what stays untouched, and when removed device memory really goes.

#include "drav_entry_abi/residency/resident_factories.h"
#include "residency_fixture.h"

#include <gtest/gtest.h>

namespace residency_session_change_test {

namespace {

using namespace drav_entry_abi_test;
using drav_residency::kStorageBlob;
using drav_residency::kStorageModel;
using drav_residency::RequestHandle;
using drav_residency::RequestOptions;

// With no deadline set, the clock jumps these tests make can't make a request late, and a failed
// load stays visible because it is not retried.
constexpr RequestOptions kAtOnce{.deadline = std::nullopt, .retry_failed = false, .priority = 9};

// A manifest entry together with the content it describes. The helpers below derive the spec from
// these same bytes; tests that want a mismatch edit the spec afterwards and leave the bytes alone.
struct File {
    ResourceSpec spec;
    std::string bytes;
};

File blob(std::uint32_t id, const std::string& bytes) {
    return {spec(id, kStorageBlob, bytes, 64, 0), bytes};
}

// The body alone decides whether two models differ. Calls with different ids and the same body
// yield the same bytes, which is how the shared node test gets two resources on one node.
File model(std::uint32_t id, const std::string& body) {
    const std::string bytes = drav_test_product::model_needing(64, body);
    return {spec(id, kStorageModel, bytes, 4096, 4096), bytes};
}

// Adds to the fixture what a test of changing manifests needs: files on disk, the manifest the
// session was opened with, and a client. The usual course is open(), then resident() to load
// something, then make() for the next manifest and extend() or retire() to apply it.
struct Session : OpenFixture {
    // Writes only the files that do not exist yet: a worker may be reading the others.
    ResourceManifest make(const std::vector<File>& files) {
        std::vector<ResourceSpec> specs;
        for (const File& file : files)
            specs.push_back(file.spec);
        ResourceManifest m = manifest(specs);
        for (const File& file : files) {
            // Resource 3 lives at assets/r3. Because an existing file is skipped, passing new
            // bytes under an id already written changes the manifest but not the disk, so a test
            // that needs other content should take a fresh id.
            const auto path = dir.path() / ("assets/r" + std::to_string(file.spec.id.get()));
            if (!std::filesystem::exists(path)) write(file.spec.id.get(), file.bytes);
        }
        return m;
    }
    // Stores the manifest before opening, and nothing later updates it: after a refused change the
    // tests compare against `current` to prove that the old manifest still rules. Opening is
    // expected to succeed, since the result is dereferenced unchecked.
    void open(const std::vector<File>& files) {
        current.emplace(make(files));
        client = std::move(*host->open(source, *current, budget(), {}));
    }
    // Requests the resource and runs frames until it is Resident. The request stays open
    // afterwards even if the caller drops the returned handle, and an open request blocks
    // retirement of its node until it is forgotten.
    RequestHandle resident(std::uint32_t id) {
        auto request = client->request(rid(id), kAtOnce);
        EXPECT_TRUE(request.has_value());
        EXPECT_TRUE(advance_until(
            [&] { return client->poll(*request)->state == ResidencyState::Resident; }));
        return *request;
    }
    const drav_residency::Residency& broker() { return *host->session()->cell()->residency; }
    // Extends without any bindings, which is enough for blobs and for models that have no
    // dependencies. A model with dependencies has to go to the host directly with its binding
    // list.
    std::expected<void, ResourceError> extend(const ResourceManifest& m) {
        return host->extend_with_grants(source, m, {}, {});
    }
    // Copies inside the callback, so the result does not rely on the lent span afterwards. The
    // retain handle is left held; releasing it remains the caller's job.
    std::string blob_bytes(drav_residency::RetainHandle handle) {
        std::string seen;
        EXPECT_TRUE(client
                        ->visit_blob(handle,
                                     [&](std::span<const std::uint8_t> b) {
                                         seen.assign(b.begin(), b.end());
                                     })
                        .has_value());
        return seen;
    }

    std::optional<ResourceManifest> current;
    // Declared last, so the client is destroyed first, ahead of the manifest above and of the host
    // in the base class.
    std::unique_ptr<drav_residency::Client> client;
};

TEST(ResidencyExtension, NewResourcesJoinWithoutDisturbingTheSession) {
    Session s;
    s.open({blob(1, "one")});
    const RequestHandle one = s.resident(1);
    // Opening has already asked for grants, so only the difference from here on counts.
    const int grants_before = s.source.grants;

    // Resource 2 has the bytes of 1 (one key, one node); 3 is new.
    auto grown = s.make({blob(1, "one"), blob(2, "one"), blob(3, "three")});
    ASSERT_TRUE(s.extend(grown).has_value());
    // Three resources but two nodes, because nodes follow content and not ids.
    EXPECT_EQ(s.broker().nodes().size(), 2u);
    EXPECT_EQ(s.broker().node_of(rid(2)), s.broker().node_of(rid(1)));
    EXPECT_EQ(s.source.grants, grants_before + 2) << "resource 1's grant is not asked again";
    EXPECT_EQ(s.client->poll(one)->state, ResidencyState::Resident);

    auto two = s.client->request(rid(2), kAtOnce);
    ASSERT_TRUE(two.has_value());
    EXPECT_EQ(s.client->poll(*two)->state, ResidencyState::Resident) << "satisfied at once";
    // No frame has run since this request was made, so the new node can't have left the queue yet.
    EXPECT_EQ(s.client->poll(*s.client->request(rid(3), kAtOnce))->state, ResidencyState::Queued);

    // The same manifest again adds nothing.
    ASSERT_TRUE(s.extend(grown).has_value());
    EXPECT_EQ(s.broker().nodes().size(), 2u);
    const RequestHandle three = s.resident(3);
    EXPECT_EQ(s.blob_bytes(*s.client->retain(three)), "three");
}

TEST(ResidencyExtension, RefusalsLeaveTheOldManifestInForce) {
    Session s;
    s.open({blob(1, "one")});
    (void)s.resident(1);

    // Same id, different digest: an extension may add resources but not alter a known one. The
    // valid blob 2 in the same manifest is refused along with it, so the change is all or nothing.
    File changed = blob(1, "one");
    changed.spec.digest = drav_core::sha256::digest(std::string_view("other"));
    auto moved = *ResourceManifest::try_new({changed.spec, blob(2, "two").spec});
    EXPECT_EQ(s.extend(moved).error(), ResourceError::InvalidRequest);
    EXPECT_TRUE(s.broker().manifest().same_data(*s.current));
    // The manifest is held in two places, the broker and the source owner. A refusal has to leave
    // both alone, or requests and file reads would work from different manifests.
    EXPECT_TRUE(s.host->source_owner()->current()->manifest().same_data(*s.current));

    // This manifest is valid and stays the same for all three attempts below. Each guard ends with
    // its block, so every Busy has one cause, and the final success shows that a refused extension
    // can simply be repeated.
    auto grown = s.make({blob(1, "one"), blob(2, "two")});
    {
        // A worker copying the source handle holds its read lock.
        auto reading = s.host->source_owner()->hold_read();
        EXPECT_EQ(s.extend(grown).error(), ResourceError::Busy);
    }
    {
        // A client call in progress holds the session.
        auto borrowed = s.host->session()->cell()->borrow.try_shared();
        ASSERT_TRUE(borrowed.has_value());
        EXPECT_EQ(s.extend(grown).error(), ResourceError::Busy);
    }
    EXPECT_EQ(s.broker().nodes().size(), 1u);
    EXPECT_TRUE(s.broker().manifest().same_data(*s.current));
    ASSERT_TRUE(s.extend(grown).has_value());
    EXPECT_EQ(s.broker().nodes().size(), 2u);
}

TEST(ResidencyExtension, ANewModelDependsOnAResidentBlobThroughItsBinding) {
    Session s;
    s.open({blob(1, "dependency")});
    (void)s.resident(1);
    // The trailing {1} declares the dependency on blob 1. Spec and content call the generator with
    // the same arguments, so the digest fits the file.
    const File added = {
        spec(2, kStorageModel, drav_test_product::model_needing(64, "m"), 4096, 4096, {1}),
        drav_test_product::model_needing(64, "m")};
    auto grown = s.make({blob(1, "dependency"), added});
    EXPECT_EQ(s.extend(grown).error(), ResourceError::InvalidRequest) << "the binding is missing";
    // The binding says that the name "dep.bin" inside model 2 stands for resource 1. The manifest
    // alone only states that a dependency exists, not which name refers to it.
    ASSERT_TRUE(
        s.host->extend_with_grants(s.source, grown, {{"dep.bin", rid(2), rid(1)}}, {}).has_value());
    // Dependencies and closure hold node indexes, not resource ids: the blob is node 0 and the
    // model node 1. The closure includes the node itself.
    EXPECT_EQ(s.broker().nodes()[1].dependencies, std::vector<std::uint32_t>{0});
    EXPECT_EQ(s.broker().nodes()[1].closure, (std::vector<std::uint32_t>{0, 1}));
    (void)s.resident(2);
    // The fake tables record their calls under this mutex, so it is taken before reading the list.
    // The emptiness check has to be an ASSERT because back() on an empty vector is undefined.
    std::lock_guard lock(s.tables.mutex);
    ASSERT_FALSE(s.tables.model_dependencies.empty());
    const std::vector<std::pair<std::string, std::string>> expected = {{"dep.bin", "dependency"}};
    EXPECT_EQ(s.tables.model_dependencies.back(), expected);
}

// make() needs only the directory and the specs, so it works before open(). Without a session the
// answer is Unavailable rather than InvalidRequest, although the manifest itself is fine.
TEST(ResidencyExtension, AndRetirementWithoutASessionAreUnavailable) {
    Session s;
    auto m = s.make({blob(1, "one")});
    EXPECT_EQ(s.extend(m).error(), ResourceError::Unavailable);
    EXPECT_EQ(s.host->retire(m).error(), ResourceError::Unavailable);
}

TEST(ResidencyRetirement, AnEqualManifestChangesNothing) {
    Session s;
    s.open({blob(1, "one"), blob(2, "two")});
    const RequestHandle two = s.resident(2);
    // retire() takes the manifest that is to remain, not the list of things to drop. Passing the
    // current one therefore removes nothing and renumbers nothing.
    ASSERT_TRUE(s.host->retire(*s.current).has_value());
    EXPECT_EQ(s.broker().nodes().size(), 2u);
    EXPECT_EQ(s.broker().node_of(rid(2)), 1u);
    EXPECT_EQ(s.client->poll(two)->state, ResidencyState::Resident);
}

TEST(ResidencyRetirement, KeptRequestsPollTheSameResourceAfterRenumbering) {
    Session s;
    s.open({blob(1, "one"), blob(2, "two"), blob(3, "three")});
    const RequestHandle one = s.resident(1);
    // Forgetting ends the request's hold on node 1 but leaves its value loaded. That is why the
    // retirement below is allowed and still counts one eviction; node 2 was never requested and
    // has no value to evict.
    ASSERT_TRUE(s.client->forget(one).has_value());
    const RequestHandle three = s.resident(3);
    const auto evictions = s.client->metrics()->evictions;

    auto kept = s.make({blob(3, "three")});
    ASSERT_TRUE(s.host->retire(kept).has_value());
    EXPECT_EQ(s.broker().nodes().size(), 1u);
    // Resource 3 moves from node 2 to node 0. The handle taken before the move must still find it,
    // so requests have to be renumbered together with the nodes.
    EXPECT_EQ(s.broker().node_of(rid(3)), 0u);
    EXPECT_FALSE(s.broker().node_of(rid(1)).has_value());
    EXPECT_EQ(s.client->metrics()->evictions, evictions + 1) << "only node 1 held a value";
    EXPECT_EQ(s.client->poll(three)->state, ResidencyState::Resident);
    EXPECT_EQ(s.blob_bytes(*s.client->retain(three)), "three");
    EXPECT_EQ(s.host->source_owner()->current()->grants().size(), 1u);
    EXPECT_EQ(s.client->request(rid(1), kAtOnce).error(), ResourceError::InvalidRequest);
}

TEST(ResidencyRetirement, AChangedSpecificationIsRefused) {
    Session s;
    s.open({blob(1, "one"), blob(2, "two")});
    File changed = blob(2, "two");
    // Retirement may only drop entries, and each one that stays must be identical. One altered
    // field refuses the whole call, including the otherwise acceptable removal of blob 1.
    changed.spec.prepared_bytes = 65;
    auto m = *ResourceManifest::try_new({changed.spec});
    EXPECT_EQ(s.host->retire(m).error(), ResourceError::InvalidRequest);
    EXPECT_EQ(s.broker().nodes().size(), 2u);
    EXPECT_TRUE(s.broker().manifest().same_data(*s.current));
}

// Peels off the holds one at a time: first the retain, then the request, which must be forgotten
// and not merely cancelled. Only the adapter's pin is left when retirement succeeds, and it keeps
// the device object alive without keeping the node.
TEST(ResidencyRetirement, RequestsAndRetainsHoldANodeButAdapterPinsDoNot) {
    Session s;
    s.open({blob(1, "one"), model(2, "model")});
    const RequestHandle request = s.resident(2);
    const auto retained = *s.client->retain(request);
    auto factory = *NativeRenderResourcesFactory::from_raw(&s.tables.resident_render);
    auto pin = s.host->session()->pin_adapter(retained, factory.allocation_bytes());
    ASSERT_TRUE(pin.has_value());
    // Held in an optional so that the test chooses the moment of destruction with reset().
    std::optional<NativeResidentResources> resources(*factory.create(std::move(*pin)));

    auto kept = s.make({blob(1, "one")});
    EXPECT_EQ(s.host->retire(kept).error(), ResourceError::Busy) << "retained";
    ASSERT_TRUE(s.client->release(retained).has_value());
    EXPECT_EQ(s.host->retire(kept).error(), ResourceError::Busy) << "a request, latched Resident";
    ASSERT_TRUE(s.client->cancel(request).has_value());
    EXPECT_EQ(s.host->retire(kept).error(), ResourceError::Busy)
        << "a cancelled request demands nothing but still holds its slot";
    ASSERT_TRUE(s.client->forget(request).has_value());
    ASSERT_TRUE(s.host->retire(kept).has_value());
    EXPECT_EQ(s.broker().nodes().size(), 1u);
    EXPECT_EQ(s.tables.promotion_destroys.load(), 0) << "the adapter's pin keeps it";
    // The node is gone, yet its device memory stays charged to the budget for as long as the
    // pinned object exists. Dropping the resources destroys the promotion and returns the charge
    // at once, with no frame in between.
    EXPECT_NE(s.client->metrics()->device_used, 0u);
    resources.reset();
    EXPECT_EQ(s.tables.promotion_destroys.load(), 1);
    EXPECT_EQ(s.client->metrics()->device_used, 0u);
}

TEST(ResidencyRetirement, ASharedNodeIsKeptButNotWhileItsJobRuns) {
    Session s;
    s.open({model(1, "shared"), model(2, "shared")});
    // Makes each preparation take 200 ms, and has to be set before the job starts. That leaves
    // time to attempt the retirement while the worker is still busy.
    s.tables.sleep_microseconds = 200'000;
    const auto request = *s.client->request(rid(1), kAtOnce);
    s.now += 1'000'000;
    // Runs exactly one frame by hand, enough to start the job. advance_until would keep going
    // until the load had finished and the in-flight state was over.
    ASSERT_TRUE(s.host->advance(s.now, ++s.frame).has_value());
    ASSERT_NE(s.broker().nodes()[0].job_cancel, nullptr) << "the preparation is in flight";

    auto kept = s.make({model(1, "shared")});
    // The node would survive, since resource 1 still uses it, but a running job is reason enough
    // to refuse.
    EXPECT_EQ(s.host->retire(kept).error(), ResourceError::Busy);
    s.tables.sleep_microseconds = 0;
    ASSERT_TRUE(s.advance_until(
        [&] { return s.client->poll(request)->state == ResidencyState::Resident; }));
    ASSERT_TRUE(s.host->retire(kept).has_value());
    EXPECT_EQ(s.broker().nodes().size(), 1u);
    EXPECT_EQ(s.broker().node_of(rid(1)), 0u);
    // The node's spec must name a resource that is still in the manifest, whichever of the two
    // sharing ids was retired.
    EXPECT_EQ(s.broker().nodes()[0].spec->id, rid(1));
    EXPECT_EQ(s.client->poll(request)->state, ResidencyState::Resident);
}

}  // namespace

}  // namespace residency_session_change_test
