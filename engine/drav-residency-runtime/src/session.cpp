/*
 * Keeps the request and retain slots through which callers put demand on resources, and wraps them
 * in the two ends of a session. A request claims a slot and demands its node; once that node is
 * resident, retain() adds a second, independent demand, and cancel(), forget() and release()
 * withdraw what was placed. SessionDriver owns the shared cell and advances time, while Client
 * reaches it through a weak pointer. Calls from either end take a borrow on the cell first and
 * return an error if they can't get it.
 */
#include "drav_residency/session_driver.h"

#include <limits>

namespace drav_residency {

namespace {

// A slot that has reached this generation is not handed out again, so the counter can't wrap round
// and make an old handle match a new use.
constexpr std::uint32_t kLastGeneration = std::numeric_limits<std::uint32_t>::max();

}  // namespace

// Brings the session's clock up to the last advance before a client call changes anything. It
// fails rather than let now_ move backwards, and leaves now_ as it was in that case.
std::expected<void, ResourceError> Residency::take_time() {
    if (last_advance_ < now_) return std::unexpected(ResourceError::InvalidRequest);
    now_ = last_advance_;
    return {};
}

// Asks whether the whole closure could be held at once under the full budget, whatever is in use
// at the moment. It sums prepared and staging bytes, then adds one input buffer per worker, taking
// the largest inputs as the worst case. Without staging, prepared sizes 10, 20, 30 and inputs 5,
// 9, 7 need 60 + 9 + 7 = 76 bytes with two workers and 69 with one.
std::expected<void, ResourceError> Residency::fits(std::uint32_t index) const {
    constexpr std::uint64_t kMax = std::numeric_limits<std::uint64_t>::max();
    std::uint64_t prepared = 0;
    std::uint64_t device = 0;
    std::uint64_t largest = 0;
    std::uint64_t second = 0;
    // Compares against the room left before adding, so an overflow is reported as false and the
    // sum stays unchanged.
    auto add = [](std::uint64_t& sum, std::uint64_t value) {
        if (sum > kMax - value) return false;
        sum += value;
        return true;
    };
    for (const std::uint32_t member : nodes_[index].closure) {
        const ResourceSpec& spec = *nodes_[member].spec;
        if (!add(prepared, spec.prepared_bytes)) return std::unexpected(ResourceError::Budget);
        // Staging is host memory, so it counts toward the prepared total and not the device total.
        if (promotion_ && spec.device_bytes != 0 && !add(prepared, promotion_->staging_for(spec)))
            return std::unexpected(ResourceError::Budget);
        if (!add(device, spec.device_bytes)) return std::unexpected(ResourceError::Budget);
        // Keeps the two largest inputs in one pass. For 5, 9, 7 the pair goes (5, 0), (9, 5), (9,
        // 7). Two equal inputs fill both places, because the second one fails the first test and
        // passes the other.
        if (spec.input_bytes > largest) {
            second = largest;
            largest = spec.input_bytes;
        } else if (spec.input_bytes > second) {
            second = spec.input_bytes;
        }
    }
    if (budget_.workers >= 1 && !add(prepared, largest))
        return std::unexpected(ResourceError::Budget);
    if (budget_.workers >= 2 && !add(prepared, second))
        return std::unexpected(ResourceError::Budget);
    // Using the budget up exactly is allowed.
    if (prepared > budget_.memory_bytes || device > budget_.device_bytes)
        return std::unexpected(ResourceError::Budget);
    return {};
}

// The checks that can fail come before the first write, so a refused request leaves slots,
// counters and demand as they were. A resource that could never fit is turned away here instead of
// waiting in the queue.
std::expected<RequestHandle, ResourceError> Residency::request(ResourceId id,
                                                               RequestOptions options) {
    const std::optional<std::uint32_t> index = node_of(id);
    if (!index) return std::unexpected(ResourceError::InvalidRequest);
    if (auto fit = fits(*index); !fit) return std::unexpected(fit.error());
    std::optional<std::size_t> free;
    for (std::size_t i = 0; i < request_slots_.size(); ++i) {
        if (!request_slots_[i].occupied && request_slots_[i].generation < kLastGeneration) {
            free = i;
            break;
        }
    }
    if (!free) return std::unexpected(ResourceError::Busy);
    // Guards the narrowing of the slot index to the 32 bits a handle carries.
    if (*free > kLastGeneration) return std::unexpected(ResourceError::GenerationExhausted);
    RequestSlot& slot = request_slots_[*free];
    // Raised on each new use, so handles from the slot's earlier uses carry a different
    // generation.
    ++slot.generation;
    slot.occupied = true;
    slot.options = options;
    slot.node = *index;
    slot.demanding = true;
    slot.missed = false;
    slot.status.reset();

    const Node& node = nodes_[*index];
    // Read before demand() is called below, so that this request's own demand is not mistaken for
    // an earlier one it could join. A request that neither hits nor joins shows up in the requests
    // counter alone.
    const bool all_resident = aggregate(*index).state == ResidencyState::Resident;
    if (all_resident)
        ++counters_.hits;
    else if (node.total_demand > 0)
        ++counters_.joined;
    ++counters_.requests;
    demand(*index, options.priority, true, options.retry_failed);
    refresh_requests();
    return RequestHandle{scope_, slot.generation, static_cast<std::uint32_t>(*free)};
}

// Withdraws the demand but keeps the slot occupied, so the caller still has to call forget() to
// free it. Cancelling twice succeeds, yet demand is withdrawn and counted just once because
// `demanding` is false by then.
std::expected<void, ResourceError> Residency::cancel(RequestHandle handle) {
    RequestSlot* slot = request_slot(handle);
    if (slot == nullptr) return std::unexpected(ResourceError::StaleHandle);
    if (slot->demanding) {
        demand(slot->node, slot->options.priority, false, false);
        ++counters_.cancels;
    }
    slot->demanding = false;
    slot->status = RequestStatus{ResidencyState::Cancelled, ResourceError::Cancelled, slot->missed};
    return {};
}

// Frees the slot, withdrawing the demand first if it is still held; this does not count as a
// cancel. The generation stays as it is until request() claims the slot again.
std::expected<void, ResourceError> Residency::forget(RequestHandle handle) {
    RequestSlot* slot = request_slot(handle);
    if (slot == nullptr) return std::unexpected(ResourceError::StaleHandle);
    if (slot->demanding) demand(slot->node, slot->options.priority, false, false);
    slot->demanding = false;
    slot->occupied = false;
    slot->status.reset();
    return {};
}

// Turns a resident request into a hold of its own. The new slot places separate demand, so the
// request can be cancelled or forgotten afterwards without taking this demand away. The caller
// ends it with release().
std::expected<RetainHandle, ResourceError> Residency::retain(RequestHandle handle) {
    auto status = poll(handle);
    if (!status) return std::unexpected(status.error());
    if (status->state != ResidencyState::Resident)
        return std::unexpected(ResourceError::NotResident);
    const RequestSlot* request = request_slot(handle);
    if (request == nullptr) return std::unexpected(ResourceError::StaleHandle);
    std::optional<std::size_t> free;
    for (std::size_t i = 0; i < retain_slots_.size(); ++i) {
        if (!retain_slots_[i].used && retain_slots_[i].generation < kLastGeneration) {
            free = i;
            break;
        }
    }
    if (!free) return std::unexpected(ResourceError::Busy);
    if (*free > kLastGeneration) return std::unexpected(ResourceError::GenerationExhausted);
    RetainSlot& slot = retain_slots_[*free];
    ++slot.generation;
    slot.used = true;
    // Node and priority are copied because the request slot may be reused while this one lives.
    // release() needs the same priority to withdraw exactly the demand placed here.
    slot.node = request->node;
    slot.priority = request->options.priority;
    demand(slot.node, slot.priority, true, false);
    return RetainHandle{scope_, slot.generation, static_cast<std::uint32_t>(*free)};
}

std::expected<void, ResourceError> Residency::release(RetainHandle handle) {
    const RetainSlot* found = retain_slot(handle);
    if (found == nullptr) return std::unexpected(ResourceError::StaleHandle);
    // The lookup above checks the handle but yields a const pointer, so the slot is fetched again
    // by index for writing.
    RetainSlot& slot = retain_slots_[handle.slot];
    slot.used = false;
    demand(slot.node, slot.priority, false, false);
    return {};
}

// The errors tell three cases apart: InvalidRequest for storage that is not a blob, NotResident
// when nothing is prepared, and Unavailable when the prepared value is of another kind. The
// visitor runs inside this call, and for a Client call also inside its shared borrow.
std::expected<void, ResourceError> Residency::visit_blob(RetainHandle handle,
                                                         const BlobVisitor& visitor) const {
    const RetainSlot* slot = retain_slot(handle);
    if (slot == nullptr) return std::unexpected(ResourceError::StaleHandle);
    const Node& node = nodes_[slot->node];
    if (node.spec->storage != kStorageBlob) return std::unexpected(ResourceError::InvalidRequest);
    if (!node.prepared) return std::unexpected(ResourceError::NotResident);
    if (node.prepared->value->kind() != PreparedKind::Blob)
        return std::unexpected(ResourceError::Unavailable);
    visitor(node.prepared->value->blob());
    return {};
}

// Most figures are copied from the session's counters, but the two `used` values are read from the
// budgets at the time of the call.
ResidencyMetrics Residency::metrics() const {
    const ResidencyCounters& c = counters_;
    return ResidencyMetrics{
        .requests = c.requests,
        .joined = c.joined,
        .hits = c.hits,
        .cancels = c.cancels,
        .evictions = c.evictions,
        .failures = c.failures,
        .discarded_completions = c.discarded_completions,
        .deadline_misses = c.deadline_misses,
        .queue_wait_nanoseconds = c.queue_wait_nanoseconds,
        .read_nanoseconds = c.read_nanoseconds,
        .prepare_nanoseconds = c.prepare_nanoseconds,
        .memory_used = memory_->used(),
        .device_used = device_->used(),
        .promotions = c.promotions,
        .promoted_bytes = c.promoted_bytes,
        .promotion_nanoseconds = c.promotion_nanoseconds,
        .promotion_overruns = c.promotion_overruns,
    };
}

std::shared_ptr<SourceMemoryBudget> Residency::source_memory_budget() const {
    return source_memory_->handle();
}

std::pair<SessionDriver, std::unique_ptr<Client>> SessionDriver::create(
    std::unique_ptr<Residency> residency) {
    auto cell = std::make_shared<SessionCell>();
    cell->residency = std::move(residency);
    // The client must be built before the cell is moved into the driver on the next line, which
    // would leave this pointer null.
    auto client = std::make_unique<Client>(cell);
    return {SessionDriver(std::move(cell)), std::move(client)};
}

std::expected<void, ResourceError> SessionDriver::advance(std::uint64_t now, std::uint64_t frame) {
    auto borrow = cell_->borrow.try_exclusive();
    if (!borrow) return std::unexpected(borrow.error());
    return cell_->residency->advance(now, frame);
}

std::expected<AdapterPin, ResourceError> SessionDriver::pin_adapter(RetainHandle handle,
                                                                    std::uint64_t adapter_bytes) {
    auto borrow = cell_->borrow.try_shared();
    if (!borrow) return std::unexpected(borrow.error());
    return cell_->residency->pin_adapter(handle, adapter_bytes);
}

std::expected<std::shared_ptr<DeviceAllocation>, ResourceError> SessionDriver::resident(
    RetainHandle handle) {
    auto borrow = cell_->borrow.try_shared();
    if (!borrow) return std::unexpected(borrow.error());
    return cell_->residency->resident(handle);
}

namespace {

// Runs `operation` on the session under a borrow; Unavailable once the session is gone.
template <class Operation>
auto with_session(const std::weak_ptr<SessionCell>& weak, bool exclusive, bool timed,
                  Operation&& operation) -> decltype(operation(std::declval<Residency&>())) {
    // The strong pointer keeps the session alive until the operation returns, even if the driver
    // is destroyed meanwhile. It is declared before the borrow, so the borrow is given up first.
    std::shared_ptr<SessionCell> cell = weak.lock();
    if (!cell) return std::unexpected(ResourceError::Unavailable);
    auto borrow = exclusive ? cell->borrow.try_exclusive() : cell->borrow.try_shared();
    if (!borrow) return std::unexpected(borrow.error());
    // take_time() writes to the session, so a timed call must also be exclusive; the callers below
    // pass both flags alike. If the clock check fails, the operation is not run.
    if (timed) {
        if (auto time = cell->residency->take_time(); !time) return std::unexpected(time.error());
    }
    return operation(*cell->residency);
}

}  // namespace

std::expected<std::shared_ptr<SourceMemoryBudget>, ResourceError> Client::source_memory_budget() {
    // The plain result is wrapped in std::expected because with_session() takes its return type
    // from the operation and needs somewhere to put its own errors.
    return with_session(cell_, false, false, [](Residency& r) {
        return std::expected<std::shared_ptr<SourceMemoryBudget>, ResourceError>(
            r.source_memory_budget());
    });
}

std::expected<RequestHandle, ResourceError> Client::request(ResourceId id, RequestOptions options) {
    return with_session(cell_, true, true, [&](Residency& r) { return r.request(id, options); });
}

// An ordinary request with no deadline and no retry of failed resources. It takes a request slot
// like the others, so its handle must be forgotten too.
std::expected<RequestHandle, ResourceError> Client::prefetch(ResourceId id, std::uint8_t priority) {
    return request(
        id, RequestOptions{.deadline = std::nullopt, .retry_failed = false, .priority = priority});
}

std::expected<RequestStatus, ResourceError> Client::poll(RequestHandle handle) {
    return with_session(cell_, false, false, [&](Residency& r) { return r.poll(handle); });
}

std::expected<void, ResourceError> Client::cancel(RequestHandle handle) {
    return with_session(cell_, true, true, [&](Residency& r) { return r.cancel(handle); });
}

std::expected<void, ResourceError> Client::forget(RequestHandle handle) {
    return with_session(cell_, true, true, [&](Residency& r) { return r.forget(handle); });
}

std::expected<RetainHandle, ResourceError> Client::retain(RequestHandle handle) {
    return with_session(cell_, true, true, [&](Residency& r) { return r.retain(handle); });
}

std::expected<void, ResourceError> Client::release(RetainHandle handle) {
    return with_session(cell_, true, true, [&](Residency& r) { return r.release(handle); });
}

std::expected<void, ResourceError> Client::visit_blob(RetainHandle handle,
                                                      const BlobVisitor& visitor) {
    return with_session(cell_, false, false,
                        [&](Residency& r) { return r.visit_blob(handle, visitor); });
}

std::expected<ResidencyMetrics, ResourceError> Client::metrics() {
    return with_session(cell_, false, false, [](Residency& r) {
        return std::expected<ResidencyMetrics, ResourceError>(r.metrics());
    });
}

}  // namespace drav_residency
