#pragma once
// UDP datagrams and the system's cryptographic random source, through the host's one socket.
// Every operation checks its request before it reaches the host and leaves no partial output
// behind: lengths, sources and random bytes are cleared before the call and again on failure.
//
// Each operation has a body for a host without the service: it clears its outputs and answers
// Unavailable.

#include <array>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace drav_host_api {

// A host name or numeric address: 1 to 63 bytes of UTF-8 without any Unicode blank (leading,
// trailing or inside). Whether it names a host is the host's concern. Stored inline.
class NetworkAddress {
  public:
    static constexpr std::size_t kMaxBytes = 63;

    static std::optional<NetworkAddress> try_new(std::string_view text) noexcept;
    std::string_view as_str() const noexcept { return {bytes_.data(), length_}; }

    friend bool operator==(const NetworkAddress& a, const NetworkAddress& b) noexcept {
        return a.as_str() == b.as_str();
    }

  private:
    friend class NetworkEndpoint;
    NetworkAddress() = default;  // the empty text, only inside an endpoint that holds nothing

    std::array<char, kMaxBytes> bytes_{};
    std::uint8_t length_ = 0;
};

// An address and a port other than 0.
class NetworkEndpoint {
  public:
    static std::optional<NetworkEndpoint> try_new(std::string_view address,
                                                  std::uint16_t port) noexcept;

    const NetworkAddress& address() const noexcept { return address_; }
    std::uint16_t port() const noexcept { return port_; }

    friend bool operator==(const NetworkEndpoint&, const NetworkEndpoint&) = default;

  private:
    friend class NetworkDatagramBuffer;
    NetworkEndpoint() = default;  // empty address, port 0: a buffer that holds no datagram

    NetworkAddress address_;
    std::uint16_t port_ = 0;
};

// Where the transport binds. No address binds the IPv4 wildcard; port 0 lets the system pick.
struct NetworkBind {
    std::optional<std::string> address;
    std::uint16_t port = 0;

    // No address, or one that NetworkAddress accepts.
    bool is_valid() const noexcept;
};

// Caller-owned storage for one received datagram, reused from poll to poll.
class NetworkDatagramBuffer {
  public:
    static constexpr std::size_t kCapacity = 1400;

    // The first length() bytes of the storage.
    std::span<const std::uint8_t> payload() const noexcept { return {bytes_.data(), length_}; }
    std::size_t length() const noexcept { return length_; }
    // The sender of payload(); port 0 and an empty address while the buffer holds nothing.
    const NetworkEndpoint& source() const noexcept { return source_; }

    // For the transport that fills the buffer.
    std::span<std::uint8_t, kCapacity> storage() noexcept { return bytes_; }
    // Length 0 and no source; the stored bytes stay.
    void forget() noexcept;
    // Length 0, no source and every stored byte zero.
    void clear() noexcept;
    // `length` is 1 to kCapacity, already checked by the caller.
    void set_received(std::size_t length, const NetworkEndpoint& source) noexcept;

  private:
    std::array<std::uint8_t, kCapacity> bytes_{};
    std::size_t length_ = 0;
    NetworkEndpoint source_;
};

struct HostNetworkError {
    enum class Kind : std::uint8_t {
        Unavailable,
        NotInitialized,
        InvalidArgument,
        AddressMismatch,
        AuthenticationFailed,
        Capacity,
        HostRejected,
        InvalidHostResponse,
    };
    Kind kind = Kind::Unavailable;
    std::int32_t status = 0;  // HostRejected only

    static constexpr HostNetworkError of(Kind kind) noexcept { return {kind, 0}; }
    static constexpr HostNetworkError host_rejected(std::int32_t status) noexcept {
        return {Kind::HostRejected, status};
    }

    friend bool operator==(const HostNetworkError&, const HostNetworkError&) = default;
};

// "Unavailable", ..., "HostRejected { status: -7 }".
std::string debug_string(const HostNetworkError& error);
// "network transport is unavailable", ..., "network host rejected status -7".
std::string to_string(const HostNetworkError& error);

inline constexpr std::size_t kNetworkMaxPayload = 1200;
inline constexpr std::size_t kNetworkMaxRandom = 4096;

class DatagramTransport {
  public:
    using Status = std::expected<void, HostNetworkError>;

    // Binds the host's socket; a second call while bound keeps the first socket.
    virtual Status initialize_transport(const NetworkBind& bind) noexcept {
        (void)bind;
        return unavailable();
    }

    virtual void shutdown_transport() noexcept {}

    // At most one datagram per call: true with a datagram in `buffer`, false when none waits.
    virtual std::expected<bool, HostNetworkError> poll_datagram(
        NetworkDatagramBuffer& buffer) noexcept {
        buffer.clear();
        return unavailable();
    }

    // 1 to 1200 bytes to one endpoint, without waiting.
    virtual Status send_datagram(const NetworkEndpoint& destination,
                                 std::span<const std::uint8_t> payload) noexcept {
        (void)destination;
        (void)payload;
        return unavailable();
    }

    // Whether a datagram source (`observed`, numeric as poll_datagram reports it) is the
    // configured peer, which may be a host name. The answer is the observed address in canonical
    // numeric form; AddressMismatch when they are different peers.
    virtual std::expected<NetworkAddress, HostNetworkError> resolve_equivalent_peer(
        const NetworkEndpoint& configured, const NetworkEndpoint& observed) noexcept {
        (void)configured;
        (void)observed;
        return unavailable();
    }

    // 1 to 4096 bytes from the system's cryptographic random source; zeros on failure.
    virtual Status secure_random(std::span<std::uint8_t> buffer) noexcept {
        zero(buffer);
        return unavailable();
    }

  protected:
    ~DatagramTransport() = default;

    // Volatile stores: random bytes left from a failed draw must not survive as dead stores.
    static void zero(std::span<std::uint8_t> bytes) noexcept {
        volatile std::uint8_t* at = bytes.data();
        for (std::size_t i = 0; i < bytes.size(); ++i)
            at[i] = 0;
    }

  private:
    static std::unexpected<HostNetworkError> unavailable() noexcept {
        return std::unexpected(HostNetworkError::of(HostNetworkError::Kind::Unavailable));
    }
};

namespace transport {
using ::drav_host_api::DatagramTransport;
using ::drav_host_api::HostNetworkError;
using ::drav_host_api::kNetworkMaxPayload;
using ::drav_host_api::kNetworkMaxRandom;
using ::drav_host_api::NetworkAddress;
using ::drav_host_api::NetworkBind;
using ::drav_host_api::NetworkDatagramBuffer;
using ::drav_host_api::NetworkEndpoint;
}  // namespace transport

}  // namespace drav_host_api
