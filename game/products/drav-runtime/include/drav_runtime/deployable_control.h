#pragma once
// Whether a deployable can physically stand where it is asked for on the active arena: inside
// the playable area, on a support close to the requested height, clear of arena geometry and
// out of protected staging areas. The world holds what the checks need (one collision query
// scratch for the arena, a cache of the supports found for bots) and the result of every control
// slot's last deployable request. Checks never fail: a failed query turns into a constraint code
// or a dropped candidate.

#include <array>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <vector>

#include "arena_data/collision_query.h"
#include "drav_core/numeric.h"
#include "drav_simulation/power_grid/deployable/field.h"
#include "drav_simulation/power_grid/types.h"

namespace drav_simulation::power_grid {
class PowerGridMatch;
}

namespace drav_runtime {

inline constexpr std::size_t kDeployableControlSlots = 24;

// The surface a deployable stands on: its top, and the collision box when it is one (a terrain
// support has none).
struct PlacementSupport {
    std::int32_t top = 0;  // millimetres
    std::optional<std::uint32_t> collision_box_index{};

    friend constexpr bool operator==(const PlacementSupport&, const PlacementSupport&) = default;
};

struct BotPlacementSupportKey {
    std::int32_t x = 0;  // millimetres
    std::int32_t z = 0;
    std::int32_t half_width_x = 0;
    std::int32_t half_width_z = 0;

    friend constexpr bool operator==(const BotPlacementSupportKey&,
                                     const BotPlacementSupportKey&) = default;
};

// Supports found for bot candidates, reserved once: looking up and inserting never allocate. A
// key that finds the cache full is not stored; its caller asks the query again next time, so
// results do not depend on what the cache holds.
class BotPlacementSupportCache {
  public:
    // Room for 32 candidates per socket, at most 8192 entries.
    static constexpr std::size_t kEntriesPerSocket = 32;
    static constexpr std::size_t kMaximumEntries = 8192;
    static std::size_t capacity_for_sockets(std::size_t socket_count);

    BotPlacementSupportCache() = default;
    // Throws nothing: an allocation failure answers false and leaves the cache without room.
    bool try_reserve(std::size_t capacity);

    std::optional<PlacementSupport> find(const BotPlacementSupportKey& key) const;
    // Adds the entry or replaces the support of an existing key; false when the cache is full
    // and the key is new (nothing stored).
    bool insert(const BotPlacementSupportKey& key, const PlacementSupport& support);

    std::size_t size() const { return size_; }
    std::size_t capacity() const { return capacity_; }

  private:
    struct Entry {
        BotPlacementSupportKey key{};
        PlacementSupport support{};
        bool occupied = false;
    };
    std::size_t probe_start(const BotPlacementSupportKey& key) const;

    std::vector<Entry> entries_{};  // open addressing, a power of two at least twice the capacity
    std::size_t capacity_ = 0;
    std::size_t size_ = 0;
};

// The requested pose of a deployable; the constraint replaces y with the support's top.
struct PlacementPose {
    std::int32_t x = 0;  // millimetres
    std::int32_t y = 0;
    std::int32_t z = 0;
};

struct DeployablePlacementProposal {
    std::int32_t x = 0;  // millimetres; y is the support's top
    std::int32_t y = 0;
    std::int32_t z = 0;
    std::int32_t yaw = 0;  // millidegrees
    std::uint16_t supporting_socket = 0;
    std::uint8_t weapon_kind = 0;

    friend constexpr bool operator==(const DeployablePlacementProposal&,
                                     const DeployablePlacementProposal&) = default;
};

// The answer to a slot's last deployable request, placement or cancellation.
struct DeployableControlResult {
    std::optional<drav_simulation::power_grid::DeployableId> deployable{};
    drav_simulation::power_grid::DeployableRequestOutcome outcome{};
    std::uint32_t revision = 0;

    friend constexpr bool operator==(const DeployableControlResult&,
                                     const DeployableControlResult&) = default;
};

class AuthoritativeDeployableControlWorld {
  public:
    // Empty results, a scratch for `arena` and an empty cache reserved for its sockets; an
    // allocation failure of either is Allocation.
    static std::expected<AuthoritativeDeployableControlWorld, arena_data::ArenaCollisionQueryError>
    try_for(const arena_data::PreparedArenaData& arena);

