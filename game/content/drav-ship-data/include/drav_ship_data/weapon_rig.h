#pragma once
// Where a ship's weapons are: plasma muzzles and rocket cells in a fixed order, and the frames
// of anchors carried by the articulated cannon-pitch node.

#include <cstddef>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

#include "drav_ship_data/model.h"

namespace drav_ship_data {

struct PreparedWeaponRig {
    PreparedWeaponRig() = default;
    // Collects "plasma-muzzle", then "rocket-cell" anchors; cannot fail.
    explicit PreparedWeaponRig(std::span<const ShipAnchor> anchors);

    // Positions in the manifest's anchors, ordered by anchor id bytes (a prefix first).
    std::vector<std::size_t> plasma_muzzles;
    std::vector<std::size_t> rocket_cells;
};

namespace weapon_rig {

// Positions of the anchors of one kind, in rig order.
std::vector<std::size_t> sorted_anchor_indices(std::span<const ShipAnchor> anchors,
                                               std::string_view kind);

// `pitch` limited to the joint's limits; NaN stays NaN.
double clamp_pitch(const ShipJoint& joint, double pitch) noexcept;

// v turned by `angle` about the joint's axis as stored (not normalised again).
ShipVector3 rotate(const ShipVector3& axis, double angle, const ShipVector3& v) noexcept;

// The anchor's frame after its node's articulation, in the node's parent coordinates; the
// anchor's own frame when its node is unknown or not turned by a joint; none for a position
// past the anchors.
std::optional<ShipFrame> resolve_articulated_anchor(const ShipManifest& manifest,
                                                    std::size_t anchor, double pitch);

}  // namespace weapon_rig

}  // namespace drav_ship_data
