/*
 * Collects one step's contact points and merges them by body pair before handing them on. A caller
 * clears the merger, adds the step's manifolds one by one, then calls emit, which sorts indices
 * rather than the stored data and fills one shared record per pair. The scratch vectors are
 * rebuilt inside emit, so only the manifolds and their points carry over from the adding calls.
 * Sorting by key brings a pair together, and a second sort restores the order of first appearance.
 */
#include "contact_merge.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace drav_physics_layer {

namespace {

// Deeper first; a NaN distance counts as the shallowest so the ordering stays strict.
float depth_key(float distance) {
    return std::isnan(distance) ? std::numeric_limits<float>::infinity() : distance;
}

}  // namespace

void ContactMerger::reserve(std::size_t manifolds, std::size_t contacts) {
    manifolds_.reserve(manifolds);
    order_.reserve(manifolds);
    groups_.reserve(manifolds);
    contacts_.reserve(contacts);
    points_.reserve(contacts);
    selection_.reserve(contacts);
}

// The other vectors need no clearing because emit rebuilds them. Clearing keeps the capacity, so
// the next step reuses the memory.
void ContactMerger::clear() {
    manifolds_.clear();
    contacts_.clear();
}

void ContactMerger::add_manifold(std::uint64_t first_key, void* first_user,
                                 std::uint64_t second_key, void* second_user,
                                 const PhysicsLibraryContact* contacts, std::uint32_t count) {
    if (count == 0) return;
    // The sorted keys make the pair independent of naming order: bodies 7 and 3 give low 3 and
    // high 7, just as 3 and 7 do. The point offset is the size of contacts_ before the insertion
    // below.
    manifolds_.push_back(Manifold{std::min(first_key, second_key), std::max(first_key, second_key),
                                  first_key, first_user, second_user,
                                  static_cast<std::uint32_t>(contacts_.size()), count});
    contacts_.insert(contacts_.end(), contacts, contacts + count);
}

void ContactMerger::emit(PhysicsLibraryCollision& record, Sink sink, void* sink_user) {
    const auto manifold_count = static_cast<std::uint32_t>(manifolds_.size());
    order_.resize(manifold_count);
    for (std::uint32_t i = 0; i < manifold_count; ++i)
        order_[i] = i;
    // Group by pair; within a pair the manifolds stay in dispatcher order.
    std::sort(order_.begin(), order_.end(), [this](std::uint32_t a, std::uint32_t b) {
        const Manifold& x = manifolds_[a];
        const Manifold& y = manifolds_[b];
        if (x.low_key != y.low_key) return x.low_key < y.low_key;
        if (x.high_key != y.high_key) return x.high_key < y.high_key;
        // std::sort is not stable, so the index breaks ties and keeps manifolds of a pair in
        // arrival order.
        return a < b;
    });
    groups_.clear();
    for (std::uint32_t i = 0; i < manifold_count;) {
        const Manifold& head = manifolds_[order_[i]];
        std::uint32_t end = i + 1;
        while (end < manifold_count && manifolds_[order_[end]].low_key == head.low_key &&
               manifolds_[order_[end]].high_key == head.high_key)
            ++end;
        // Thanks to the tie-break, order_[i] is the lowest manifold index of the pair, hence its
        // first arrival.
        groups_.push_back(Group{order_[i], i, end});
        i = end;
    }
    std::sort(groups_.begin(), groups_.end(),
              [](const Group& a, const Group& b) { return a.first_manifold < b.first_manifold; });

    for (const Group& group : groups_) {
        const Manifold& lead = manifolds_[group.first_manifold];
        points_.clear();
        for (std::uint32_t k = group.begin; k < group.end; ++k) {
            const Manifold& m = manifolds_[order_[k]];
            const bool swapped = m.first_key != lead.first_key;
            for (std::uint32_t j = 0; j < m.contact_count; ++j)
                points_.push_back(PointRef{m.first_contact + j, swapped});
        }
        const auto total = static_cast<std::uint32_t>(points_.size());
        selection_.resize(total);
        for (std::uint32_t i = 0; i < total; ++i)
            selection_[i] = i;
        std::uint32_t kept = total;
        // With 103 points the three shallowest drop out; at equal depth the earlier point wins.
        if (total > kPhysicsLibraryMaxContacts) {
            kept = kPhysicsLibraryMaxContacts;
            const auto deeper = [this](std::uint32_t a, std::uint32_t b) {
                const float da = depth_key(contacts_[points_[a].contact].distance);
                const float db = depth_key(contacts_[points_[b].contact].distance);
                if (da != db) return da < db;
                return a < b;
            };
            // This only splits the deepest points from the rest and leaves both parts in no useful
            // order, so the kept indices are sorted again below.
            std::nth_element(selection_.begin(), selection_.begin() + kept, selection_.end(),
                             deeper);
            std::sort(selection_.begin(), selection_.begin() + kept);
        }
        record.first_user = lead.first_user;
        record.second_user = lead.second_user;
        record.contact_count = kept;
        record.reserved = 0;
        for (std::uint32_t i = 0; i < kept; ++i) {
            const PointRef& ref = points_[selection_[i]];
            const PhysicsLibraryContact& source = contacts_[ref.contact];
            PhysicsLibraryContact& target = record.contacts[i];
            target.distance = source.distance;
            for (int axis = 0; axis < 3; ++axis) {
                if (ref.swapped) {
                    target.point_on_first[axis] = source.point_on_second[axis];
                    target.point_on_second[axis] = source.point_on_first[axis];
                    target.normal[axis] = -source.normal[axis];
                } else {
                    target.point_on_first[axis] = source.point_on_first[axis];
                    target.point_on_second[axis] = source.point_on_second[axis];
                    target.normal[axis] = source.normal[axis];
                }
            }
        }
        // The record is reused for the next pair, so the sink must copy what it wants to keep.
        // Entries past contact_count may hold points of an earlier pair.
        sink(sink_user, record);
    }
}

}  // namespace drav_physics_layer
