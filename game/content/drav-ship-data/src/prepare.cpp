/*
 * Turns the raw bytes of a ship manifest into a PreparedShip, then answers frame queries against
 * it. prepare runs its gates in a fixed order (size, JSON parse, artifact identity, typed reading,
 * validation, declared identity), and the first failure decides the error returned. The query
 * methods read the stored manifest and the weapon rig, whose entries are positions in the
 * manifest's anchor list, so the two have to stay in step. A missing joint, node, anchor or list
 * entry comes back as nullopt.
 */
#include <optional>

#include "drav_core/sha256.h"
#include "drav_json/json.h"
#include "drav_ship_data/canonical.h"
#include "drav_ship_data/prepared_ship.h"
#include "drav_ship_data/validation.h"

namespace drav_ship_data {

namespace {

// Euclidean remainder of a signed index over a list of n entries; none for an empty list.
std::optional<std::size_t> choose(std::int32_t index, std::size_t n) {
    // The upper bound is the largest int32, so any list that passes has a size within the range of
    // the index type. The zero test also keeps the remainder below from dividing by zero.
    if (n == 0 || n > 2147483647u) return std::nullopt;
    const auto count = static_cast<std::int64_t>(n);
    std::int64_t r = static_cast<std::int64_t>(index) % count;
    // C++ remainders take the sign of the dividend. Index -1 over 4 entries gives -1, and adding 4
    // selects entry 3; index 5 gives 1 directly.
    if (r < 0) r += count;
    return static_cast<std::size_t>(r);
}

const ShipJoint* find_cannon_joint(const ShipManifest& m) {
    for (const ShipJoint& j : m.joints)
        if (j.controlChannel == "cannon-pitch") return &j;
    return nullptr;
}

}  // namespace

std::expected<PreparedShip, ShipDataError> prepare(std::string_view bytes) {
    if (bytes.size() > max_manifest_bytes) return std::unexpected(errors::admission_size);

    drav_json::ReadOptions options(drav_json::DuplicateKeys::keep_all);
    options.max_depth = 127;
    auto document = drav_json::parse(bytes, options);
    if (!document) return std::unexpected(errors::not_strict_json);

    // Steps 3 to 7: the strict tree lives only inside this call.
    const auto identity = canonical::artifact_identity(bytes);
    if (!identity) return std::unexpected(identity.error());

    auto manifest = model::read_manifest(document->root());
    if (!manifest) return std::unexpected(errors::schema_mismatch);
    {
        // The reader's tree is consumed by the typed reading.
        const drav_json::Document consumed = std::move(*document);
    }

    // Validation runs before the identity comparison, so a manifest that fails both reports the
    // validation error.
    if (auto valid = validation::manifest(*manifest); !valid) return std::unexpected(valid.error());
    if (auto same = canonical::compare_declared_identity(manifest->artifactID, *identity); !same)
        return std::unexpected(same.error());

    PreparedShip ship;
    // The rig has to be built from the anchors before the manifest is moved out two lines below.
    ship.weapon_rig_ = PreparedWeaponRig(manifest->anchors);
    ship.sha256_ = drav_core::sha256::digest(bytes);
    ship.manifest_ = std::move(*manifest);
    ship.artifact_identity_ = *identity;
    return ship;
}

std::optional<ShipFrame> PreparedShip::plasma_muzzle_frame(std::int32_t index, float pitch) const {
    const auto entry = choose(index, weapon_rig_.plasma_muzzles.size());
    if (!entry) return std::nullopt;
    return weapon_rig::resolve_articulated_anchor(manifest_, weapon_rig_.plasma_muzzles[*entry],
                                                  static_cast<double>(pitch));
}

std::optional<ShipFrame> PreparedShip::rocket_cell_frame(std::int32_t index) const {
    const auto entry = choose(index, weapon_rig_.rocket_cells.size());
    if (!entry) return std::nullopt;
    const std::size_t anchor = weapon_rig_.rocket_cells[*entry];
    // The rig stores an index into the manifest's anchors, so it is range-checked before use.
    if (anchor >= manifest_.anchors.size()) return std::nullopt;
    return manifest_.anchors[anchor].frame;
}

std::optional<ShipJoint> PreparedShip::cannon_pitch_joint() const {
    const ShipJoint* joint = find_cannon_joint(manifest_);
    if (joint == nullptr) return std::nullopt;
    return *joint;
}

std::optional<ShipFrame> PreparedShip::cannon_pitch_node_frame(float pitch) const {
    const ShipJoint* joint = find_cannon_joint(manifest_);
    if (joint == nullptr) return std::nullopt;
    const ShipNode* node = nullptr;
    for (const ShipNode& n : manifest_.nodes)
        if (n.id == joint->childNodeID) {
            node = &n;
            break;
        }
    if (node == nullptr) return std::nullopt;
    const double angle = weapon_rig::clamp_pitch(*joint, static_cast<double>(pitch));
    const ShipFrame& frame = node->localFrame;
    auto apply = [&](const ShipVector3& w) {
        const ShipVector3& f = frame.forward;
        const ShipVector3& u = frame.up;
        // The third basis vector is up cross forward. With up (0,1,0) and forward (0,0,1) it comes
        // out as (1,0,0).
        const ShipVector3 x{u.y * f.z - u.z * f.y, u.z * f.x - u.x * f.z, u.x * f.y - u.y * f.x};
        return ShipVector3{x.x * w.x + u.x * w.y + f.x * w.z, x.y * w.x + u.y * w.y + f.y * w.z,
                           x.z * w.x + u.z * w.y + f.z * w.z};
    };
    // The pitch turns the node's local forward and up axes first, and apply then carries them
    // through the node's own frame. The position stays that of the node.
    return ShipFrame{frame.position, apply(weapon_rig::rotate(joint->axis, angle, {0.0, 0.0, 1.0})),
                     apply(weapon_rig::rotate(joint->axis, angle, {0.0, 1.0, 0.0}))};
}

std::optional<ShipFrame> PreparedShip::anchor_frame(std::string_view id, float pitch) const {
    for (std::size_t i = 0; i < manifest_.anchors.size(); ++i)
        if (manifest_.anchors[i].id == id)
            return weapon_rig::resolve_articulated_anchor(manifest_, i, static_cast<double>(pitch));
    return std::nullopt;
}

}  // namespace drav_ship_data
