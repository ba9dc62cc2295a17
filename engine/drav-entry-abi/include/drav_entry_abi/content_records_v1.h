#pragma once
// The binary records of the content transfer and content store groups (little-endian, packed as
// listed, 8-byte pointers). They complete the declarations of drav_entry_abi/abi_v1.h.

#include "drav_entry_abi/abi_v1.h"

#include <cstddef>
#include <cstdint>

namespace drav_entry_abi {

// One download pump: the product fills the payload pointer and capacity and zeroes the rest; the
// host fills the rest.
struct RawContentDownloadExchangeV1 {
    std::uint8_t* payload;
    std::uint64_t capacity;   // 1 to 65,536
    std::uint64_t delivered;  // bytes put into the payload by this pump
    std::uint64_t offset;     // in the package, of the first delivered byte
    std::uint64_t total;      // 0 until the response header is accepted
    std::uint32_t complete;   // 0 or 1
    std::uint32_t status;     // HTTP status, 0 until the response header is accepted
};
static_assert(sizeof(RawContentDownloadExchangeV1) == 48);
static_assert(offsetof(RawContentDownloadExchangeV1, capacity) == 8);
static_assert(offsetof(RawContentDownloadExchangeV1, delivered) == 16);
static_assert(offsetof(RawContentDownloadExchangeV1, offset) == 24);
static_assert(offsetof(RawContentDownloadExchangeV1, total) == 32);
static_assert(offsetof(RawContentDownloadExchangeV1, complete) == 40);
static_assert(offsetof(RawContentDownloadExchangeV1, status) == 44);

// Publishes a whole package held in memory: 0 published, 1 already published, else a negative
// store status. `cancel` (may be null) is asked with `cancel_context` between steps.
using HostContentStorePublishFnV1 = std::int32_t (*)(void* context, const std::uint8_t* identity,
                                                     const std::uint8_t* digest,
                                                     std::uint64_t total, const std::uint8_t* bytes,
                                                     std::uint64_t byte_count, void* cancel_context,
                                                     HostCancelFnV1 cancel);
using HostContentStoreReleaseFnV1 = void (*)(void* context);

// The store writer handed out by the host; the receiver releases it once.
struct RawContentStoreWriterV1 {
    std::uint32_t version;
    std::uint32_t size;
    void* context;
    HostContentStorePublishFnV1 publish;
    HostContentStoreReleaseFnV1 release;
};
static_assert(sizeof(RawContentStoreWriterV1) == 32);
static_assert(offsetof(RawContentStoreWriterV1, context) == 8);
static_assert(offsetof(RawContentStoreWriterV1, publish) == 16);
static_assert(offsetof(RawContentStoreWriterV1, release) == 24);

// Host status codes of the content store and its worker.
inline constexpr std::int32_t kContentStoreOk = 0;
inline constexpr std::int32_t kContentStoreAlreadyPublished = 1;
inline constexpr std::int32_t kContentStoreNoRoot = -1;
inline constexpr std::int32_t kContentStoreInvalid = -2;
inline constexpr std::int32_t kContentStoreIo = -3;
inline constexpr std::int32_t kContentStoreUntrusted = -4;
inline constexpr std::int32_t kContentStoreMismatch = -5;
inline constexpr std::int32_t kContentStoreConflict = -6;
inline constexpr std::int32_t kContentStoreTooLarge = -7;
inline constexpr std::int32_t kContentStoreCapacity = -8;
inline constexpr std::int32_t kContentStoreBusy = -9;
inline constexpr std::int32_t kContentStoreCancelled = -10;

// Store areas as the host receives them.
inline constexpr std::uint32_t kContentAreaStaged = 1;
inline constexpr std::uint32_t kContentAreaPublished = 2;

// Commit worker poll states.
inline constexpr std::int32_t kContentCommitIdle = 0;
inline constexpr std::int32_t kContentCommitRunning = 1;
inline constexpr std::int32_t kContentCommitFinished = 2;

}  // namespace drav_entry_abi
