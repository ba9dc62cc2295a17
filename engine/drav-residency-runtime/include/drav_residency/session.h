#pragma once
// The product's handle on its open residency session: requests by identity, polls, retains that
// keep resident resources alive, blob reads and counters. The runtime's session client
// implements it; every operation runs on the main thread and answers Unavailable once the host
// has dropped the session.

#include "drav_residency/resource.h"
#include "drav_residency/source_memory.h"

#include <cstdint>
#include <expected>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>

namespace drav_residency {

// Scope (never 0 for a live session), the slot's generation when issued, the slot index.
struct RequestHandle {
    std::uint64_t scope = 0;
    std::uint32_t generation = 0;
    std::uint32_t slot = 0;
    friend bool operator==(const RequestHandle&, const RequestHandle&) = default;
};

struct RetainHandle {
    std::uint64_t scope = 0;
    std::uint32_t generation = 0;
    std::uint32_t slot = 0;
    friend bool operator==(const RetainHandle&, const RetainHandle&) = default;
};

struct RequestOptions {
    std::optional<std::uint64_t> deadline;  // host monotonic nanoseconds
    bool retry_failed = false;
    std::uint8_t priority = 0;
};

struct ResidencyMetrics {
    std::uint64_t requests = 0;
    std::uint64_t joined = 0;
    std::uint64_t hits = 0;
    std::uint64_t cancels = 0;
    std::uint64_t evictions = 0;
    std::uint64_t failures = 0;
    std::uint64_t discarded_completions = 0;
    std::uint64_t deadline_misses = 0;
    std::uint64_t queue_wait_nanoseconds = 0;
    std::uint64_t read_nanoseconds = 0;
    std::uint64_t prepare_nanoseconds = 0;
    std::uint64_t memory_used = 0;
    std::uint64_t device_used = 0;
    std::uint64_t promotions = 0;
    std::uint64_t promoted_bytes = 0;
    std::uint64_t promotion_nanoseconds = 0;
    std::uint64_t promotion_overruns = 0;
    friend bool operator==(const ResidencyMetrics&, const ResidencyMetrics&) = default;
};

// A model's external URI and the dependency that supplies its bytes.
struct ModelUriBinding {
    std::string uri;
    ResourceId model;
    ResourceId dependency;
};

using BlobVisitor = std::function<void(std::span<const std::uint8_t>)>;

class ResourceSession {
  public:
    virtual ~ResourceSession() = default;

    virtual std::expected<std::shared_ptr<SourceMemoryBudget>, ResourceError>
    source_memory_budget() = 0;
    virtual std::expected<RequestHandle, ResourceError> request(ResourceId id,
                                                                RequestOptions options) = 0;
    virtual std::expected<RequestHandle, ResourceError> prefetch(ResourceId id,
                                                                 std::uint8_t priority) = 0;
    virtual std::expected<RequestStatus, ResourceError> poll(RequestHandle handle) = 0;
    virtual std::expected<void, ResourceError> cancel(RequestHandle handle) = 0;
    virtual std::expected<void, ResourceError> forget(RequestHandle handle) = 0;
    virtual std::expected<RetainHandle, ResourceError> retain(RequestHandle handle) = 0;
    virtual std::expected<void, ResourceError> release(RetainHandle handle) = 0;
    // The visitor runs once with the blob's bytes while the session is borrowed shared.
    virtual std::expected<void, ResourceError> visit_blob(RetainHandle handle,
                                                          const BlobVisitor& visitor) = 0;
    virtual std::expected<ResidencyMetrics, ResourceError> metrics() = 0;
};

}  // namespace drav_residency
