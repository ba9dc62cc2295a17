/*
 * Drives prepared values onto the device and off again through a fake uploader, checking frame
 * allowances, failures, eviction order, pins and teardown. A test builds a SessionFixture from
 * specs, puts matching source bytes, requests them, and then calls step to run promotion one frame
 * at a time. The fixture's script both plans the uploader's misbehaviour and records its calls, so
 * expectations compare its counters with node states and the metrics. Plans in the script are
 * keyed by a spec's device size, which is why sizes such as 1001 and 1002 differ by one. Requests
 * must be prepared before the first counted step, or the per-frame numbers shift.
 */
#include "broker_fakes.h"

#include <gtest/gtest.h>

namespace promotion_test {

namespace {

using namespace drav_residency_test;
using S = ResidencyState;

// Sixty-four bits wide, so products such as 8 * MiB match the allowance and metric types without a
// narrowing conversion.
constexpr std::uint64_t MiB = 1 << 20;

// Used for both the spec and the stored source, so the two agree. Ids below 10 give seven bytes
// ("model 1"), which is the figure the memory checks add up.
std::string bytes_of(std::uint32_t id) {
    return "model " + std::to_string(id);
}

std::shared_ptr<const ResourceSpec> model(std::uint32_t id, std::uint64_t device_bytes,
                                          std::uint32_t storage = kStorageModel) {
    // The prepared limit of 64 is well above the seven or eight bytes of text, so a memory check
    // can tell a charge for the real size from a charge for the limit.
    return spec_with(id, storage, bytes_of(id), 64, device_bytes);
}

// Requests every identity and advances within one frame until all are prepared.
void prepare_all(SessionFixture& f, const std::vector<std::uint32_t>& ids) {
    // A failed ASSERT here returns from this helper only. The calling test is marked as failed but
    // carries on.
    for (auto id : ids) {
        f.put(id, bytes_of(id));
        ASSERT_TRUE(f.client->request(rid(id), at(1)).has_value());
    }
    // Waits for AwaitingPromotion and no further, so that the caller's next step is the one that
    // begins the uploads.
    ASSERT_TRUE(f.settle_until([&] {
        for (auto id : ids)
            if (f.node(id).state != S::AwaitingPromotion) return false;
        return true;
    }));
}

// Eight mebibytes at four per frame take three phases: one step to begin the upload, then two that
// each move 4 MiB.
TEST(Promotion, OnePhasePerFrameNumber) {
    SessionFixture f({model(1, 8 * MiB)});
    prepare_all(f, {1});
    ASSERT_TRUE(f.step().has_value());
    EXPECT_EQ(f.script->begins, 1);
    // The clock moves on by 1000 but the frame number is repeated. Elapsed time alone must not
    // hand out a second allowance.
    ASSERT_TRUE(f.driver->advance(f.now += 1000, f.frame).has_value());
    EXPECT_TRUE(f.script->allowances.empty()) << "the same frame number ran a second phase";
    ASSERT_TRUE(f.step().has_value());
    ASSERT_TRUE(f.step().has_value());
    EXPECT_EQ(f.script->allowances, (std::vector<std::uint64_t>{4 * MiB, 4 * MiB}));
    EXPECT_EQ(f.node(1).state, S::Resident);
    const ResidencyMetrics m = *f.client->metrics();
    EXPECT_EQ(m.promotions, 1u);
    EXPECT_EQ(m.promoted_bytes, 8 * MiB);
    EXPECT_EQ(m.device_used, 8 * MiB);
    // The sum comes to 7, the length of "model 1". Neither the 64-byte prepared limit nor the
    // staging memory is still charged once the node is resident.
    EXPECT_EQ(m.memory_used, 64 - 64 + bytes_of(1).size()) << "prepared value only, no staging";
}

// The 4 MiB allowance belongs to the frame, not to each upload. Model 1 is offered all 4 and uses
// 3, so model 2 is offered 4 - 3 = 1 in the same frame.
TEST(Promotion, AStepUsingThreeMebibytesLeavesOneForTheNext) {
    ResidencyBudget budget = test_budget();
    budget.workers = 2;
    SessionFixture f({model(1, 3 * MiB), model(2, 5 * MiB)}, budget);
    prepare_all(f, {1, 2});
    ASSERT_TRUE(f.step().has_value());  // both begin
    ASSERT_TRUE(f.step().has_value());
    // Must be an ASSERT, since the next two checks index the vector.
    ASSERT_GE(f.script->allowances.size(), 2u);
    EXPECT_EQ(f.script->allowances[0], 4 * MiB);
    EXPECT_EQ(f.script->allowances[1], 1 * MiB);
    EXPECT_EQ(f.node(1).state, S::Resident);
    // Model 2 still lacks 5 - 1 = 4 MiB at this point, so later frames have to finish it.
    ASSERT_TRUE(f.until_state(2, S::Resident));
}

TEST(Promotion, AStepReportingMoreThanItsAllowanceFailsTheNode) {
    SessionFixture f({model(1, 6 * MiB)});
    // The upload with a 6 MiB spec will claim 5 MiB for a step that was allowed only 4.
    f.script->report[6 * MiB] = 5 * MiB;
    prepare_all(f, {1});
    ASSERT_TRUE(f.step().has_value());
    ASSERT_TRUE(f.step().has_value());
    EXPECT_EQ(f.node(1).state, S::Failed);
    EXPECT_EQ(f.node(1).error, ResourceError::InvalidData);
    const ResidencyMetrics m = *f.client->metrics();
    EXPECT_EQ(m.promotion_overruns, 1u);
    // The excess is counted as reported, 5 MiB and not the allowed 4, so the metric shows what the
    // uploader says it moved.
    EXPECT_EQ(m.promoted_bytes, 5 * MiB);
    EXPECT_EQ(m.failures, 1u);
    ASSERT_TRUE(f.step().has_value());  // the stopped entry is dropped
    EXPECT_EQ(f.script->live_uploads, 0);
    // m was copied before the last step, so it still shows the full 6 MiB reservation. The fresh
    // metrics on the next line show it returned once the stopped entry was dropped.
    EXPECT_EQ(m.device_used, 6 * MiB);
    EXPECT_EQ(f.client->metrics()->device_used, 0u);
}

// Beginning, cancelling and advancing an upload each use one of the frame's 16 steps. The sizes
// are about a kilobyte each, so the step count runs out long before the 4 MiB byte allowance does.
TEST(Promotion, SixteenStepsTakeStoppedEntriesFirstAndLeaveTheRestWaiting) {
    std::vector<std::shared_ptr<const ResourceSpec>> specs;
    std::vector<std::uint32_t> ids;
    for (std::uint32_t id = 1; id <= 20; ++id) {
        specs.push_back(model(id, 1000 + id));
        ids.push_back(id);
    }
    ResidencyBudget budget = test_budget();
    // All 20 requests are open at once and each holds a slot, so the table needs at least 20.
    budget.request_slots = 32;
    SessionFixture f(specs, budget);
    std::vector<RequestHandle> requests;
    // Does the work of prepare_all by hand because the handles are needed later, when three of the
    // requests are forgotten.
    for (auto id : ids) {
        f.put(id, bytes_of(id));
        requests.push_back(*f.client->request(rid(id), at(1)));
    }
    ASSERT_TRUE(f.settle_until([&] {
        for (auto id : ids)
            if (f.node(id).state != S::AwaitingPromotion) return false;
        return true;
    }));
    ASSERT_TRUE(f.step().has_value());
    EXPECT_EQ(f.script->begins, 16);
    for (std::uint32_t id = 17; id <= 20; ++id)
        EXPECT_FALSE(f.node(id).device.has_value()) << id;
    // The last demand of three uploads goes: their entries stop.
    for (std::uint32_t id = 14; id <= 16; ++id)
        ASSERT_TRUE(f.client->forget(requests[id - 1]).has_value());
    // Three cancels plus thirteen uploads that finish use 3 + 13 = 16 steps, so ids 17 to 20 wait
    // another frame.
    ASSERT_TRUE(f.step().has_value());
    EXPECT_EQ(f.script->cancels, 3);
    EXPECT_EQ(f.script->live_residents, 13);
    EXPECT_EQ(f.script->begins, 16) << "steps ran out before any new begin";
    for (std::uint32_t id = 14; id <= 16; ++id) {
        EXPECT_FALSE(f.node(id).device.has_value()) << id;
        // Losing the upload does not discard the prepared value: the node goes back to waiting and
        // could be promoted again without a new preparation.
        EXPECT_EQ(f.node(id).state, S::AwaitingPromotion) << id;
    }
    ASSERT_TRUE(f.step().has_value());
    // Only ids 17 to 20 begin, giving 16 + 4. Ids 14 to 16 are also awaiting promotion, but nobody
    // demands them any more.
    EXPECT_EQ(f.script->begins, 20);
}

TEST(Promotion, ResidentBytesBelowTheLimitGoBackToTheDeviceBudget) {
    SessionFixture f({model(1, 2 * MiB)});
    // The spec reserves 2 MiB (2097152 bytes) but the finished resident reports 1536000, so 561152
    // bytes must return to the budget.
    f.script->resident_bytes[2 * MiB] = 1500 * 1024;
    prepare_all(f, {1});
    ASSERT_TRUE(f.until_state(1, S::Resident));
    EXPECT_EQ(f.client->metrics()->device_used, 1500u * 1024u);
    const auto& allocation = *f.node(1).device->allocation;
    EXPECT_EQ(allocation.device.amount(), 1500u * 1024u);
    // A model needs staging only while it uploads, so none stays with the finished allocation.
    EXPECT_EQ(allocation.staging.amount(), 0u);
}

TEST(Promotion, AnAudioResidentKeepsItsStaging) {
    SessionFixture f({model(1, 1000, kStorageAudio)});
    f.script->audio = true;
    prepare_all(f, {1});
    ASSERT_TRUE(f.until_state(1, S::Resident));
    const ResidencyMetrics m = *f.client->metrics();
    EXPECT_EQ(m.device_used, 1000u);
    // Unlike a model, an audio resident keeps its staging charged for as long as it lives, on top
    // of the seven prepared bytes.
    EXPECT_EQ(m.memory_used, bytes_of(1).size() + kAudioStagingBytes);
}

// A begin error either ends the node or leaves it waiting, and in both cases what was reserved for
// the attempt has to come back.
TEST(Promotion, BeginErrorsOtherThanBusyOrBudgetFailTheNodeAndReturnTheReservations) {
    SessionFixture f({model(1, 1001), model(2, 1002)});
    f.script->begin_error[1001] = ResourceError::Unavailable;
    f.script->begin_error[1002] = ResourceError::Busy;
    prepare_all(f, {1, 2});
    ASSERT_TRUE(f.step().has_value());
    EXPECT_EQ(f.node(1).state, S::Failed);
    EXPECT_EQ(f.node(1).error, ResourceError::Unavailable);
    EXPECT_EQ(f.node(2).state, S::AwaitingPromotion) << "Busy is retried";
    const ResidencyMetrics m = *f.client->metrics();
    EXPECT_EQ(m.device_used, 0u);
    // Seven bytes each, 14 in all. Staging is gone for both, while the prepared values stay
    // charged, even that of the failed node.
    EXPECT_EQ(m.memory_used, bytes_of(1).size() + bytes_of(2).size());
}

TEST(Eviction, TheOldestIdleNodeGoesFirstAndTiesGoToTheLowerIndex) {
    SessionFixture f({spec_with(1, kStorageBlob, "one", 64, 0),
                      spec_with(2, kStorageBlob, "two", 64, 0),
                      spec_with(3, kStorageBlob, "six", 64, 0)});
    f.put(1, "one");
    f.put(2, "two");
    f.put(3, "six");
    // Node 3 is requested and later forgotten before node 2, so the expected victim has the higher
    // index. Choosing by index alone would fail the first half.
    auto r3 = *f.client->request(rid(3), at(1));
    auto r2 = *f.client->request(rid(2), at(1));
    ASSERT_TRUE(f.until_state(3, S::Resident));
    ASSERT_TRUE(f.until_state(2, S::Resident));
    ASSERT_TRUE(f.client->forget(r3).has_value());  // stamped now
    // Moves the clock between the two forgets. Without it both nodes would carry the same stamp
    // and the tie rule would decide.
    ASSERT_TRUE(f.step().has_value());
    ASSERT_TRUE(f.client->forget(r2).has_value());  // stamped later
    EXPECT_LT(f.node(3).stamp, f.node(2).stamp);
    EXPECT_TRUE(f.state().evict_one());
    EXPECT_EQ(f.node(3).state, S::Evicted);
    EXPECT_EQ(f.node(2).state, S::Resident);
    EXPECT_EQ(f.client->metrics()->evictions, 1u);

    auto r1 = *f.client->request(rid(1), at(1));
    ASSERT_TRUE(f.until_state(1, S::Resident));
    ASSERT_TRUE(f.client->forget(r1).has_value());
    // Node 2 is still resident, so asking for it and forgetting it again only renews its stamp. No
    // step runs after node 1 is forgotten, which makes the stamps equal, and index 1 wins the tie.
    auto r2b = *f.client->request(rid(2), at(1));
    ASSERT_TRUE(f.client->forget(r2b).has_value());  // 1 and 2 share this stamp
    EXPECT_EQ(f.node(1).stamp, f.node(2).stamp);
    EXPECT_TRUE(f.state().evict_one());
    EXPECT_EQ(f.node(1).state, S::Evicted);
    EXPECT_EQ(f.node(2).state, S::Resident);
}

TEST(Eviction, PinsAndRunningJobsProtectTheirValues) {
    auto dependency = spec_with(1, kStorageBlob, "dep", 64, 0);
    auto user = spec_with(2, kStorageModel, "user", 64, 1000, {1});
    SessionFixture f({dependency, user});
    f.put(1, "dep");
    f.put(2, "user");
    // The closed gate holds the worker inside the job for node 2, so the job is surely running
    // when its request is forgotten.
    f.gate->close(2);
    auto request = *f.client->request(rid(2), at(1));
    ASSERT_TRUE(f.advance_until([&] { return f.gate->waiting.load() == 1; }));
    ASSERT_TRUE(f.client->forget(request).has_value());
    EXPECT_EQ(f.node(1).total_demand, 0u);
    // Node 1 is resident and has no demand left, so only the running job can be what protects it.
    EXPECT_FALSE(f.state().evict_one()) << "the running job holds the dependency's value";
    f.gate->open(2);
    // The job ran to its end after its demand had gone, so the node ends as Cancelled and not as
    // Resident.
    ASSERT_TRUE(f.until_state(2, S::Cancelled));

    auto again = *f.client->request(rid(2), at(1));
    ASSERT_TRUE(f.until_state(2, S::Resident));
    auto retained = *f.client->retain(again);
    ASSERT_TRUE(f.client->forget(again).has_value());
    auto pin = f.driver->pin_adapter(retained, 464);
    ASSERT_TRUE(pin.has_value());
    // With request and retain both given up, the pin is the only thing left holding the model and
    // its dependency.
    ASSERT_TRUE(f.client->release(retained).has_value());
    EXPECT_FALSE(f.state().evict_one()) << "the pin holds the whole closure";
    // Overwriting the expected with an error destroys the pin it held, which is how the pin is
    // released here.
    pin = std::unexpected(ResourceError::Busy);
    // Two evictions are needed, one for the model and one for the dependency, since the pin had
    // held both.
    EXPECT_TRUE(f.state().evict_one());
    EXPECT_TRUE(f.state().evict_one());
    EXPECT_EQ(f.script->live_residents, 0);
    EXPECT_EQ(f.client->metrics()->memory_used, 0u);
    EXPECT_EQ(f.client->metrics()->device_used, 0u);
}

TEST(Pins, RefusalsAndTheLimitOfSimultaneousPins) {
    ResidencyBudget budget = test_budget();
    // The one setting limits retains and pins separately: two retains are held below, and two pins
    // still fit beside them.
    budget.retain_slots = 2;
    SessionFixture f({model(1, 1000), spec_with(2, kStorageBlob, "blob", 64, 0)}, budget);
    f.put(1, bytes_of(1));
    f.put(2, "blob");
    auto model_request = *f.client->request(rid(1), at(1));
    auto blob_request = *f.client->request(rid(2), at(1));
    ASSERT_TRUE(f.until_state(1, S::Resident));
    ASSERT_TRUE(f.until_state(2, S::Resident));
    auto model_retain = *f.client->retain(model_request);
    auto blob_retain = *f.client->retain(blob_request);
    // An adapter of zero bytes is refused as a bad request before residency comes into question.
    EXPECT_EQ(f.driver->pin_adapter(model_retain, 0).error(), ResourceError::InvalidRequest);
    EXPECT_EQ(f.driver->pin_adapter(blob_retain, 464).error(), ResourceError::NotResident)
        << "a blob has no device allocation";
    // The handle has the right scope but was never given out, so it is stale and not merely
    // unresident.
    EXPECT_EQ(f.driver->pin_adapter(RetainHandle{model_retain.scope, 9, 0}, 464).error(),
              ResourceError::StaleHandle);
    const std::uint64_t before = f.client->metrics()->memory_used;
    auto first = f.driver->pin_adapter(model_retain, 464);
    auto second = f.driver->pin_adapter(model_retain, 464);
    ASSERT_TRUE(first && second);
    // Each pin is charged its own adapter size, 2 * 464 = 928 bytes, although both pin the same
    // model.
    EXPECT_EQ(f.client->metrics()->memory_used, before + 2 * 464);
    EXPECT_EQ(f.driver->pin_adapter(model_retain, 464).error(), ResourceError::Budget);
    // Dropping one pin frees a place at once. The pin taken on the next line is a temporary and is
    // gone again when that statement ends.
    first = std::unexpected(ResourceError::Busy);
    EXPECT_TRUE(f.driver->pin_adapter(model_retain, 464).has_value());
    auto resident = f.driver->resident(model_retain);
    ASSERT_TRUE(resident.has_value());
    EXPECT_EQ(*resident, f.node(1).device->allocation);
    EXPECT_EQ(f.driver->resident(blob_retain).error(), ResourceError::NotResident);
}

TEST(Teardown, EveryUploadAndResidentIsDestroyedAndPinsOutliveTheSessionSafely) {
    SessionFixture f({model(1, 1000), model(2, 8 * MiB)});
    prepare_all(f, {1, 2});
    ASSERT_TRUE(f.until_state(1, S::Resident));
    // Model 1 fits in the first frame's allowance while the 8 MiB of model 2 do not, so teardown
    // meets one resident and one unfinished upload.
    ASSERT_EQ(f.script->live_uploads, 1);
    // prepare_all discards its handles, so the handle of the first request is rebuilt from the
    // session's scope.
    auto retained = *f.client->retain(RequestHandle{f.state().scope(), 1, 0});
    auto pin = f.driver->pin_adapter(retained, 464);
    ASSERT_TRUE(pin.has_value());
    f.driver.reset();
    EXPECT_EQ(f.script->live_uploads, 0);
    EXPECT_EQ(f.script->live_residents, 1) << "the pin still holds its resident";
    // Taken from the pin before it is dropped, so that usage can still be read after both session
    // and pin are gone.
    const auto memory = pin->memory.budget();
    // 464 for the pin plus 7 for the prepared value of model 1 makes 471. Everything charged for
    // model 2 went with the session.
    EXPECT_EQ(memory->used(), 464u + bytes_of(1).size());
    pin = std::unexpected(ResourceError::Busy);
    EXPECT_EQ(f.script->live_residents, 0);
    EXPECT_EQ(memory->used(), 0u);
}

}  // namespace

}  // namespace promotion_test
