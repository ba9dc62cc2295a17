#pragma once
// The one server a client connection talks to, as both clients see it through the host's
// transport. The host's peer check resolves names (getaddrinfo, blocking for a host name) and
// so does its send: once a source is confirmed for this server, later datagrams from it pass
// without asking again and sends go to its numeric endpoint. A receive or send that the host
// refuses for anything short of a transport that is gone counts as one datagram lost.

#include "drav_host_api/transport.h"

#include <cstdint>
#include <expected>
#include <optional>
#include <span>

namespace drav_client_network {

// Datagrams the host would not hand over or take, each counted as one lost.
struct TrafficLosses {
    std::uint64_t receive_failures = 0;
    std::uint64_t send_failures = 0;
};

enum class PolledDatagram : std::uint8_t {
    Taken,    // a datagram is in the buffer
    Lost,     // the host refused one (an oversized datagram from anyone): it counts as taken
    Nothing,  // none waits
};

class ServerPeer {
  public:
    explicit ServerPeer(const drav_host_api::NetworkEndpoint& server) noexcept : server_(server) {}

    const drav_host_api::NetworkEndpoint& server() const noexcept { return server_; }
    // Whether `source` is this server.
    bool is_server(drav_host_api::DatagramTransport& host,
                   const drav_host_api::NetworkEndpoint& source) noexcept;
    // NotInitialized only: the transport is gone.
    std::expected<PolledDatagram, drav_host_api::HostNetworkError> poll(
        drav_host_api::DatagramTransport& host, drav_host_api::NetworkDatagramBuffer& buffer,
        TrafficLosses& losses) noexcept;
    // True when handed to the host, false when lost; NotInitialized only: the transport is gone.
    std::expected<bool, drav_host_api::HostNetworkError> send(
        drav_host_api::DatagramTransport& host, std::span<const std::uint8_t> datagram,
        TrafficLosses& losses) noexcept;

  private:
    drav_host_api::NetworkEndpoint server_;
    std::optional<drav_host_api::NetworkEndpoint> confirmed_source_;
};

}  // namespace drav_client_network
