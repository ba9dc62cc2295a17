/*
 * Polls and sends datagrams for one server. A received source counts as the server once the host
 * resolves it to the configured endpoint, and that source is remembered so that later sends go to
 * it. Failures split in two: NotInitialized goes back to the caller as an error, while the others
 * are counted in the caller's losses and answered as Lost or false.
 */
#include "drav_client_network/server_peer.h"

namespace drav_client_network {

namespace {

bool is_gone(const drav_host_api::HostNetworkError& error) noexcept {
    return error.kind == drav_host_api::HostNetworkError::Kind::NotInitialized;
}

}  // namespace

bool ServerPeer::is_server(drav_host_api::DatagramTransport& host,
                           const drav_host_api::NetworkEndpoint& source) noexcept {
    if (confirmed_source_ && *confirmed_source_ == source) return true;
    const auto resolved = host.resolve_equivalent_peer(server_, source);
    if (!resolved) return false;
    // Keeps the resolved address with the port the datagram came from. If no endpoint can be
    // built, the source is still accepted and sends stay on server_.
    confirmed_source_ = drav_host_api::NetworkEndpoint::try_new(resolved->as_str(), source.port());
    return true;
}

std::expected<PolledDatagram, drav_host_api::HostNetworkError> ServerPeer::poll(
    drav_host_api::DatagramTransport& host, drav_host_api::NetworkDatagramBuffer& buffer,
    TrafficLosses& losses) noexcept {
    const auto polled = host.poll_datagram(buffer);
    if (polled) return *polled ? PolledDatagram::Taken : PolledDatagram::Nothing;
    if (is_gone(polled.error())) return std::unexpected(polled.error());
    ++losses.receive_failures;
    return PolledDatagram::Lost;
}

std::expected<bool, drav_host_api::HostNetworkError> ServerPeer::send(
    drav_host_api::DatagramTransport& host, std::span<const std::uint8_t> datagram,
    TrafficLosses& losses) noexcept {
    const auto sent =
        host.send_datagram(confirmed_source_ ? *confirmed_source_ : server_, datagram);
    if (sent) return true;
    if (is_gone(sent.error())) return std::unexpected(sent.error());
    ++losses.send_failures;
    return false;
}

}  // namespace drav_client_network
