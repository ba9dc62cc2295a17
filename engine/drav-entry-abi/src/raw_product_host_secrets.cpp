// RawProductHost's SecretSource over the secrets group. The host writes into a 4096-byte block
// that is wiped before it is released on every path; a secret is copied into a block of its
// exact size, never shrunk in place, so no released block keeps its bytes.

#include "drav_entry_abi/raw_product_host.h"
#include "drav_entry_abi/service_records_v1.h"

#include <cstring>

namespace drav_entry_abi {

using namespace drav_host_api;

namespace {

using SecretErrorKind = HostSecretError::Kind;

// Wipes and releases the host's block whatever happens to the read.
struct WipedBlock {
    std::unique_ptr<std::uint8_t[]> bytes{new std::uint8_t[kHostSecretMaxBytes]()};
    ~WipedBlock() { secrets::wipe(bytes.get(), kHostSecretMaxBytes); }
};

}  // namespace

std::expected<HostSecret, HostSecretError> RawProductHost::read_secret(
    const HostSecretReference& reference, HostSecretPurpose purpose) noexcept {
    const auto& group = table_.secrets;
    if (group.read_secret == nullptr)
        return std::unexpected(HostSecretError{SecretErrorKind::Unavailable, 0});
    const WipedBlock block;
    const std::string_view text = reference.as_str();
    std::uint64_t length = 0;
    const std::int32_t code = group.read_secret(
        group.context, static_cast<std::uint32_t>(purpose), text.data(),
        static_cast<std::uint32_t>(text.size()), block.bytes.get(), kHostSecretMaxBytes, &length);
    switch (code) {
        case kSecretOk:
            break;
        case kSecretNotSet:
            return std::unexpected(HostSecretError{SecretErrorKind::Unavailable, 0});
        case kSecretTooSmall:
            return std::unexpected(HostSecretError{SecretErrorKind::Capacity, 0});
        default:
            return std::unexpected(HostSecretError{SecretErrorKind::Rejected, code});
    }
    if (length == 0 || length > kHostSecretMaxBytes)
        return std::unexpected(HostSecretError{SecretErrorKind::InvalidHostResponse, 0});
    const auto size = static_cast<std::size_t>(length);
    std::unique_ptr<std::uint8_t[]> exact(new std::uint8_t[size]);
    std::memcpy(exact.get(), block.bytes.get(), size);
    auto secret = HostSecret::from_boxed_bytes(std::move(exact), size);
    // The length was checked above, so the secret is always made.
    if (!secret) return std::unexpected(HostSecretError{SecretErrorKind::InvalidHostResponse, 0});
    return std::move(*secret);
}

}  // namespace drav_entry_abi
