#pragma once
// The residency entries' fixture: a probe application whose initialize runs the test's hook,
// created over the fake host services with grants for four files, and the fake residency tables'
// bootstrap record ready to install.

#include "drav_entry_abi/application_entry.h"
#include "drav_test_product/fake_host_services.h"
#include "drav_test_product/fake_residency.h"
#include "residency_fixture.h"

#include <gtest/gtest.h>

#include <functional>

namespace drav_entry_abi_test {

using drav_host_api::ProductHost;
using drav_residency::kStorageBlob;
using drav_residency::kStorageModel;
using drav_residency::RequestOptions;
using drav_residency::ResourceSession;

inline constexpr RequestOptions kAtOnce{
    .deadline = std::nullopt, .retry_failed = false, .priority = 9};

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

inline const std::string kBlob = "resident blob";
inline const std::string kModel = drav_test_product::model_needing(64, "model");

// The bytes of file <id>: blobs at odd ids, models at even ones; from 5 on each file differs.
inline std::string file_of(std::uint32_t id) {
    if (id <= 4) return id % 2 == 1 ? kBlob : kModel;
    const std::string tag = "#" + std::to_string(id);
    return id % 2 == 1 ? kBlob + tag : drav_test_product::model_needing(64, "model" + tag);
}
inline ResourceSpec blob_spec(std::uint32_t id) {
    return spec(id, kStorageBlob, file_of(id), 64, 0);
}
inline ResourceSpec model_spec(std::uint32_t id) {
    return spec(id, kStorageModel, file_of(id), 4096, 4096);
}

// A created application with grants for files 1 to `files` ("assets/r<id>", file_of(id)) and the
// fake tables' bootstrap record ready to install.
struct Bridge {
    explicit Bridge(std::uint32_t files = 4) : tables(FakeResidencyTables::reset()) {
        Probe::on_initialize = nullptr;
        drav_host_api::ResourceGrantSet grants;
        for (std::uint32_t id = 1; id <= files; ++id)
            grants.insert(
                {18},
                drav_host_api::HostResourceLocator::try_new("assets/r" + std::to_string(id))
                    .value(),
                drav_test_product::make_fake_grant(file_of(id), reads));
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
    // Installs, then opens a session on the given resources inside initialize.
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

}  // namespace drav_entry_abi_test
