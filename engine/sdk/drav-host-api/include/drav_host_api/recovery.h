#pragma once
// Crash-recovery records kept by the host, one per key: writes and discards run on the host's
// recovery worker and are collected by polling; reads run directly or through a read grant.

#include <array>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <string_view>

namespace drav_core {
template <class T>
class BoundedVec;
}

namespace drav_host_api {

class ResourceReadGrant;

inline constexpr std::size_t kRecoveryKeyMaxBytes = 32;
inline constexpr std::uint64_t kRecoveryRecordMaxBytes = 1310720;

enum class RecoveryKeyError : std::uint8_t {
    Invalid,  // empty, or a character outside a to z, 0 to 9 and "-"
    TooLong,  // valid characters, more than 32 bytes
};

// 1 to 32 bytes of lower-case letters, digits and "-", stored inline.
class RecoveryKey {
  public:
    // The characters are checked before the length.
    static std::expected<RecoveryKey, RecoveryKeyError> try_new(std::string_view text) noexcept;
    std::string_view as_str() const noexcept { return {bytes_.data(), length_}; }

    friend bool operator==(const RecoveryKey& a, const RecoveryKey& b) noexcept {
        return a.as_str() == b.as_str();
    }

  private:
    RecoveryKey() = default;
    std::array<char, kRecoveryKeyMaxBytes> bytes_{};
    std::uint8_t length_ = 0;
};

struct HostRecoveryError {
    enum class Kind : std::uint8_t {
        Unavailable,          // no host function, or -1 (no recovery root)
        InvalidArgument,      // -2
        Capacity,             // -3, or a size refused by the product
        Busy,                 // -4: a job is pending or its result uncollected
        Io,                   // -5
        InvalidHostResponse,  // an answer that contradicts the request
        HostRejected,         // any other code, kept in status
    };
    Kind kind = Kind::Unavailable;
    std::int32_t status = 0;  // HostRejected only

    static constexpr HostRecoveryError of(Kind kind, std::int32_t status = 0) noexcept {
        return {kind, status};
    }
    friend bool operator==(const HostRecoveryError&, const HostRecoveryError&) = default;
};

// The host values of the operation.
enum class RecoveryOperation : std::uint32_t {
    Write = 1,
    Discard = 2,
};

struct RecoveryPoll {
    enum class State : std::uint8_t { Idle, InProgress, Finished };
    State state = State::Idle;
    // Finished only: the job, its tag, its operation and its outcome.
    std::optional<RecoveryKey> key;
    std::uint64_t request_tag = 0;
    RecoveryOperation operation = RecoveryOperation::Write;
    std::expected<void, HostRecoveryError> outcome{};
};

class RecoveryStore {
  public:
    virtual std::expected<ResourceReadGrant, HostRecoveryError> grant_recovery_read(
        const RecoveryKey& key) noexcept = 0;
    // True with the record in `buffer`, false when there is none; empty on failure.
    virtual std::expected<bool, HostRecoveryError> read_recovery(
        const RecoveryKey& key, drav_core::BoundedVec<std::uint8_t>& buffer) noexcept = 0;
    // 1 to 1,310,720 bytes. The tag (not 0) comes back with the job's outcome.
    virtual std::expected<void, HostRecoveryError> start_recovery_write(
        const RecoveryKey& key, std::uint64_t request_tag,
        std::span<const std::uint8_t> bytes) noexcept = 0;
    virtual std::expected<void, HostRecoveryError> start_recovery_discard(
        const RecoveryKey& key, std::uint64_t request_tag) noexcept = 0;
    // A finished job is delivered once; Busy answers a start until it is.
    virtual std::expected<RecoveryPoll, HostRecoveryError> poll_recovery() noexcept = 0;

  protected:
    ~RecoveryStore() = default;
};

namespace recovery {
using ::drav_host_api::HostRecoveryError;
using ::drav_host_api::RecoveryKey;
using ::drav_host_api::RecoveryKeyError;
using ::drav_host_api::RecoveryOperation;
using ::drav_host_api::RecoveryPoll;
using ::drav_host_api::RecoveryStore;
}  // namespace recovery

}  // namespace drav_host_api