    // Empties every result; the scratch and the cache stay (they describe the arena).
    void reset();

    const std::optional<DeployableControlResult>& result(std::size_t slot) const {
        return results_[slot];
    }
    std::optional<DeployableControlResult>& result_mut(std::size_t slot) { return results_[slot]; }
    std::span<const std::optional<DeployableControlResult>, kDeployableControlSlots> results()
        const {
        return results_;
    }

    // Judges a requested pose; `pose.y` becomes the support's top once a support is found.
    drav_simulation::power_grid::DeployablePlacementConstraint placement_constraint(
        const drav_simulation::power_grid::PowerGridMatch& match,
        const arena_data::PreparedArenaData& arena, PlacementPose& pose,
        std::optional<PlacementSupport> support);

    // The highest collision-box or terrain surface under the footprint; boxes above
    // `maximum_top` (world units) do not count, terrain always does.
    std::expected<PlacementSupport, arena_data::ArenaCollisionQueryError> support_with_maximum_top(
        const arena_data::PreparedArenaData& arena, std::int32_t x, std::int32_t z,
        std::int32_t half_width_x, std::int32_t half_width_z, float maximum_top);

    // The best pose around the team's powered sockets for the ship with fleet handle `player`,
    // or none. `reserved` holds positions other bots are about to take; the first three count.
    std::optional<DeployablePlacementProposal> placement_proposal(
        const drav_simulation::power_grid::PowerGridMatch& match,
        const arena_data::PreparedArenaData& arena, drav_simulation::power_grid::ActorHandle player,
        std::uint8_t weapon_kind, std::uint8_t seed,
        std::span<const std::optional<drav_simulation::power_grid::DeployablePosition>> reserved);

    const BotPlacementSupportCache& support_cache() const { return cache_; }
    const arena_data::ArenaCollisionQueryScratch& scratch() const { return scratch_; }

  private:
    AuthoritativeDeployableControlWorld(arena_data::ArenaCollisionQueryScratch scratch,
                                        BotPlacementSupportCache cache);

    std::array<std::optional<DeployableControlResult>, kDeployableControlSlots> results_{};
    arena_data::ArenaCollisionQueryScratch scratch_;
    BotPlacementSupportCache cache_;
};

// Whether the footprint (centre x, z and half extents, millimetres) touches a socket's
// deployment exclusion envelope or the launch rectangle of a staging pad: 12 m behind to 36 m in
// front of the pad and 14 m to each side, widened by the half footprint, bounds included.
bool protected_footprint(const drav_simulation::power_grid::PowerGridMatch& match, std::int32_t x,
                         std::int32_t z, std::int32_t half_x, std::int32_t half_height,
                         std::int32_t half_z);

using drav_core::numeric::i128;
using drav_core::numeric::u128;

namespace fairness {

// The smallest squared distance (mm^2) from (x, z) to a deployable present in the field, the
// excluded one skipped; the largest value when there is none.
u128 nearest_reserved_deployable_distance_squared(
    const drav_simulation::power_grid::PowerGridMatch& match,
    std::optional<drav_simulation::power_grid::DeployableId> exclude, std::int32_t x,
    std::int32_t z);

}  // namespace fairness

// Deployables of `team` supported by `socket` that are not destroyed.
std::uint64_t friendly_supporting_node_load(
    const drav_simulation::power_grid::PowerGridMatch& match, drav_gameplay::Team team,
    std::uint16_t socket);

namespace bot_placement {

// How far (x, z) in millimetres lies toward the enemy hangar root from the team's own, in whole
// units times millimetres; none when a root lies outside the topology.
std::optional<i128> bot_frontline_progress_millimeter_world(
    const drav_simulation::power_grid::PowerGridMatch& match, drav_gameplay::Team team,
    std::int32_t x, std::int32_t z);

}  // namespace bot_placement
}  // namespace drav_runtime
