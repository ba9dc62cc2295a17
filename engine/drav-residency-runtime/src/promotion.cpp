// The promotion phase of the broker's step: stopped entries are cancelled or dropped first, then
// uploads in progress are stepped, then new uploads begin, within the frame's bytes, steps and
// time.

#include "drav_residency/broker.h"

#include <algorithm>
#include <limits>

namespace drav_residency {

namespace {

std::uint64_t saturating_add(std::uint64_t a, std::uint64_t b) noexcept {
    return a > std::numeric_limits<std::uint64_t>::max() - b
               ? std::numeric_limits<std::uint64_t>::max()
               : a + b;
}

}  // namespace

void Residency::promote() {
    const Instant start = std::chrono::steady_clock::now();
    std::uint64_t remaining_bytes = budget_.promotion_bytes_per_frame;
    std::uint32_t remaining_steps = budget_.promotion_steps_per_frame;

    // Reused on each call to hold the indices of this step's candidates.
    scratch_.clear();
    for (std::uint32_t i = 0; i < nodes_.size(); ++i) {
        const Node& node = nodes_[i];
        // Stopped entries are taken whatever their demand or state, since they still have to be
        // cleaned up.
        if (node.device && node.device->stop) {
            scratch_.push_back(i);
            continue;
        }
        if (node.total_demand == 0 || node.state != ResidencyState::AwaitingPromotion ||
            !node.prepared)
            continue;
        // A node may start only when its direct dependencies are resident, so promotion proceeds
        // from the bottom of the graph upwards.
        const bool ready = std::all_of(
            node.dependencies.begin(), node.dependencies.end(),
            [&](std::uint32_t d) { return nodes_[d].state == ResidencyState::Resident; });
        if (ready) scratch_.push_back(i);
    }
    auto rank = [&](std::uint32_t i) {
        const Node& node = nodes_[i];
        const bool stopped = node.device && node.device->stop;
        // Smaller ranks go first, so priority is negated: among new uploads, priority 5 gives (2,
        // -5) and precedes (2, -3). Widening to int comes before the negation.
        return std::make_pair(stopped ? 0 : (node.device ? 1 : 2), -int{node.top_priority});
    };
    // Equal ranks keep ascending node order.
    std::stable_sort(scratch_.begin(), scratch_.end(),
                     [&](std::uint32_t a, std::uint32_t b) { return rank(a) < rank(b); });

    std::uint32_t used_steps = 0;
    for (const std::uint32_t index : scratch_) {
        // Limits are tested between entries only, so a single long step can still run past the
        // time allowed.
        if (remaining_bytes == 0 || remaining_steps == 0 ||
            worker::elapsed(start) >= budget_.promotion_time_per_frame)
            break;
        // Each entry costs one step, including cancellations and attempts that move no bytes.
        --remaining_steps;
        ++used_steps;
        promote_one(index, remaining_bytes);
    }

    const std::uint64_t elapsed = worker::elapsed(start);
    counters_.promotion_nanoseconds = saturating_add(counters_.promotion_nanoseconds, elapsed);
    if (elapsed > budget_.promotion_time_per_frame && used_steps > 0)
        ++counters_.promotion_overruns;
}

// Performs one action for one node: cancel or drop a stopped entry, begin an upload, or step a
// running one. Beginning moves no bytes here; the first transfer waits for a later call.
void Residency::promote_one(std::uint32_t index, std::uint64_t& remaining_bytes) {
    Node& node = nodes_[index];
    const ResourceSpec& spec = *node.spec;

    if (node.device && node.device->stop) {
        GpuEntry& entry = *node.device;
        // With no upload to cancel, or nothing to cancel it with, the entry is dropped at once.
        if (entry.resident() || !promotion_ || !entry.upload) {
            node.device.reset();
            return;
        }
        entry.upload->cancel_requested = true;
        // Any result but zero keeps the entry with its stop mark, so the next promote() picks it
        // up and cancels again.
        if (promotion_->cancel(*entry.upload) == 0) node.device.reset();
        return;
    }

    if (!node.device) {
        auto device = device_->reserve(spec.device_bytes);
        // A full budget is not a failure: something is evicted and the node, its state unchanged,
        // is tried again later.
        if (!device) {
            evict_one();
            return;
        }
        auto staging = memory_->reserve(promotion_ ? promotion_->staging_for(spec) : 0);
        if (!staging) {
            device->reset();
            evict_one();
            return;
        }
        if (!node.prepared) {
            // Both reservations go back before the node fails; nothing else would return them.
            fail(node, ResourceError::NotResident);
            return;
        }
        if (!promotion_) {
            fail(node, ResourceError::Unavailable);
            return;
        }
        auto upload = promotion_->begin(spec, *node.prepared);
        if (!upload) {
            device->reset();
            staging->reset();
            // Busy and Budget are treated as passing shortages worth a retry after eviction; other
            // errors fail the node.
            if (upload.error() == ResourceError::Busy || upload.error() == ResourceError::Budget)
                evict_one();
            else
                fail(node, upload.error());
            return;
        }
        // The entry appears only once the upload has begun, and from then on it owns both
        // reservations.
        node.device.emplace();
        node.device->upload = std::move(*upload);
        node.device->device = std::move(*device);
        node.device->staging = std::move(*staging);
        return;
    }

    GpuEntry& entry = *node.device;
    if (entry.resident() || !node.prepared || !entry.upload) {
        fail(node, ResourceError::NotResident);
        return;
    }
    const std::uint64_t allowance = remaining_bytes;
    auto stepped = promotion_->step(*entry.upload, allowance);
    if (!stepped) {
        fail(node, stepped.error());
        return;
    }
    // Bytes beyond the allowance are still counted, but the upload is rejected. Past this check
    // the subtraction below cannot wrap.
    if (stepped->bytes_used > allowance) {
        ++counters_.promotion_overruns;
        counters_.promoted_bytes = saturating_add(counters_.promoted_bytes, stepped->bytes_used);
        fail(node, ResourceError::InvalidData);
        return;
    }
    remaining_bytes -= stepped->bytes_used;
    counters_.promoted_bytes = saturating_add(counters_.promoted_bytes, stepped->bytes_used);
    // No resident object yet means the upload needs more steps; the entry stays for the next call.
    if (!stepped->resident) return;

    // Shared ownership lets pins hold the memory and its reservations after the node's entry is
    // gone.
    auto allocation = std::make_shared<DeviceAllocation>();
    allocation->device = std::move(entry.device);
    allocation->staging = std::move(entry.staging);
    allocation->resident = std::move(stepped->resident);
    entry.upload.reset();
    entry.allocation = allocation;

    const bool audio = spec.storage == kStorageAudio;
    const std::uint64_t keep = audio && promotion_->has_audio_promotion() ? kAudioStagingBytes : 0;
    // shrink_to cannot grow a reservation, so one smaller than the part to keep has to fail here.
    if (allocation->staging.amount() < keep) {
        fail(node, ResourceError::Budget);
        return;
    }
    allocation->staging.shrink_to(keep);
    // Uses the measured size if there is one, else the declared size. With 4096 bytes reserved and
    // 3000 reported, the shrink below gives 1096 back.
    const std::uint64_t resident_bytes =
        promotion_->resident_bytes(*allocation->resident).value_or(spec.device_bytes);
    if (resident_bytes > allocation->device.amount()) {
        fail(node, ResourceError::Budget);
        return;
    }
    allocation->device.shrink_to(resident_bytes);
    // Set last, after all size checks, because dependents start their uploads on the strength of
    // this state.
    node.state = ResidencyState::Resident;
    node.stamp = now_;
    ++counters_.promotions;
}

}  // namespace drav_residency
