// Rows for the node skeleton, the joints, the assembly interfaces and the destruction model.

#include <cmath>

#include "fixture.h"
#include "rows.h"

namespace ship_test {

namespace e = drav_ship_data::errors;

// Each row holds a title, an edit to a model, and the error expected afterwards; std::nullopt
// means the edited model should still be accepted. The edits rely on node order: index 0 is
// ship-root, 1 is cannon-node and 2 is cockpit-interior, so reordering the fixture's nodes changes
// what these rows test. An edit may break several rules at once, and the expected error then also
// pins which rule is judged first.
std::vector<Row> node_rows() {
    // Builds a filler node hung from ship-root for the two count rows. The index goes into both
    // the id and the render resource, since a repeat of either is an error of its own.
    auto extra_node = [](int i) {
        // The render resource named here does not exist in the model, and hull-shell is already
        // mounted on the root. A filler node therefore gets a model past the count rule but not
        // through the later ones.
        return J::object({{"id", "extra-" + std::to_string(i)},
                          {"parentNodeID", "ship-root"},
                          {"renderResourceID", "extra-" + std::to_string(i)},
                          {"localFrame", identity_frame()},
                          {"mountedModuleIDs", J::array({"hull-shell"})}});
    };
    // Limits are tested from both sides: an id of 96 bytes passes and 97 fails, axes 0.025 apart
    // pass and 0.026 fail. The axis rows take the square root of one minus the square, so the up
    // vector keeps unit length and only its angle to the other axis is at fault. The 96-byte id
    // still ends in joint_binding, because the joint goes on naming cannon-node as its child.
    return {
        {"no nodes", [](J& m) { m["nodes"] = J::array(); }, e::node_count},
        {"nine nodes",
         [=](J& m) {
             // Three nodes plus six make nine, one over the limit. The extra nodes also name
             // unknown resources, so expecting node_count requires the count to be judged before
             // the resources.
             for (int i = 0; i < 6; ++i)
                 m["nodes"].push(extra_node(i));
         },
         e::node_count},
        {"eight nodes pass the count",
         [=](J& m) {
             // Three plus five make eight, the largest count allowed. The expected error is the
             // unknown render resource of the extra nodes, which shows that the count rule let the
             // model through.
             for (int i = 0; i < 5; ++i)
                 m["nodes"].push(extra_node(i));
         },
         e::node_resource_missing},
        {"a node id twice", [](J& m) { node(m, 1)["id"] = "ship-root"; },
         e::identifiers_not_unique},
        {"two nodes share a render resource",
         [](J& m) { node(m, 1)["renderResourceID"] = "ship-hull"; }, e::identifiers_not_unique},
        {"no ship-root node", [](J& m) { node(m, 0)["id"] = "ship-base"; },
         e::inconsistent_reference},
        {"root with a parent", [](J& m) { node(m, 0)["parentNodeID"] = "cockpit-interior"; },
         e::root_node},
        {"root drawn by another resource",
         [](J& m) { node(m, 0)["renderResourceID"] = "ship-hullx"; }, e::root_node},
        {"node id of 97 bytes", [](J& m) { node(m, 1)["id"] = std::string(97, 'n'); },
         e::identifier_invalid},
        {"node id of 96 bytes passes the identifier rule",
         [](J& m) { node(m, 1)["id"] = std::string(96, 'n'); }, e::joint_binding},
        {"node resource missing", [](J& m) { node(m, 1)["renderResourceID"] = "ghost"; },
         e::node_resource_missing},
        {"node frame with an infinite position",
         [](J& m) { node(m, 1)["localFrame"]["position"]["x"] = J::raw("1e400"); },
         e::frame_position},
        {"node frame axes 0.026 apart",
         [](J& m) { node(m, 1)["localFrame"]["up"] = vec(0, std::sqrt(1 - 0.026 * 0.026), 0.026); },
         e::frame_axes},
        {"node frame axes 0.025 apart",
         [](J& m) { node(m, 1)["localFrame"]["up"] = vec(0, std::sqrt(1 - 0.025 * 0.025), 0.025); },
         std::nullopt},
        {"node without modules", [](J& m) { node(m, 2)["mountedModuleIDs"] = J::array(); },
         e::node_without_modules},
        {"node mounting an unknown module",
         [](J& m) { node(m, 1)["mountedModuleIDs"].push("ghost"); }, e::node_module_missing},
        {"node mounting a module of another resource",
         [](J& m) { node(m, 1)["mountedModuleIDs"].push("hull-shell"); }, e::node_module_drifted},
        {"node mounting a module twice",
         [](J& m) { node(m, 0)["mountedModuleIDs"].push("hull-shell"); }, e::module_mounted_twice},
        {"module mounted nowhere", [](J& m) { node(m, 0)["mountedModuleIDs"].erase_at(2); },
         e::node_graph_modules},
        {"unknown parent", [](J& m) { node(m, 1)["parentNodeID"] = "ghost"; }, e::node_parent},
        {"node naming itself as parent", [](J& m) { node(m, 1)["parentNodeID"] = "cannon-node"; },
         e::node_parent},
        {"two nodes naming each other",
         [](J& m) {
             // Both parents exist and neither node names itself, so the node_parent rule has
             // nothing to object to. The two nodes form a loop that never reaches ship-root, hence
             // node_graph_root.
             node(m, 1)["parentNodeID"] = "cockpit-interior";
             node(m, 2)["parentNodeID"] = "cannon-node";
         },
         e::node_graph_root},
    };
}

// Rows for the joint rules. The unedited model has one joint, which turns cannon-node, and
// joint(m) gives access to it in place. Motion limits are strict: the minimum must lie below
// neutral, neutral below the maximum, and the speed must be finite and above zero.
std::vector<Row> joint_rows() {
    return {
        {"five joints",
         [](J& m) {
             // One joint plus four copies make five. The copies all turn the same node, which is
             // an identifiers_not_unique error by itself, so joint_count has to be judged before
             // uniqueness.
             for (int i = 0; i < 4; ++i) {
                 // Declared as J and not J&, because with a reference the next line would rename
                 // the model's own joint.
                 J j = joint(m);
                 j["id"] = "extra-" + std::to_string(i);
                 m["joints"].push(j);
             }
         },
         e::joint_count},
        {"a joint id twice", [](J& m) { m["joints"].push(joint(m)); }, e::identifiers_not_unique},
        {"two joints turn one node",
         [](J& m) {
             // The new id differs from the first joint's, so the shared child node is the one
             // thing left to reject. The row above it covers the repeated id.
             J j = joint(m);
             j["id"] = "cannon-pitch-2";
             m["joints"].push(j);
         },
         e::identifiers_not_unique},
        {"empty joint id", [](J& m) { joint(m)["id"] = ""; }, e::identifier_invalid},
        {"prismatic joint", [](J& m) { joint(m)["kind"] = "prismatic"; }, e::joint_contract},
        {"advisory joint", [](J& m) { joint(m)["authority"] = "advisory"; }, e::joint_contract},
        {"unknown joint parent", [](J& m) { joint(m)["parentNodeID"] = "ghost"; },
         e::joint_binding},
        {"unknown joint child", [](J& m) { joint(m)["childNodeID"] = "ghost"; }, e::joint_binding},
        {"child hung from another parent",
         [](J& m) { joint(m)["parentNodeID"] = "cockpit-interior"; }, e::joint_binding},
        {"axis too long", [](J& m) { joint(m)["axis"] = vec(-1.02, 0, 0); }, e::direction_invalid},
        {"minimum equal to neutral", [](J& m) { joint(m)["minimumRadians"] = 0.0; },
         e::joint_motion},
        {"neutral equal to maximum", [](J& m) { joint(m)["neutralRadians"] = 0.1222; },
         e::joint_motion},
        {"span of exactly 0.5",
         [](J& m) {
             // A quarter and a half are exact in binary, so 0.25 - (-0.25) is exactly 0.5 with no
             // rounding. That makes this a true test of the inclusive limit; neutral stays between
             // the two ends.
             joint(m)["minimumRadians"] = -0.25;
             joint(m)["maximumRadians"] = 0.25;
         },
         std::nullopt},
        {"span just over 0.5",
         [](J& m) {
             // The span becomes 0.2500001 + 0.25 = 0.5000001, just over the limit, while the order
             // of minimum, neutral and maximum stays valid.
             joint(m)["minimumRadians"] = -0.25;
             joint(m)["maximumRadians"] = 0.2500001;
         },
         e::joint_motion},
        {"no speed", [](J& m) { joint(m)["maximumSpeedRadiansPerSecond"] = 0.0; }, e::joint_motion},
        {"infinite speed", [](J& m) { joint(m)["maximumSpeedRadiansPerSecond"] = J::raw("1e400"); },
         e::joint_motion},
        {"another return policy", [](J& m) { joint(m)["returnPolicy"] = "free"; }, e::joint_motion},
        {"another control channel", [](J& m) { joint(m)["controlChannel"] = "turret-yaw"; },
         e::joint_motion},
        {"articulated node without a joint", [](J& m) { m["joints"] = J::array(); },
         e::node_without_joint},
        {"no joints and no articulated node", remove_cannon, std::nullopt},
        {"no joints when the other nodes are cockpit-only",
         [](J& m) {
             // Emptying the joints alone gives node_without_joint, as an earlier row shows.
             // Marking the cannon node cockpit-only lifts the need for a joint, so the model gets
             // as far as the cockpit visibility rule and fails there.
             m["joints"] = J::array();
             node(m, 1)["cockpitOnly"] = true;
         },
         e::cockpit_visibility},
    };
}

// Rows for the interfaces that fasten one module to another. Faults within one entry, or between
// two entries that share an order or a child, give assembly_interface; a module left without an
// interface, or the hull shell used as a child, gives interfaces_coverage.
std::vector<Row> interface_rows() {
    // The explicit J& return type matters: plain deduction would drop the reference, and the edits
    // would change a temporary instead of the model. Rows capture this helper by value because
    // they outlive the function, so a reference to the local would dangle.
    auto face = [](J& m, std::size_t i) -> J& { return m["assemblyInterfaces"].at(i); };
    return {
        {"an interface id twice", [=](J& m) { face(m, 1)["id"] = "canopy-seal"; },
         e::identifiers_not_unique},
        {"empty interface id", [=](J& m) { face(m, 1)["id"] = ""; }, e::identifier_invalid},
        {"unknown interface kind", [=](J& m) { face(m, 1)["kind"] = "weld"; },
         e::assembly_interface},
        {"empty load path", [=](J& m) { face(m, 1)["loadPath"] = ""; }, e::assembly_interface},
        {"assembly order 0", [=](J& m) { face(m, 1)["assemblyOrder"] = 0; }, e::assembly_interface},
        {"assembly order twice", [=](J& m) { face(m, 1)["assemblyOrder"] = 1; },
         e::assembly_interface},
        {"assembly orders need not be consecutive",
         [=](J& m) {
             // Orders 1, 5, 9 and 20 are positive and distinct but leave gaps, and the model is
             // accepted. The rows above reject 0 and a repeated order.
             face(m, 0)["assemblyOrder"] = 1;
             face(m, 1)["assemblyOrder"] = 5;
             face(m, 2)["assemblyOrder"] = 9;
             face(m, 3)["assemblyOrder"] = 20;
         },
         std::nullopt},
        {"unknown parent module", [=](J& m) { face(m, 1)["parentModuleID"] = "ghost"; },
         e::assembly_interface},
        {"unknown child module", [=](J& m) { face(m, 1)["childModuleID"] = "ghost"; },
         e::assembly_interface},
        {"a module fastened to itself", [=](J& m) { face(m, 1)["parentModuleID"] = "rocket-pod"; },
         e::assembly_interface},
        {"a second interface for one child",
         [=](J& m) { face(m, 1)["childModuleID"] = "canopy-module"; }, e::assembly_interface},
        {"a module fastened by no interface", [](J& m) { m["assemblyInterfaces"].erase_at(2); },
         e::interfaces_coverage},
        {"the hull shell as a child",
         [](J& m) {
             // The entry is well formed apart from its child: its id and order are unused, and its
             // parent is a real module. The hull shell is what the other modules are built onto,
             // so it may not be fastened as a child itself.
             m["assemblyInterfaces"].push(J::object({{"id", "hull-on-canopy"},
                                                     {"parentModuleID", "canopy-module"},
                                                     {"childModuleID", "hull-shell"},
                                                     {"kind", "pressure-seal"},
                                                     {"loadPath", "spar"},
                                                     {"removable", false},
                                                     {"assemblyOrder", 9}}));
         },
         e::interfaces_coverage},
        {"no interfaces at all", [](J& m) { m["assemblyInterfaces"] = J::array(); },
         e::interfaces_coverage},
    };
}

// Rows for the destruction model, which starts with one component, the plasma cannon; component(m)
// gives access to it. Numbers such as 1e400 are passed as text because they exceed the largest
// double, about 1.8e308, and 5e-324 is the smallest positive one. Effect points are measured from
// the box centre and get no tolerance: a point on the face passes, one 1e-12 beyond it fails.
std::vector<Row> destruction_rows() {
    // Adds the rocket pod as a second component. The result is valid as it stands, as the row
    // named "two components" confirms, so rows that call this first and then change one thing test
    // that change.
    auto two = [](J& m) {
        m["destruction"]["components"].push(rocket_pod_component());
        // The body limit may not exceed the number of components, so 2 is acceptable here only
        // together with the component pushed above.
        m["destruction"]["maximumHeroBodies"] = 2;
    };
    return {
        {"product id of 96 bytes", [](J& m) { m["destruction"]["id"] = std::string(96, 'd'); },
         std::nullopt},
        {"product id of 97 bytes", [](J& m) { m["destruction"]["id"] = std::string(97, 'd'); },
         e::identifier_invalid},
        {"lifetime 59", [](J& m) { m["destruction"]["lifetimeTicks"] = 59; },
         e::destruction_budget},
        {"lifetime 60", [](J& m) { m["destruction"]["lifetimeTicks"] = 60; }, std::nullopt},
        {"lifetime 600", [](J& m) { m["destruction"]["lifetimeTicks"] = 600; }, std::nullopt},
        {"lifetime 601", [](J& m) { m["destruction"]["lifetimeTicks"] = 601; },
         e::destruction_budget},
        {"more hero bodies than components",
         [](J& m) { m["destruction"]["maximumHeroBodies"] = 2; }, e::destruction_budget},
        {"an empty model",
         [](J& m) {
             // Zero bodies for zero components keeps the limit within the component count, yet a
             // model with nothing in it is still refused.
             m["destruction"]["maximumHeroBodies"] = 0;
             m["destruction"]["components"] = J::array();
         },
         e::destruction_budget},
        {"five hero bodies",
         [](J& m) {
             // Five bodies are matched by 1 + 4 = 5 components, so the failure comes from the size
             // of the budget and not from having more bodies than components. The copies repeat an
             // id, so the budget must be judged before uniqueness.
             m["destruction"]["maximumHeroBodies"] = 5;
             for (int i = 0; i < 4; ++i)
                 m["destruction"]["components"].push(component(m));
         },
         e::destruction_budget},
        {"two components", two, std::nullopt},
        {"two components of one module",
         [=](J& m) {
             // The second component has to be added before at(1) can reach it.
             two(m);
             // The id is kept distinct so that the shared module is the repeat being tested. The
             // node and resource still belong to the rocket pod, so uniqueness must be judged
             // before the references are matched.
             m["destruction"]["components"].at(1)["id"] = "cannon-again";
             m["destruction"]["components"].at(1)["moduleID"] = "plasma-cannon";
         },
         e::identifiers_not_unique},
        {"two components of one id",
         [=](J& m) {
             // The reverse of the row above: the modules differ, and the second component takes
             // the id of the first.
             two(m);
             m["destruction"]["components"].at(1)["id"] = "plasma-cannon";
         },
         e::identifiers_not_unique},
        {"empty retained cap", [](J& m) { component(m)["retainedCapModuleID"] = ""; },
         e::identifier_invalid},
        {"unknown module", [](J& m) { component(m)["moduleID"] = "ghost"; },
         e::inconsistent_reference},
        {"unknown node", [](J& m) { component(m)["nodeID"] = "ghost"; }, e::inconsistent_reference},
        {"unknown render resource", [](J& m) { component(m)["renderResourceID"] = "ghost"; },
         e::inconsistent_reference},
        {"module not on its node", [](J& m) { component(m)["nodeID"] = "ship-root"; },
         e::inconsistent_reference},
        {"drawn by another resource than its module",
         [](J& m) { component(m)["renderResourceID"] = "ship-hull"; }, e::destruction_binding},
        {"mask of another position", [](J& m) { component(m)["componentMask"] = 2; },
         e::destruction_binding},
        {"mask of two bits", [](J& m) { component(m)["componentMask"] = 3; },
         e::destruction_binding},
        {"mask of another position on the root",
         [=](J& m) {
             two(m);
             // 32 is a single bit, so a check that merely counted bits would let it pass. The mask
             // must be the bit for the module's own position.
             m["destruction"]["components"].at(1)["componentMask"] = 32;
         },
         e::destruction_binding},
        {"retained cap is the module itself",
         [](J& m) { component(m)["retainedCapModuleID"] = "plasma-cannon"; },
         e::destruction_binding},
        {"retained cap names no module",
         [](J& m) { component(m)["retainedCapModuleID"] = "ghost"; }, e::destruction_binding},
        {"module on a fixed interface",
         [](J& m) { m["assemblyInterfaces"].at(2)["removable"] = false; }, e::destruction_binding},
        {"flat component bounds", [](J& m) { component(m)["bounds"]["maximum"]["y"] = -0.125; },
         e::bounds_invalid},
        {"bounds 1e-10 past the resource",
         [](J& m) {
             // The resource ends at z = 2.5. An overshoot of 1e-10 is accepted and the next row's
             // 1e-8 is not, so the tolerance lies between them.
             const double z = 2.5 + 1e-10;
             component(m)["bounds"]["maximum"]["z"] = z;
             // The centre must match the middle of the bounds to the last bit, as the row for a
             // centre one step off shows. It is recomputed from the moved face: (-0.5 +
             // 2.5000000001) * 0.5 is about 1.00000000005. Keeping the old 0.75 would make this
             // row fail.
             component(m)["localCenter"]["z"] = (-0.5 + z) * 0.5;
         },
         std::nullopt},
        {"bounds 1e-8 past the resource",
         [](J& m) {
             const double z = 2.5 + 1e-8;
             component(m)["bounds"]["maximum"]["z"] = z;
             // A stale centre would give the same destruction_bounds error, and the row would then
             // pass without testing the overshoot. Moving the centre along leaves the 1e-8 as the
             // sole fault.
             component(m)["localCenter"]["z"] = (-0.5 + z) * 0.5;
         },
         e::destruction_bounds},
        {"centre one step off",
         [](J& m) { component(m)["localCenter"]["z"] = std::nextafter(0.75, 1.0); },
         e::destruction_bounds},
        {"no collision shapes", [](J& m) { component(m)["collisionShapes"] = J::array(); },
         e::destruction_shape_count},
        {"four collision shapes",
         [](J& m) {
             // One shape plus three copies make four, the most allowed. The copies are identical,
             // so repeated shapes are not an error.
             for (int i = 0; i < 3; ++i)
                 component(m)["collisionShapes"].push(component(m)["collisionShapes"].at(0));
         },
         std::nullopt},
        {"five collision shapes",
         [](J& m) {
             // One plus four make five. Each shape is valid by itself, which leaves the count as
             // the fault.
             for (int i = 0; i < 4; ++i)
                 component(m)["collisionShapes"].push(component(m)["collisionShapes"].at(0));
         },
         e::destruction_shape_count},
        {"collision box without extent",
         [](J& m) { component(m)["collisionShapes"].at(0)["halfExtents"]["x"] = 0; },
         e::destruction_shape},
        {"collision box outside the component",
         [](J& m) { component(m)["collisionShapes"].at(0)["center"]["x"] = 0.1; },
         e::destruction_shape},
        {"infinite collision box",
         [](J& m) { component(m)["collisionShapes"].at(0)["center"]["y"] = J::raw("-1e400"); },
         e::destruction_shape},
        {"mass class in another case", [](J& m) { component(m)["massClass"] = "Heavy"; },
         e::destruction_motion},
        {"light mass class", [](J& m) { component(m)["massClass"] = "light"; }, std::nullopt},
        {"no mass", [](J& m) { component(m)["presentationMass"] = 0.0; }, e::destruction_motion},
        {"the smallest mass", [](J& m) { component(m)["presentationMass"] = J::raw("5e-324"); },
         std::nullopt},
        {"no linear speed", [](J& m) { component(m)["minimumLinearSpeed"] = 0.0; },
         e::destruction_motion},
        {"maximum linear speed below the minimum",
         [](J& m) { component(m)["maximumLinearSpeed"] = 1.5; }, e::destruction_motion},
        {"equal linear speeds", [](J& m) { component(m)["maximumLinearSpeed"] = 2.0; },
         std::nullopt},
        {"no angular speed", [](J& m) { component(m)["minimumAngularSpeed"] = 0.0; },
         e::destruction_motion},
        {"infinite angular speed",
         [](J& m) { component(m)["maximumAngularSpeed"] = J::raw("1e400"); },
         e::destruction_motion},
        {"seed 0", [](J& m) { component(m)["deterministicSeed"] = 0; }, e::destruction_motion},
        {"priority 5", [](J& m) { component(m)["qualityPriority"] = 5; }, e::destruction_motion},
        {"priority 0", [](J& m) { component(m)["qualityPriority"] = 0; }, e::destruction_motion},
        {"two components of one priority",
         [=](J& m) {
             two(m);
             // The first component already has priority 1. The value is within range, as 0 and 5
             // are the ones refused above, so the repeat is what fails.
             m["destruction"]["components"].at(1)["qualityPriority"] = 1;
         },
         e::destruction_motion},
        {"intact component kept", [](J& m) { component(m)["hideIntactComponent"] = false; },
         e::destruction_motion},
        {"separation direction 1.02 long",
         [](J& m) { component(m)["separationDirection"] = vec(0, 0, 1.02); }, e::direction_invalid},
        {"separation direction 1.01 long",
         [](J& m) { component(m)["separationDirection"] = vec(0, 0, 1.01); }, std::nullopt},
        {"effect point on the face of the box",
         [](J& m) { component(m)["fxAnchors"]["smoke"] = vec(0.25, -0.125, 1.25); }, std::nullopt},
        {"effect point 1e-12 beyond the face",
         [](J& m) { component(m)["fxAnchors"]["sparks"] = vec(0, 0, -1.250000000001); },
         e::destruction_fx},
        {"infinite effect point",
         [](J& m) { component(m)["fxAnchors"]["seamFlash"]["x"] = J::raw("1e400"); },
         e::destruction_fx},
    };
}

}  // namespace ship_test
