#pragma once
// The residency broker and the session state it lives in: one node per distinct content key,
// demand counted per priority, preparation jobs dispatched to idle workers by priority, prepared
// values promoted to the device within per-frame limits, eviction of the least recently stamped
// idle node under pressure, and the request and retain slot tables of the session client.
// Everything here runs on the main thread; workers meet it only through the pool's channels,
// the shared prepared values, the cancellation flags and the atomic budgets.

#include "drav_residency/budget.h"
#include "drav_residency/manifest.h"
#include "drav_residency/pins.h"
#include "drav_residency/promotion.h"
#include "drav_residency/session.h"
#include "drav_residency/source_memory_owner.h"
#include "drav_residency/worker.h"

#include <array>
#include <cstdint>
#include <expected>
#include <map>
#include <memory>
#include <optional>
#include <vector>

namespace drav_residency {

inline constexpr std::uint8_t kNoError = 255;

struct Node {
    std::vector<std::uint32_t> dependencies;  // node indices, in the resource's dependency order
    std::vector<std::uint32_t> closure;       // ascending, the node itself included
    std::optional<GpuEntry> device;
    std::shared_ptr<const ResourceSpec> spec;
    ResourceKey key;
    std::array<std::uint32_t, 256> demand{};
    std::uint64_t job = 0;
    std::shared_ptr<Cancellation> job_cancel;  // present while a job is in flight
    std::shared_ptr<const Prepared> prepared;
    std::uint64_t stamp = 0;
    std::uint32_t total_demand = 0;
    ResidencyState state = ResidencyState::Evicted;
    std::optional<ResourceError> error;
    std::uint8_t top_priority = 0;
};

struct RequestSlot {
    bool occupied = false;
    RequestOptions options;
    std::uint32_t node = 0;
    bool demanding = false;
    bool missed = false;
    std::optional<RequestStatus> status;
    std::uint32_t generation = 0;
};

struct RetainSlot {
    bool used = false;
    std::uint32_t node = 0;
    std::uint8_t priority = 0;
    std::uint32_t generation = 0;
};

struct ResidencyCounters {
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
    std::uint64_t promotions = 0;
    std::uint64_t promoted_bytes = 0;
    std::uint64_t promotion_nanoseconds = 0;
    std::uint64_t promotion_overruns = 0;
};

// What a session is opened with, besides its manifest and budget.
struct SessionParts {
    std::shared_ptr<ResourceLoader> loader;
    std::unique_ptr<PromotionBackend> promotion{};  // may be absent
    ThreadStarter starter = default_thread_starter();
};

// The nodes a retirement removed. They are released once the session and the model source have
// been rewritten: every device entry first, from the last node to the first, then the nodes in
// order (specification, prepared value and its memory reservation).
class RetiredResources {
  public:
    RetiredResources() = default;
    explicit RetiredResources(std::vector<Node> nodes) noexcept : nodes_(std::move(nodes)) {}
    RetiredResources(RetiredResources&&) noexcept = default;
    RetiredResources& operator=(RetiredResources&& other) noexcept {
        release();
        nodes_ = std::move(other.nodes_);
        return *this;
    }
    ~RetiredResources() { release(); }

    void release() noexcept;
    std::size_t size() const noexcept { return nodes_.size(); }

  private:
    std::vector<Node> nodes_;
};

// Takes the next session scope from the process-wide counter (starting at 1);
// GenerationExhausted once it is used up.
std::expected<std::uint64_t, ResourceError> take_session_scope() noexcept;

class Residency {
  public:
    // Builds the nodes, starts the workers and makes the budgets and slot tables.
    static std::expected<std::unique_ptr<Residency>, ResourceError> create(
        const ResourceManifest& manifest, const ResidencyBudget& budget, SessionParts parts);
    ~Residency();

    // The broker's per-frame step; the caller holds the session's exclusive borrow.
    std::expected<void, ResourceError> advance(std::uint64_t now, std::uint64_t frame);

    void demand(std::uint32_t node, std::uint8_t priority, bool acquire, bool retry);
    void refresh_requests();
    std::expected<RequestStatus, ResourceError> poll(RequestHandle handle) const;
    bool evict_one();
    // The caller holds a shared borrow.
    std::expected<AdapterPin, ResourceError> pin_adapter(RetainHandle handle,
                                                         std::uint64_t adapter_bytes);
    std::expected<std::shared_ptr<DeviceAllocation>, ResourceError> resident(
        RetainHandle handle) const;

