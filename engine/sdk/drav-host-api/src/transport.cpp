/*
 * Validates network addresses and endpoints, tracks what a datagram buffer holds, and puts network
 * errors into words. Endpoints and binds both rely on NetworkAddress::try_new, so one set of
 * address rules serves them.
 */
#include "drav_host_api/transport.h"

#include "drav_core/utf8.h"
#include "text_rules.h"

#include <fmt/core.h>

#include <cassert>
#include <cstring>

namespace drav_host_api {

std::optional<NetworkAddress> NetworkAddress::try_new(std::string_view text) noexcept {
    if (text.empty() || text.size() > kMaxBytes) return std::nullopt;
    for (std::string_view rest = text; !rest.empty();) {
        const auto decoded = drav_core::utf8::decode_next(rest);
        if (!decoded || drav_core::utf8::is_white_space(decoded->scalar)) return std::nullopt;
        rest.remove_prefix(decoded->length);
    }
    // The text is copied into the address's own array, so the result does not depend on the
    // caller's buffer. kMaxBytes must stay within that array and within 255, the most the one-byte
    // length can hold.
    NetworkAddress address;
    std::memcpy(address.bytes_.data(), text.data(), text.size());
    address.length_ = static_cast<std::uint8_t>(text.size());
    return address;
}

std::optional<NetworkEndpoint> NetworkEndpoint::try_new(std::string_view address,
                                                        std::uint16_t port) noexcept {
    if (port == 0) return std::nullopt;
    auto checked = NetworkAddress::try_new(address);
    if (!checked) return std::nullopt;
    NetworkEndpoint endpoint;
    endpoint.address_ = *checked;
    endpoint.port_ = port;
    return endpoint;
}

// A bind without an address is valid; one that is given must pass the address rules.
bool NetworkBind::is_valid() const noexcept {
    return !address.has_value() || NetworkAddress::try_new(*address).has_value();
}

// Leaves the old bytes in storage and resets just the length and the source. clear() also zeroes
// the bytes.
void NetworkDatagramBuffer::forget() noexcept {
    length_ = 0;
    source_ = NetworkEndpoint();
}

void NetworkDatagramBuffer::clear() noexcept {
    forget();
    bytes_.fill(0);
}

void NetworkDatagramBuffer::set_received(std::size_t length,
                                         const NetworkEndpoint& source) noexcept {
    // The bytes are not touched here. The assert is gone in builds with NDEBUG, so callers must
    // have checked the range themselves.
    assert(length >= 1 && length <= kCapacity && "received length checked against the capacity");
    length_ = length;
    source_ = source;
}

namespace {

std::string_view kind_name(HostNetworkError::Kind kind) {
    using Kind = HostNetworkError::Kind;
    switch (kind) {
        case Kind::Unavailable:
            return "Unavailable";
        case Kind::NotInitialized:
            return "NotInitialized";
        case Kind::InvalidArgument:
            return "InvalidArgument";
        case Kind::AddressMismatch:
            return "AddressMismatch";
        case Kind::AuthenticationFailed:
            return "AuthenticationFailed";
        case Kind::Capacity:
            return "Capacity";
        case Kind::HostRejected:
            return "HostRejected";
        // Leaves the switch for the shared return, which also answers for a value outside the
        // enum. Having no default lets the compiler warn when a new kind is not handled.
        case Kind::InvalidHostResponse:
            break;
    }
    return "InvalidHostResponse";
}

}  // namespace

// The status is printed for HostRejected alone, as in "HostRejected { status: 7 }"; the doubled
// braces are fmt's escape for single ones.
std::string debug_string(const HostNetworkError& error) {
    if (error.kind == HostNetworkError::Kind::HostRejected)
        return fmt::format("HostRejected {{ status: {} }}", error.status);
    return std::string(kind_name(error.kind));
}

std::string to_string(const HostNetworkError& error) {
    using Kind = HostNetworkError::Kind;
    switch (error.kind) {
        case Kind::Unavailable:
            return "network transport is unavailable";
        case Kind::NotInitialized:
            return "network transport is not initialized";
        case Kind::InvalidArgument:
            return "network argument is invalid";
        case Kind::AddressMismatch:
            return "network endpoints do not match";
        case Kind::AuthenticationFailed:
            return "network authentication failed";
        case Kind::Capacity:
            return "network buffer capacity was exceeded";
        case Kind::HostRejected:
            return fmt::format("network host rejected status {}", error.status);
        case Kind::InvalidHostResponse:
            break;
    }
    return "network host returned invalid data";
}

}  // namespace drav_host_api
