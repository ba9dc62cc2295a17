// The residency entries and the product host's residency operations over the fake host tables:
// install, the initialize window, the one-slot request queue, advance with its error lines and
// both forms of resolve.

#include "residency_bridge_fixture.h"

#include <gtest/gtest.h>

#include <functional>

namespace residency_bridge_test {

namespace {

using namespace drav_entry_abi_test;
using drav_host_api::ResidencyGrant;
using testing::internal::CaptureStderr;
using testing::internal::GetCapturedStderr;

// These share one byte with the ResourceError codes, which is why failures are compared below
// after a cast to std::uint8_t.
constexpr std::uint8_t kPending = drav_host_api::kResidencyResultPending;
constexpr std::uint8_t kSuccess = drav_host_api::kResidencyResultSuccess;

// Walks from the cheapest refusal to a real install on one application, which also shows that the
// refused attempts do not use up the one install it gets.
TEST(ResidencyBridge, InstallStatusesAndTheDeviceItTakes) {
    Bridge b;
    // Offset 4 in an 8-aligned array gives a pointer that is not null but is misaligned for the
    // record. The 8 spare bytes keep a whole record inside the array even from there.
    alignas(8) unsigned char bytes[sizeof(RawResidencyBootstrapV1) + 8] = {};
    EXPECT_EQ(ProbeEntry::install_residency(b.handle, nullptr), kStatusInvalidArgument);
    EXPECT_EQ(ProbeEntry::install_residency(
                  b.handle, reinterpret_cast<const RawResidencyBootstrapV1*>(bytes + 4)),
              kStatusInvalidArgument);
    // A record shorter than 120 bytes is refused before anything is taken from it, so the device
    // pointer is still there afterwards.
    b.record.header.size = 112;
    EXPECT_EQ(ProbeEntry::install_residency(b.handle, &b.record), kStatusUnsupported);
    EXPECT_FALSE(b.host().has_residency());
    EXPECT_NE(b.record.model_promotion_device, nullptr);
    // Restores the size, so the null handle is the one thing wrong with this call.
    b.record.header.size = 120;
    EXPECT_EQ(ProbeEntry::install_residency(nullptr, &b.record), kStatusInvalidArgument);

    // A wrong version gets past the entry's own argument checks and fails further in: the status
    // is an application error and a line goes to stderr. The capture has to start before the call.
    b.record.header.version = 2;
    CaptureStderr();
    EXPECT_EQ(ProbeEntry::install_residency(b.handle, &b.record), kStatusApplicationError);
    EXPECT_EQ(GetCapturedStderr(), "[product-product-error] code=1\n");
    EXPECT_FALSE(b.host().has_residency());

    b.record.header.version = 1;
    // Bridge::install also releases whatever the product left in the record. A release count of 0
    // afterwards therefore means the device had been taken out of it.
    EXPECT_EQ(b.install(), kStatusOk);
    EXPECT_TRUE(b.host().has_residency());
    EXPECT_EQ(b.tables.model_device_releases.load(), 0) << "the product took the device";

    // A second install is refused, yet its device has already been moved out of the record. The
    // product must release it itself, because the null pointer leaves the host nothing to release.
    auto again = b.tables.bootstrap(false);
    CaptureStderr();
    EXPECT_EQ(ProbeEntry::install_residency(b.handle, &again), kStatusApplicationError);
    EXPECT_EQ(GetCapturedStderr(), "[product-product-error] code=1\n");
    EXPECT_EQ(b.tables.model_device_releases.load(), 1) << "the refused host dropped its device";
    EXPECT_EQ(again.model_promotion_device, nullptr);
}

TEST(ResidencyBridge, SessionsOpenOnlyInsideInitializeOverAnInstalledResidency) {
    Bridge b;
    auto m = *ResourceManifest::try_new({blob_spec(1)});
    const auto budget = drav_residency::ResidencyBudget::game();
    // Outside initialize the answer is Busy, even though no residency is installed either; the
    // window is checked first.
    EXPECT_EQ(b.host().open_residency(m, budget).error(), ResourceError::Busy);
    std::optional<ResourceError> inside;
    // The hook holds references to locals of this test, so it has to run while they are alive; the
    // initialize call below does that.
    Probe::on_initialize = [&](ProductHost& h) -> std::expected<void, std::uint32_t> {
        inside = h.open_residency_with_model_uris(m, {}, budget).error();
        return {};
    };
    ASSERT_EQ(ProbeEntry::initialize(b.handle), kStatusOk);
    EXPECT_EQ(inside, ResourceError::Unavailable);
    EXPECT_EQ(b.install(), kStatusApplicationError) << "too late: initialize has run";
}

// Follows the single request slot through its life: refused inside initialize, filled, run by
// advance, and emptied by taking the result.
TEST(ResidencyBridge, OneQueuedRequestRunsAfterTheNextAdvanceAndIsTakenOnce) {
    Bridge b;
    auto first = *ResourceManifest::try_new({blob_spec(1)});
    // Queueing inside initialize is refused like any other time before it ends.
    std::optional<ResourceError> inside;
    ASSERT_EQ(b.install(), kStatusOk);
    // Does by hand what Bridge::open does, because the same hook also has to try queueing while
    // initialize is still running.
    Probe::on_initialize = [&](ProductHost& h) -> std::expected<void, std::uint32_t> {
        b.session = std::move(*h.open_residency(first, drav_residency::ResidencyBudget::game()));
        inside = h.queue_residency_retirement(first).error();
        return {};
    };
    ASSERT_EQ(ProbeEntry::initialize(b.handle), kStatusOk);
    EXPECT_EQ(inside, ResourceError::Busy);

    // The extended manifest holds resources 1 and 3, so a later request for 3 succeeds only if the
    // session really grew.
    auto grown = *ResourceManifest::try_extend(first, {blob_spec(3)});
    ASSERT_TRUE(b.host().queue_residency_extension(grown, {}).has_value());
    // Extension and retirement share the slot, so a retirement is refused while an extension
    // waits.
    EXPECT_EQ(b.host().queue_residency_retirement(first).error(), ResourceError::Busy);
    // Asking too early answers pending and leaves the request in place, as the success after the
    // advance shows.
    EXPECT_EQ(b.host().take_residency_extension_result(), kPending);
    EXPECT_EQ(b.advance(), kStatusOk);
    EXPECT_EQ(b.host().take_residency_extension_result(), kSuccess);
    EXPECT_EQ(b.host().take_residency_extension_result(), kPending);
    EXPECT_TRUE(b.session->request(rid(3), kAtOnce).has_value()) << "the session grew";

    // A failed request completes with its code.
    auto changed = blob_spec(1);
    // Blob 1 was opened with 64 prepared bytes, so 65 no longer matches it. Queueing accepts the
    // request all the same, and advance answers ok; the failure shows up in the taken result
    // alone.
    changed.prepared_bytes = 65;
    ASSERT_TRUE(
        b.host().queue_residency_retirement(*ResourceManifest::try_new({changed})).has_value());
    EXPECT_EQ(b.advance(), kStatusOk);
    EXPECT_EQ(b.host().take_residency_extension_result(),
              static_cast<std::uint8_t>(ResourceError::InvalidRequest));
}

// Two separate limits apply, 1024 grants and 262144 payload bytes, and passing either one refuses
// the request at the queue.
TEST(ResidencyBridge, ExtensionPayloadLimitsDropTheRequestWhole) {
    Bridge b;
    b.open({blob_spec(1)});
    auto grown =
        *ResourceManifest::try_extend(*ResourceManifest::try_new({blob_spec(1)}), {blob_spec(3)});
    auto grants = [&](std::size_t count) {
        std::vector<ResidencyGrant> list;
        for (std::size_t i = 0; i < count; ++i)
            list.emplace_back(rid(3), drav_test_product::make_fake_grant("g", b.reads));
        return list;
    };
    auto binding = [](std::size_t uri_bytes) {
        return std::vector<ModelUriBinding>{{std::string(uri_bytes, 'u'), rid(2), rid(1)}};
    };
    // Baseline for the counts below, since grants destroyed earlier by the fixture share this
    // counter.
    const int destroyed = b.reads.destroyed.load();
    // At 24 bytes each, 1025 grants come to 24600 bytes, far below the byte limit, so the refusal
    // is due to the count.
    EXPECT_EQ(b.host().queue_residency_extension_with_grants(grown, {}, grants(1025)).error(),
              ResourceError::Budget);
    EXPECT_EQ(b.reads.destroyed.load(), destroyed + 1025) << "every grant destroyed";
    // 10 grants (240 bytes) and one binding of 32 bytes plus its text.
    EXPECT_EQ(
        b.host()
            .queue_residency_extension_with_grants(grown, binding(262'145 - 240 - 32), grants(10))
            .error(),
        ResourceError::Budget);
    // The 10 grants of the second refusal are gone too: 1025 + 10 = 1035.
    EXPECT_EQ(b.reads.destroyed.load(), destroyed + 1035);
    // Neither refusal took the slot or left a result behind.
    EXPECT_EQ(b.host().take_residency_extension_result(), kPending);
    // The URI is 261872 bytes long, and 261872 + 240 + 32 is exactly 262144. One byte more was
    // refused above.
    ASSERT_TRUE(
        b.host()
            .queue_residency_extension_with_grants(grown, binding(262'144 - 240 - 32), grants(10))
            .has_value());
    EXPECT_EQ(b.advance(), kStatusOk);
    // Queued at exactly the limit, then refused by the session: the binding names no model.
    EXPECT_EQ(b.host().take_residency_extension_result(),
              static_cast<std::uint8_t>(ResourceError::InvalidRequest));
}

TEST(ResidencyBridge, AGrantHandedWithTheExtensionServesTheNewResource) {
    Bridge b;  // the installed grants cover files 1 to 4 only
    b.open({blob_spec(1)});
    auto grown =
        *ResourceManifest::try_extend(*ResourceManifest::try_new({blob_spec(1)}), {blob_spec(5)});
    std::vector<ResidencyGrant> grants;
    // No installed grant covers file 5, so its bytes can come from this grant alone. They also
    // differ from file 1's, so serving the wrong blob would show.
    grants.emplace_back(rid(5), drav_test_product::make_fake_grant(file_of(5), b.reads));
    ASSERT_TRUE(b.host().queue_residency_extension_with_grants(grown, {}, std::move(grants)));
    EXPECT_EQ(b.advance(), kStatusOk);
    ASSERT_EQ(b.host().take_residency_extension_result(), kSuccess);
    const auto retained = b.retained(5);
    std::string seen;
    ASSERT_TRUE(b.session
                    ->visit_blob(retained,
                                 [&](std::span<const std::uint8_t> bytes) {
                                     seen.assign(bytes.begin(), bytes.end());
                                 })
                    .has_value());
    EXPECT_EQ(seen, file_of(5));
}

// Initialize has already run, so the answer is Unavailable for want of a residency and not Busy
// because of the window.
TEST(ResidencyBridge, RequestsWithoutAResidencyAreUnavailable) {
    Bridge b;
    ASSERT_EQ(ProbeEntry::initialize(b.handle), kStatusOk);
    auto m = *ResourceManifest::try_new({blob_spec(1)});
    EXPECT_EQ(b.host().queue_residency_retirement(m).error(), ResourceError::Unavailable);
    EXPECT_EQ(b.host().queue_residency_extension(m, {}).error(), ResourceError::Unavailable);
    EXPECT_EQ(b.advance(), kStatusOk) << "nothing to advance is no failure";
    EXPECT_EQ(b.host().take_residency_extension_result(), kPending);
}

TEST(ResidencyBridge, ABackwardClockWritesBothLinesAndAnswersFour) {
    Bridge b;
    b.open({blob_spec(1)});
    // Sets the clock to 2000 at frame 4. The next call moves the frame forward but the time back
    // to 1000, so the time is what gets refused.
    ASSERT_EQ(ProbeEntry::advance_residency(b.handle, 2000, 4), kStatusOk);
    CaptureStderr();
    EXPECT_EQ(ProbeEntry::advance_residency(b.handle, 1000, 5), kStatusApplicationError);
    const std::string written = GetCapturedStderr();
    const std::string lines =
        "[resource-residency-error] frame=5 nowNanoseconds=1000 error=InvalidRequest\n"
        "[product-product-error] code=1\n";
    // Other output may come before these lines, so the end of the text is compared. The length
    // check keeps the unsigned subtraction below from wrapping.
    ASSERT_GE(written.size(), lines.size());
    EXPECT_EQ(written.substr(written.size() - lines.size()), lines);
    // The first and last occurrence being the same means the residency line was written once.
    EXPECT_EQ(written.find("[resource-residency-error]"),
              written.rfind("[resource-residency-error]"));
    EXPECT_EQ(ProbeEntry::advance_residency(nullptr, 3000, 6), kStatusInvalidArgument);
}

// Table and output given together ask for a build, both null ask for a check of the handle, and
// one without the other is refused.
TEST(ResidencyBridge, ResolveChecksItsArgumentsThenBuildsOrChecks) {
    Bridge b;
    b.open({blob_spec(1), model_spec(2)});
    const auto handle = b.retained(2);
    const RawResidentRenderTableV1* table = &b.tables.resident_render;
    // Starts as a non-null address, and is set again for each case, so that clearing it can be
    // seen.
    void* out = &b;
    // The size is changed in a copy because the real table is needed intact for the build below.
    RawResidentRenderTableV1 small = b.tables.resident_render;
    small.header.size = 40;

    struct Case {
        const char* name;
        std::uint64_t identity;
        std::uint32_t generation;
        const RawResidentRenderTableV1* table;
        bool output;
        std::uint32_t status;
    };
    const Case cases[] = {
        {"table without output", handle.scope, handle.generation, table, false, 1},
        {"output without table", handle.scope, handle.generation, nullptr, true, 1},
        {"generation 0", handle.scope, 0, table, true, 1},
        {"identity 0", 0, handle.generation, table, true, 1},
        {"a table of 40 bytes", handle.scope, handle.generation, &small, true, 2},
        {"check form, generation 0", handle.scope, 0, nullptr, false, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        out = &b;
        EXPECT_EQ(ProbeEntry::resolve_residency(b.handle, c.identity, handle.slot, c.generation,
                                                c.table, c.output ? &out : nullptr),
                  c.status);
        if (c.output && c.table != nullptr) {
            EXPECT_EQ(out, nullptr) << "cleared once both are given";
        }
    }

    // The refused cases created nothing: the count is 1 after this first successful build. The
    // check form that follows needs neither pointer.
    ASSERT_EQ(ProbeEntry::resolve_residency(b.handle, handle.scope, handle.slot, handle.generation,
                                            table, &out),
              kStatusOk);
    ASSERT_NE(out, nullptr);
    EXPECT_EQ(b.tables.resources_creates.load(), 1);
    EXPECT_EQ(ProbeEntry::resolve_residency(b.handle, handle.scope, handle.slot, handle.generation,
                                            nullptr, nullptr),
              kStatusOk);
    CaptureStderr();
    // A generation one too high is a well-formed argument that matches no live resource, so it
    // fails as an application error with a line on stderr, unlike generation 0.
    EXPECT_EQ(ProbeEntry::resolve_residency(b.handle, handle.scope, handle.slot,
                                            handle.generation + 1, nullptr, nullptr),
              kStatusApplicationError);
    EXPECT_EQ(GetCapturedStderr(), "[product-product-error] code=1\n");
    // The host's reference goes back through its table.
    table->release(out);
    // One create and one free, so nothing of the build is left alive.
    EXPECT_EQ(b.tables.resources_frees.load(), 1);
}

}  // namespace

}  // namespace residency_bridge_test
