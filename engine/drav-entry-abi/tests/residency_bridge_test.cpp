// The residency entries and the product host's residency operations over the fake host tables:
// install, the initialize window, the one-slot request queue, advance with its error lines and
// both forms of resolve.

#include "drav_entry_abi/application_entry.h"
#include "drav_test_product/fake_host_services.h"
#include "drav_test_product/fake_residency.h"
#include "residency_fixture.h"

#include <gtest/gtest.h>

#include <functional>

namespace {

using namespace drav_entry_abi_test;
using drav_host_api::ProductHost;
using drav_host_api::ResidencyGrant;
using drav_residency::kStorageBlob;
using drav_residency::kStorageModel;
using drav_residency::RequestOptions;
using drav_residency::ResourceSession;
using testing::internal::CaptureStderr;
using testing::internal::GetCapturedStderr;

constexpr RequestOptions kAtOnce{.deadline = std::nullopt, .retry_failed = false, .priority = 9};
constexpr std::uint8_t kPending = drav_host_api::kResidencyResultPending;
constexpr std::uint8_t kSuccess = drav_host_api::kResidencyResultSuccess;

// An application whose initialize runs the test's hook.
struct Probe {
    static inline std::function<std::expected<void, std::uint32_t>(ProductHost&)> on_initialize;
    std::expected<void, std::uint32_t> initialize(ProductHost& host) {
        return on_initialize ? on_initialize(host) : std::expected<void, std::uint32_t>();
    }
    std::expected<void, std::uint32_t> update(ProductHost&, double, float) { return {}; }
    void shutdown(ProductHost&) {}
};
using ProbeEntry = ApplicationEntry<Probe>;

const std::string kBlob = "resident blob";
const std::string kModel = drav_test_product::model_needing(64, "model");

ResourceSpec blob_spec(std::uint32_t id) {
    return spec(id, kStorageBlob, kBlob, 64, 0);
}
ResourceSpec model_spec(std::uint32_t id) {
    return spec(id, kStorageModel, kModel, 4096, 4096);
}

// A created application with the fake tables' residency installed and grants for resources 1 to
// 4 ("assets/r<id>", the blob's bytes for 1 and 3, the model's for 2 and 4).
struct Bridge {
    Bridge() : tables(FakeResidencyTables::reset()) {
        Probe::on_initialize = nullptr;
        drav_host_api::ResourceGrantSet grants;
        for (std::uint32_t id = 1; id <= 4; ++id)
            grants.insert(
                {18},
                drav_host_api::HostResourceLocator::try_new("assets/r" + std::to_string(id))
                    .value(),
                drav_test_product::make_fake_grant(id % 2 == 1 ? kBlob : kModel, reads));
        EntryConstructor constructor(std::move(grants), nullptr);
        auto table = fake.table();
        std::uint32_t status = 99;
        handle = ProbeEntry::create(&constructor, table.publish(), &status);
        EXPECT_EQ(status, kStatusOk);
        record = tables.bootstrap(false);
    }
    ~Bridge() {
        Probe::on_initialize = nullptr;
        session.reset();
        EXPECT_EQ(ProbeEntry::destroy(&handle), kStatusOk);
        host_releases_what_is_left(record);
        EXPECT_EQ(tables.live_promotions(), 0);
        EXPECT_EQ(tables.live_preparations(), 0);
    }
    RawProductHost& host() { return *ProbeEntry::host(handle); }
    std::uint32_t install() {
        const std::uint32_t status = ProbeEntry::install_residency(handle, &record);
        host_releases_what_is_left(record);  // the host's ReleaseBootstrap
        return status;
    }
    // Installs, then opens a session on `specs` inside initialize.
    void open(std::vector<ResourceSpec> specs) {
        ASSERT_EQ(install(), kStatusOk);
        auto m = *ResourceManifest::try_new(std::move(specs));
        Probe::on_initialize = [&, m](ProductHost& h) -> std::expected<void, std::uint32_t> {
            auto opened = h.open_residency(m, drav_residency::ResidencyBudget::game());
            if (!opened) return std::unexpected(static_cast<std::uint32_t>(opened.error()) + 100);
            session = std::move(*opened);
            return {};
        };
        ASSERT_EQ(ProbeEntry::initialize(handle), kStatusOk);
    }
    std::uint32_t advance() {
        now += 1'000'000;
        return ProbeEntry::advance_residency(handle, now, ++frame);
    }
    // Advances until the resource is resident and retained; gives up after ten seconds.
    drav_residency::RetainHandle retained(std::uint32_t id) {
        auto request = *session->request(rid(id), kAtOnce);
        const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (session->poll(request)->state != ResidencyState::Resident &&
               std::chrono::steady_clock::now() < give_up) {
            EXPECT_EQ(advance(), kStatusOk);
            std::this_thread::sleep_for(std::chrono::microseconds(300));
        }
        return session->retain(request).value();
    }

