// RawProductHost's DatagramTransport and PacketCrypto over the datagram transport and packet
// crypto groups. Requests are checked before the host is asked, outputs are cleared before the
// call and again on failure, and host answers that break the interface are refused.

#include "drav_entry_abi/raw_product_host.h"

#include <array>

namespace drav_entry_abi {

using namespace drav_host_api;

namespace {

using NetKind = HostNetworkError::Kind;
using CryptoKind = HostPacketCryptoErrorKind;

// Sizes the arrays that receive address text from the host, so any length it reports above this is
// refused before the text is read.
constexpr std::size_t kAddressCapacity = NetworkAddress::kMaxBytes;

std::unexpected<HostNetworkError> net_error(NetKind kind) {
    return std::unexpected(HostNetworkError::of(kind));
}

// A failing transport code (not 0; 1 only outside poll, where it has no meaning of its own).
std::unexpected<HostNetworkError> net_error_from(std::int32_t status) {
    switch (status) {
        case -1:
            return net_error(NetKind::NotInitialized);
        case -2:
            return net_error(NetKind::InvalidArgument);
        case -3:
            return net_error(NetKind::Unavailable);
        case -4:
            return net_error(NetKind::AuthenticationFailed);
        // Positive 2 is a mismatch, not a success code. A 1 arriving here falls to the default and
        // is kept as a host rejection with its number.
        case 2:
            return net_error(NetKind::AddressMismatch);
        default:
            return std::unexpected(HostNetworkError::host_rejected(status));
    }
}

std::unexpected<HostPacketCryptoError> crypto_error(CryptoKind kind) {
    return std::unexpected(HostPacketCryptoError{kind});
}

// Differs from the transport mapping: -1 and -3 both mean Unavailable here. Only HostRejected
// stores the raw status, since the other kinds already say which answer came back.
std::unexpected<HostPacketCryptoError> crypto_error_from(std::int32_t status) {
    switch (status) {
        case -1:
        case -3:
            return crypto_error(CryptoKind::Unavailable);
        case -2:
            return crypto_error(CryptoKind::InvalidArgument);
        case -4:
            return crypto_error(CryptoKind::AuthenticationFailed);
        default:
            return std::unexpected(HostPacketCryptoError{CryptoKind::HostRejected, status});
    }
}

// Empty inputs travel as a null pointer with length 0.
const std::uint8_t* data_or_null(std::span<const std::uint8_t> bytes) {
    // An empty span may hold a non-null pointer, so the pointer is normalised here and not taken
    // from the span as it is.
    return bytes.empty() ? nullptr : bytes.data();
}

// Outputs always travel as a real pointer, even when empty: the host refuses a null output.
std::uint8_t* output_pointer(std::span<std::uint8_t> bytes) {
    // One static byte shared by all calls. It only supplies a valid address and is passed together
    // with length 0, so its value carries no meaning.
    static std::uint8_t nothing = 0;
    return bytes.empty() ? &nothing : bytes.data();
}

// The limit is inclusive: an input of exactly kPacketCryptoMaxInput bytes is accepted.
bool too_long(std::span<const std::uint8_t> bytes) {
    return bytes.size() > kPacketCryptoMaxInput;
}

// Volatile stores, like the interfaces' own: secrets must not survive as dead stores.
void wipe(std::span<std::uint8_t> bytes) noexcept {
    volatile std::uint8_t* at = bytes.data();
    for (std::size_t i = 0; i < bytes.size(); ++i)
        at[i] = 0;
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// DatagramTransport

RawProductHost::TransportStatus RawProductHost::initialize_transport(
    const NetworkBind& bind) noexcept {
    if (!bind.is_valid()) return net_error(NetKind::InvalidArgument);
    const auto& group = table_.datagram_transport;
    if (group.initialize_network == nullptr) return net_error(NetKind::Unavailable);
    // An absent bind address goes to the host as null with length 0. Pointer and length are both
    // taken from the same optional and must stay in step.
    const char* address = bind.address ? bind.address->data() : nullptr;
    const auto length = static_cast<std::uint32_t>(bind.address ? bind.address->size() : 0);
    const std::int32_t status = group.initialize_network(group.context, address, length, bind.port);
    if (status != 0) return net_error_from(status);
    return {};
}

void RawProductHost::shutdown_transport() noexcept {
    const auto& group = table_.datagram_transport;
    // Does nothing when the host offers no shutdown function.
    if (group.shutdown_network != nullptr) group.shutdown_network(group.context);
}

std::expected<bool, HostNetworkError> RawProductHost::poll_datagram(
    NetworkDatagramBuffer& buffer) noexcept {
    // Runs before anything can fail, so the previous datagram is not mistaken for a new one. The
    // error exits below clear the buffer as well; the exit for an empty queue leaves it at this.
    buffer.forget();
    const auto& group = table_.datagram_transport;
    if (group.poll_network == nullptr) {
        buffer.clear();
        return net_error(NetKind::Unavailable);
    }
    auto storage = buffer.storage();
    std::uint64_t received = 0;
    std::array<char, kAddressCapacity> address{};
    std::uint32_t address_length = 0;
    std::uint16_t port = 0;
    const std::int32_t status =
        group.poll_network(group.context, storage.data(), storage.size(), &received, address.data(),
                           static_cast<std::uint32_t>(address.size()), &address_length, &port);
    // Has to come before the general failure test: in a poll, 1 means no datagram is waiting,
    // which is a normal answer.
    if (status == 1) return false;
    if (status != 0) {
        buffer.clear();
        return net_error_from(status);
    }
    // Both lengths come from the host and are checked before use, as one bounds the address view
    // below and the other becomes the buffer's received count.
    if (received > storage.size() || address_length > address.size()) {
        buffer.clear();
        return net_error(NetKind::InvalidHostResponse);
    }
    const auto source =
        NetworkEndpoint::try_new(std::string_view(address.data(), address_length), port);
    // A datagram whose source cannot be expressed as an endpoint is dropped, because the buffer
    // records payload and source together.
    if (!source) {
        buffer.clear();
        return net_error(NetKind::InvalidHostResponse);
    }
    // An empty datagram is refused on receipt just as send_datagram refuses to send one. It is
    // reported as InvalidArgument, so it can be told apart from a malformed host answer.
    if (received == 0) {
        buffer.clear();
        return net_error(NetKind::InvalidArgument);
    }
    // The only place a datagram becomes visible to the caller, after every check has passed. The
    // cast cannot lose bits, since the count was found to be no larger than the storage.
    buffer.set_received(static_cast<std::size_t>(received), *source);
    return true;
}

RawProductHost::TransportStatus RawProductHost::send_datagram(
    const NetworkEndpoint& destination, std::span<const std::uint8_t> payload) noexcept {
    // A payload must hold from 1 to kNetworkMaxPayload bytes. Both bounds are tested before the
    // group, so a bad payload gets the same error whether or not the host can send.
    if (payload.empty()) return net_error(NetKind::InvalidArgument);
    if (payload.size() > kNetworkMaxPayload) return net_error(NetKind::Capacity);
    const auto& group = table_.datagram_transport;
    if (group.send_network == nullptr) return net_error(NetKind::Unavailable);
    const std::string_view address = destination.address().as_str();
    const std::int32_t status =
        group.send_network(group.context, payload.data(), payload.size(), address.data(),
                           static_cast<std::uint32_t>(address.size()), destination.port());
    if (status != 0) return net_error_from(status);
    return {};
}

std::expected<NetworkAddress, HostNetworkError> RawProductHost::resolve_equivalent_peer(
    const NetworkEndpoint& configured, const NetworkEndpoint& observed) noexcept {
    const auto& group = table_.datagram_transport;
    if (group.resolve_network_peer == nullptr) return net_error(NetKind::Unavailable);
    const std::string_view configured_address = configured.address().as_str();
    const std::string_view observed_address = observed.address().as_str();
    std::array<char, kAddressCapacity> output{};
    std::uint32_t output_length = 0;
    // The host sees both endpoints with their ports but answers with an address alone, so the
    // caller has to supply the port for the result.
    const std::int32_t status = group.resolve_network_peer(
        group.context, configured_address.data(),
        static_cast<std::uint32_t>(configured_address.size()), configured.port(),
        observed_address.data(), static_cast<std::uint32_t>(observed_address.size()),
        observed.port(), output.data(), static_cast<std::uint32_t>(output.size()), &output_length);
    if (status != 0) return net_error_from(status);
    // Must precede the view below, which would otherwise extend past the array.
    if (output_length > output.size()) return net_error(NetKind::InvalidHostResponse);
    auto resolved = NetworkAddress::try_new(std::string_view(output.data(), output_length));
    if (!resolved) return net_error(NetKind::InvalidHostResponse);
    return *resolved;
}

RawProductHost::TransportStatus RawProductHost::secure_random(
    std::span<std::uint8_t> buffer) noexcept {
    if (buffer.empty()) return net_error(NetKind::InvalidArgument);
    // Wiped before the size check, so even a request refused as too large comes back zeroed and
    // not with old contents.
    wipe(buffer);
    if (buffer.size() > kNetworkMaxRandom) return net_error(NetKind::Capacity);
    const auto& group = table_.datagram_transport;
    if (group.secure_random == nullptr) return net_error(NetKind::Unavailable);
    const std::int32_t status = group.secure_random(group.context, buffer.data(), buffer.size());
    // A failing host may have written part of the buffer, so it is zeroed again. Callers must look
    // at the result before using the bytes, because zeros are not random data.
    if (status != 0) {
        wipe(buffer);
        return net_error_from(status);
    }
    return {};
}

// ---------------------------------------------------------------------------------------------
// PacketCrypto

bool RawProductHost::packet_crypto_available() noexcept {
    const auto& group = table_.packet_crypto;
    // Only an answer of exactly 1 counts as available; other values and a missing function all
    // mean no.
    return group.available != nullptr && group.available(group.context) == 1;
}

RawProductHost::CryptoStatus RawProductHost::hmac_sha256(
    std::span<const std::uint8_t> key, std::span<const std::uint8_t> message,
    std::span<std::uint8_t, 32> output) noexcept {
    // Wiping comes before every check, so each refusal leaves zeros behind. It also means the
    // output must not overlap the key or the message, which would be erased before the host reads
    // them.
    wipe(output);
    // An empty key is an error, while an empty message is allowed and reaches the host as null
    // with length 0.
    if (key.empty()) return crypto_error(CryptoKind::InvalidArgument);
    if (too_long(key) || too_long(message)) return crypto_error(CryptoKind::Capacity);
    const auto& group = table_.packet_crypto;
    if (group.hmac_sha256 == nullptr) return crypto_error(CryptoKind::Unavailable);
    const std::int32_t status =
        group.hmac_sha256(group.context, key.data(), key.size(), data_or_null(message),
                          message.size(), output.data());
    if (status != 0) {
        wipe(output);
        return crypto_error_from(status);
    }
    return {};
}

RawProductHost::CryptoStatus RawProductHost::hkdf_sha256(std::span<const std::uint8_t> input_key,
                                                         std::span<const std::uint8_t> salt,
                                                         std::span<const std::uint8_t> info,
                                                         std::span<std::uint8_t> output) noexcept {
    wipe(output);
    // Salt and info may be empty, as HKDF permits, but there must be input key material and at
    // least one byte to derive.
    if (input_key.empty() || output.empty()) return crypto_error(CryptoKind::InvalidArgument);
    if (output.size() > kPacketCryptoMaxInput || too_long(info) || too_long(salt) ||
        too_long(input_key))
        return crypto_error(CryptoKind::Capacity);
    const auto& group = table_.packet_crypto;
    if (group.hkdf_sha256 == nullptr) return crypto_error(CryptoKind::Unavailable);
    const std::int32_t status = group.hkdf_sha256(
        group.context, input_key.data(), input_key.size(), data_or_null(salt), salt.size(),
        data_or_null(info), info.size(), output.data(), output.size());
    if (status != 0) {
        wipe(output);
        return crypto_error_from(status);
    }
    return {};
}

RawProductHost::CryptoStatus RawProductHost::generate_x25519_key_pair(
    std::span<std::uint8_t, 32> private_key, std::span<std::uint8_t, 32> public_key) noexcept {
    // Both halves are cleared before the call and again on failure, so the caller is not left
    // holding one half of a pair.
    wipe(private_key);
    wipe(public_key);
    const auto& group = table_.packet_crypto;
    if (group.generate_x25519 == nullptr) return crypto_error(CryptoKind::Unavailable);
    const std::int32_t status =
        group.generate_x25519(group.context, private_key.data(), public_key.data());
    if (status != 0) {
        wipe(private_key);
        wipe(public_key);
        return crypto_error_from(status);
    }
    return {};
}

RawProductHost::CryptoStatus RawProductHost::x25519(
    std::span<const std::uint8_t, 32> private_key,
    std::span<const std::uint8_t, 32> peer_public_key,
    std::span<std::uint8_t, 32> shared_secret) noexcept {
    // The spans fix all three lengths at 32 bytes, so no size checks are needed. The shared secret
    // must have storage of its own, because this wipe happens before the keys are read.
    wipe(shared_secret);
    const auto& group = table_.packet_crypto;
    if (group.x25519 == nullptr) return crypto_error(CryptoKind::Unavailable);
    const std::int32_t status = group.x25519(group.context, private_key.data(),
                                             peer_public_key.data(), shared_secret.data());
    if (status != 0) {
        wipe(shared_secret);
        return crypto_error_from(status);
    }
    return {};
}

RawProductHost::CryptoStatus RawProductHost::aead_seal(
    std::span<const std::uint8_t, 32> key, std::span<const std::uint8_t, 12> nonce,
    std::span<const std::uint8_t> associated_data, std::span<const std::uint8_t> plaintext,
    std::span<std::uint8_t> ciphertext, std::span<std::uint8_t, 16> tag) noexcept {
    // Ciphertext and plaintext must not share storage: sealing in place would erase the plaintext
    // here, before the host has seen it.
    wipe(ciphertext);
    wipe(tag);
    // The tag travels separately, so 100 bytes of plaintext need exactly 100 bytes of ciphertext
    // and 16 of tag. Once the sizes are equal, the length check on the plaintext covers the
    // ciphertext too.
    if (ciphertext.size() != plaintext.size()) return crypto_error(CryptoKind::InvalidArgument);
    if (too_long(associated_data) || too_long(plaintext)) return crypto_error(CryptoKind::Capacity);
    const auto& group = table_.packet_crypto;
    if (group.aead_seal == nullptr) return crypto_error(CryptoKind::Unavailable);
    // The nonce is passed on as given; keeping it unique for each key is up to the caller, as AEAD
    // ciphers require. With empty plaintext the call is still made, and the tag then covers the
    // associated data alone.
    const std::int32_t status =
        group.aead_seal(group.context, key.data(), nonce.data(), data_or_null(associated_data),
                        associated_data.size(), data_or_null(plaintext), plaintext.size(),
                        output_pointer(ciphertext), ciphertext.size(), tag.data());
    if (status != 0) {
        wipe(ciphertext);
        wipe(tag);
        return crypto_error_from(status);
    }
    return {};
}

RawProductHost::CryptoStatus RawProductHost::aead_open(
    std::span<const std::uint8_t, 32> key, std::span<const std::uint8_t, 12> nonce,
    std::span<const std::uint8_t> associated_data, std::span<const std::uint8_t> ciphertext,
    std::span<const std::uint8_t, 16> tag, std::span<std::uint8_t> plaintext) noexcept {
    // As with sealing, the output is cleared first, so opening in place would destroy the
    // ciphertext before it is checked.
    wipe(plaintext);
    if (plaintext.size() != ciphertext.size()) return crypto_error(CryptoKind::InvalidArgument);
    if (too_long(associated_data) || too_long(ciphertext))
        return crypto_error(CryptoKind::Capacity);
    const auto& group = table_.packet_crypto;
    if (group.aead_open == nullptr) return crypto_error(CryptoKind::Unavailable);
    const std::int32_t status =
        group.aead_open(group.context, key.data(), nonce.data(), data_or_null(associated_data),
                        associated_data.size(), data_or_null(ciphertext), ciphertext.size(),
                        output_pointer(plaintext), plaintext.size(), tag.data());
    // Covers a failed tag check as well as other errors: anything the host decrypted before
    // refusing is erased, so unauthenticated plaintext does not reach the caller.
    if (status != 0) {
        wipe(plaintext);
        return crypto_error_from(status);
    }
    return {};
}

std::expected<bool, HostPacketCryptoError> RawProductHost::constant_time_equal(
    std::span<const std::uint8_t> a, std::span<const std::uint8_t> b) noexcept {
    // Tested before the sizes are compared, so two empty spans give an error and not "equal". An
    // empty second span against a filled first one simply gives false.
    if (a.empty()) return crypto_error(CryptoKind::InvalidArgument);
    // Different lengths are answered without the host, whose function takes a single length for
    // both inputs. This also makes the one length check below enough for both.
    if (a.size() != b.size()) return false;
    if (too_long(a)) return crypto_error(CryptoKind::Capacity);
    const auto& group = table_.packet_crypto;
    if (group.constant_time_equal == nullptr) return crypto_error(CryptoKind::Unavailable);
    const std::int32_t status =
        group.constant_time_equal(group.context, a.data(), b.data(), a.size());
    // The codes run the other way from the rest of the group: 1 means equal and 0 means different,
    // so 0 must not be read as success here.
    if (status == 1) return true;
    if (status == 0) return false;
    return crypto_error_from(status);
}

void RawProductHost::cleanse_secret(std::span<std::uint8_t> bytes) noexcept {
    if (bytes.empty()) return;
    // The local wipe comes first and does not depend on the host, so the bytes are zeroed even
    // when the group has no cleanse function. The host's own cleansing is an addition to it.
    wipe(bytes);
    const auto& group = table_.packet_crypto;
    if (group.cleanse != nullptr) group.cleanse(group.context, bytes.data(), bytes.size());
}

}  // namespace drav_entry_abi
