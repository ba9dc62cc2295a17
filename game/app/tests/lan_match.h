#pragma once
// A LAN match for tests: the server harness on the headless host (Bullet, the real UDP socket,
// the packaged arena and ship) and scripted clients on their own 127/8 addresses.

#include "headless_test_host.h"
#include "lan_server_harness.h"
#include "scripted_lan_client.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace drav_app_test {

inline drav_headless::HeadlessHostFiles packaged_match_files() {
    drav_headless::HeadlessHostFiles files;
    files.runtime_arena = std::string(DRAV_PACKAGE_DIR) + "/Maps/rift-crucible.runtime-arena.json";
    files.ship_manifest =
        std::string(DRAV_PACKAGE_DIR) + "/assets/models/ship/vu-r2-zozerarari/ship.runtime.json";
    return files;
}

// The headless host without the content store (no map travels here) and the prepared server.
struct LanMatch {
    explicit LanMatch(drav_lan_test::LanServerHarnessOptions options = {})
        : headless(drav_entry_abi::kCapabilityPhysics | drav_entry_abi::kCapabilityNetwork |
                       drav_entry_abi::kCapabilityResources,
                   packaged_match_files()) {
        auto prepared = drav_lan_test::LanServerHarness::prepare(headless.host(), options);
        if (!prepared) {
            ADD_FAILURE() << prepared.error();
            return;
        }
        harness = std::make_unique<drav_lan_test::LanServerHarness>(std::move(*prepared));
    }

    // Client n sends from 127.0.<n / 250>.<n % 250 + 2>.
    drav_lan_test::ScriptedLanClient& add_client(unsigned n) {
        const std::string address =
            "127.0." + std::to_string(n / 250) + "." + std::to_string(n % 250 + 2);
        auto client = drav_lan_test::ScriptedLanClient::open(address, harness->endpoint());
        if (!client) ADD_FAILURE() << "no socket on " << address;
        clients.push_back(std::make_unique<drav_lan_test::ScriptedLanClient>(std::move(*client)));
        return *clients.back();
    }

    // One frame: the clock moves 1/60 s and the server runs; the update must succeed.
    void frame() {
        headless.advance();
        const auto stepped = harness->step();
        ASSERT_TRUE(stepped) << drav_server::trusted_lan::error::to_string(stepped.error());
    }

    void receive_all() {
        for (auto& client : clients)
            client->receive();
    }

    drav_headless::HeadlessTestHost headless;
    std::unique_ptr<drav_lan_test::LanServerHarness> harness;
    std::vector<std::unique_ptr<drav_lan_test::ScriptedLanClient>> clients;
};

}  // namespace drav_app_test
