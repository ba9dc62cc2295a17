#pragma once
// LanServerHarness: a LAN match server as the hosting game prepares it, on whatever ProductHost
// the test gives (the headless host over Bullet and a real socket, or test doubles). It takes
// the hosted match authority's preparation steps: it reads the runtime arena through the host's
// resources, offers it preinstalled, reads the ship catalogue from the host's content, prepares
// the runtime, the server and its local peer, stages the initial world and opens the transport;
// then it steps frames of 1/60 s.

#include "drav_host_api/product_host.h"
#include "drav_protocol/server_config.h"
#include "drav_runtime/runtime.h"
#include "drav_server/trusted_lan/server.h"

#include <cstdint>
#include <expected>
#include <memory>
#include <optional>
#include <string>

namespace drav_lan_test {

struct LanServerHarnessOptions {
    // Resource 12's locator; empty asks for the bound runtime arena itself.
    std::string arena_locator;
    std::uint8_t players_per_team = 12;
    std::string server_name = "Dravmark LAN";
    // The hosting player's seat; none when empty.
    std::string local_peer_name = "Host";
    // The transport's bind; port 0 takes a port nobody holds on the address.
    std::string bind_address = "127.0.0.1";
    std::uint16_t port = 0;
    // Skip opening the transport (a test double that needs none, or a local-only server).
    bool open_transport = true;
};

inline constexpr float kHarnessFrameSeconds = 1.0f / 60.0f;

class LanServerHarness {
  public:
    // The failure names the step and its error.
    static std::expected<LanServerHarness, std::string> prepare(
        drav_host_api::ProductHost& host, const LanServerHarnessOptions& options = {});
    LanServerHarness(LanServerHarness&&) noexcept;
    LanServerHarness& operator=(LanServerHarness&&) noexcept;
    // Tears the physical side down and closes the transport.
    ~LanServerHarness();

    // One frame of the LAN server.
    drav_server::trusted_lan::TrustedLanServerRuntime::Status step(
        float delta_seconds = kHarnessFrameSeconds);

    drav_runtime::DravRuntime& runtime() noexcept;
    drav_server::trusted_lan::TrustedLanServerRuntime& server() noexcept;
    const drav_protocol::MapOffer& offer() const noexcept;
    // Where clients send: the bind address and the port.
    const drav_host_api::NetworkEndpoint& endpoint() const noexcept;
    drav_host_api::ProductHost& host() noexcept;

  private:
    struct State;
    explicit LanServerHarness(std::unique_ptr<State> state) noexcept;
    std::unique_ptr<State> state_;
};

}  // namespace drav_lan_test
