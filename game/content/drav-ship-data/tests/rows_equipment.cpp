// Rows for sockets, anchors, the cockpit cell, actuators and the flight and scale records.

#include <cmath>

#include "fixture.h"
#include "rows.h"

namespace ship_test {

namespace e = drav_ship_data::errors;

namespace {

// Valid by itself and without an installed module, so adding these changes the socket count and
// nothing else. The index keeps the ids distinct, since a repeated id is an error of its own.
J spare_socket(int i) {
    return J::object({{"id", "spare-" + std::to_string(i)},
                      {"symmetryGroup", "spares"},
                      {"equipmentClass", "utility-v1"},
                      {"frame", identity_frame()},
                      {"maximumModuleMass", 10.0},
                      {"recoilAxis", vec(0, 0, -1)},
                      {"powerBus", "utility-bus"},
                      {"coolantLoop", "utility-loop"}});
}

// The kind is neither a main engine nor a centre of mass nor a rocket cell, so spares do not
// affect the required anchors or the rocket cell count. At least one mounted module is needed,
// hence hull-shell.
J spare_anchor(int i) {
    return J::object({{"id", "spare-" + std::to_string(i)},
                      {"kind", "attitude-thruster"},
                      {"frame", identity_frame()},
                      {"clearanceRadius", 0.1},
                      {"mountedModuleIDs", J::array({"hull-shell"})}});
}

// Takes the actuator by value, so the manifest's own one keeps its id. The copy also brings its
// effect frame along, which matters for rows that count frames.
J spare_actuator(J actuator, int i) {
    actuator["id"] = "spare-" + std::to_string(i);
    return actuator;
}

// The unit "up" making the given dot product with forward (0, 0, 1).
J up_at(double d) {
    // Unit length for any d between -1 and 1, so a row using 0.03 fails on the angle between the
    // axes and not on the length.
    return vec(0, std::sqrt(1 - d * d), d);
}

}  // namespace

// An empty required string, a zero mass and an unknown module share one error. The mass must be
// finite and above zero: -0 is refused like 0, while 5e-324, the smallest positive double, passes.
// 1e400 reaches this check as an infinity instead of failing when the text is read. The installed
// module and its id must be present together or both be absent.
std::vector<Row> socket_rows() {
    return {
        {"33 sockets",
         [](J& m) {
             // The fixture has two sockets, so 31 more make 33, one past the limit.
             for (int i = 0; i < 31; ++i)
                 m["equipmentSockets"].push(spare_socket(i));
         },
         e::socket_count},
        {"32 sockets",
         [](J& m) {
             // 2 + 30 = 32, the largest count admitted.
             for (int i = 0; i < 30; ++i)
                 m["equipmentSockets"].push(spare_socket(i));
         },
         std::nullopt},
        {"no sockets and no socket references",
         [](J& m) {
             // Anchors that still named a socket would fail as dangling references, so the
             // references have to go along with the sockets.
             m["equipmentSockets"] = J::array();
             for (J& a : m["anchors"].items())
                 a.erase("socketID");
         },
         std::nullopt},
        {"a socket id twice", [](J& m) { socket(m, 1)["id"] = "hardpoint-primary"; },
         e::identifiers_not_unique},
        {"empty socket id", [](J& m) { socket(m, 1)["id"] = ""; }, e::identifier_invalid},
        {"socket frame without forward",
         [](J& m) { socket(m, 0)["frame"]["forward"] = vec(0, 0, 0); }, e::direction_invalid},
        {"recoil axis too long", [](J& m) { socket(m, 0)["recoilAxis"] = vec(0, 0, -1.1); },
         e::direction_invalid},
        {"empty symmetry group", [](J& m) { socket(m, 0)["symmetryGroup"] = ""; },
         e::equipment_socket},
        {"empty equipment class", [](J& m) { socket(m, 0)["equipmentClass"] = ""; },
         e::equipment_socket},
        {"empty power bus", [](J& m) { socket(m, 0)["powerBus"] = ""; }, e::equipment_socket},
        {"empty coolant loop", [](J& m) { socket(m, 0)["coolantLoop"] = ""; }, e::equipment_socket},
        {"no module mass", [](J& m) { socket(m, 0)["maximumModuleMass"] = 0.0; },
         e::equipment_socket},
        {"module mass -0", [](J& m) { socket(m, 0)["maximumModuleMass"] = J::raw("-0"); },
         e::equipment_socket},
        {"infinite module mass", [](J& m) { socket(m, 0)["maximumModuleMass"] = J::raw("1e400"); },
         e::equipment_socket},
        {"the smallest module mass",
         [](J& m) { socket(m, 0)["maximumModuleMass"] = J::raw("5e-324"); }, std::nullopt},
        {"installed module unknown", [](J& m) { socket(m, 0)["installedModuleID"] = "ghost"; },
         e::equipment_socket},
        {"installed equipment without its module",
         [](J& m) { socket(m, 0).erase("installedModuleID"); }, e::equipment_socket},
        {"installed module without its equipment",
         [](J& m) { socket(m, 0).erase("installedModule"); }, e::equipment_socket},
    };
}

// Clearance is refused below zero, even at -1e-300, but -0 equals zero and passes. A null socketID
// is accepted just as a missing one is. Naming a socket brings further conditions: a hardpoint
// must name its own, and a muzzle must name one whose installed module it is mounted on.
std::vector<Row> anchor_rows() {
    return {
        {"no anchors", [](J& m) { m["anchors"] = J::array(); }, e::anchor_count},
        {"257 anchors",
         [](J& m) {
             // The fixture has 11 anchors, so 246 more make 257, one past the limit.
             for (int i = 0; i < 246; ++i)
                 m["anchors"].push(spare_anchor(i));
         },
         e::anchor_count},
        {"256 anchors",
         [](J& m) {
             // 11 + 245 = 256, the largest count admitted.
             for (int i = 0; i < 245; ++i)
                 m["anchors"].push(spare_anchor(i));
         },
         std::nullopt},
        {"an anchor id twice after an unsupported kind",
         [](J& m) {
             // Two faults are planted in different anchors. The repeated id is the one reported,
             // so uniqueness is settled over the list before the kinds are looked at.
             anchor(m, "centre-of-mass")["kind"] = "bogus";
             // This takes the id of an existing anchor, which creates the repeat.
             anchor(m, "thruster-left")["id"] = "engine-center";
         },
         e::identifiers_not_unique},
        {"anchor id of 96 bytes",
         [](J& m) { anchor(m, "thruster-left")["id"] = std::string(96, 'a'); }, std::nullopt},
        {"anchor id of 97 bytes",
         [](J& m) { anchor(m, "thruster-left")["id"] = std::string(97, 'a'); },
         e::identifier_invalid},
        {"unsupported anchor kind", [](J& m) { anchor(m, "thruster-left")["kind"] = "engine"; },
         e::anchor_kind},
        {"anchor frame with an infinite position",
         [](J& m) { anchor(m, "thruster-left")["frame"]["position"]["y"] = J::raw("1e400"); },
         e::frame_position},
        {"negative clearance",
         [](J& m) { anchor(m, "thruster-left")["clearanceRadius"] = J::raw("-1e-300"); },
         e::anchor_clearance},
        {"clearance -0", [](J& m) { anchor(m, "thruster-left")["clearanceRadius"] = J::raw("-0"); },
         std::nullopt},
        {"infinite clearance",
         [](J& m) { anchor(m, "thruster-left")["clearanceRadius"] = J::raw("1e400"); },
         e::anchor_clearance},
        {"unknown node", [](J& m) { anchor(m, "thruster-left")["nodeID"] = "ghost"; },
         e::inconsistent_reference},
        {"no mounted modules",
         [](J& m) { anchor(m, "thruster-left")["mountedModuleIDs"] = J::array(); },
         e::anchor_modules},
        {"mounted modules left out",
         [](J& m) { anchor(m, "thruster-left").erase("mountedModuleIDs"); }, e::anchor_modules},
        {"unknown mounted module",
         [](J& m) { anchor(m, "thruster-left")["mountedModuleIDs"].push("ghost"); },
         e::anchor_modules},
        {"modules that are not on the anchor's node",
         [](J& m) { anchor(m, "thruster-left")["mountedModuleIDs"] = J::array({"plasma-cannon"}); },
         e::anchor_modules},
        {"unknown socket", [](J& m) { anchor(m, "plasma-muzzle-0")["socketID"] = "ghost"; },
         e::inconsistent_reference},
        {"null socket", [](J& m) { anchor(m, "plasma-muzzle-0")["socketID"] = nullptr; },
         std::nullopt},
        {"hardpoint naming another socket",
         [](J& m) { anchor(m, "hardpoint-primary")["socketID"] = "launcher"; }, e::anchor_socket},
        {"hardpoint without a socket",
         [](J& m) { anchor(m, "hardpoint-primary").erase("socketID"); }, std::nullopt},
        {"muzzle naming an empty socket",
         [](J& m) {
             // Both fields are removed because a socket with one of them left fails its own check,
             // and the muzzle rule would not be what the row shows.
             socket(m, 0).erase("installedModule");
             socket(m, 0).erase("installedModuleID");
         },
         e::anchor_socket},
        {"muzzle naming a socket whose module it is not on",
         [](J& m) { anchor(m, "plasma-muzzle-1")["socketID"] = "launcher"; }, e::anchor_socket},
        {"no main-engine anchor",
         [](J& m) { anchor(m, "engine-center")["kind"] = "attitude-thruster"; },
         e::required_anchors},
        {"no centre-of-mass anchor",
         [](J& m) { anchor(m, "centre-of-mass")["kind"] = "attitude-thruster"; },
         e::required_anchors},
    };
}

std::vector<Row> cockpit_rows() {
    // The explicit J& return type matters: a plain auto return would hand back a copy and the
    // changes would be lost. Rows capture this helper by value because they run after this
    // function has returned.
    auto instrument = [](J& m, std::size_t i) -> J& { return cell(m)["instruments"].at(i); };
    // The number, order and roles of the instruments are all fixed: two or four of them fail on
    // the count, while swapping the outer two fails on the surface check although each record is
    // still complete.
    return {
        {"cockpit cell null", [](J& m) { m["cockpitCell"] = nullptr; }, e::cockpit_cell},
        {"cockpit cell absent", [](J& m) { m.erase("cockpitCell"); }, e::cockpit_cell},
        {"two cockpit-only nodes", [](J& m) { node(m, 1)["cockpitOnly"] = true; },
         e::cockpit_visibility},
        {"flat head box", [](J& m) { cell(m)["headMotionBounds"]["maximum"]["z"] = 1.36; },
         e::bounds_invalid},
        {"unknown interior node", [](J& m) { cell(m)["interiorNodeID"] = "ghost"; },
         e::inconsistent_reference},
        {"interior named otherwise", [](J& m) { cell(m)["interiorNodeID"] = "cannon-node"; },
         e::cockpit_interior},
        {"interior moved by a millimetre",
         [](J& m) { node(m, 2)["localFrame"]["position"]["z"] = 0.001; }, e::cockpit_interior},
        {"interior frame written -0",
         [](J& m) { node(m, 2)["localFrame"]["position"]["x"] = J::raw("-0"); }, std::nullopt},
        {"interior hung from another node",
         [](J& m) { node(m, 2)["parentNodeID"] = "cannon-node"; }, e::cockpit_interior},
        {"interior turned by a joint",
         [](J& m) {
             // Works on a copy, so the original joint stays and a second one is added beside it.
             J j = joint(m);
             j["id"] = "interior-pitch";
             // A joint that drives the interior node would turn it away from its fixed frame, so
             // it is refused even though the node's own record is unchanged.
             j["childNodeID"] = "cockpit-interior";
             m["joints"].push(j);
         },
         e::cockpit_interior},
        {"four instruments", [=](J& m) { cell(m)["instruments"].push(instrument(m, 2)); },
         e::instrument_count},
        {"two instruments", [](J& m) { cell(m)["instruments"].erase_at(2); }, e::instrument_count},
        {"instruments in reverse order",
         [=](J& m) { std::swap(instrument(m, 0), instrument(m, 2)); }, e::instrument_surface},
        {"instrument of another role", [=](J& m) { instrument(m, 1)["role"] = "weapons"; },
         e::instrument_surface},
        {"the smallest instrument",
         [=](J& m) {
             // 0.08 is the smallest width accepted; the next row's 0.0799 is refused.
             instrument(m, 1)["widthMetres"] = 0.08;
             instrument(m, 1)["heightMetres"] = 0.1;
         },
         std::nullopt},
        {"an instrument too narrow", [=](J& m) { instrument(m, 1)["widthMetres"] = 0.0799; },
         e::instrument_surface},
        {"an instrument too tall", [=](J& m) { instrument(m, 1)["heightMetres"] = 1.01; },
         e::instrument_surface},
        {"instrument axes 0.03 apart",
         [=](J& m) {
             // The position stays close to the usual place, so the dot product of 0.03, above the
             // limit of 0.025, is what fails.
             instrument(m, 1)["frame"] = frame(vec(0, 0.35, 2.78), vec(0, 0, 1), up_at(0.03));
         },
         e::frame_axes},
        {"an instrument over the head box",
         [=](J& m) { instrument(m, 1)["frame"]["position"] = vec(0, 0.7, 1.54); },
         e::instrument_surface},
        {"an instrument past the interior",
         [=](J& m) { instrument(m, 2)["frame"]["position"]["x"] = 0.8; }, e::instrument_surface},
        {"another eye anchor", [](J& m) { cell(m)["eyeAnchorID"] = "pilot"; },
         e::cockpit_ownership},
        {"another collision shape", [](J& m) { cell(m)["collisionShapeID"] = "core-slab-00"; },
         e::cockpit_ownership},
        {"no cockpit anchor", [](J& m) { anchor(m, "cockpit")["id"] = "pilot-eye"; },
         e::inconsistent_reference},
        {"eye on the cannon node",
         [](J& m) {
             // Moving the eye alone would leave it without a module on its new node, and the
             // anchor check would fail first.
             anchor(m, "cockpit")["nodeID"] = "cannon-node";
             // The cannon satisfies the anchor's module rule and the canopy satisfies the eye's,
             // so the wrong node is the one fault left.
             anchor(m, "cockpit")["mountedModuleIDs"] =
                 J::array({"plasma-cannon", "canopy-module"});
         },
         e::cockpit_eye},
        {"eye of another kind", [](J& m) { anchor(m, "cockpit")["kind"] = "attitude-thruster"; },
         e::cockpit_eye},
        {"eye without the canopy",
         [](J& m) { anchor(m, "cockpit")["mountedModuleIDs"] = J::array({"hull-shell"}); },
         e::cockpit_eye},
        {"head box 0.07 below the cell top",
         [](J& m) { cell(m)["headMotionBounds"]["maximum"]["y"] = 1.282 - 0.07; }, e::cockpit_eye},
        {"head box 0.09 below the cell top",
         [](J& m) { cell(m)["headMotionBounds"]["maximum"]["y"] = 1.282 - 0.09; }, std::nullopt},
        {"eye on the head box face",
         [](J& m) { anchor(m, "cockpit")["frame"]["position"]["y"] = 1.062; }, std::nullopt},
        {"eye above the head box",
         [](J& m) { anchor(m, "cockpit")["frame"]["position"]["y"] = 1.07; }, e::cockpit_eye},
    };
}

// Two totals are limited: 64 actuators, and 16 effect frames over all of them. The frame total is
// reached first when each actuator carries one frame. The kinds differ from the anchor kinds, so
// attitude-thruster is refused here and reaction-control accepted. Channels may repeat but may not
// be empty strings.
std::vector<Row> actuator_rows() {
    return {
        {"no actuators", [](J& m) { m["actuators"] = J::array(); }, e::actuator_count},
        {"65 actuators",
         [](J& m) {
             // The fixture has one actuator, so 64 copies make 65.
             for (int i = 0; i < 64; ++i)
                 m["actuators"].push(spare_actuator(actuator(m), i));
         },
         e::actuator_count},
        {"64 actuators pass the count",
         [](J& m) {
             // 1 + 63 = 64 actuators get past the count, but each copy carries an effect frame and
             // 64 frames exceed 16. The expected error is therefore the frame count and not
             // admission.
             for (int i = 0; i < 63; ++i)
                 m["actuators"].push(spare_actuator(actuator(m), i));
         },
         e::fx_frame_count},
        {"an actuator id twice", [](J& m) { m["actuators"].push(actuator(m)); },
         e::identifiers_not_unique},
        {"sixteen effect frames",
         [](J& m) {
             // 1 + 15 = 16 actuators with one frame each, exactly the frame limit.
             for (int i = 0; i < 15; ++i)
                 m["actuators"].push(spare_actuator(actuator(m), i));
         },
         std::nullopt},
        {"seventeen effect frames before a bad kind",
         [](J& m) {
             // 1 + 14 = 15 frames so far; the last actuator below adds two and brings the total to
             // 17.
             for (int i = 0; i < 14; ++i)
                 m["actuators"].push(spare_actuator(actuator(m), i));
             // The number 99 keeps the id clear of spare-0 to spare-13.
             J two = spare_actuator(actuator(m), 99);
             // The bad kind would give actuator_contract by itself. Expecting the frame error
             // shows that frames are totalled over the list before single actuators are judged.
             two["kind"] = "bogus";
             two["fxFrames"] = J::array({identity_frame(), identity_frame()});
             m["actuators"].push(two);
         },
         e::fx_frame_count},
        {"empty actuator id", [](J& m) { actuator(m)["id"] = ""; }, e::identifier_invalid},
        {"actuator frame with an infinite position",
         [](J& m) { actuator(m)["frame"]["position"]["z"] = J::raw("-1e400"); }, e::frame_position},
        {"force direction 1.02 long", [](J& m) { actuator(m)["forceDirection"] = vec(0, 0, 1.02); },
         e::direction_invalid},
        {"force direction 1.01 long", [](J& m) { actuator(m)["forceDirection"] = vec(0, 0, 1.01); },
         std::nullopt},
        {"an anchor kind as actuator kind", [](J& m) { actuator(m)["kind"] = "attitude-thruster"; },
         e::actuator_contract},
        {"reaction-control kind", [](J& m) { actuator(m)["kind"] = "reaction-control"; },
         std::nullopt},
        {"no force", [](J& m) { actuator(m)["maximumForceInSimulationUnits"] = 0.0; },
         e::actuator_contract},
        {"the smallest force",
         [](J& m) { actuator(m)["maximumForceInSimulationUnits"] = J::raw("5e-324"); },
         std::nullopt},
        {"twelve channels",
         [](J& m) {
             // The fixture's actuator has one channel, so 11 more make 12, the most allowed.
             for (int i = 0; i < 11; ++i)
                 actuator(m)["controlChannels"].push("c" + std::to_string(i));
         },
         std::nullopt},
        {"thirteen channels",
         [](J& m) {
             // 1 + 12 = 13 channels, one too many.
             for (int i = 0; i < 12; ++i)
                 actuator(m)["controlChannels"].push("c" + std::to_string(i));
         },
         e::actuator_contract},
        {"no channels", [](J& m) { actuator(m)["controlChannels"] = J::array(); },
         e::actuator_contract},
        {"an empty channel", [](J& m) { actuator(m)["controlChannels"].push(""); },
         e::actuator_contract},
        {"a channel twice", [](J& m) { actuator(m)["controlChannels"].push("forward"); },
         std::nullopt},
        {"empty effect profile", [](J& m) { actuator(m)["fxProfile"] = ""; }, e::actuator_contract},
        {"empty emissive region", [](J& m) { actuator(m)["emissiveRegion"] = ""; },
         e::actuator_contract},
        {"mounted modules left out", [](J& m) { actuator(m).erase("mountedModuleIDs"); },
         e::actuator_contract},
        {"unknown mounted module", [](J& m) { actuator(m)["mountedModuleIDs"].push("ghost"); },
         e::actuator_contract},
        {"effect frame with skewed axes",
         [](J& m) {
             // The actuator's own frame stays valid, so this shows that the effect frames go
             // through the frame rule as well.
             actuator(m)["fxFrames"] =
                 J::array({frame(vec(0, 0, -8.5), vec(0, 0, 1), up_at(0.03))});
         },
         e::frame_axes},
    };
}

// The scale must equal 1 as a double: the spellings 1.0 and 1e0 pass, while 1.0000000000000002,
// the next double up, and 0.999999999999 fail. Lengths have to be finite and above zero. The
// thrust line offset need only be finite, so -3 passes, and the mass proxy method may be any text
// that is not empty.
std::vector<Row> engineering_rows() {
    // Both helpers return references into the manifest so that rows change it in place, and rows
    // hold them by value since they outlive this function.
    auto scale = [](J& m) -> J& { return m["physicalScale"]; };
    auto flight = [](J& m) -> J& { return m["flight"]; };
    return {
        {"scale written 1.0", [=](J& m) { scale(m)["metresPerModelUnit"] = J::raw("1.0"); },
         std::nullopt},
        {"scale written 1e0", [=](J& m) { scale(m)["metresPerModelUnit"] = J::raw("1e0"); },
         std::nullopt},
        {"scale one step above 1",
         [=](J& m) { scale(m)["metresPerModelUnit"] = J::raw("1.0000000000000002"); },
         e::physical_scale},
        {"scale 0.999999999999",
         [=](J& m) { scale(m)["metresPerModelUnit"] = J::raw("0.999999999999"); },
         e::physical_scale},
        {"rocket cells miscounted", [=](J& m) { scale(m)["rocketCellCount"] = 2; },
         e::physical_scale},
        {"no rocket cells",
         [=](J& m) {
             // The declared count and the anchors have to change together, because a mismatch
             // between them is itself a physical_scale error.
             scale(m)["rocketCellCount"] = 0;
             // The reference is needed: a copy of the list would be trimmed and the manifest left
             // as it was.
             auto& anchors = m["anchors"].items();
             // The parameter is not const because looking up a key with [] may append it.
             std::erase_if(anchors, [](J& a) { return a["kind"].text() == "rocket-cell"; });
         },
         std::nullopt},
        {"negative rocket cell count", [=](J& m) { scale(m)["rocketCellCount"] = -1; },
         e::physical_scale},
        {"no length", [=](J& m) { scale(m)["overallLengthMetres"] = 0.0; }, e::physical_scale},
        {"length -0", [=](J& m) { scale(m)["overallLengthMetres"] = J::raw("-0"); },
         e::physical_scale},
        {"length 1e400", [=](J& m) { scale(m)["overallLengthMetres"] = J::raw("1e400"); },
         e::physical_scale},
        {"wingspan 1e400", [=](J& m) { scale(m)["wingspanMetres"] = J::raw("1e400"); },
         e::physical_scale},
        {"height 1e400", [=](J& m) { scale(m)["overallHeightMetres"] = J::raw("1e400"); },
         e::physical_scale},
        {"calibre 1e400", [=](J& m) { scale(m)["rocketCalibreMetres"] = J::raw("1e400"); },
         e::physical_scale},
        {"round length 1e400", [=](J& m) { scale(m)["rocketRoundLengthMetres"] = J::raw("1e400"); },
         e::physical_scale},
        {"no calibre", [=](J& m) { scale(m)["rocketCalibreMetres"] = 0.0; }, e::physical_scale},
        {"sixteen notes",
         [=](J& m) {
             // The fixture has one note, so 15 more make 16, the most allowed.
             for (int i = 0; i < 15; ++i)
                 flight(m)["notes"].push("note");
         },
         std::nullopt},
        {"seventeen notes",
         [=](J& m) {
             // 1 + 16 = 17 notes, one past the limit.
             for (int i = 0; i < 16; ++i)
                 flight(m)["notes"].push("note");
         },
         e::flight},
        {"no notes and an empty note", [=](J& m) { flight(m)["notes"] = J::array({""}); },
         std::nullopt},
        {"empty mass proxy method", [=](J& m) { flight(m)["massProxyMethod"] = ""; }, e::flight},
        {"any mass proxy method", [=](J& m) { flight(m)["massProxyMethod"] = "guess"; },
         std::nullopt},
        {"infinite centre of mass",
         [=](J& m) { flight(m)["estimatedCentreOfMass"]["x"] = J::raw("1e400"); }, e::flight},
        {"thrust line offset -3", [=](J& m) { flight(m)["mainThrustLineOffset"] = -3.0; },
         std::nullopt},
        {"infinite thrust line offset",
         [=](J& m) { flight(m)["mainThrustLineOffset"] = J::raw("-1e400"); }, e::flight},
        {"negative opposing pairs", [=](J& m) { flight(m)["opposingRCSPairCount"] = -1; },
         e::flight},
        {"thrust direction 0.99 long",
         [=](J& m) { flight(m)["mainThrustDirection"] = vec(0, 0, 0.99); }, std::nullopt},
        {"thrust direction 0.98 long",
         [=](J& m) { flight(m)["mainThrustDirection"] = vec(0, 0, 0.98); }, e::direction_invalid},
        {"scale and flight both invalid",
         [=](J& m) {
             // Each of the two changes fails by itself. The scale error is the one reported, so
             // the scale record is checked before the flight record.
             scale(m)["wingspanMetres"] = 0.0;
             flight(m)["massProxyMethod"] = "";
         },
         e::physical_scale},
        {"flight and thrust direction both invalid",
         [=](J& m) {
             // The direction is 0.5 long and would give direction_invalid, yet the flight error
             // comes first: the record's own figures are checked before the thrust direction.
             flight(m)["opposingRCSPairCount"] = -1;
             flight(m)["mainThrustDirection"] = vec(0, 0, 0.5);
         },
         e::flight},
    };
}

}  // namespace ship_test
