#pragma once
// What the primary and the shadow submission plans share: the entity fields both instance
// records carry the same way, and the sweep that lays grouped instances out group by group.

#include <cstdint>

namespace drav_native {

struct RenderEntity;
struct RenderResources;

// The three procedural terrain parameters and, in the fourth float, the mode's bits.
void fill_submission_terrain(float (&terrain)[4], const RenderEntity& entity);

// The morph target and weight, written only when the entity morphs the resource drawn: its full
// resource with a link in range and a finite weight in [0, 1]. Otherwise morph is left as it is.
void fill_submission_morph(float (&morph)[2], const RenderEntity& entity,
                           const RenderResources* drawn);

// Each group's firstInstance becomes the sum of the instance counts before it; then every
// instance, in order, takes its group's next slot: place(slot, instance, group).
template <class Group, class Instance, class Place>
void pack_grouped_instances(Group* groups, std::uint64_t group_count, std::uint32_t* cursors,
                            const Instance* instances, std::uint64_t instance_count, Place place) {
    std::uint32_t first = 0;
    for (std::uint64_t g = 0; g < group_count; ++g) {
        groups[g].firstInstance = first;
        first += groups[g].instanceCount;
        cursors[g] = 0;
    }
    for (std::uint64_t i = 0; i < instance_count; ++i) {
        const Instance& instance = instances[i];
        const Group& group = groups[instance.group];
        place(group.firstInstance + cursors[instance.group]++, instance, group);
    }
}

}  // namespace drav_native
