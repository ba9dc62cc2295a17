/*
 * Checks a typed ship manifest section by section and reports the first rule it breaks. manifest
 * drives the run: the resource, module, node and socket steps return lookups that later steps use
 * to resolve references, so their order matters. The resource, node and socket lookups hold
 * pointers into the manifest, which must stay alive and unchanged while they are in use.
 * Floating-point tests are written so that NaN fails them, and containment tests share one small
 * tolerance. Nothing here modifies the manifest.
 */
#include "drav_ship_data/validation.h"

#include <array>
#include <bit>
#include <cmath>
#include <cstdint>
#include <vector>

#include "drav_core/bits.h"
#include "drav_core/hex.h"
#include "drav_ship_data/cockpit_cell.h"
#include "drav_ship_data/gameplay_collision.h"

namespace drav_ship_data::validation {

namespace vs = validation_support;

namespace {

using Result = std::expected<void, ShipDataError>;

constexpr double containment_tolerance = 1e-9;
// Pins the exact bit pattern of the tolerance, so a literal that converts to a different double
// stops the build instead of quietly shifting which boxes are accepted.
static_assert(drav_core::bit_cast<std::uint64_t>(containment_tolerance) == 0x3E112E0BE826D695);
constexpr double max_outward_error = 0.01;
static_assert(drav_core::bit_cast<std::uint64_t>(max_outward_error) == 0x3F847AE147AE147B);
constexpr double max_joint_span = 0.5;
constexpr std::string_view supported_ship = "vu-r2-zozerarari";
constexpr std::string_view root_id = "ship-root";

Result fail(const ShipDataError& error) {
    return std::unexpected(error);
}

// Compares bits because -0.0 == 0.0 is true in ordinary comparison. Negative zero has its sign bit
// set and is refused here, which leaves one accepted encoding of zero.
bool is_positive_zero(double v) {
    return drav_core::bit_cast<std::uint64_t>(v) == 0;
}

bool finite_positive(double v) {
    return std::isfinite(v) && v > 0.0;
}

bool one_of(std::string_view text, std::initializer_list<std::string_view> allowed) {
    for (const std::string_view a : allowed)
        if (text == a) return true;
    return false;
}

// The size test comes first because the subtraction would wrap for a text shorter than the suffix,
// and substr throws when its start lies past the end.
bool ends_with(std::string_view text, std::string_view suffix) {
    return text.size() >= suffix.size() && text.substr(text.size() - suffix.size()) == suffix;
}

// The result views the strings inside the records, so the records must outlive it. Callers spell
// out the string_view return type in their lambdas; with a deduced type the lambda would return a
// copied string and the stored view would dangle.
template <class T, class Id>
std::vector<std::string_view> ids_of(const std::vector<T>& records, Id id) {
    std::vector<std::string_view> ids;
    ids.reserve(records.size());
    for (const T& r : records)
        ids.push_back(id(r));
    return ids;
}

// The order is part of the contract: gameplay_collision compares shape i with name i, so the same
// names in another order are refused.
constexpr std::array<std::string_view, 9> shape_names = {
    "core-slab-00", "core-slab-01", "core-slab-02", "core-slab-03", "core-slab-04",
    "wing-slab-00", "wing-slab-01", "wing-slab-02", "cockpit-cell",
};

}  // namespace

// Each face of the inner box may stick out by at most the tolerance. A NaN coordinate on either
// side makes its comparison false, so such boxes count as not contained.
bool contains_bounds(const ShipBounds& outer, const ShipBounds& inner) noexcept {
    const double e = containment_tolerance;
    return inner.minimum.x >= outer.minimum.x - e && inner.minimum.y >= outer.minimum.y - e &&
           inner.minimum.z >= outer.minimum.z - e && inner.maximum.x <= outer.maximum.x + e &&
           inner.maximum.y <= outer.maximum.y + e && inner.maximum.z <= outer.maximum.z + e;
}

bool body_local_box_inside(const ShipBounds& bounds, const ShipVector3& center,
                           const ShipVector3& half) noexcept {
    const double e = containment_tolerance;
    return center.x - half.x >= bounds.minimum.x - e && center.y - half.y >= bounds.minimum.y - e &&
           center.z - half.z >= bounds.minimum.z - e && center.x + half.x <= bounds.maximum.x + e &&
           center.y + half.y <= bounds.maximum.y + e && center.z + half.z <= bounds.maximum.z + e;
}

// Here the limit is a half size around the origin, so taking the absolute centre tests both sides
// at once. With a limit of 2, a centre of -0.5 and a half extent of 1.5 the sum is 2, which fits;
// a half extent of 1.6 does not.
bool body_local_shape_inside(const ShipVector3& limit, const ShipVector3& center,
                             const ShipVector3& half) noexcept {
    const double e = containment_tolerance;
    return std::fabs(center.x) + half.x <= limit.x + e &&
           std::fabs(center.y) + half.y <= limit.y + e &&
           std::fabs(center.z) + half.z <= limit.z + e;
}

Result top_level(const ShipManifest& m) {
    // The ship and schema tests come first, so an unknown ship or an unsupported schema is
    // reported as such rather than as a hash or geometry error.
    if (m.shipID != supported_ship) return fail(errors::unsupported_ship);
    if (m.schema != 4) return fail(errors::unsupported_schema);
    if (m.compiler != "rodu-rerez-v4") return fail(errors::unsupported_schema);
    if (m.materialProfile != "ship-surface-v3") return fail(errors::material_profile);
    if (!drav_core::hex::is_text(m.artifactID, 24) ||
        !drav_core::hex::is_text(m.blueprintSha256, 64) ||
        !drav_core::hex::is_text(m.renderSha256, 64))
        return fail(errors::not_lowercase_hex);
    // Indices form a triangle list, so 36 indices require a triangleCount of 12. The first two
    // tests make empty geometry fail.
    if (m.vertexCount <= 0 || m.indexCount <= 0 || m.indexCount % 3 != 0 ||
        m.triangleCount != m.indexCount / 3)
        return fail(errors::geometry_counts);
    return {};
}

Result topology(const ShipTopology& t) {
    // Not all these numbers must be zero. Needle triangles are tolerated in any non-negative
    // number and the symmetry error need only be finite, while non-manifold edges, degenerate
    // triangles and boundary edges must be absent.
    const bool ready = t.nonManifoldEdgeCount == 0 && t.degenerateTriangleCount == 0 &&
                       t.needleTriangleCount >= 0 && t.connectedSurfaceCount >= 1 &&
                       t.productionHullReady && t.boundaryEdgeCount == 0 &&
                       std::isfinite(t.bilateralSymmetryError);
    if (!ready) return fail(errors::topology);
    return {};
}

Result gameplay_collision(const ShipManifest& m) {
    const ShipGameplayCollisionProduct& p = m.gameplayCollision;
    if (auto r = vs::identifier(p.id); !r) return r;
    if (auto r = vs::identifier(p.method); !r) return r;
    if (!drav_core::hex::is_text(p.productIdentity, 24)) return fail(errors::not_lowercase_hex);
    // The id is derived from the ship id, so a collision product taken from another ship fails
    // even when its own contents agree with each other.
    if (p.id != m.shipID + "-gameplay-collision-v3") return fail(errors::collision_product);
    if (p.method != "hull-station-and-cockpit-boxes-plus-shield-sphere-v3")
        return fail(errors::collision_product);
    if (p.equipmentPolicy != "fixed-pressure-shell-only") return fail(errors::collision_product);
    if (!(std::isfinite(p.maximumOutwardErrorMetres) && p.maximumOutwardErrorMetres >= 0.0 &&
          p.maximumOutwardErrorMetres <= max_outward_error))
        return fail(errors::collision_product);
    // This size match is what allows the loop at the end to index shape_names with the position of
    // a shape.
    if (p.shapes.size() != shape_names.size()) return fail(errors::collision_product);
    // The identity is recomputed from the product and compared with the declared one, so any edit
    // that changes the computed value must come with a new productIdentity.
    if (gameplay_collision::gameplay_collision_identity(p) != p.productIdentity)
        return fail(errors::collision_product);

    const ShipGameplayShieldSurface& s = p.shieldSurface;
    if (auto r = vs::identifier(s.id); !r) return r;
    if (auto r = vs::identifier(s.kind); !r) return r;
    if (s.id != m.shipID + "-player-shield-sphere-v1") return fail(errors::shield_surface);
    if (s.kind != "sphere") return fail(errors::shield_surface);
    // The shield must sit exactly on the body origin. No tolerance applies, and a stored -0.0 is
    // refused as well.
    if (!is_positive_zero(s.center.x) || !is_positive_zero(s.center.y) ||
        !is_positive_zero(s.center.z))
        return fail(errors::shield_surface);
    if (s.hullMarginPermille != 1080) return fail(errors::shield_surface);
    // The radius is not free data: it is worked out again from the shapes with the same 1080
    // margin demanded above, and must match to the millimetre. An absent result is refused too.
    // Changing a shape therefore usually means updating the radius along with the identity.
    const auto radius = gameplay_collision::required_shield_radius_millimeters(p.shapes, 1080);
    if (!radius || *radius != s.radiusMillimeters) return fail(errors::shield_surface);

    const auto shape_ids = ids_of(p.shapes, [](const auto& x) -> std::string_view { return x.id; });
    if (auto r = vs::unique(shape_ids); !r) return r;
    for (std::size_t i = 0; i < p.shapes.size(); ++i) {
        const ShipGameplayCollisionShape& shape = p.shapes[i];
        // Each box must be the one expected at this position, be centred on x with a positive
        // zero, have positive extents and lie within the bounds of the ship. manifest has already
        // checked those bounds before this step.
        const bool ok = shape.id == shape_names[i] && shape.kind == "box" &&
                        vs::is_finite(shape.center) && vs::is_finite(shape.halfExtents) &&
                        is_positive_zero(shape.center.x) && shape.halfExtents.x > 0.0 &&
                        shape.halfExtents.y > 0.0 && shape.halfExtents.z > 0.0 &&
                        body_local_box_inside(m.bounds, shape.center, shape.halfExtents);
        if (!ok) return fail(errors::collision_shape);
    }
    return {};
}

// The returned map points at the resources inside the manifest rather than copying them, so it is
// valid only as long as that vector is left alone.
std::expected<RenderResourcesById, ShipDataError> render_resources(const ShipManifest& m) {
    const auto& resources = m.renderResources;
    if (resources.empty() || resources.size() > 8)
        return std::unexpected(errors::render_resource_count);
    const auto ids = ids_of(resources, [](const auto& x) -> std::string_view { return x.id; });
    // Duplicates have to be ruled out before the map is filled, because emplace silently keeps the
    // first entry for a repeated key.
    if (auto r = vs::unique(ids); !r) return std::unexpected(r.error());
    RenderResourcesById by_id;
    for (const ShipRenderResource& r : resources)
        by_id.emplace(r.id, &r);

    for (const ShipRenderResource& r : resources) {
        if (auto ok = vs::identifier(r.id); !ok) return std::unexpected(ok.error());
        const std::string_view path = r.path;
        // The search for ".." covers the whole path, not just complete segments, so
        // "attachments/a..b.glb" is refused as well.
        if (path.empty() || path.front() == '/' || path.find("..") != std::string_view::npos ||
            !ends_with(path, ".glb"))
            return std::unexpected(errors::artifact_path_unsafe);
        // Two locations are accepted: the file ship.glb itself, or something under attachments/.
        // So "attachments/gun.glb" passes, while "other/gun.glb" is reported as outside the
        // artifact.
        if (!(path == "ship.glb" || (path.size() >= 12 && path.starts_with("attachments/"))))
            return std::unexpected(errors::outside_artifact);
        if (!drav_core::hex::is_text(r.sha256, 64))
            return std::unexpected(errors::not_lowercase_hex);
        if (r.primitiveCount != 1 || r.vertexCount <= 0 || r.indexCount <= 0 ||
            r.indexCount % 3 != 0)
            return std::unexpected(errors::render_resource_geometry);
        if (auto ok = vs::bounds(r.bounds); !ok) return std::unexpected(ok.error());
    }

    const auto hull = by_id.find("ship-hull");
    if (hull == by_id.end()) return std::unexpected(errors::inconsistent_reference);
    // The hull resource is tied to the manifest's own render hash, so the two hashes must be
    // updated together.
    if (hull->second->path != "ship.glb" || hull->second->sha256 != m.renderSha256)
        return std::unexpected(errors::root_resource_drifted);

    // The loop above left each resource with one primitive and positive counts, so the primitive
    // total equals the number of resources and no negative count can hide another's excess.
    std::int64_t primitives = 0;
    std::int64_t vertices = 0;
    std::int64_t indices = 0;
    for (const ShipRenderResource& r : resources) {
        primitives += r.primitiveCount;
        vertices += r.vertexCount;
        indices += r.indexCount;
    }
    if (primitives != m.primitiveCount || vertices != m.vertexCount || indices != m.indexCount)
        return std::unexpected(errors::aggregates_drifted);
    return by_id;
}

// Works in two passes. The first judges each module alone, including whether its spans fit its
// resource; the second looks at all modules of one resource together.
std::expected<ModuleIds, ShipDataError> modules(const ShipManifest& m,
                                                const RenderResourcesById& resources) {
    const auto& list = m.modules;
    if (list.empty() || list.size() > 128) return std::unexpected(errors::module_count);
    const auto ids = ids_of(list, [](const auto& x) -> std::string_view { return x.id; });
    if (auto r = vs::unique(ids); !r) return std::unexpected(r.error());
    ModuleIds module_ids(ids.begin(), ids.end());

    for (const ShipModule& module : list) {
        if (auto r = vs::identifier(module.id); !r) return std::unexpected(r.error());
        if (module.kind.empty()) return std::unexpected(errors::module_kind);
        if (!one_of(module.joinPolicy, {"stitched-seam", "intentional-socket", "protected-source"}))
            return std::unexpected(errors::module_join_policy);
        if (!one_of(module.materialZone, {"chassis", "armour", "energy", "canopy"}))
            return std::unexpected(errors::module_material_zone);
        const auto resource = resources.find(module.renderResourceID);
        if (resource == resources.end()) return std::unexpected(errors::inconsistent_reference);
        const ShipRenderResource& r = *resource->second;
        // Starts may be zero but lengths may not. The index count must be a multiple of 3, so a
        // module holds whole triangles.
        if (module.firstVertex < 0 || module.firstIndex < 0 || module.vertexCount < 1 ||
            module.indexCount < 1 || module.indexCount % 3 != 0)
            return std::unexpected(errors::module_span);
        // An overflowing end is not judged here; the coverage step refuses it.
        std::int32_t end = 0;
        // The end is one past the last vertex. A module starting at 100 with 50 vertices ends at
        // 150, so it fits a resource of 150 vertices and is refused for one of 149.
        if (!__builtin_add_overflow(module.firstVertex, module.vertexCount, &end) &&
            end > r.vertexCount)
            return std::unexpected(errors::module_span);
        if (!__builtin_add_overflow(module.firstIndex, module.indexCount, &end) &&
            end > r.indexCount)
            return std::unexpected(errors::module_span);
    }

    std::vector<vs::Range> ranges;
    // Vertex and index ranges are collected separately and each is compared with the resource's
    // total. The loop goes over resources rather than modules, so a resource that no module names
    // still reaches the check, with an empty list.
    for (const auto& [id, resource] : resources) {
        ranges.clear();
        for (const ShipModule& module : list)
            if (module.renderResourceID == id)
                ranges.emplace_back(module.firstVertex, module.vertexCount);
        if (auto r = vs::exact_coverage(ranges, resource->vertexCount); !r)
            return std::unexpected(r.error());
        ranges.clear();
        for (const ShipModule& module : list)
            if (module.renderResourceID == id)
                ranges.emplace_back(module.firstIndex, module.indexCount);
        if (auto r = vs::exact_coverage(ranges, resource->indexCount); !r)
            return std::unexpected(r.error());
    }
    return module_ids;
}

std::expected<NodesById, ShipDataError> nodes(const ShipManifest& m,
                                              const RenderResourcesById& resources,
                                              const ModuleIds& module_ids) {
    const auto& list = m.nodes;
    if (list.empty() || list.size() > 8) return std::unexpected(errors::node_count);
    const auto ids = ids_of(list, [](const auto& x) -> std::string_view { return x.id; });
    if (auto r = vs::unique(ids); !r) return std::unexpected(r.error());
    // A resource may be drawn by one node at most. Two nodes sharing a mesh would fail here even
    // if their module lists differed.
    const auto resource_ids =
        ids_of(list, [](const auto& x) -> std::string_view { return x.renderResourceID; });
    if (auto r = vs::unique(resource_ids); !r) return std::unexpected(r.error());
    NodesById by_id;
    for (const ShipNode& n : list)
        by_id.emplace(n.id, &n);

    // The root is found by its fixed id, not by searching for a node without a parent. It must
    // have no parent and must carry the hull resource.
    const auto root = by_id.find(root_id);
    if (root == by_id.end()) return std::unexpected(errors::inconsistent_reference);
    if (root->second->parentNodeID || root->second->renderResourceID != "ship-hull")
        return std::unexpected(errors::root_node);

    ModuleIds mounted;
    for (const ShipNode& node : list) {
        if (auto r = vs::identifier(node.id); !r) return std::unexpected(r.error());
        if (!resources.contains(node.renderResourceID))
            return std::unexpected(errors::node_resource_missing);
        if (auto r = vs::frame(node.localFrame); !r) return std::unexpected(r.error());
        if (node.mountedModuleIDs.empty()) return std::unexpected(errors::node_without_modules);
        for (const std::string& id : node.mountedModuleIDs) {
            if (!module_ids.contains(id)) return std::unexpected(errors::node_module_missing);
            // The id set tells only that the module exists. The record itself is needed to compare
            // its render resource with that of the node.
            const ShipModule* module = nullptr;
            for (const ShipModule& candidate : m.modules)
                if (candidate.id == id) {
                    module = &candidate;
                    break;
                }
            if (module == nullptr) return std::unexpected(errors::inconsistent_reference);
            if (module->renderResourceID != node.renderResourceID)
                return std::unexpected(errors::node_module_drifted);
            // The set spans all nodes, so a failed insert catches a module listed twice on one
            // node as well as one claimed by two nodes.
            if (!mounted.insert(id).second) return std::unexpected(errors::module_mounted_twice);
        }
        // This catches a parent that does not exist and a node that is its own parent. Longer
        // chains, such as two nodes naming each other, are left to reaches_root, which runs once
        // all parent ids are known to resolve.
        if (node.parentNodeID &&
            (!by_id.contains(*node.parentNodeID) || *node.parentNodeID == node.id))
            return std::unexpected(errors::node_parent);
    }
    // Together with the refusal of repeats above, equal sets mean that each module is mounted
    // exactly once.
    if (mounted != module_ids) return std::unexpected(errors::node_graph_modules);
    for (const ShipNode& node : list)
        if (!vs::reaches_root(node.id, by_id)) return std::unexpected(errors::node_graph_root);
    return by_id;
}

Result joints(const ShipManifest& m, const NodesById& nodes) {
    const auto& list = m.joints;
    // An empty joint list passes this point, but then the closing loop accepts only the root and
    // cockpit-only nodes.
    if (list.size() > 4) return fail(errors::joint_count);
    if (auto r = vs::unique(ids_of(list, [](const auto& x) -> std::string_view { return x.id; }));
        !r)
        return r;
    // Child ids are checked for uniqueness too, so that one node is not driven by two joints.
    if (auto r = vs::unique(
            ids_of(list, [](const auto& x) -> std::string_view { return x.childNodeID; }));
        !r)
        return r;
    for (const ShipJoint& joint : list) {
        if (auto r = vs::identifier(joint.id); !r) return r;
        if (joint.kind != "revolute" || joint.authority != "authoritative")
            return fail(errors::joint_contract);
        // A joint must follow an edge that the node tree already has: its parent has to be the
        // parent its child names. The root has no parent, so it cannot be the child of a joint.
        const auto child = nodes.find(joint.childNodeID);
        if (!nodes.contains(joint.parentNodeID) || child == nodes.end() ||
            !child->second->parentNodeID || *child->second->parentNodeID != joint.parentNodeID)
            return fail(errors::joint_binding);
        if (auto r = vs::direction(joint.axis); !r) return r;
        // The neutral angle must lie strictly between the limits, and the whole travel may not
        // exceed 0.5 radians. Limits of -0.25 and 0.25 around 0 span exactly 0.5 and pass. With
        // one control channel accepted, the joint that find_cannon_joint picks in prepare.cpp is
        // the first in the list.
        const bool motion =
            std::isfinite(joint.minimumRadians) && std::isfinite(joint.neutralRadians) &&
            std::isfinite(joint.maximumRadians) &&
            std::isfinite(joint.maximumSpeedRadiansPerSecond) &&
            joint.maximumRadians > joint.neutralRadians &&
            joint.neutralRadians > joint.minimumRadians &&
            joint.maximumRadians - joint.minimumRadians <= max_joint_span &&
            joint.maximumSpeedRadiansPerSecond > 0.0 && joint.returnPolicy == "spring-centered" &&
            joint.controlChannel == "cannon-pitch";
        if (!motion) return fail(errors::joint_motion);
    }
    // Each node must be the root, be marked cockpitOnly, or be the child of some joint. Adding any
    // other fixed node to a manifest fails here.
    for (const ShipNode& node : m.nodes) {
        if (node.id == root_id || node.cockpitOnly) continue;
        bool jointed = false;
        for (const ShipJoint& joint : list)
            jointed = jointed || joint.childNodeID == node.id;
        if (!jointed) return fail(errors::node_without_joint);
    }
    return {};
}

Result interfaces(const ShipManifest& m, const ModuleIds& module_ids) {
    const auto& list = m.assemblyInterfaces;
    if (auto r = vs::unique(ids_of(list, [](const auto& x) -> std::string_view { return x.id; }));
        !r)
        return r;
    // Assembly orders must be distinct and at least 1, but need not be consecutive: 1, 3 and 7 are
    // accepted.
    std::set<std::int32_t> orders;
    ModuleIds children;
    for (const ShipAssemblyInterface& i : list) {
        if (auto r = vs::identifier(i.id); !r) return r;
        // The inserts sit inside the condition, so they both record the value and report a repeat.
        // The two ends must be known, different modules, and a module may be the child of one
        // interface only.
        const bool ok =
            one_of(i.kind, {"pressure-seal", "keyed-structural-flange", "dovetail-armour-rail",
                            "recoil-saddle", "guided-weapon-cassette", "equipment-lock",
                            "field-emitter-rail"}) &&
            !i.loadPath.empty() && i.assemblyOrder >= 1 && orders.insert(i.assemblyOrder).second &&
            module_ids.contains(i.parentModuleID) && module_ids.contains(i.childModuleID) &&
            i.parentModuleID != i.childModuleID && children.insert(i.childModuleID).second;
        if (!ok) return fail(errors::assembly_interface);
    }
    // Each module except hull-shell must be attached as a child exactly once. An interface with
    // hull-shell as its child also fails, because that id is missing from the expected set.
    ModuleIds expected = module_ids;
    expected.erase("hull-shell");
    if (children != expected) return fail(errors::interfaces_coverage);
    return {};
}

Result destruction(const ShipManifest& m, const RenderResourcesById& resources,
                   const ModuleIds& module_ids, const NodesById& nodes) {
    // The destruction section is optional, and a manifest without one passes.
    if (!m.destruction) return {};
    const ShipDestructionProduct& d = *m.destruction;
    if (auto r = vs::identifier(d.id); !r) return r;
    // The component list must fill the declared body count exactly. The range test from 1 to 4
    // comes before the cast, so a negative count never turns into a huge unsigned one.
    if (d.lifetimeTicks < 60 || d.lifetimeTicks > 600 || d.maximumHeroBodies < 1 ||
        d.maximumHeroBodies > 4 ||
        d.components.size() != static_cast<std::size_t>(d.maximumHeroBodies))
        return fail(errors::destruction_budget);
    if (auto r = vs::unique(
            ids_of(d.components, [](const auto& x) -> std::string_view { return x.id; }));
        !r)
        return r;
    if (auto r = vs::unique(
            ids_of(d.components, [](const auto& x) -> std::string_view { return x.moduleID; }));
        !r)
        return r;

    std::set<std::int32_t> priorities;
    for (const ShipDestructionComponent& c : d.components) {
        for (const std::string* id :
             {&c.id, &c.moduleID, &c.nodeID, &c.renderResourceID, &c.retainedCapModuleID})
            if (auto r = vs::identifier(*id); !r) return r;
        // Resolves the module, node and resource that the component names, so that the binding
        // test below can check that all three agree.
        const ShipModule* module = nullptr;
        for (const ShipModule& candidate : m.modules)
            if (candidate.id == c.moduleID) {
                module = &candidate;
                break;
            }
        if (module == nullptr) return fail(errors::inconsistent_reference);
        const auto node = nodes.find(c.nodeID);
        if (node == nodes.end()) return fail(errors::inconsistent_reference);
        const auto resource = resources.find(c.renderResourceID);
        if (resource == resources.end()) return fail(errors::inconsistent_reference);
        // The position of the module in its node's list decides its mask bit, so reordering
        // mountedModuleIDs changes the masks that are accepted.
        const auto& mounted = node->second->mountedModuleIDs;
        std::size_t position = 0;
        while (position < mounted.size() && mounted[position] != c.moduleID)
            ++position;
        // The limit of 63 protects the shift below, since shifting a 64-bit value by 64 or more is
        // undefined.
        if (position == mounted.size() || position > 63)
            return fail(errors::inconsistent_reference);
        // A module that is third in the list has position 2 and needs a componentMask of 4. The
        // retained cap must be a known module other than the component's own.
        if (module->renderResourceID != c.renderResourceID ||
            node->second->renderResourceID != c.renderResourceID ||
            c.componentMask != std::uint64_t{1} << position ||
            c.retainedCapModuleID == c.moduleID || !module_ids.contains(c.retainedCapModuleID))
            return fail(errors::destruction_binding);
        // At least one interface must attach this module as a child and be marked removable. The
        // interface step has already run, so by now there is a single such interface at most.
        bool removable = false;
        for (const ShipAssemblyInterface& i : m.assemblyInterfaces)
            removable = removable || (i.childModuleID == c.moduleID && i.removable);
        if (!removable) return fail(errors::destruction_binding);

        if (auto r = vs::bounds(c.bounds); !r) return r;
        if (!contains_bounds(resource->second->bounds, c.bounds))
            return fail(errors::destruction_bounds);
        const ShipVector3 centre{(c.bounds.minimum.x + c.bounds.maximum.x) * 0.5,
                                 (c.bounds.minimum.y + c.bounds.maximum.y) * 0.5,
                                 (c.bounds.minimum.z + c.bounds.maximum.z) * 0.5};
        // The comparison is exact, with no tolerance, so localCenter has to be produced by the
        // same arithmetic as centre. Bounds from 1 to 3 on an axis need exactly 2.
        if (!(c.localCenter.x == centre.x && c.localCenter.y == centre.y &&
              c.localCenter.z == centre.z))
            return fail(errors::destruction_bounds);
        // Half the size of the component's bounds. Collision shapes and effect anchors are
        // measured against it, which places both in coordinates relative to the centre of the
        // component.
        const ShipVector3 half{(c.bounds.maximum.x - c.bounds.minimum.x) * 0.5,
                               (c.bounds.maximum.y - c.bounds.minimum.y) * 0.5,
                               (c.bounds.maximum.z - c.bounds.minimum.z) * 0.5};
        if (c.collisionShapes.empty() || c.collisionShapes.size() > 4)
            return fail(errors::destruction_shape_count);
        for (const ShipDestructionCollisionShape& s : c.collisionShapes) {
            const bool ok = vs::is_finite(s.center) && vs::is_finite(s.halfExtents) &&
                            s.halfExtents.x > 0.0 && s.halfExtents.y > 0.0 &&
                            s.halfExtents.z > 0.0 &&
                            body_local_shape_inside(half, s.center, s.halfExtents);
            if (!ok) return fail(errors::destruction_shape);
        }
        // Equal minimum and maximum speeds are allowed, but the minimum must be above zero.
        // Quality priorities run from 1 to 4 without repeats, which is just enough for the four
        // components allowed. The insert comes late in the chain, after the range test.
        const bool motion =
            one_of(c.massClass, {"heavy", "medium", "light"}) &&
            finite_positive(c.presentationMass) && std::isfinite(c.minimumLinearSpeed) &&
            std::isfinite(c.maximumLinearSpeed) && c.minimumLinearSpeed > 0.0 &&
            !(c.maximumLinearSpeed < c.minimumLinearSpeed) &&
            std::isfinite(c.minimumAngularSpeed) && std::isfinite(c.maximumAngularSpeed) &&
            c.minimumAngularSpeed > 0.0 && !(c.maximumAngularSpeed < c.minimumAngularSpeed) &&
            c.deterministicSeed != 0 && c.qualityPriority >= 1 && c.qualityPriority <= 4 &&
            priorities.insert(c.qualityPriority).second && c.hideIntactComponent;
        if (!motion) return fail(errors::destruction_motion);
        if (auto r = vs::direction(c.separationDirection); !r) return r;
        // Effect anchors may lie on the surface of the component's box but not beyond it. Unlike
        // the collision shapes, they get no tolerance.
        for (const ShipVector3* p :
             {&c.fxAnchors.seamFlash, &c.fxAnchors.sparks, &c.fxAnchors.smoke})
            if (!vs::is_finite(*p) || std::fabs(p->x) > half.x || std::fabs(p->y) > half.y ||
                std::fabs(p->z) > half.z)
                return fail(errors::destruction_fx);
    }
    return {};
}

// The returned map points into the manifest's socket list, and anchors uses it to resolve
// socketID. An empty list of sockets is accepted.
std::expected<SocketsById, ShipDataError> sockets(const ShipManifest& m,
                                                  const ModuleIds& module_ids) {
    const auto& list = m.equipmentSockets;
    if (list.size() > 32) return std::unexpected(errors::socket_count);
    if (auto r = vs::unique(ids_of(list, [](const auto& x) -> std::string_view { return x.id; }));
        !r)
        return std::unexpected(r.error());
    SocketsById by_id;
    for (const ShipEquipmentSocket& s : list)
        by_id.emplace(s.id, &s);
    for (const ShipEquipmentSocket& s : list) {
        if (auto r = vs::identifier(s.id); !r) return std::unexpected(r.error());
        if (auto r = vs::frame(s.frame); !r) return std::unexpected(r.error());
        if (auto r = vs::direction(s.recoilAxis); !r) return std::unexpected(r.error());
        // A socket is either empty or fully described: installedModule and installedModuleID must
        // be both present or both absent, and a given id must name a known module.
        const bool ok = !s.symmetryGroup.empty() && !s.equipmentClass.empty() &&
                        !s.powerBus.empty() && !s.coolantLoop.empty() &&
                        finite_positive(s.maximumModuleMass) &&
                        (!s.installedModuleID || module_ids.contains(*s.installedModuleID)) &&
                        s.installedModule.has_value() == s.installedModuleID.has_value();
        if (!ok) return std::unexpected(errors::equipment_socket);
    }
    return by_id;
}

Result anchors(const ShipManifest& m, const ModuleIds& module_ids, const NodesById& nodes,
               const SocketsById& sockets) {
    const auto& list = m.anchors;
    if (list.empty() || list.size() > 256) return fail(errors::anchor_count);
    if (auto r = vs::unique(ids_of(list, [](const auto& x) -> std::string_view { return x.id; }));
        !r)
        return r;
    bool centre_of_mass = false;
    bool main_engine = false;
    for (const ShipAnchor& a : list) {
        if (auto r = vs::identifier(a.id); !r) return r;
        if (!one_of(a.kind, {"centre-of-mass", "main-engine", "cockpit", "attitude-thruster",
                             "equipment-hardpoint", "plasma-muzzle", "rocket-cell"}))
            return fail(errors::anchor_kind);
        if (auto r = vs::frame(a.frame); !r) return r;
        if (!(std::isfinite(a.clearanceRadius) && a.clearanceRadius >= 0.0))
            return fail(errors::anchor_clearance);
        const auto node = nodes.find(a.nodeID);
        if (node == nodes.end()) return fail(errors::inconsistent_reference);
        if (a.mountedModuleIDs.empty()) return fail(errors::anchor_modules);
        for (const std::string& id : a.mountedModuleIDs)
            if (!module_ids.contains(id)) return fail(errors::anchor_modules);
        // All the anchor's modules must exist, but a single one mounted on the anchor's node is
        // enough. The others may belong to other nodes.
        bool on_node = false;
        for (const std::string& id : a.mountedModuleIDs)
            for (const std::string& mounted : node->second->mountedModuleIDs)
                on_node = on_node || id == mounted;
        if (!on_node) return fail(errors::anchor_modules);
        // The socket is optional. When one is named, a hardpoint anchor must share its id with the
        // socket, since the anchor marks the socket itself. Any other kind must list the module
        // installed in that socket, so an empty socket is refused for it.
        if (a.socketID) {
            const auto socket = sockets.find(*a.socketID);
            if (socket == sockets.end()) return fail(errors::inconsistent_reference);
            if (a.kind == "equipment-hardpoint") {
                if (*a.socketID != a.id) return fail(errors::anchor_socket);
            } else {
                const auto& installed = socket->second->installedModuleID;
                bool carried = false;
                if (installed)
                    for (const std::string& id : a.mountedModuleIDs)
                        carried = carried || id == *installed;
                if (!carried) return fail(errors::anchor_socket);
            }
        }
        centre_of_mass = centre_of_mass || a.kind == "centre-of-mass";
        main_engine = main_engine || a.kind == "main-engine";
    }
    // These two kinds are required at least once each. Repeats are allowed, as the flags record
    // only presence.
    if (!centre_of_mass || !main_engine) return fail(errors::required_anchors);
    return {};
}

Result actuators(const ShipManifest& m, const ModuleIds& module_ids) {
    const auto& list = m.actuators;
    if (list.empty() || list.size() > 64) return fail(errors::actuator_count);
    if (auto r = vs::unique(ids_of(list, [](const auto& x) -> std::string_view { return x.id; }));
        !r)
        return r;
    // An actuator without frames of its own counts as one, so lists of 0, 2 and 4 frames add up to
    // 7. Since each actuator adds at least one, a manifest with more than 16 actuators fails this
    // limit even though the count test above allows up to 64.
    std::size_t fx_frames = 0;
    for (const ShipActuator& a : list)
        fx_frames += a.fxFrames.empty() ? 1 : a.fxFrames.size();
    if (fx_frames > 16) return fail(errors::fx_frame_count);
    for (const ShipActuator& a : list) {
        if (auto r = vs::identifier(a.id); !r) return r;
        if (auto r = vs::frame(a.frame); !r) return r;
        if (auto r = vs::direction(a.forceDirection); !r) return r;
        // The flag gathers the scalar tests, then the loops narrow it further, so an empty channel
        // name or an unknown module id yields the same contract error as a bad force.
        bool ok = one_of(a.kind, {"reaction-control", "main-engine"}) &&
                  finite_positive(a.maximumForceInSimulationUnits) && !a.controlChannels.empty() &&
                  a.controlChannels.size() <= 12 && !a.fxProfile.empty() &&
                  !a.emissiveRegion.empty() && !a.mountedModuleIDs.empty();
        for (const std::string& channel : a.controlChannels)
            ok = ok && !channel.empty();
        for (const std::string& id : a.mountedModuleIDs)
            ok = ok && module_ids.contains(id);
        if (!ok) return fail(errors::actuator_contract);
        for (const ShipFrame& f : a.fxFrames)
            if (auto r = vs::frame(f); !r) return r;
    }
    return {};
}

// Each step may rely on what the earlier ones proved, so reordering them can change the error
// reported and also break assumptions, such as nodes expecting module ids that are already unique.
// Sockets come after modules and before anchors because they need the first and serve the second.
Result manifest(const ShipManifest& m) {
    if (auto r = top_level(m); !r) return r;
    if (auto r = topology(m.topology); !r) return r;
    if (auto r = vs::bounds(m.bounds); !r) return r;
    if (auto r = gameplay_collision(m); !r) return r;
    // This and the later lookups stay local to the call, so their pointers into the manifest do
    // not outlive it.
    const auto resources = render_resources(m);
    if (!resources) return fail(resources.error());
    const auto module_ids = modules(m, *resources);
    if (!module_ids) return fail(module_ids.error());
    const auto node_lookup = nodes(m, *resources, *module_ids);
    if (!node_lookup) return fail(node_lookup.error());
    if (auto r = joints(m, *node_lookup); !r) return r;
    if (auto r = interfaces(m, *module_ids); !r) return r;
    if (auto r = destruction(m, *resources, *module_ids, *node_lookup); !r) return r;
    const auto socket_lookup = sockets(m, *module_ids);
    if (!socket_lookup) return fail(socket_lookup.error());
    if (auto r = anchors(m, *module_ids, *node_lookup, *socket_lookup); !r) return r;
    if (auto r = cockpit_cell::validate(m); !r) return r;
    if (auto r = actuators(m, *module_ids); !r) return r;
    // The engineering check comes last and its result is returned as it stands, so it is reached
    // only by manifests that passed all the steps above.
    return vs::engineering(m);
}

}  // namespace drav_ship_data::validation
