/*
 * Selects the weapon anchors of a ship and works out where an anchor lies once its joint has
 * turned. PreparedWeaponRig keeps indices, not anchors, so they hold only for the same anchor list
 * in the same order. resolve_articulated_anchor takes such an index, finds the anchor's node and
 * the joint that moves it, clamps the pitch, rotates the frame about the joint axis and maps it
 * through the node's local frame.
 */
#include "drav_ship_data/weapon_rig.h"

#include <algorithm>
#include <cmath>

#include "drav_core/math.h"

namespace drav_ship_data {

PreparedWeaponRig::PreparedWeaponRig(std::span<const ShipAnchor> anchors)
    : plasma_muzzles(weapon_rig::sorted_anchor_indices(anchors, "plasma-muzzle")),
      rocket_cells(weapon_rig::sorted_anchor_indices(anchors, "rocket-cell")) {}

namespace weapon_rig {

namespace {

ShipVector3 cross(const ShipVector3& a, const ShipVector3& b) {
    return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x};
}

// P + X*x + U*y + F*z, summed in that order.
ShipVector3 in_parent(const ShipFrame& node, const ShipVector3& v, bool with_position) {
    const ShipVector3& f = node.forward;
    const ShipVector3& u = node.up;
    // The operand order fixes the sign: up (0,1,0) and forward (0,0,1) give x as (1,0,0).
    const ShipVector3 x = cross(u, f);
    // Directions are turned but not moved. They take the branch without p, since adding even a
    // zero would turn a -0.0 into 0.0.
    const ShipVector3 p = with_position ? node.position : ShipVector3{};
    if (with_position)
        return {p.x + x.x * v.x + u.x * v.y + f.x * v.z, p.y + x.y * v.x + u.y * v.y + f.y * v.z,
                p.z + x.z * v.x + u.z * v.y + f.z * v.z};
    return {x.x * v.x + u.x * v.y + f.x * v.z, x.y * v.x + u.y * v.y + f.y * v.z,
            x.z * v.x + u.z * v.y + f.z * v.z};
}

}  // namespace

std::vector<std::size_t> sorted_anchor_indices(std::span<const ShipAnchor> anchors,
                                               std::string_view kind) {
    std::vector<std::size_t> found;
    for (std::size_t i = 0; i < anchors.size(); ++i)
        if (anchors[i].kind == kind) found.push_back(i);
    // Ids compare as unsigned bytes, a prefix first; they are unique once admitted.
    std::stable_sort(found.begin(), found.end(), [&](std::size_t a, std::size_t b) {
        return std::string_view(anchors[a].id) < std::string_view(anchors[b].id);
    });
    return found;
}

// Both limits are allowed values. With limits -0.2 and 0.5, a pitch of 0.9 gives 0.5.
double clamp_pitch(const ShipJoint& joint, double pitch) noexcept {
    if (pitch < joint.minimumRadians) return joint.minimumRadians;
    if (pitch > joint.maximumRadians) return joint.maximumRadians;
    return pitch;
}

// Rodrigues' formula, which needs k to have unit length. A quarter turn about (1,0,0) takes
// (0,0,1) to (0,-1,0), so a positive angle about +x swings +z towards -y.
ShipVector3 rotate(const ShipVector3& k, double angle, const ShipVector3& v) noexcept {
    const double s = drav_core::math::f64_sin(angle);
    const double c = drav_core::math::f64_cos(angle);
    const ShipVector3 kv = cross(k, v);
    const double along = (k.x * v.x + k.y * v.y + k.z * v.z) * (1.0 - c);
    return {v.x * c + kv.x * s + k.x * along, v.y * c + kv.y * s + k.y * along,
            v.z * c + kv.z * s + k.z * along};
}

std::optional<ShipFrame> resolve_articulated_anchor(const ShipManifest& manifest,
                                                    std::size_t anchor, double pitch) {
    // An index out of range is the one case that gives nullopt.
    if (anchor >= manifest.anchors.size()) return std::nullopt;
    const ShipAnchor& a = manifest.anchors[anchor];
    const ShipNode* node = nullptr;
    for (const ShipNode& n : manifest.nodes)
        if (n.id == a.nodeID) {
            node = &n;
            break;
        }
    // Without a node or a joint the frame comes back as stored, with neither the rotation nor
    // in_parent applied, and the pitch has no effect.
    if (node == nullptr) return a.frame;
    const ShipJoint* joint = nullptr;
    // A joint belongs to the node it moves, its child; the first match in document order is used.
    for (const ShipJoint& j : manifest.joints)
        if (j.childNodeID == node->id) {
            joint = &j;
            break;
        }
    if (joint == nullptr) return a.frame;
    const double angle = clamp_pitch(*joint, pitch);
    // Rotation comes before in_parent, so the anchor swings about the node's origin. In the
    // reverse order it would swing about the parent's origin.
    const ShipVector3 p = rotate(joint->axis, angle, a.frame.position);
    const ShipVector3 f = rotate(joint->axis, angle, a.frame.forward);
    const ShipVector3 u = rotate(joint->axis, angle, a.frame.up);
    return ShipFrame{in_parent(node->localFrame, p, true), in_parent(node->localFrame, f, false),
                     in_parent(node->localFrame, u, false)};
}

}  // namespace weapon_rig

}  // namespace drav_ship_data
