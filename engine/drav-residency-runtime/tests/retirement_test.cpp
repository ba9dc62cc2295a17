// The broker's own side of session extension and retirement: work in flight is never disturbed
// by an extension and never cut short by a retirement.

#include "broker_fakes.h"

#include <gtest/gtest.h>

namespace retirement_test {

namespace {

using namespace drav_residency_test;
using S = ResidencyState;

constexpr std::uint64_t MiB = 1 << 20;

// Copies the specs out of their shared pointers. The result is dereferenced unchecked, so the list
// has to form a valid manifest.
ResourceManifest manifest_of(std::vector<std::shared_ptr<const ResourceSpec>> specs) {
    std::vector<ResourceSpec> values;
    for (const auto& spec : specs)
        values.push_back(*spec);
    return *ResourceManifest::try_new(std::move(values));
}

TEST(BrokerExtension, AJobInFlightFinishesOnItsNodeAfterNodesAreAppended) {
    auto one = spec_with(1, kStorageBlob, "one", 64, 0);
    auto two = spec_with(2, kStorageBlob, "two", 64, 0);
    SessionFixture f({one});
    f.put(1, "one");
    f.put(2, "two");
    // Keeps the job for node 1 inside the worker, so that the extension happens while it is surely
    // in flight.
    f.gate->close(1);
    auto first = *f.client->request(rid(1), at(1));
    ASSERT_TRUE(f.advance_until([&] { return f.gate->waiting.load() == 1; }));
    const std::uint64_t job = f.node(1).job;

    // The new manifest repeats the existing spec first and adds the second after it, so node 1
    // keeps its place.
    ASSERT_TRUE(f.state().extend(manifest_of({one, two})).has_value());
    EXPECT_EQ(f.state().nodes().size(), 2u);
    EXPECT_EQ(f.node(1).job, job);
    EXPECT_NE(f.node(1).job_cancel, nullptr);
    EXPECT_EQ(f.node(2).state, S::Evicted) << "a new node has no demand until requested";

    f.gate->open(1);
    ASSERT_TRUE(f.advance_until([&] { return f.client->poll(first)->state == S::Resident; }));
    auto second = *f.client->request(rid(2), at(1));
    ASSERT_TRUE(f.advance_until([&] { return f.client->poll(second)->state == S::Resident; }));
    // A completion that no longer matched its node would be counted here, so zero shows that the
    // old job's result was accepted after the extension.
    EXPECT_EQ(f.client->metrics()->discarded_completions, 0u);
}

TEST(BrokerRetirement, AnUploadInProgressHoldsItsNode) {
    auto kept = spec_with(1, kStorageBlob, "kept", 64, 0);
    auto uploading = spec_with(2, kStorageModel, "model", 64, 8 * MiB);
    SessionFixture f({kept, uploading});
    f.put(1, "kept");
    f.put(2, "model");
    auto request = *f.client->request(rid(2), at(1));
    // Four mebibytes a frame: the upload of eight takes two promotion steps.
    ASSERT_TRUE(f.advance_until([&] { return f.node(2).device.has_value(); }));
    // Only begun or half done: the entry exists but holds no finished resident yet.
    ASSERT_FALSE(f.node(2).device->resident());
    // With the demand gone, the unfinished upload is the only reason left to refuse the
    // retirement.
    ASSERT_TRUE(f.client->forget(request).has_value());

    const auto reduced = manifest_of({kept});
    EXPECT_EQ(f.state().retire(reduced).error(), ResourceError::Busy);
    // A refused retirement changes nothing. Nodes and manifest both keep their two entries and
    // stay in step.
    EXPECT_EQ(f.state().nodes().size(), 2u);
    EXPECT_EQ(f.state().manifest().size(), 2u);
}

TEST(BrokerRetirement, RemovedNodesReleaseTheirDeviceMemoryOnlyWhenReleased) {
    auto kept = spec_with(1, kStorageBlob, "kept", 64, 0);
    auto model = spec_with(2, kStorageModel, "model", 64, MiB);
    SessionFixture f({kept, model});
    f.put(1, "kept");
    f.put(2, "model");
    auto request = *f.client->request(rid(2), at(1));
    ASSERT_TRUE(f.advance_until([&] { return f.client->poll(request)->state == S::Resident; }));
    // Gives up the only demand first, so that the node is idle and can be retired.
    ASSERT_TRUE(f.client->forget(request).has_value());
    EXPECT_EQ(f.state().device_budget()->used(), MiB);

    // The removed nodes are handed to the caller, who decides when their device memory is freed.
    auto retired = f.state().retire(manifest_of({kept}));
    ASSERT_TRUE(retired.has_value());
    EXPECT_EQ(retired->size(), 1u);
    EXPECT_EQ(f.script->live_residents, 1) << "held until the retired nodes are released";
    retired->release();
    EXPECT_EQ(f.script->live_residents, 0);
    // The full mebibyte comes back with the release and not with the retirement itself.
    EXPECT_EQ(f.state().device_budget()->used(), 0u);
    EXPECT_EQ(f.state().nodes().size(), 1u);
}

}  // namespace

}  // namespace retirement_test
