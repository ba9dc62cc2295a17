/*
 * Builds a ship manifest as a J tree whose sections refer to one another by id and whose totals
 * agree, and recomputes its derived values after an edit. Small builders shape the repeated
 * records, fixture_manifest puts them together, and reradius then fills in the shield radius and
 * the collision identity by reading the tree back through the typed model. The order matters: the
 * radius is part of what the collision identity covers, and the artifact identity is taken over
 * the whole text. A test therefore edits first, then calls reradius or reidentify if the collision
 * product changed, and calls seal last.
 */
#include "fixture.h"

#include <gtest/gtest.h>

#include "drav_core/hex.h"
#include "drav_json/json.h"
#include "drav_ship_data/canonical.h"
#include "drav_ship_data/gameplay_collision.h"
#include "drav_ship_data/model.h"

namespace ship_test {

namespace {

// Half extents are measured from the centre to each face, so core-slab-00 with centre z 8 and half
// extent 1 runs from z 7 to 9.
J box(const char* id, J center, J half) {
    return J::object({{"id", id}, {"kind", "box"}, {"center", center}, {"halfExtents", half}});
}

// The vertex and index ranges count within the module's own render resource, not within the whole
// ship, so the first module of each resource starts at 0 again.
J module(const char* id, const char* resource, int first_vertex, int vertices, int first_index,
         int indices, const char* zone = "chassis") {
    return J::object({{"id", id},
                      {"kind", "fixture-module"},
                      {"joinPolicy", "stitched-seam"},
                      {"materialZone", zone},
                      {"renderResourceID", resource},
                      {"firstVertex", first_vertex},
                      {"vertexCount", vertices},
                      {"firstIndex", first_index},
                      {"indexCount", indices}});
}

// The digest is one character repeated 64 times, which has the length of a SHA-256 in hex; callers
// pass a lower-case hex digit, a different one for each resource.
J resource(const char* id, const char* path, char digit, int vertices, int indices, J b) {
    return J::object({{"id", id},
                      {"path", path},
                      {"sha256", std::string(64, digit)},
                      {"primitiveCount", 1},
                      {"vertexCount", vertices},
                      {"indexCount", indices},
                      {"bounds", b}});
}

J interface(const char* id, const char* parent, const char* child, const char* kind, bool removable,
            int order) {
    return J::object({{"id", id},
                      {"parentModuleID", parent},
                      {"childModuleID", child},
                      {"kind", kind},
                      {"loadPath", "fixture-spar"},
                      {"removable", removable},
                      {"assemblyOrder", order}});
}

// Writes just the fields that the anchors have in common. Callers add socketID and nodeID
// afterwards where an anchor belongs to a socket or sits on a node other than the root.
J anchor(const char* id, const char* kind, J f, double clearance, J modules) {
    return J::object({{"id", id},
                      {"kind", kind},
                      {"frame", f},
                      {"clearanceRadius", clearance},
                      {"mountedModuleIDs", modules}});
}

// Only the sideways position and the width vary. The two direction vectors are perpendicular,
// since 0.158 x 0.987 - 0.987 x 0.158 = 0, and each has a length of almost 1; a change to one
// needs a matching change to the other.
J instrument(const char* id, const char* role, double x, double width) {
    // The worked centre instrument of the cockpit cell, moved sideways.
    return J::object(
        {{"id", id},
         {"role", role},
         {"frame", frame(vec(x, 0.352, 2.784), vec(0, 0.158, -0.987), vec(0, 0.987, 0.158))},
         {"widthMetres", width},
         {"heightMetres", 0.42}});
}

// Goes through the dumped text, so the helpers compute from what a reader of the manifest would
// see, not from the J tree. Gives nullopt when either the JSON or the model is rejected. The text
// and the document end with this call, so the manifest returned must not depend on them.
std::optional<drav_ship_data::ShipManifest> typed(const J& manifest) {
    const std::string text = manifest.dump();
    auto doc = drav_json::parse(text, drav_json::ReadOptions(drav_json::DuplicateKeys::keep_all));
    if (!doc) return std::nullopt;
    auto m = drav_ship_data::model::read_manifest(doc->root());
    if (!m) return std::nullopt;
    return std::move(*m);
}

}  // namespace

// Each call builds a new tree, so a test can edit its own without affecting another. Positions
// within the arrays are part of the contract: remove_cannon and the collision tests pick elements
// by index.
J fixture_manifest() {
    J m = J::object();
    m["schema"] = 4;
    m["compiler"] = "rodu-rerez-v4";
    m["artifactID"] = "000000000000000000000000";
    m["shipID"] = "vu-r2-zozerarari";
    m["blueprintSha256"] = std::string(64, 'a');
    m["renderSha256"] = std::string(64, 'b');
    // Totals over the three render resources: 1 + 1 + 1 primitives, 24 + 8 + 8 = 40 vertices, 36 +
    // 12 + 12 = 60 indices, and 60 / 3 = 20 triangles. Changing a resource means changing these as
    // well.
    m["primitiveCount"] = 3;
    m["vertexCount"] = 40;
    m["indexCount"] = 60;
    m["triangleCount"] = 20;
    m["materialProfile"] = "ship-surface-v3";
    // The three modules on ship-hull divide it without gaps or overlaps: vertices 0-11, 12-17 and
    // 18-23 make 24, and indices 0-17, 18-26 and 27-35 make 36. The cannon and the cockpit
    // interior each cover their whole resource, 8 vertices and 12 indices.
    m["modules"] = J::array({
        module("hull-shell", "ship-hull", 0, 12, 0, 18),
        module("canopy-module", "ship-hull", 12, 6, 18, 9, "canopy"),
        module("rocket-pod", "ship-hull", 18, 6, 27, 9, "armour"),
        module("plasma-cannon", "cannon", 0, 8, 0, 12, "armour"),
        module("cockpit-interior", "cockpit-interior", 0, 8, 0, 12),
    });
    // Every interface hangs a module on hull-shell, so the four children are exactly the other
    // four modules. The last argument numbers the assembly steps from 1 in list order.
    m["assemblyInterfaces"] = J::array({
        interface("canopy-seal", "hull-shell", "canopy-module", "pressure-seal", false, 1),
        interface("pod-cassette", "hull-shell", "rocket-pod", "guided-weapon-cassette", true, 2),
        interface("cannon-lock", "hull-shell", "plasma-cannon", "equipment-lock", true, 3),
        interface("cockpit-flange", "hull-shell", "cockpit-interior", "keyed-structural-flange",
                  false, 4),
    });
    // The digest of ship-hull repeats the character used for renderSha256 above, so the two agree;
    // change them together. Its bounds are likewise the same as those of the whole ship further
    // down.
    m["renderResources"] = J::array({
        resource("ship-hull", "ship.glb", 'b', 24, 36, bounds(vec(-8, -2, -9), vec(8, 3, 11))),
        resource("cannon", "attachments/cannon.glb", 'c', 8, 12,
                 bounds(vec(-0.3, -0.2, -0.5), vec(0.3, 0.2, 2.5))),
        resource("cockpit-interior", "attachments/cockpit-interior.glb", 'd', 8, 12,
                 bounds(vec(-0.905, -0.987, 0.24), vec(0.905, 0.942, 5.603))),
    });
    // Each module is mounted on exactly one node, and that node draws the render resource the
    // module names. The root comes first and has no parent; the other two name it as theirs.
    m["nodes"] = J::array({
        J::object({{"id", "ship-root"},
                   {"renderResourceID", "ship-hull"},
                   {"localFrame", identity_frame()},
                   {"mountedModuleIDs", J::array({"hull-shell", "canopy-module", "rocket-pod"})}}),
        J::object({{"id", "cannon-node"},
                   {"parentNodeID", "ship-root"},
                   {"renderResourceID", "cannon"},
                   {"localFrame", frame(vec(-1.5, 1.0, 2.0), vec(0, 0, 1), vec(0, 1, 0))},
                   {"mountedModuleIDs", J::array({"plasma-cannon"})}}),
        J::object({{"id", "cockpit-interior"},
                   {"cockpitOnly", true},
                   {"parentNodeID", "ship-root"},
                   {"renderResourceID", "cockpit-interior"},
                   {"localFrame", identity_frame()},
                   {"mountedModuleIDs", J::array({"cockpit-interior"})}}),
    });
    // The limits are about -5 and +7 degrees (0.0873 and 0.1222 radians) around a neutral angle of
    // 0, which has to lie between them. The joint turns cannon-node, so it has to go when that
    // node goes.
    m["joints"] = J::array({J::object({{"id", "cannon-pitch"},
                                       {"kind", "revolute"},
                                       {"parentNodeID", "ship-root"},
                                       {"childNodeID", "cannon-node"},
                                       {"axis", vec(-1, 0, 0)},
                                       {"neutralRadians", 0.0},
                                       {"minimumRadians", -0.0873},
                                       {"maximumRadians", 0.1222},
                                       {"maximumSpeedRadiansPerSecond", 0.698},
                                       {"returnPolicy", "spring-centered"},
                                       {"controlChannel", "cannon-pitch"},
                                       {"authority", "authoritative"}})});
    m["bounds"] = bounds(vec(-8, -2, -9), vec(8, 3, 11));
    // The frame repeats that of the equipment socket with the same id, so moving one means moving
    // the other. The cannon node itself sits 0.1 higher, at y 1.0.
    J hardpoint = anchor("hardpoint-primary", "equipment-hardpoint",
                         frame(vec(-1.5, 0.9, 2.0), vec(0, 0, 1), vec(0, 1, 0)), 0.3,
                         J::array({"hull-shell"}));
    hardpoint["socketID"] = "hardpoint-primary";
    J muzzle_a = anchor("plasma-muzzle-0", "plasma-muzzle",
                        frame(vec(-0.15, 0.0, 2.4), vec(0, 0, 1), vec(0, 1, 0)), 0.1,
                        J::array({"plasma-cannon"}));
    muzzle_a["socketID"] = "hardpoint-primary";
    // The muzzle is tied to the cannon's node, and its position fits the cannon's own bounds: x
    // -0.15 lies within 0.3 either way and z 2.4 lies below 2.5.
    muzzle_a["nodeID"] = "cannon-node";
    // Starting from muzzle_a carries over the socket, the node and the mounted module; only the id
    // and the side differ.
    J muzzle_b = muzzle_a;
    muzzle_b["id"] = "plasma-muzzle-1";
    muzzle_b["frame"] = frame(vec(0.15, 0.0, 2.4), vec(0, 0, 1), vec(0, 1, 0));
    J anchors = J::array({
        anchor("centre-of-mass", "centre-of-mass", identity_frame(), 0.0, J::array({"hull-shell"})),
        anchor("engine-center", "main-engine", frame(vec(0, 0, -8.5), vec(0, 0, -1), vec(0, 1, 0)),
               0.8, J::array({"hull-shell"})),
        anchor("cockpit", "cockpit", frame(vec(0, 0.942, 1.54), vec(0, 0, 1), vec(0, 1, 0)), 0.2,
               J::array({"canopy-module"})),
        anchor("thruster-left", "attitude-thruster",
               frame(vec(-3, 0, 0), vec(-1, 0, 0), vec(0, 1, 0)), 0.2, J::array({"hull-shell"})),
        hardpoint,
        muzzle_a,
        muzzle_b,
    });
    // Listed out of order: the rig orders them by id.
    for (const char* id : {"rocket-cell-2", "rocket-cell-0", "rocket-cell-1"}) {
        // The prefix "rocket-cell-" has 12 characters, so id[12] is the digit. Cell 0 goes to x
        // -0.4, cell 1 to 0 and cell 2 to 0.4; a new cell needs its own case here, or it would
        // land on top of cell 2.
        const double x = id[12] == '0' ? -0.4 : id[12] == '1' ? 0.0 : 0.4;
        J cell = anchor(id, "rocket-cell", frame(vec(x, 1.4, 0.5), vec(0, 0, 1), vec(0, 1, 0)),
                        0.21, J::array({"rocket-pod"}));
        cell["socketID"] = "launcher";
        anchors.push(cell);
    }
    // Has the same frame as the launcher socket below. Its socketID is the one the three rocket
    // cells carry, which ties them to that socket.
    J launcher_anchor =
        anchor("launcher", "equipment-hardpoint", frame(vec(0, 1.1, 0), vec(0, 0, 1), vec(0, 1, 0)),
               0.5, J::array({"hull-shell"}));
    launcher_anchor["socketID"] = "launcher";
    anchors.push(launcher_anchor);
    m["anchors"] = anchors;
    m["topology"] = J::object({{"boundaryEdgeCount", 0},
                               {"nonManifoldEdgeCount", 0},
                               {"degenerateTriangleCount", 0},
                               {"needleTriangleCount", 0},
                               {"bilateralSymmetryError", 0.0},
                               {"connectedSurfaceCount", 1},
                               {"productionHullReady", true}});
    m["flight"] = J::object({{"massProxyMethod", "uniform-surface-vertex-proxy-v1"},
                             {"estimatedCentreOfMass", vec(0, 0.1, 0)},
                             {"mainThrustDirection", vec(0, 0, 1)},
                             {"mainThrustLineOffset", 0.25},
                             {"opposingRCSPairCount", 0},
                             {"notes", J::array({"fixture"})}});
    // With one metre per model unit the sizes follow from the bounds: 11 - (-9) = 20 long, 8 -
    // (-8) = 16 wide and 3 - (-2) = 5 high. The cell count matches the three rocket-cell anchors,
    // and the calibre of 0.42 is twice their clearance radius of 0.21.
    m["physicalScale"] = J::object({{"metresPerModelUnit", 1},
                                    {"overallLengthMetres", 20.0},
                                    {"wingspanMetres", 16.0},
                                    {"overallHeightMetres", 5.0},
                                    {"rocketCellCount", 3},
                                    {"rocketCalibreMetres", 0.42},
                                    {"rocketRoundLengthMetres", 1.8}});
    // The radius and productIdentity are overwritten by the reradius call at the end, so edits to
    // the shapes here need no numbers worked out by hand. The order of the shapes counts towards
    // the identity, and cockpit-cell has to stay at index 8, where the collision tests remove it.
    m["gameplayCollision"] = J::object({
        {"id", "vu-r2-zozerarari-gameplay-collision-v3"},
        {"method", "hull-station-and-cockpit-boxes-plus-shield-sphere-v3"},
        {"productIdentity", "000000000000000000000000"},
        {"equipmentPolicy", "fixed-pressure-shell-only"},
        {"maximumOutwardErrorMetres", 0.005},
        {"shieldSurface", J::object({{"id", "vu-r2-zozerarari-player-shield-sphere-v1"},
                                     {"kind", "sphere"},
                                     {"center", vec(0, 0, 0)},
                                     {"radiusMillimeters", 0},
                                     {"hullMarginPermille", 1080}})},
        {"shapes", J::array({
                       box("core-slab-00", vec(0, 0, 8), vec(1, 1, 1)),
                       box("core-slab-01", vec(0, 0, 5), vec(1.5, 1, 1.5)),
                       box("core-slab-02", vec(0, 0, 2), vec(2, 1, 1.5)),
                       box("core-slab-03", vec(0, 0, -1), vec(2.5, 1, 1.5)),
                       box("core-slab-04", vec(0, 0, -4.5), vec(3.85, 1, 2)),
                       box("wing-slab-00", vec(0, 0.1, -1), vec(7, 0.1, 0.5)),
                       box("wing-slab-01", vec(0, 0.1, 0), vec(5, 0.1, 0.8)),
                       box("wing-slab-02", vec(0, 0.1, 0.5), vec(3, 0.1, 1.2)),
                       box("cockpit-cell", vec(0, 0.151, 1.6625), vec(0.583, 1.131, 1.4525)),
                   })},
    });
    // Ties together a node, an anchor and a collision shape by id. The head bounds are centred on
    // the cockpit anchor at (0, 0.942, 1.54), reaching 0.18 sideways, 0.12 up and down and 0.18
    // forward and back, for example 0.942 - 0.12 = 0.822. They also lie inside the cockpit-cell
    // box, whose top is at 0.151 + 1.131 = 1.282.
    m["cockpitCell"] = J::object({
        {"interiorNodeID", "cockpit-interior"},
        {"instruments", J::array({instrument("status-port", "propulsion", -0.6, 0.3),
                                  instrument("status-centre", "ship", 0.0, 0.58),
                                  instrument("status-starboard", "weapons", 0.6, 0.3)})},
        {"eyeAnchorID", "cockpit"},
        {"collisionShapeID", "cockpit-cell"},
        {"headMotionBounds", bounds(vec(-0.18, 0.822, 1.36), vec(0.18, 1.062, 1.72))},
    });
    // Each socket names its installed module twice, once by type and once by the id in the modules
    // list; remove_cannon drops both keys together. The recoil axis is the reverse of the first
    // direction in the socket's frame.
    m["equipmentSockets"] = J::array({
        J::object({{"id", "hardpoint-primary"},
                   {"symmetryGroup", "primary-pair"},
                   {"equipmentClass", "articulated-primary-small-v1"},
                   {"frame", frame(vec(-1.5, 0.9, 2.0), vec(0, 0, 1), vec(0, 1, 0))},
                   {"maximumModuleMass", 400.0},
                   {"recoilAxis", vec(0, 0, -1)},
                   {"powerBus", "primary-bus"},
                   {"coolantLoop", "primary-loop"},
                   {"installedModule", "plasma-cannon-v1"},
                   {"installedModuleID", "plasma-cannon"}}),
        J::object({{"id", "launcher"},
                   {"symmetryGroup", "dorsal"},
                   {"equipmentClass", "guided-cassette-3-v1"},
                   {"frame", frame(vec(0, 1.1, 0), vec(0, 0, 1), vec(0, 1, 0))},
                   {"maximumModuleMass", 600.0},
                   {"recoilAxis", vec(0, 0, -1)},
                   {"powerBus", "ordnance-bus"},
                   {"coolantLoop", "ordnance-loop"},
                   {"installedModule", "rocket-pod-v1"},
                   {"installedModuleID", "rocket-pod"}}),
    });
    // The id and frame are those of the engine-center anchor. The force points along +z, opposite
    // to the frame's first direction and equal to mainThrustDirection in the flight section.
    m["actuators"] =
        J::array({J::object({{"id", "engine-center"},
                             {"kind", "main-engine"},
                             {"frame", frame(vec(0, 0, -8.5), vec(0, 0, -1), vec(0, 1, 0))},
                             {"forceDirection", vec(0, 0, 1)},
                             {"maximumForceInSimulationUnits", 40.0},
                             {"controlChannels", J::array({"forward"})},
                             {"fxProfile", "magnetoplasma-main-v1"},
                             {"emissiveRegion", "engine-glow"},
                             {"mountedModuleIDs", J::array({"hull-shell"})}})});
    // The component's box follows from its bounds: the z range -0.5 to 2.0 gives centre 0.75 and
    // half extent 1.25. Collision shapes and effect anchors are relative to that centre, so
    // seamFlash at z -1.25 lies on the rear face, 0.75 - 1.25 = -0.5. These fractions are exact in
    // binary, so the sums come out without rounding.
    m["destruction"] = J::object({
        {"id", "vu-r2-zozerarari-component-destruction-v1"},
        {"lifetimeTicks", 216},
        {"maximumHeroBodies", 1},
        {"components",
         J::array({J::object(
             {{"id", "plasma-cannon"},
              {"moduleID", "plasma-cannon"},
              {"nodeID", "cannon-node"},
              {"renderResourceID", "cannon"},
              {"retainedCapModuleID", "hull-shell"},
              {"componentMask", 1},
              {"bounds", bounds(vec(-0.25, -0.125, -0.5), vec(0.25, 0.125, 2.0))},
              {"localCenter", vec(0, 0, 0.75)},
              {"collisionShapes", J::array({J::object({{"center", vec(0, 0, 0)},
                                                       {"halfExtents", vec(0.25, 0.125, 1.25)}})})},
              {"massClass", "heavy"},
              {"presentationMass", 120.0},
              {"separationDirection", vec(0, 1, 0)},
              {"minimumLinearSpeed", 2.0},
              {"maximumLinearSpeed", 4.0},
              {"minimumAngularSpeed", 1.0},
              {"maximumAngularSpeed", 2.0},
              {"deterministicSeed", 7},
              {"qualityPriority", 1},
              {"hideIntactComponent", true},
              {"fxAnchors", J::object({{"seamFlash", vec(0, 0, -1.25)},
                                       {"sparks", vec(0, 0.125, 0)},
                                       {"smoke", vec(0, 0, 0)}})}})})},
    });
    // Has to come last, because it reads the whole manifest back through the model and needs every
    // section in place.
    reradius(m);
    return m;
}

// Worked like the cannon component: y from 1.0 to 1.75 gives centre 1.375 and half extent 0.375,
// and z from -0.75 to 0.5 gives -0.125 and 0.625. The seamFlash anchor is a corner of that box.
// Mask 4 shares no bit with the cannon's 1, and priority 2 follows the cannon's 1, so both can be
// listed together. Equal minimum and maximum speeds make each range a single value.
J rocket_pod_component() {
    return J::object(
        {{"id", "rocket-pod"},
         {"moduleID", "rocket-pod"},
         {"nodeID", "ship-root"},
         {"renderResourceID", "ship-hull"},
         {"retainedCapModuleID", "hull-shell"},
         {"componentMask", 4},
         {"bounds", bounds(vec(-0.5, 1.0, -0.75), vec(0.5, 1.75, 0.5))},
         {"localCenter", vec(0, 1.375, -0.125)},
         {"collisionShapes", J::array({J::object({{"center", vec(0, 0, 0)},
                                                  {"halfExtents", vec(0.5, 0.375, 0.625)}})})},
         {"massClass", "medium"},
         {"presentationMass", 300.0},
         {"separationDirection", vec(0, 1, 0)},
         {"minimumLinearSpeed", 1.2},
         {"maximumLinearSpeed", 1.2},
         {"minimumAngularSpeed", 0.5},
         {"maximumAngularSpeed", 0.5},
         {"deterministicSeed", 11},
         {"qualityPriority", 2},
         {"hideIntactComponent", true},
         {"fxAnchors", J::object({{"seamFlash", vec(0.5, -0.375, 0.625)},
                                  {"sparks", vec(0, 0, 0)},
                                  {"smoke", vec(0, 0, 0)}})}});
}

// Expects the arrays as fixture_manifest lays them out and must run once only: a second call would
// erase the cockpit resource and node, which have moved up to index 1. The collision product is
// not touched, so its radius and identity still hold, but the text needs sealing again.
void remove_cannon(J& m) {
    m["renderResources"].erase_at(1);
    // The cannon's share comes off each total: 40 - 8 = 32 vertices, 60 - 12 = 48 indices and 48 /
    // 3 = 16 triangles.
    m["primitiveCount"] = 2;
    m["vertexCount"] = 32;
    m["indexCount"] = 48;
    m["triangleCount"] = 16;
    m["modules"].erase_at(3);
    // Index 2 is the cannon-lock interface; the other three keep their assembly orders 1, 2 and 4.
    m["assemblyInterfaces"].erase_at(2);
    m["nodes"].erase_at(1);
    m["joints"] = J::array();
    // Selects by kind, not by index, and takes both muzzles, which refer to the erased node and
    // module. The hardpoint anchor stays, since its socket remains in place without a module.
    std::erase_if(m["anchors"].items(), [](J& a) { return a["kind"].text() == "plasma-muzzle"; });
    m["equipmentSockets"].at(0).erase("installedModule");
    m["equipmentSockets"].at(0).erase("installedModuleID");
    J pod = rocket_pod_component();
    // The pod is now the sole component, so its priority moves from 2 to 1.
    pod["qualityPriority"] = 1;
    m["destruction"]["components"] = J::array({pod});
}

// A manifest that the typed model rejects is left as it was, without an error, so a test that
// breaks the structure keeps the old identity. Calling this twice gives the same result, because
// the identity does not cover productIdentity itself.
void reidentify(J& manifest) {
    const auto m = typed(manifest);
    if (!m) return;
    manifest["gameplayCollision"]["productIdentity"] =
        drav_ship_data::gameplay_collision::gameplay_collision_identity(m->gameplayCollision);
}

// For the fixture the farthest corner from the origin is (1, 1, 9) on core-slab-00: sqrt(83) x
// 1080 = 9839.27, rounded up to 9840 millimetres. The margin is fixed at 1080, the fixture's
// hullMarginPermille, and is not read from the manifest.
void reradius(J& manifest) {
    const auto m = typed(manifest);
    if (!m) return;
    const auto radius = drav_ship_data::gameplay_collision::required_shield_radius_millimeters(
        m->gameplayCollision.shapes, 1080);
    // Shapes that allow no radius keep the old value, and the identity is still recomputed below.
    if (radius)
        manifest["gameplayCollision"]["shieldSurface"]["radiusMillimeters"] =
            static_cast<std::uint64_t>(*radius);
    // Runs after the radius is written and reads the manifest afresh; m still holds the old radius
    // and would give an outdated identity.
    reidentify(manifest);
}

// Takes its own copy, so the caller's manifest keeps its old artifactID and only the returned text
// carries the new one. If no identity can be computed, the text comes back with artifactID as it
// was. An edit made after sealing needs a new call.
std::string seal(J manifest) {
    const auto identity = drav_ship_data::canonical::artifact_identity(manifest.dump());
    if (identity) manifest["artifactID"] = drav_core::hex::lower(*identity);
    return manifest.dump();
}

}  // namespace ship_test
