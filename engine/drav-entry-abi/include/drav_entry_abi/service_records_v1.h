#pragma once
// The binary records of the community HTTP, document and artifact bundle groups (little-endian,
// packed as listed, 8-byte pointers), and the host codes of those services, of the secrets and of
// the recovery store. They complete the declarations of drav_entry_abi/abi_v1.h.

#include "drav_entry_abi/abi_v1.h"

#include <cstddef>
#include <cstdint>

namespace drav_entry_abi {

// One community HTTP poll: the product fills the storage and its capacity and zeroes the rest;
// on a completion the host fills the id, results and length.
struct RawCommunityHttpPollV1 {
    std::int32_t request_id;
    std::int32_t transport;
    std::int32_t http_status;
    std::uint32_t padding;
    std::uint8_t* storage;
    std::uint64_t capacity;
    std::uint64_t length;
};
static_assert(sizeof(RawCommunityHttpPollV1) == 40);
static_assert(offsetof(RawCommunityHttpPollV1, transport) == 4);
static_assert(offsetof(RawCommunityHttpPollV1, http_status) == 8);
static_assert(offsetof(RawCommunityHttpPollV1, storage) == 16);
static_assert(offsetof(RawCommunityHttpPollV1, capacity) == 24);
static_assert(offsetof(RawCommunityHttpPollV1, length) == 32);

// Community HTTP host codes: the table functions and the transport results of completions.
inline constexpr std::int32_t kCommunityHttpOk = 0;
inline constexpr std::int32_t kCommunityHttpNothingReady = 1;  // poll only
inline constexpr std::int32_t kCommunityHttpNotRunning = -1;
inline constexpr std::int32_t kCommunityHttpInvalid = -2;
inline constexpr std::int32_t kCommunityHttpNoSlot = -4;
inline constexpr std::int32_t kCommunityHttpFailed = -5;  // start: libcurl or worker; transfer
inline constexpr std::int32_t kCommunityHttpTooLarge = -6;
inline constexpr std::int32_t kCommunityHttpShutdown = -7;

// Secret host codes.
inline constexpr std::int32_t kSecretOk = 0;
inline constexpr std::int32_t kSecretNotSet = 1;
inline constexpr std::int32_t kSecretTooSmall = 2;
inline constexpr std::int32_t kSecretRefused = 3;
inline constexpr std::int32_t kSecretInvalid = 4;

// Document writer: writes the granted document atomically. 0, 1 cancelled, -2 or -4.
using HostDocumentWriteFnV1 = std::int32_t (*)(void* context, const std::uint8_t* bytes,
                                               std::uint64_t byte_count, void* cancel_context,
                                               HostCancelFnV1 cancel);
using HostDocumentReleaseFnV1 = void (*)(void* context);

struct RawDocumentWriterV1 {
    std::uint32_t version;
    std::uint32_t size;
    void* context;
    HostDocumentWriteFnV1 write;
    HostDocumentReleaseFnV1 release;
};
static_assert(sizeof(RawDocumentWriterV1) == 32);
static_assert(offsetof(RawDocumentWriterV1, context) == 8);
static_assert(offsetof(RawDocumentWriterV1, write) == 16);
static_assert(offsetof(RawDocumentWriterV1, release) == 24);

// Document host codes.
inline constexpr std::int32_t kDocumentOk = 0;
inline constexpr std::int32_t kDocumentDismissedOrCancelled = 1;
inline constexpr std::int32_t kDocumentUnavailable = -1;
inline constexpr std::int32_t kDocumentInvalid = -2;
inline constexpr std::int32_t kDocumentCapacity = -3;
inline constexpr std::int32_t kDocumentIo = -4;

// One file of an artifact bundle.
struct RawArtifactBundleEntryV1 {
    const char* path;  // UTF-8, not terminated
    std::uint32_t path_length;
    std::uint32_t reserved;  // 0
    const std::uint8_t* data;
    std::uint64_t data_length;
};
static_assert(sizeof(RawArtifactBundleEntryV1) == 32);
static_assert(offsetof(RawArtifactBundleEntryV1, path_length) == 8);
static_assert(offsetof(RawArtifactBundleEntryV1, reserved) == 12);
static_assert(offsetof(RawArtifactBundleEntryV1, data) == 16);
static_assert(offsetof(RawArtifactBundleEntryV1, data_length) == 24);

// The writer's publish function: the group's publish arguments and a cancellation pair.
using HostArtifactBundleWriterPublishFnV1 = std::int32_t (*)(
    void* context, const char* bundle_namespace, std::uint32_t namespace_length,
    const std::uint8_t* digest, const RawArtifactBundleEntryV1* entries, std::uint32_t entry_count,
    char* locator, std::uint32_t locator_capacity, std::uint32_t* out_locator_length,
    void* cancel_context, HostCancelFnV1 cancel);
using HostArtifactBundleWriterReleaseFnV1 = void (*)(void* context);

struct RawArtifactBundleWriterV1 {
    std::uint32_t version;
    std::uint32_t size;
    void* context;
    HostArtifactBundleWriterPublishFnV1 publish;
    HostArtifactBundleWriterReleaseFnV1 release;
};
static_assert(sizeof(RawArtifactBundleWriterV1) == 32);
static_assert(offsetof(RawArtifactBundleWriterV1, context) == 8);
static_assert(offsetof(RawArtifactBundleWriterV1, publish) == 16);
static_assert(offsetof(RawArtifactBundleWriterV1, release) == 24);

// Artifact bundle host codes.
inline constexpr std::int32_t kBundleOk = 0;
inline constexpr std::int32_t kBundleNoRoot = -1;
inline constexpr std::int32_t kBundleInvalid = -2;
inline constexpr std::int32_t kBundleCapacity = -3;
inline constexpr std::int32_t kBundleConflict = -4;
inline constexpr std::int32_t kBundleIo = -5;
inline constexpr std::int32_t kBundleCancelled = -6;

// Recovery host codes; 1 is "no such record" for reads.
inline constexpr std::int32_t kRecoveryOk = 0;
inline constexpr std::int32_t kRecoveryMissing = 1;
inline constexpr std::int32_t kRecoveryNoRoot = -1;
inline constexpr std::int32_t kRecoveryInvalid = -2;
inline constexpr std::int32_t kRecoveryCapacity = -3;
inline constexpr std::int32_t kRecoveryBusy = -4;
inline constexpr std::int32_t kRecoveryIo = -5;

// Recovery poll states.
inline constexpr std::int32_t kRecoveryIdle = 0;
inline constexpr std::int32_t kRecoveryPending = 1;
inline constexpr std::int32_t kRecoveryDone = 2;

}  // namespace drav_entry_abi
