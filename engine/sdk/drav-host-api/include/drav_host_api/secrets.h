#pragma once
// Secret values named by reference ("env:NAME"), read through the host at run time so that no
// secret is built into the program. A secret's bytes are wiped before their storage is released,
// whether the holder retires it or drops it.

#include <cstddef>
#include <cstdint>
#include <expected>
#include <memory>
#include <optional>
#include <span>
#include <string_view>
#include <utility>

namespace drav_host_api {

inline constexpr std::size_t kHostSecretMaxBytes = 4096;
inline constexpr std::size_t kHostSecretReferenceMaxBytes = 127;

// "env:" and a name whose first character is A to Z or "_" and whose others are A to Z, 0 to 9
// or "_"; at most 127 bytes in all. The text stays the caller's.
class HostSecretReference {
  public:
    static std::optional<HostSecretReference> try_new(std::string_view text) noexcept;
    std::string_view as_str() const noexcept { return text_; }

  private:
    explicit HostSecretReference(std::string_view text) noexcept : text_(text) {}
    std::string_view text_;
};

// The host values of the purpose.
enum class HostSecretPurpose : std::uint32_t {
    General = 1,
    JoinTicket = 2,
    PacketKey = 3,
};

// 1 to 4096 owned bytes. Move-only; the storage is wiped before it is released.
class HostSecret {
  public:
    // The secret for 1 to 4096 bytes. Nothing for 0 bytes; more than 4096 are wiped, released
    // and refused.
    static std::optional<HostSecret> from_boxed_bytes(std::unique_ptr<std::uint8_t[]> bytes,
                                                      std::size_t length) noexcept;

    HostSecret(HostSecret&& other) noexcept;
    HostSecret& operator=(HostSecret&& other) noexcept;
    HostSecret(const HostSecret&) = delete;
    HostSecret& operator=(const HostSecret&) = delete;
    // A secret dropped without retire is wiped all the same.
    ~HostSecret();

    std::span<const std::uint8_t> bytes() const noexcept { return {bytes_.get(), length_}; }
    // Overwrites every byte with zero, then releases the storage.
    void retire() && noexcept;

  private:
    HostSecret(std::unique_ptr<std::uint8_t[]> bytes, std::size_t length) noexcept
        : bytes_(std::move(bytes)), length_(length) {}
    void wipe_and_release() noexcept;

    std::unique_ptr<std::uint8_t[]> bytes_;
    std::size_t length_ = 0;
};

struct HostSecretError {
    enum class Kind : std::uint8_t {
        Unavailable,          // no host function, or 1: the secret is not set
        Capacity,             // 2
        Rejected,             // any other non-zero code, kept in status
        InvalidHostResponse,  // a success with a length outside 1 to 4096
    };
    Kind kind = Kind::Unavailable;
    std::int32_t status = 0;  // Rejected only

    friend bool operator==(const HostSecretError&, const HostSecretError&) = default;
};

class SecretSource {
  public:
    virtual std::expected<HostSecret, HostSecretError> read_secret(
        const HostSecretReference& reference, HostSecretPurpose purpose) noexcept = 0;

  protected:
    ~SecretSource() = default;
};

namespace secrets {
using ::drav_host_api::HostSecret;
using ::drav_host_api::HostSecretError;
using ::drav_host_api::HostSecretPurpose;
using ::drav_host_api::HostSecretReference;
using ::drav_host_api::SecretSource;
// Zeroes `bytes` with stores the optimiser keeps.
void wipe(void* bytes, std::size_t length) noexcept;
}  // namespace secrets

}  // namespace drav_host_api