    // Extension (broker/retirement.cpp): a node for every resource of `manifest` that no node
    // serves yet, appended after the existing ones, and `manifest` becomes the session's.
    // InvalidRequest when an existing resource is missing or changed, Budget when the lists
    // cannot grow. Every check comes first: a refusal changes nothing. The caller holds the
    // exclusive borrow.
    std::expected<void, ResourceError> extend(const ResourceManifest& manifest);
    // Retirement (broker/retirement.cpp): the nodes that no resource of `manifest` maps to are
    // taken out and handed back; the kept ones are renumbered densely in their old order, with
    // the request and retain slots and the identity map rewritten. Busy while a node to remove
    // works, uploads, is demanded or requested, or a slot refers to it; InvalidRequest unless
    // `manifest` keeps a subset of equal specifications whose dependencies stay closed. A refusal
    // changes nothing. The caller holds the exclusive borrow.
    std::expected<RetiredResources, ResourceError> retire(const ResourceManifest& manifest);

    // The client's operations (the caller holds the borrow the operation needs).
    std::expected<void, ResourceError> take_time();
    std::expected<RequestHandle, ResourceError> request(ResourceId id, RequestOptions options);
    std::expected<void, ResourceError> cancel(RequestHandle handle);
    std::expected<void, ResourceError> forget(RequestHandle handle);
    std::expected<RetainHandle, ResourceError> retain(RequestHandle handle);
    std::expected<void, ResourceError> release(RetainHandle handle);
    std::expected<void, ResourceError> visit_blob(RetainHandle handle,
                                                  const BlobVisitor& visitor) const;
    ResidencyMetrics metrics() const;
    std::shared_ptr<SourceMemoryBudget> source_memory_budget() const;

    // Read access for tests and the host's adapters.
    const std::vector<Node>& nodes() const noexcept { return nodes_; }
    std::optional<std::uint32_t> node_of(ResourceId id) const;
    std::uint64_t scope() const noexcept { return scope_; }
    std::uint64_t now() const noexcept { return now_; }
    const std::shared_ptr<Budget>& memory_budget() const noexcept { return memory_; }
    const std::shared_ptr<Budget>& device_budget() const noexcept { return device_; }
    const std::shared_ptr<Budget>& pin_budget() const noexcept { return pins_; }
    const WorkerPool& pool() const noexcept { return *pool_; }
    const ResourceManifest& manifest() const noexcept { return *manifest_; }
    const std::vector<RequestSlot>& request_slots() const noexcept { return request_slots_; }
    const std::vector<RetainSlot>& retain_slots() const noexcept { return retain_slots_; }

  private:
    Residency() = default;

    RequestStatus aggregate(std::uint32_t node) const;
    RequestSlot* request_slot(RequestHandle handle);
    const RequestSlot* request_slot(RequestHandle handle) const;
    const RetainSlot* retain_slot(RetainHandle handle) const;
    std::expected<void, ResourceError> fits(std::uint32_t node) const;
    void fail(Node& node, ResourceError error);
    void take_events();
    void handle_event(WorkEvent& event);
    void dispatch();
    void promote();
    // One promotion candidate; false when it used no step (it never does today).
    void promote_one(std::uint32_t index, std::uint64_t& remaining_bytes);

    std::optional<std::uint64_t> previous_frame_;
    std::unique_ptr<WorkerPool> pool_;
    std::vector<Node> nodes_;
    std::vector<RequestSlot> request_slots_;
    std::vector<RetainSlot> retain_slots_;
    std::vector<std::uint32_t> scratch_;
    std::unique_ptr<SourceMemoryOwner> source_memory_;
    std::optional<ResourceManifest> manifest_;
    std::shared_ptr<Budget> memory_;
    std::shared_ptr<Budget> device_;
    std::shared_ptr<Budget> pins_;
    std::uint64_t scope_ = 0;
    std::unique_ptr<PromotionBackend> promotion_;
    std::uint64_t job_counter_ = 0;
    std::map<ResourceId, std::uint32_t> id_to_node_;
    ResidencyBudget budget_;
    std::uint64_t now_ = 0;
    ResidencyCounters counters_;
    std::uint64_t last_advance_ = 0;
};

}  // namespace drav_residency
