/*
 * Supplies tests with resource descriptions and a running native host over fake device tables. A
 * spec takes its digest and size from the same bytes a test writes to the folder, the manifest
 * groups the specs, and advance_until drives frames until the awaited state appears. OpenFixture
 * admits the host from a bootstrap record and then releases what the record still holds. Its
 * destructor drops the host before counting, so each test also checks that what was borrowed from
 * the tables went back.
 */
#pragma once
// The residency tests' shared pieces: resource descriptions over files in a temporary folder,
// a native residency host admitted from the fake tables, and a frame loop that waits for a
// condition.

#include "drav_core/sha256.h"
#include "drav_entry_abi/residency/native_host.h"
#include "drav_test/temp_dir.h"
#include "drav_test_product/drive_lifecycle.h"
#include "drav_test_product/fake_residency_tables.h"

#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <thread>

namespace drav_entry_abi_test {

using namespace drav_entry_abi;
using namespace drav_entry_abi::residency;
using drav_residency::ResidencyState;
using drav_residency::ResourceError;
using drav_residency::ResourceId;
using drav_residency::ResourceManifest;
using drav_residency::ResourceSpec;
using drav_test_product::FakeResidencyTables;

constexpr std::uint64_t MiB = 1 << 20;

inline ResourceId rid(std::uint32_t v) {
    return *ResourceId::try_new(v);
}

// What the host does after installation: release the devices the product left in the record.
inline void host_releases_what_is_left(RawResidencyBootstrapV1& record) {
    drav_test_product::release_bootstrap_devices(record);
}

inline std::string file_bytes(std::uint32_t id) {
    return "file " + std::to_string(id);
}

// The digest and input size come from bytes, so the file written for this id has to hold exactly
// the same text to match.
inline ResourceSpec spec(std::uint32_t id, std::uint32_t storage, const std::string& bytes,
                         std::uint64_t prepared, std::uint64_t device,
                         std::vector<std::uint32_t> deps = {}) {
    // Starts as an empty dependency group and then fills in storage and source, which turns it
    // into a resource with a file behind it.
    ResourceSpec s = ResourceSpec::dependency_group(rid(id), {});
    s.storage = storage;
    s.source = drav_residency::ResourceSource::try_new(18, "assets/r" + std::to_string(id));
    s.digest = drav_core::sha256::digest(bytes);
    s.input_bytes = bytes.size();
    s.prepared_bytes = prepared;
    s.device_bytes = device;
    for (auto d : deps)
        s.dependencies.push_back(rid(d));
    if (storage == drav_residency::kStorageAudio) s.format = drav_residency::kAudioWavSingle;
    return s;
}

struct OpenFixture {
    OpenFixture() : tables(FakeResidencyTables::reset()), source(dir.path()) {
        record = tables.bootstrap(true);
        host = std::move(*bootstrap::admit(record));
        host_releases_what_is_left(record);
    }
    ~OpenFixture() {
        // The host has to go first, since it may still hold preparations, audio and promotions.
        // One release per device means that the product and the leftover cleanup did not both
        // release it.
        host.reset();
        EXPECT_EQ(tables.live_preparations(), 0);
        EXPECT_EQ(tables.live_audio(), 0);
        EXPECT_EQ(tables.live_promotions(), 0);
        EXPECT_EQ(tables.model_device_releases.load(), 1);
        EXPECT_EQ(tables.audio_device_releases.load(), 1);
    }
    // The assets folder is created by manifest(), so call that first; a stream opened in a missing
    // folder fails without a word.
    void write(std::uint32_t id, const std::string& bytes) {
        std::ofstream(dir.path() / ("assets/r" + std::to_string(id)), std::ios::binary) << bytes;
    }
    ResourceManifest manifest(std::vector<ResourceSpec> specs) {
        std::filesystem::create_directories(dir.path() / "assets");
        auto made = ResourceManifest::try_new(std::move(specs));
        EXPECT_TRUE(made.has_value());
        return *made;
    }
    drav_residency::ResidencyBudget budget() {
        auto b = drav_residency::ResidencyBudget::game();
        return b;
    }
    // Advances until `done` (sleeping between frames); false after ten seconds.
    template <class Done>
    bool advance_until(Done done) {
        const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        // The condition is tested before the first frame, so one that already holds returns true
        // without advancing.
        while (!done()) {
            if (std::chrono::steady_clock::now() > give_up) return false;
            // Each frame adds a million nanoseconds, one millisecond, so neither time nor frame
            // number goes backwards between calls.
            now += 1'000'000;
            EXPECT_TRUE(host->advance(now, ++frame).has_value());
            std::this_thread::sleep_for(std::chrono::microseconds(300));
        }
        return true;
    }

    FakeResidencyTables& tables;
    // Declared before source, which is built from its path; members are initialised in this order.
    drav_test::TempDir dir;
    drav_test_product::DirectoryResourceSource source;
    RawResidencyBootstrapV1 record{};
    std::unique_ptr<NativeResidencyHost> host;
    std::uint64_t now = 0;
    std::uint64_t frame = 0;
};

}  // namespace drav_entry_abi_test
