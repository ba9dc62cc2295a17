#pragma once
// 32-byte secrets (packet keys, session keys, X25519 private keys). They cannot be copied;
// moves and destruction wipe the bytes through the host's cleanse_secret.

#include "drav_host_api/packet_crypto.h"

#include <array>
#include <cstdint>
#include <span>

namespace drav_session {

template <class Tag>
class SecretKey {
  public:
    SecretKey(drav_host_api::PacketCrypto& host, std::span<const std::uint8_t, 32> bytes) noexcept
        : host_(&host) {
        for (std::size_t i = 0; i < 32; ++i)
            bytes_[i] = bytes[i];
    }
    SecretKey(const SecretKey&) = delete;
    SecretKey& operator=(const SecretKey&) = delete;
    SecretKey(SecretKey&& other) noexcept : host_(other.host_), bytes_(other.bytes_) {
        other.wipe();
    }
    SecretKey& operator=(SecretKey&& other) noexcept {
        if (this != &other) {
            wipe();
            host_ = other.host_;
            bytes_ = other.bytes_;
            other.wipe();
        }
        return *this;
    }
    ~SecretKey() { wipe(); }

    std::span<const std::uint8_t, 32> bytes() const noexcept { return bytes_; }
    // Wipes the bytes through the host now, for an owner that must wipe keys in a set order.
    void cleanse() noexcept { wipe(); }

  private:
    void wipe() noexcept {
        if (host_) host_->cleanse_secret(bytes_);
    }

    drav_host_api::PacketCrypto* host_;
    std::array<std::uint8_t, 32> bytes_{};
};

struct PacketKeyTag;
struct X25519PrivateKeyTag;
// The packet key of a handshake, and each of the three session keys.
using PacketKey = SecretKey<PacketKeyTag>;
using X25519PrivateKey = SecretKey<X25519PrivateKeyTag>;

}  // namespace drav_session