    FakeResidencyTables& tables;
    drav_test_product::FakeHostServices fake;
    drav_test_product::FakeGrantReader::Counters reads;
    RawResidencyBootstrapV1 record{};
    void* handle = nullptr;
    std::unique_ptr<ResourceSession> session;
    std::uint64_t now = 0;
    std::uint64_t frame = 0;
};

TEST(ResidencyBridge, InstallStatusesAndTheDeviceItTakes) {
    Bridge b;
    alignas(8) unsigned char bytes[sizeof(RawResidencyBootstrapV1) + 8] = {};
    EXPECT_EQ(ProbeEntry::install_residency(b.handle, nullptr), kStatusInvalidArgument);
    EXPECT_EQ(ProbeEntry::install_residency(
                  b.handle, reinterpret_cast<const RawResidencyBootstrapV1*>(bytes + 4)),
              kStatusInvalidArgument);
    b.record.header.size = 112;
    EXPECT_EQ(ProbeEntry::install_residency(b.handle, &b.record), kStatusUnsupported);
    EXPECT_FALSE(b.host().has_residency());
    EXPECT_NE(b.record.model_promotion_device, nullptr);
    b.record.header.size = 120;
    EXPECT_EQ(ProbeEntry::install_residency(nullptr, &b.record), kStatusInvalidArgument);

    b.record.header.version = 2;
    CaptureStderr();
    EXPECT_EQ(ProbeEntry::install_residency(b.handle, &b.record), kStatusApplicationError);
    EXPECT_EQ(GetCapturedStderr(), "[product-product-error] code=1\n");
    EXPECT_FALSE(b.host().has_residency());

    b.record.header.version = 1;
    EXPECT_EQ(b.install(), kStatusOk);
    EXPECT_TRUE(b.host().has_residency());
    EXPECT_EQ(b.tables.model_device_releases.load(), 0) << "the product took the device";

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
    EXPECT_EQ(b.host().open_residency(m, budget).error(), ResourceError::Busy);
    std::optional<ResourceError> inside;
    Probe::on_initialize = [&](ProductHost& h) -> std::expected<void, std::uint32_t> {
        inside = h.open_residency_with_model_uris(m, {}, budget).error();
        return {};
    };
    ASSERT_EQ(ProbeEntry::initialize(b.handle), kStatusOk);
    EXPECT_EQ(inside, ResourceError::Unavailable);
    EXPECT_EQ(b.install(), kStatusApplicationError) << "too late: initialize has run";
}

TEST(ResidencyBridge, OneQueuedRequestRunsAfterTheNextAdvanceAndIsTakenOnce) {
    Bridge b;
    auto first = *ResourceManifest::try_new({blob_spec(1)});
    // Queueing inside initialize is refused like any other time before it ends.
    std::optional<ResourceError> inside;
    ASSERT_EQ(b.install(), kStatusOk);
    Probe::on_initialize = [&](ProductHost& h) -> std::expected<void, std::uint32_t> {
        b.session = std::move(*h.open_residency(first, drav_residency::ResidencyBudget::game()));
        inside = h.queue_residency_retirement(first).error();
        return {};
    };
    ASSERT_EQ(ProbeEntry::initialize(b.handle), kStatusOk);
    EXPECT_EQ(inside, ResourceError::Busy);

    auto grown = *ResourceManifest::try_extend(first, {blob_spec(3)});
    ASSERT_TRUE(b.host().queue_residency_extension(grown, {}).has_value());
    EXPECT_EQ(b.host().queue_residency_retirement(first).error(), ResourceError::Busy);
    EXPECT_EQ(b.host().take_residency_extension_result(), kPending);
    EXPECT_EQ(b.advance(), kStatusOk);
    EXPECT_EQ(b.host().take_residency_extension_result(), kSuccess);
    EXPECT_EQ(b.host().take_residency_extension_result(), kPending);
    EXPECT_TRUE(b.session->request(rid(3), kAtOnce).has_value()) << "the session grew";

    // A failed request completes with its code.
    auto changed = blob_spec(1);
    changed.prepared_bytes = 65;
    ASSERT_TRUE(
        b.host().queue_residency_retirement(*ResourceManifest::try_new({changed})).has_value());
    EXPECT_EQ(b.advance(), kStatusOk);
    EXPECT_EQ(b.host().take_residency_extension_result(),
              static_cast<std::uint8_t>(ResourceError::InvalidRequest));
}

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
    const int destroyed = b.reads.destroyed.load();
    EXPECT_EQ(b.host().queue_residency_extension_with_grants(grown, {}, grants(1025)).error(),
              ResourceError::Budget);
    EXPECT_EQ(b.reads.destroyed.load(), destroyed + 1025) << "every grant destroyed";
    // 10 grants (240 bytes) and one binding of 32 bytes plus its text.
    EXPECT_EQ(
        b.host()
            .queue_residency_extension_with_grants(grown, binding(262'145 - 240 - 32), grants(10))
            .error(),
        ResourceError::Budget);
    EXPECT_EQ(b.reads.destroyed.load(), destroyed + 1035);
    EXPECT_EQ(b.host().take_residency_extension_result(), kPending);
    ASSERT_TRUE(
        b.host()
            .queue_residency_extension_with_grants(grown, binding(262'144 - 240 - 32), grants(10))
            .has_value());
    EXPECT_EQ(b.advance(), kStatusOk);
    // Queued at exactly the limit, then refused by the session: the binding names no model.
    EXPECT_EQ(b.host().take_residency_extension_result(),
              static_cast<std::uint8_t>(ResourceError::InvalidRequest));
}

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
    ASSERT_EQ(ProbeEntry::advance_residency(b.handle, 2000, 4), kStatusOk);
    CaptureStderr();
    EXPECT_EQ(ProbeEntry::advance_residency(b.handle, 1000, 5), kStatusApplicationError);
    const std::string written = GetCapturedStderr();
    const std::string lines =
        "[resource-residency-error] frame=5 nowNanoseconds=1000 error=InvalidRequest\n"
        "[product-product-error] code=1\n";
    ASSERT_GE(written.size(), lines.size());
    EXPECT_EQ(written.substr(written.size() - lines.size()), lines);
    EXPECT_EQ(written.find("[resource-residency-error]"),
              written.rfind("[resource-residency-error]"));
    EXPECT_EQ(ProbeEntry::advance_residency(nullptr, 3000, 6), kStatusInvalidArgument);
}

TEST(ResidencyBridge, ResolveChecksItsArgumentsThenBuildsOrChecks) {
    Bridge b;
    b.open({blob_spec(1), model_spec(2)});
    const auto handle = b.retained(2);
    const RawResidentRenderTableV1* table = &b.tables.resident_render;
    void* out = &b;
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

    ASSERT_EQ(ProbeEntry::resolve_residency(b.handle, handle.scope, handle.slot, handle.generation,
                                            table, &out),
              kStatusOk);
    ASSERT_NE(out, nullptr);
    EXPECT_EQ(b.tables.resources_creates.load(), 1);
    EXPECT_EQ(ProbeEntry::resolve_residency(b.handle, handle.scope, handle.slot, handle.generation,
                                            nullptr, nullptr),
              kStatusOk);
    CaptureStderr();
    EXPECT_EQ(ProbeEntry::resolve_residency(b.handle, handle.scope, handle.slot,
                                            handle.generation + 1, nullptr, nullptr),
              kStatusApplicationError);
    EXPECT_EQ(GetCapturedStderr(), "[product-product-error] code=1\n");
    // The host's reference goes back through its table.
    table->release(out);
    EXPECT_EQ(b.tables.resources_frees.load(), 1);
}

}  // namespace
