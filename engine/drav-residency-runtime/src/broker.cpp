/*
 * Turns counted demand for resources into prepared and resident values, merging resources with
 * equal content keys into one node. `advance` drives it: worker events come in, open requests
 * settle, ready nodes are sent to workers, and once per frame the promotion step runs. Requests
 * raise or lower demand through `demand`, which touches every member of a node's closure, and
 * those counts decide what is dispatched, cancelled or evictable. Memory is reserved before a job
 * is sent, and `evict_one` frees idle nodes when the budget refuses. Time must not run backwards
 * between calls, because deadlines and eviction age both rest on `now_`.
 */
#include "drav_residency/broker.h"

#include "drav_residency/closure.h"

#include <fmt/format.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <limits>

namespace drav_residency {

namespace {

// Starts at 1 because scope 0 is never issued. Relaxed ordering is enough, since only the
// uniqueness of the number matters.
std::atomic<std::uint64_t> NEXT_SCOPE{1};

// Tests before adding, because an unsigned sum would wrap: with a two below the maximum and b = 5,
// the result is the maximum rather than 2.
std::uint64_t saturating_add(std::uint64_t a, std::uint64_t b) noexcept {
    return a > std::numeric_limits<std::uint64_t>::max() - b
               ? std::numeric_limits<std::uint64_t>::max()
               : a + b;
}

}  // namespace

// A failed exchange reloads `scope`, so both limits are tested again on each round. The last scope
// issued is the maximum minus 1; after that the counter stays at the maximum and further calls
// fail instead of reusing a scope.
std::expected<std::uint64_t, ResourceError> take_session_scope() noexcept {
    std::uint64_t scope = NEXT_SCOPE.load(std::memory_order_relaxed);
    do {
        if (scope == 0 || scope == std::numeric_limits<std::uint64_t>::max())
            return std::unexpected(ResourceError::GenerationExhausted);
    } while (!NEXT_SCOPE.compare_exchange_weak(scope, scope + 1, std::memory_order_relaxed));
    return scope;
}

// Builds the node graph first and starts threads only once the graph is valid. An early return
// drops the half-built state, and the scope it took is not given back.
std::expected<std::unique_ptr<Residency>, ResourceError> Residency::create(
    const ResourceManifest& manifest, const ResidencyBudget& budget, SessionParts parts) {
    std::unique_ptr<Residency> state(new Residency());
    auto scope = take_session_scope();
    if (!scope) return std::unexpected(scope.error());
    state->scope_ = *scope;

    const auto order = manifest.order();
    if (order.size() > kMaxNodes) return std::unexpected(ResourceError::InvalidRequest);
    state->nodes_.reserve(order.size());
    ClosureBuilder closures(order.size());
    std::map<ResourceKey, std::uint32_t> key_to_node;
    for (const ResourceId id : order) {
        const std::optional<ResourceKey> key = manifest.key(id);
        std::shared_ptr<const ResourceSpec> spec = manifest.shared_resource(id);
        if (!key || !spec) return std::unexpected(ResourceError::InvalidRequest);
        // A second id with a known key gets no node of its own. If ids 7 and 9 share a key and 7
        // comes first, both map to 7's node, and jobs run with 7's description.
        if (auto shared = key_to_node.find(*key); shared != key_to_node.end()) {
            state->id_to_node_.emplace(id, shared->second);
            continue;
        }
        Node node;
        // Dependencies must come earlier in the manifest order, or the lookup fails. Two
        // dependencies that share a node are both pushed, so this list stays parallel to
        // `spec->dependencies`, which `dispatch` relies on when it pairs them by position.
        for (const ResourceId dependency : spec->dependencies) {
            auto found = state->id_to_node_.find(dependency);
            if (found == state->id_to_node_.end())
                return std::unexpected(ResourceError::InvalidRequest);
            node.dependencies.push_back(found->second);
        }
        auto closure = closures.append(node.dependencies);
        if (!closure) return std::unexpected(closure.error());
        node.closure = std::move(*closure);
        node.spec = std::move(spec);
        node.key = *key;
        const auto index = static_cast<std::uint32_t>(state->nodes_.size());
        state->nodes_.push_back(std::move(node));
        state->id_to_node_.emplace(id, index);
        key_to_node.emplace(*key, index);
    }

    // Made before the pool because workers, job reservations and source memory all draw on this
    // one budget.
    state->memory_ = Budget::create(budget.memory_bytes);
    auto pool =
        WorkerPool::start(budget.workers, std::move(parts.loader), state->memory_, parts.starter);
    if (!pool) return std::unexpected(pool.error());
    state->pool_ = std::move(*pool);
    state->source_memory_ = std::make_unique<SourceMemoryOwner>(state->memory_);
    state->device_ = Budget::create(budget.device_bytes);
    state->pins_ = Budget::create(budget.retain_slots);
    state->request_slots_.resize(budget.request_slots);
    state->retain_slots_.resize(budget.retain_slots);
    // `dispatch` lists a node at most once, so this capacity spares it from allocating during a
    // step.
    state->scratch_.reserve(state->nodes_.size());
    state->manifest_ = manifest;
    state->promotion_ = std::move(parts.promotion);
    state->budget_ = budget;
    return state;
}

Residency::~Residency() {
    // The workers go first (cancelled, channels closed, joined): nothing may still hold a job
    // when the nodes and their prepared values are dropped.
    pool_.reset();
}

std::optional<std::uint32_t> Residency::node_of(ResourceId id) const {
    auto found = id_to_node_.find(id);
    if (found == id_to_node_.end()) return std::nullopt;
    return found->second;
}

// A failure anywhere in the closure wins over progress, hence two passes: for members Reading,
// then Failed with Io, the answer is Failed with Io. Otherwise the first member that is not
// resident speaks for the whole. The deadline flag is left false for the caller to fill in.
RequestStatus Residency::aggregate(std::uint32_t index) const {
    const Node& node = nodes_[index];
    for (const std::uint32_t member : node.closure) {
        if (nodes_[member].state == ResidencyState::Failed)
            return RequestStatus{ResidencyState::Failed, nodes_[member].error, false};
    }
    for (const std::uint32_t member : node.closure) {
        if (nodes_[member].state != ResidencyState::Resident)
            return RequestStatus{nodes_[member].state, nodes_[member].error, false};
    }
    return RequestStatus{ResidencyState::Resident, std::nullopt, false};
}

// Leaves the demand counts alone; `refresh_requests` gives them back when it settles the requests.
// A failed node is not dispatched again until a new demand arrives with `retry` set.
void Residency::fail(Node& node, ResourceError error) {
    if (node.device) node.device->stop = true;
    node.state = ResidencyState::Failed;
    node.error = error;
    ++counters_.failures;
}

// Each acquire must be matched by one release with the same priority, otherwise the unsigned
// counts would go wrong for every node in the closure.
void Residency::demand(std::uint32_t index, std::uint8_t priority, bool acquire, bool retry) {
    const std::vector<std::uint32_t> closure = nodes_[index].closure;
    for (const std::uint32_t member : closure) {
        Node& node = nodes_[member];
        if (acquire) {
            ++node.demand[priority];
            ++node.total_demand;
            node.top_priority = std::max(node.top_priority, priority);
            // A node whose job is still out is not revived here, even if that job was cancelled.
            // Its final event must arrive first, and `handle_event` then queues the node again
            // because demand is back.
            const bool idle = node.job_cancel == nullptr;
            if (idle &&
                (node.state == ResidencyState::Cancelled || node.state == ResidencyState::Evicted ||
                 (node.state == ResidencyState::Failed && retry))) {
                // A prepared value that survived skips the read and waits only for promotion.
                node.state =
                    node.prepared ? ResidencyState::AwaitingPromotion : ResidencyState::Queued;
                node.error.reset();
            }
        } else {
            --node.demand[priority];
            --node.total_demand;
            // A rescan is needed only when the last holder of the top priority leaves. With one
            // demand at 200 and two at 10, releasing 200 scans down and settles on 10. The index
            // is an int because an unsigned one would never fall below 0.
            if (node.demand[priority] == 0 && priority == node.top_priority) {
                node.top_priority = 0;
                for (int p = 255; p >= 0; --p) {
                    if (node.demand[static_cast<std::size_t>(p)] != 0) {
                        node.top_priority = static_cast<std::uint8_t>(p);
                        break;
                    }
                }
            }
            if (node.total_demand == 0) {
                // The upload is only flagged, not destroyed, so its device and staging
                // reservations stay held while the device may still be using them.
                if (node.device && !node.device->resident() && node.device->upload) {
                    node.device->upload->cancel_requested = true;
                    node.device->stop = true;
                    // A failed node keeps its failure: its settled request is what released it.
                    if (node.state != ResidencyState::Failed)
                        node.state = ResidencyState::AwaitingPromotion;
                }
                // `job_cancel` stays set after the flag is raised, which keeps the node busy until
                // the worker's final event arrives.
                if (node.job_cancel) node.job_cancel->cancel();
            }
        }
        node.stamp = now_;
    }
}

// A stored status is final: later changes to the nodes no longer alter what that request reports.
// A resident request keeps its demand, which protects its closure from eviction, while a failed
// one gives it up.
void Residency::refresh_requests() {
    for (RequestSlot& slot : request_slots_) {
        if (!slot.occupied || slot.status) continue;
        RequestStatus status = aggregate(slot.node);
        // The deadline itself still counts as on time: for a deadline of 100, a step at 100 is met
        // and one at 101 is missed. The test comes before settling, so a request that completes
        // late is marked too, and `missed` keeps it from being counted twice.
        if (!slot.missed && slot.options.deadline && now_ > *slot.options.deadline) {
            slot.missed = true;
            ++counters_.deadline_misses;
        }
        status.deadline_missed = slot.missed;
        if (status.state == ResidencyState::Resident || status.state == ResidencyState::Failed) {
            if (status.state == ResidencyState::Failed && slot.demanding) {
                demand(slot.node, slot.options.priority, false, false);
                // Cleared so that the same demand cannot be released a second time.
                slot.demanding = false;
            }
            slot.status = status;
        }
    }
}

// Does not compare the deadline itself; an open request shows a miss only after an `advance` has
// recorded it.
std::expected<RequestStatus, ResourceError> Residency::poll(RequestHandle handle) const {
    const RequestSlot* slot = request_slot(handle);
    if (slot == nullptr) return std::unexpected(ResourceError::StaleHandle);
    if (slot->status) return *slot->status;
    RequestStatus status = aggregate(slot->node);
    status.deadline_missed = slot->missed;
    return status;
}

// The scope rejects handles from another session, and the generation rejects handles to an earlier
// use of the same slot. The index is checked before the slot is read.
const RequestSlot* Residency::request_slot(RequestHandle handle) const {
    if (handle.scope != scope_ || handle.slot >= request_slots_.size()) return nullptr;
    const RequestSlot& slot = request_slots_[handle.slot];
    if (!slot.occupied || slot.generation != handle.generation) return nullptr;
    return &slot;
}

RequestSlot* Residency::request_slot(RequestHandle handle) {
    return const_cast<RequestSlot*>(std::as_const(*this).request_slot(handle));
}

const RetainSlot* Residency::retain_slot(RetainHandle handle) const {
    if (handle.scope != scope_ || handle.slot >= retain_slots_.size()) return nullptr;
    const RetainSlot& slot = retain_slots_[handle.slot];
    if (!slot.used || slot.generation != handle.generation) return nullptr;
    return &slot;
}

std::expected<void, ResourceError> Residency::advance(std::uint64_t now, std::uint64_t frame) {
    // Equal values are accepted, so several calls may share a time or a frame. A step backwards is
    // refused before any state changes.
    if (now < now_ || (previous_frame_ && frame < *previous_frame_)) {
        const std::string previous =
            previous_frame_ ? fmt::format("Some({})", *previous_frame_) : std::string("None");
        std::fputs(fmt::format("[resource-residency-order] nowNanoseconds={} "
                               "previousNanoseconds={} frame={} previousFrame={}\n",
                               now, now_, frame, previous)
                       .c_str(),
                   stderr);
        return std::unexpected(ResourceError::InvalidRequest);
    }
    now_ = now;
    // Events come first because they free workers and supply prepared dependencies, so a dependent
    // node can be dispatched in this same call.
    take_events();
    refresh_requests();
    dispatch();
    refresh_requests();
    last_advance_ = now_;
    // Promotion runs once per frame number, while events and dispatch run on every call. After
    // (10, 5), a call with (20, 5) stops here; the very first call passes, since an empty previous
    // frame equals no number.
    if (previous_frame_ == frame) return {};
    previous_frame_ = frame;
    promote();
    refresh_requests();
    return {};
}

void Residency::take_events() {
    // Bounds the step even if workers keep sending: two workers allow at most 6 events per call,
    // and the rest wait for the next one.
    const std::size_t limit = 3 * pool_->size();
    for (std::size_t taken = 0; taken < limit; ++taken) {
        std::optional<WorkEvent> event;
        if (pool_->try_recv(event) != ReceiveStatus::Received) return;
        handle_event(*event);
    }
}

void Residency::handle_event(WorkEvent& event) {
    const bool final = event.kind == WorkEventKind::Prepared || event.kind == WorkEventKind::Failed;
    // Done before the staleness test, so the worker becomes idle even when its result is
    // discarded.
    if (final) pool_->finish(event.job, event.resource.get());
    const std::optional<std::uint32_t> index = node_of(event.resource);
    if (!index || nodes_[*index].job != event.job || nodes_[*index].job_cancel == nullptr) {
        ++counters_.discarded_completions;
        return;  // a prepared value in the event is dropped with it
    }
    Node& node = nodes_[*index];
    switch (event.kind) {
        case WorkEventKind::Reading:
            node.state = ResidencyState::Reading;
            counters_.queue_wait_nanoseconds =
                saturating_add(counters_.queue_wait_nanoseconds, event.queue_wait_ns);
            return;
        case WorkEventKind::Preparing:
            node.state = ResidencyState::Preparing;
            counters_.queue_wait_nanoseconds =
                saturating_add(counters_.queue_wait_nanoseconds, event.queue_wait_ns);
            return;
        case WorkEventKind::Prepared:
        case WorkEventKind::Failed:
            break;
    }
    counters_.read_nanoseconds = saturating_add(counters_.read_nanoseconds, event.read_ns);
    counters_.prepare_nanoseconds = saturating_add(counters_.prepare_nanoseconds, event.prepare_ns);
    // Read before the flag is dropped on the next line; a cancelled job's result is not used even
    // if it succeeded.
    const bool cancelled = node.job_cancel->is_cancelled();
    node.job_cancel.reset();
    if (cancelled) {
        // Demand came back while the cancelled job was still running, so the node starts over, and
        // the `dispatch` later in the same step can already pick it up.
        if (node.total_demand > 0) {
            node.state = ResidencyState::Queued;
            ++counters_.discarded_completions;
        } else {
            node.state = ResidencyState::Cancelled;
        }
    } else if (node.total_demand == 0) {
        node.state = ResidencyState::Cancelled;
    } else if (event.kind == WorkEventKind::Failed) {
        fail(node, event.error);
    } else if (event.prepared->key != node.key) {
        fail(node, ResourceError::InvalidData);
    } else {
        node.prepared = std::move(event.prepared);
        node.stamp = now_;
        // With no device bytes there is nothing to upload, so the prepared value alone makes the
        // node resident.
        node.state = node.spec->device_bytes == 0 ? ResidencyState::Resident
                                                  : ResidencyState::AwaitingPromotion;
    }
}

void Residency::dispatch() {
    scratch_.clear();
    for (std::uint32_t i = 0; i < nodes_.size(); ++i) {
        const Node& node = nodes_[i];
        if (node.total_demand == 0 || node.prepared || node.job_cancel ||
            node.state == ResidencyState::Failed)
            continue;
        // Dependencies need only be prepared, not resident, so a job can start while their uploads
        // are still running. A node without dependencies is ready at once.
        const bool ready =
            std::all_of(node.dependencies.begin(), node.dependencies.end(),
                        [&](std::uint32_t d) { return nodes_[d].prepared != nullptr; });
        if (ready) scratch_.push_back(i);
    }
    // Stable, so equal priorities keep manifest order: nodes 0, 1, 2 with priorities 1, 5, 5 are
    // tried as 1, 2, 0.
    std::stable_sort(scratch_.begin(), scratch_.end(), [&](std::uint32_t a, std::uint32_t b) {
        return nodes_[a].top_priority > nodes_[b].top_priority;
    });
    for (const std::uint32_t index : scratch_) {
        Node& node = nodes_[index];
        // Repeats only after a successful eviction; every other path leaves the loop.
        for (;;) {
            if (job_counter_ == std::numeric_limits<std::uint64_t>::max()) {
                fail(node, ResourceError::GenerationExhausted);
                break;
            }
            // Provisional until the send succeeds, so a refused send uses up no number.
            const std::uint64_t job_id = job_counter_ + 1;
            const ResourceSpec& spec = *node.spec;
            if (spec.dependencies.size() > kMaxDependencies ||
                spec.dependencies.size() != node.dependencies.size()) {
                fail(node, ResourceError::InvalidRequest);
                break;
            }
            std::optional<std::size_t> idle;
            bool duplicate = false;
            for (std::size_t w = 0; w < pool_->size(); ++w) {
                const auto& worker = pool_->worker(w);
                if (worker.resource == spec.id.get() && worker.job == job_id) duplicate = true;
                // Resource 0 can mark an idle worker because a `ResourceId` is never 0.
                if (!idle && worker.resource == 0) idle = w;
            }
            if (duplicate) {
                fail(node, ResourceError::InvalidRequest);
                break;
            }
            if (!idle) break;
            if (!spec.valid_storage()) {
                fail(node, ResourceError::InvalidRequest);
                break;
            }
            const bool overflow =
                spec.input_bytes > std::numeric_limits<std::uint64_t>::max() - spec.prepared_bytes;
            auto reservation = overflow ? std::unexpected(ResourceError::Budget)
                                        : memory_->reserve(spec.input_bytes + spec.prepared_bytes);
            if (!reservation) {
                // Each round gives up one idle node and tries again, so the loop ends when none is
                // left. The waiting node is then not failed; it keeps its state and is tried again
                // in a later step.
                if (evict_one()) continue;
                break;
            }
            Job job{.id = job_id,
                    .resource = spec.id,
                    .spec = node.spec,
                    .cancellation = std::make_shared<Cancellation>(),
                    .reservation = std::move(*reservation),
                    .queued_at = std::chrono::steady_clock::now()};
            job.dependencies.reserve(node.dependencies.size());
            // The copied pointers raise the use count of each dependency's prepared value, so
            // `evict_one` passes over it while the job holds it.
            for (std::size_t d = 0; d < node.dependencies.size(); ++d)
                job.dependencies.push_back(
                    Dependency{nodes_[node.dependencies[d]].prepared, spec.dependencies[d]});
            std::shared_ptr<Cancellation> cancellation = job.cancellation;
            const SendStatus sent = pool_->dispatch(*idle, job);
            if (sent == SendStatus::Disconnected) {
                fail(node, ResourceError::WorkerStopped);
                break;
            }
            // Nothing has been recorded on the node yet, so it simply remains a candidate for the
            // next step.
            if (sent == SendStatus::Full) break;
            job_counter_ = job_id;
            node.job = job_id;
            node.job_cancel = std::move(cancellation);
            // Set at once rather than on the worker's first event, so a poll in between already
            // shows the job as under way.
            node.state = ResidencyState::Reading;
            break;
        }
    }
}

// Picks the node untouched for longest among those with no demand, no job and no upload in
// progress. A use count of 1 means that only the node holds the value; evicting one held elsewhere
// would free no memory.
bool Residency::evict_one() {
    std::optional<std::uint32_t> chosen;
    for (std::uint32_t i = 0; i < nodes_.size(); ++i) {
        const Node& node = nodes_[i];
        if (node.total_demand != 0 || node.job_cancel || !node.prepared) continue;
        if (node.device && !node.device->resident()) continue;
        if (node.prepared.use_count() != 1) continue;
        if (node.device && node.device->allocation.use_count() != 1) continue;
        // The strict comparison keeps the lower index on a tie: stamps 40, 10, 10 choose node 1.
        if (!chosen || node.stamp < nodes_[*chosen].stamp) chosen = i;
    }
    if (!chosen) return false;
    Node& node = nodes_[*chosen];
    node.device.reset();
    node.prepared.reset();
    // Not a final state: the next demand queues the node again, and it is read and prepared afresh
    // because its value is gone.
    node.state = ResidencyState::Evicted;
    ++counters_.evictions;
    return true;
}

}  // namespace drav_residency
