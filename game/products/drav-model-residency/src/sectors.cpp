/*
 * Asks the session ahead of time for model groups whose sectors lie within a band of distances
 * from the viewer. reset sizes the slots, one per group, and install hands over the plan. Each
 * step then measures the distances, settles or cancels running requests, and starts new ones,
 * nearest first. A slot marked done is not asked for again until its group leaves the band.
 */
#include "drav_game_product/model_residency/sectors.h"

#include <cassert>
#include <cmath>
#include <limits>

namespace drav_game_product::model_residency {

using drav_residency::ResidencyState;
using drav_residency::ResourceError;

void SectorPrefetch::reset(float sector_size, std::size_t groups) {
    plan_.reset();
    sector_size_ = sector_size;
    slots_.assign(groups, {});
    distances_.assign(groups, std::numeric_limits<float>::infinity());
    enabled_ = false;
    reported_ = false;
}

void SectorPrefetch::install(std::shared_ptr<const SectorResidencyManifest> plan, bool enabled) {
    plan_ = std::move(plan);
    enabled_ = enabled;
}

std::expected<void, ResourceError> SectorPrefetch::cancel_all(
    drav_residency::ResourceSession& session) {
    for (PrefetchSlot& slot : slots_) {
        if (!slot.request) continue;
        const drav_residency::RequestHandle request = *slot.request;
        slot.request.reset();
        if (auto r = session.cancel(request); !r) return r;
        if (auto r = session.forget(request); !r) return r;
        ++counters_.cancelled;
    }
    return {};
}

std::expected<void, ResourceError> SectorPrefetch::step(drav_residency::ResourceSession& session,
                                                        const PrefetchInputs& inputs) {
    const bool viewer_ok = inputs.viewer && std::isfinite(inputs.viewer->x) &&
                           std::isfinite(inputs.viewer->y) && std::isfinite(inputs.viewer->z);
    // A NaN or infinite position would spoil the distance comparisons below, so it counts as no
    // viewer. As in the other cases here, running requests are then cancelled.
    if (!inputs.live_scene || !viewer_ok || inputs.demand_loading || !enabled_) {
        return cancel_all(session);
    }
    if (!plan_) return {};

    // Infinity stays for a group with no sector in the plan; it lies outside the band, so its slot
    // is freed.
    std::fill(distances_.begin(), distances_.end(), std::numeric_limits<float>::infinity());
    const double fx = double(inputs.viewer->x) / double(sector_size_);
    const double fz = double(inputs.viewer->z) / double(sector_size_);
    for (const ArenaResidencySector& sector : plan_->sectors) {
        if (!sector.model_set) continue;
        assert(*sector.model_set < distances_.size() && "sector group within the slot list");
        // Distance in sectors from the viewer to the cell box, zero inside it. For cells 2 to 3
        // (exclusive) and a viewer at 0.5 it is max(1.5, -2.5, 0) = 1.5.
        const double dx = std::max(
            {double(sector.cell_min_x) - fx, fx - double(sector.cell_max_x_exclusive), 0.0});
        const double dz = std::max(
            {double(sector.cell_min_z) - fz, fz - double(sector.cell_max_z_exclusive), 0.0});
        float& distance = distances_[*sector.model_set];
        // Several sectors can share a group, and the nearest one decides.
        distance = std::min(distance, static_cast<float>(std::hypot(dx, dz)));
    }

    const std::size_t groups = std::min(plan_->group_ids.size(), slots_.size());
    std::size_t outstanding = 0;
    for (std::size_t i = 0; i < groups; ++i) {
        PrefetchSlot& slot = slots_[i];
        const double distance = distances_[i];
        // A running request is kept up to kPrefetchKeepFar, while a new one starts only below
        // kPrefetchStartFar in the loop further down.
        if (distance >= kPrefetchStartNear && distance < kPrefetchKeepFar) {
            if (!slot.request) continue;
            const auto status = session.poll(*slot.request);
            if (!status) return std::unexpected(status.error());
            const ResidencyState state = status->state;
            if (state == ResidencyState::Resident || state == ResidencyState::Failed ||
                state == ResidencyState::Cancelled) {
                if (state == ResidencyState::Resident) {
                    ++counters_.resident;
                } else {
                    ++counters_.failed;
                }
                // The request is forgotten without taking a lease, so the slot holds nothing in
                // the session once it has finished.
                if (auto r = session.forget(*slot.request); !r) return r;
                slot.request.reset();
                slot.done = true;
                ++counters_.completed;
            } else {
                ++outstanding;
            }
        } else {
            if (slot.request) {
                if (auto r = session.cancel(*slot.request); !r) return r;
                if (auto r = session.forget(*slot.request); !r) return r;
                slot.request.reset();
                ++counters_.cancelled;
            }
            // Leaving the band clears done, so the group can be fetched again on a later approach.
            slot.done = false;
        }
    }

    // Each pass gives a slot a request, marks it done or leaves the loop, so the loop ends. On
    // equal distances the lower index wins.
    while (outstanding < kMaxOutstandingPrefetches) {
        std::optional<std::size_t> best;
        for (std::size_t i = 0; i < groups; ++i) {
            const PrefetchSlot& slot = slots_[i];
            const double distance = distances_[i];
            if (slot.done || slot.request || distance < kPrefetchStartNear ||
                distance >= kPrefetchStartFar) {
                continue;
            }
            if (!best || distances_[i] < distances_[*best]) best = i;
        }
        if (!best) break;
        PrefetchSlot& slot = slots_[*best];
        const auto requested = session.prefetch(plan_->group_ids[*best], kPrefetchPriority);
        if (requested) {
            slot.request = *requested;
            ++outstanding;
            ++counters_.issued;
        } else if (requested.error() == ResourceError::Budget) {
            // The group is passed over until it leaves the band, and the next nearest is tried at
            // once.
            slot.done = true;
            ++counters_.pressure;
        } else if (requested.error() == ResourceError::Busy) {
            // Nothing is marked, so the same group can be tried again in the next step.
            break;
        } else {
            last_error_ = requested.error();
            reported_ = false;
            slot.done = true;
        }
    }
    return {};
}

}  // namespace drav_game_product::model_residency
