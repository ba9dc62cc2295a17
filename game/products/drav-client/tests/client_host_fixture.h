#pragma once
// The host a client application test runs on: the recording fake host services behind the binary
// interface (content, preferences, input, resources), a download group that records its stops,
// and a scripted datagram transport and a recording physics world in front. Also the packaged
// ship manifest and a preinstalled map offer.

#include "drav_entry_abi/raw_product_host.h"
#include "drav_protocol/server_config.h"
#include "drav_test/temp_dir.h"
#include "drav_test_product/fake_host_services.h"
#include "fake_datagram_transport.h"
#include "forwarding_product_host.h"
#include "recording_physics_world.h"
#include "samples.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <string>

namespace drav_client_test {

inline const std::string& packaged_manifest() {
    static const std::string bytes =
        drav_test::read_file(std::filesystem::path(DRAV_PACKAGE_DIR) / "assets" / "models" /
                             "ship" / "vu-r2-zozerarari" / "ship.runtime.json");
    return bytes;
}

// The samples' full offer as one for a map every client has installed.
inline drav_protocol::MapOffer preinstalled_offer() {
    auto fields = drav_protocol::samples::full_offer().fields();
    fields.transfer_policy = drav_protocol::MapTransferPolicy::Preinstalled;
    fields.package_bytes = 0;
    fields.content_port = 0;
    fields.package_digest.reset();
    auto offer = drav_protocol::MapOffer::try_new(fields);
    EXPECT_TRUE(offer.has_value());
    return *offer;
}

// The download group's record: stops counted; starting and pumping answer "unavailable".
struct DownloadRecord {
    int stops = 0;

    static std::int32_t start(void*, const char*, std::uint32_t, std::uint16_t, const std::uint8_t*,
                              const std::uint8_t*, std::uint64_t) {
        return -3;
    }
    static void stop(void* context) { ++static_cast<DownloadRecord*>(context)->stops; }
    static std::int32_t pump(void*, drav_entry_abi::RawContentDownloadExchangeV1*, std::uint64_t) {
        return -3;
    }
};

struct ClientHost {
    // With the packaged ship as content 3, or without ship content. The fakes answer from their
    // state at each call, so tests script them at any time.
    explicit ClientHost(bool with_ship) {
        if (with_ship) fake.content.items[3] = packaged_manifest();
        table.edit().content_download = {{1, sizeof(drav_entry_abi::HostContentDownloadGroupV1)},
                                         &downloads,
                                         &DownloadRecord::start,
                                         &DownloadRecord::stop,
                                         &DownloadRecord::pump};
        auto read = drav_entry_abi::RawProductHost::read(table.publish());
        EXPECT_TRUE(read.has_value());
        raw.emplace(std::move(*read));
        host.emplace(*raw, drav_lan_test::ForwardingProductHost::Parts{.transport = &transport,
                                                                       .physics = &physics});
    }
    drav_host_api::ProductHost& operator*() { return *host; }

    drav_test_product::FakeHostServices fake;
    drav_test_product::HostTableBuilder table = fake.table();
    DownloadRecord downloads;
    drav_lan_test::FakeDatagramTransport transport;
    drav_runtime_test::RecordingPhysicsWorld physics;
    std::optional<drav_entry_abi::RawProductHost> raw;
    std::optional<drav_lan_test::ForwardingProductHost> host;
};

}  // namespace drav_client_test
