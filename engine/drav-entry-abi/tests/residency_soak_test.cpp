// Ten thousand frames of queued extensions and retirements, requests, retains and adapter pins,
// drawn from a fixed-seed generator and played through the entries. At the end everything is let
// go: after destroy both budgets are empty and every object the fake tables made was destroyed.

#include "drav_entry_abi/residency/native_host.h"
#include "drav_test/split_mix.h"
#include "residency_bridge_fixture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <set>

namespace {

using namespace drav_entry_abi_test;

// Ids run from 1 to 12, and the parity rule below makes six of them blobs and six models.
constexpr std::uint32_t kFiles = 12;
constexpr int kFrames = 10'000;

// Depends on the id alone, so a resource that is retired and later added again returns with an
// identical spec and is never refused as changed.
ResourceSpec spec_of(std::uint32_t id) {
    return id % 2 == 1 ? blob_spec(id) : model_spec(id);
}

// The set iterates in ascending order, so equal sets always give equal manifests, however they
// were built up.
ResourceManifest manifest_of(const std::set<std::uint32_t>& ids) {
    std::vector<ResourceSpec> specs;
    for (const std::uint32_t id : ids)
        specs.push_back(spec_of(id));
    return *ResourceManifest::try_new(std::move(specs));
}

// Removes one item and keeps the order of the rest. The index must be below the size, so callers
// check for an empty list first.
template <class T>
T take_at(std::vector<T>& list, std::size_t index) {
    T item = std::move(list[index]);
    list.erase(list.begin() + static_cast<std::ptrdiff_t>(index));
    return item;
}

TEST(ResidencySoak, TenThousandFramesEndWithNothingLeft) {
    drav_test::SplitMix64 rng{0x5eed'0033};
    // Declared outside the block so that the budgets outlive the host and can be read after
    // everything else is gone.
    std::shared_ptr<drav_residency::Budget> memory;
    std::shared_ptr<drav_residency::Budget> device;
    int completed = 0;
    int succeeded = 0;
    int resolved = 0;
    {
        Bridge b(kFiles);
        // The test's own copy of the manifest in force. It has to start equal to what open()
        // receives, and it changes only once a success has been collected.
        std::set<std::uint32_t> current{1, 2, 3, 4};
        b.open({spec_of(1), spec_of(2), spec_of(3), spec_of(4)});
        const auto& broker = *b.host().residency()->session()->cell()->residency;
        memory = broker.memory_budget();
        device = broker.device_budget();

        // The change awaiting its result, at most one at a time. While it is set no other is
        // queued, so each result belongs to this set.
        std::optional<std::set<std::uint32_t>> queued;
        std::vector<drav_residency::RequestHandle> requests;
        std::vector<drav_residency::RetainHandle> retains;
        std::vector<void*> resources;
        const RawResidentRenderTableV1* table = &b.tables.resident_render;

        for (int frame = 1; frame <= kFrames; ++frame) {
            ASSERT_EQ(b.advance(), kStatusOk) << "frame " << frame;
            // A branch whose guard fails passes the number on to the later ones. While a change is
            // queued, a 3 skips both queue branches and collects the result instead; a 55 with no
            // open requests releases a retain if there is one. Numbers from 90 to 99 do nothing
            // but let a frame pass.
            const auto choice = rng.below(100);
            if (choice < 8 && !queued && current.size() < kFiles) {
                std::set<std::uint32_t> grown = current;
                // May draw an id that is already present, which queues an extension that adds
                // nothing.
                grown.insert(rng.between<std::uint32_t>(1, kFiles));
                if (b.host().queue_residency_extension(manifest_of(grown), {})) queued = grown;
            } else if (choice < 16 && !queued && current.size() > 1) {
                std::set<std::uint32_t> reduced = current;
                auto victim = reduced.begin();
                // The guard keeps at least one resource in the manifest, so the draws over
                // current.size() never face an empty set.
                std::advance(victim, rng.below(reduced.size()));
                reduced.erase(victim);
                if (b.host().queue_residency_retirement(manifest_of(reduced))) queued = reduced;
            } else if (choice < 26) {
                // Despite its name it delivers the result of a retirement as well. With nothing
                // queued it has to answer pending, or the assertion below fails.
                const std::uint8_t result = b.host().take_residency_extension_result();
                if (result != drav_host_api::kResidencyResultPending) {
                    ASSERT_TRUE(queued.has_value());
                    ++completed;
                    if (result == drav_host_api::kResidencyResultSuccess) {
                        current = *queued;
                        ++succeeded;
                    } else {
                        // Only what a running session can refuse for a while.
                        EXPECT_EQ(result, static_cast<std::uint8_t>(ResourceError::Busy));
                    }
                    queued.reset();
                }
            } else if (choice < 50) {
                auto id = current.begin();
                std::advance(id, rng.below(current.size()));
                // `current` can lag behind the host when a change was applied but not yet
                // collected, so a refused request is acceptable here.
                auto request = b.session->request(rid(*id), kAtOnce);
                if (request) requests.push_back(*request);
            } else if (choice < 58 && !requests.empty()) {
                const auto request = take_at(requests, rng.below(requests.size()));
                EXPECT_TRUE(b.session->forget(request).has_value());
            } else if (choice < 68 && !requests.empty()) {
                const auto& request = requests[rng.below(requests.size())];
                auto status = b.session->poll(request);
                ASSERT_TRUE(status.has_value());
                if (status->state == ResidencyState::Resident) {
                    auto retained = b.session->retain(request);
                    if (retained) retains.push_back(*retained);
                }
            } else if (choice < 76 && !retains.empty()) {
                const auto retained = take_at(retains, rng.below(retains.size()));
                EXPECT_TRUE(b.session->release(retained).has_value());
            } else if (choice < 84 && !retains.empty()) {
                const auto& retained = retains[rng.below(retains.size())];
                void* out = nullptr;
                if (ProbeEntry::resolve_residency(b.handle, retained.scope, retained.slot,
                                                  retained.generation, table, &out) == kStatusOk) {
                    resources.push_back(out);
                    ++resolved;
                }
            } else if (choice < 90 && !resources.empty()) {
                table->release(take_at(resources, rng.below(resources.size())));
            }
        }

        // Lets go of everything while the table still exists, since it lies inside the bridge. The
        // session is then dropped before destroy, and the object counts are read while the fake
        // tables are still alive.
        for (void* held : resources)
            table->release(held);
        for (const auto& retained : retains)
            EXPECT_TRUE(b.session->release(retained).has_value());
        for (const auto& request : requests)
            EXPECT_TRUE(b.session->forget(request).has_value());
        EXPECT_EQ(b.advance(), kStatusOk);
        b.session.reset();
        EXPECT_EQ(ProbeEntry::destroy(&b.handle), kStatusOk);
        EXPECT_EQ(b.tables.live_preparations(), 0);
        EXPECT_EQ(b.tables.live_promotions(), 0);
        EXPECT_EQ(b.tables.resources_creates.load(), b.tables.resources_frees.load());
        EXPECT_EQ(b.tables.model_device_releases.load(), 1);
    }
    EXPECT_EQ(memory->used(), 0u);
    EXPECT_EQ(device->used(), 0u);
    // The run did what it is for.
    EXPECT_GT(succeeded, 10);
    // Strictly greater means that at least one change was refused as Busy, so the refusal path ran
    // too.
    EXPECT_GT(completed, succeeded);
    EXPECT_GT(resolved, 10);
}

}  // namespace
