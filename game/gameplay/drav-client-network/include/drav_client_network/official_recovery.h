#pragma once
// How the official client's join or rejoin gave up, by itself, for the code that reports a
// connection's health.

#include <cstdint>
#include <string_view>

namespace drav_client_network::official_client {

enum class OfficialRecoveryPhase : std::uint8_t { SecureBootstrap, PostBootstrapTraffic };

// "secure-bootstrap" or "post-bootstrap-traffic".
std::string_view log_text(OfficialRecoveryPhase phase) noexcept;

struct OfficialRecoveryFailure {
    std::string_view code;  // "secure-bootstrap-timeout" or "post-bootstrap-traffic-loss"
    std::uint32_t elapsed_ms = 0;
    std::uint32_t silence_ms = 0;
    std::uint16_t outbound_packets = 0;
    std::uint16_t inbound_packets = 0;
    std::uint8_t attempts = 0;
    OfficialRecoveryPhase phase = OfficialRecoveryPhase::SecureBootstrap;

    friend bool operator==(const OfficialRecoveryFailure&,
                           const OfficialRecoveryFailure&) = default;
};

}  // namespace drav_client_network::official_client

namespace drav_client_network {
using official_client::OfficialRecoveryFailure;
using official_client::OfficialRecoveryPhase;
}  // namespace drav_client_network
