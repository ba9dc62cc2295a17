// Rows for the top-level values, the typed reading, the gameplay collision product, the render
// resources and the modules.

#include <cmath>
#include <cstdlib>
#include <limits>

#include "fixture.h"
#include "rows.h"

namespace ship_test {

namespace e = drav_ship_data::errors;

// Builds tables of test rows, each pairing a name with an edit to a JSON manifest and the error
// that admission must give, or std::nullopt where the edited manifest must still be admitted. The
// small accessors return references into the manifest, so the edits change it in place. Several
// rows plant two faults at once to pin which check answers first. Others repair dependent values
// after the edit, such as totals, identities or the shield radius, so that the check under test is
// the one that fails.
std::string row_name(const std::string& name) {
    std::string out;
    // The ranges are compared by hand, so the result does not depend on the locale. Each other
    // character becomes one underscore, so "schema 4.5" gives "schema_4_5". Names that differ only
    // in punctuation come out equal, so two rows must differ in a letter or digit to stay apart.
    for (const char c : name)
        out += (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ? c : '_';
    return out;
}

// The return type must stay a reference: rows assign through it, and a returned value would take
// the edit and leave the manifest as it was. The same holds for the accessors below.
J& shape(J& m, std::size_t i) {
    return m["gameplayCollision"]["shapes"].at(i);
}
J& resource(J& m, std::size_t i) {
    return m["renderResources"].at(i);
}
J& module_at(J& m, std::size_t i) {
    return m["modules"].at(i);
}
J& node(J& m, std::size_t i) {
    return m["nodes"].at(i);
}
// Rows rely on the first joint being the cannon's pitch joint, since one of them replaces it with
// a complete cannon-pitch record and expects admission.
J& joint(J& m) {
    return m["joints"].at(0);
}
// Reaches through the destruction record, which is optional in a manifest, so it must not be used
// after an edit that has nulled or erased that record.
J& component(J& m) {
    return m["destruction"]["components"].at(0);
}
// Looks the anchor up by id and not by index, so the rows do not depend on the order of the
// anchors. The first match is returned, as a reference into the manifest.
J& anchor(J& m, std::string_view id) {
    for (J& a : m["anchors"].items())
        if (a["id"].text() == id) return a;
    std::abort();  // the fixture has every anchor the rows name
}
J& socket(J& m, std::size_t i) {
    return m["equipmentSockets"].at(i);
}
J& actuator(J& m) {
    return m["actuators"].at(0);
}
J& cell(J& m) {
    return m["cockpitCell"];
}

std::vector<Row> top_level_rows() {
    // J::raw keeps a number's spelling as given. That is how a row gets an infinite value, since
    // JSON has no literal for it: 1e400 lies beyond the largest double, about 1.8e308. The count
    // rows sit next to the fixture's 60 indices and 20 triangles, so 59 breaks the multiple of
    // three and 21 breaks the division by three.
    return {
        {"shipID with a trailing blank", [](J& m) { m["shipID"] = "vu-r2-zozerarari "; },
         e::unsupported_ship},
        {"foreign shipID and schema 3",
         [](J& m) {
             // Both the ship and the schema are wrong here, and the expected error names the ship,
             // so the ship ID has to be tested before the schema.
             m["shipID"] = "vu-r3-other";
             m["schema"] = 3;
         },
         e::unsupported_ship},
        {"schema 3", [](J& m) { m["schema"] = 3; }, e::unsupported_schema},
        {"schema 5", [](J& m) { m["schema"] = 5; }, e::unsupported_schema},
        {"schema -4 reads and is unsupported", [](J& m) { m["schema"] = -4; },
         e::unsupported_schema},
        {"signed -0 reads as 0", [](J& m) { m["schema"] = J::raw("-0"); }, e::unsupported_schema},
        {"another compiler", [](J& m) { m["compiler"] = "rodu-rerez-v3"; }, e::unsupported_schema},
        {"compiler in upper case", [](J& m) { m["compiler"] = "RODU-REREZ-V4"; },
         e::unsupported_schema},
        {"another material profile", [](J& m) { m["materialProfile"] = "ship-surface-v2"; },
         e::material_profile},
        {"artifactID with an upper-case digit",
         [](J& m) { m["artifactID"] = "00000000000000000000000A"; }, e::not_lowercase_hex},
        {"artifactID of 23 digits", [](J& m) { m["artifactID"] = std::string(23, '0'); },
         e::not_lowercase_hex},
        {"blueprintSha256 of 63 digits", [](J& m) { m["blueprintSha256"] = std::string(63, 'a'); },
         e::not_lowercase_hex},
        {"renderSha256 in upper case", [](J& m) { m["renderSha256"] = std::string(64, 'B'); },
         e::not_lowercase_hex},
        {"no vertices", [](J& m) { m["vertexCount"] = 0; }, e::geometry_counts},
        {"index count not a multiple of 3", [](J& m) { m["indexCount"] = 59; }, e::geometry_counts},
        {"no indices", [](J& m) { m["indexCount"] = 0; }, e::geometry_counts},
        {"triangle count off by one", [](J& m) { m["triangleCount"] = 21; }, e::geometry_counts},
        {"bounds flat on y", [](J& m) { m["bounds"]["maximum"]["y"] = -2; }, e::bounds_invalid},
        {"bounds minimum above maximum on x", [](J& m) { m["bounds"]["minimum"]["x"] = 9; },
         e::bounds_invalid},
        {"bounds with an infinite corner",
         [](J& m) { m["bounds"]["maximum"]["z"] = J::raw("1e400"); }, e::bounds_invalid},
        {"bounds in the array form",
         [](J& m) {
             // In the array form the corners are known by position, minimum first and then
             // maximum, and each corner is itself an array of x, y and z.
             m["bounds"] = J::array({J::array({-8, -2, -9}), J::array({8, 3, 11})});
         },
         std::nullopt},
        {"bounds as arrays of objects",
         [](J& m) {
             // The two forms may be mixed: the outer record is an array while its corners are
             // objects with named coordinates.
             m["bounds"] = J::array({vec(-8, -2, -9), vec(8, 3, 11)});
         },
         std::nullopt},
        {"bounds with one corner",
         [](J& m) {
             // A missing maximum is a fault in the shape of the record, so the typed reading
             // refuses it before the bounds are judged as geometry. That is why the error is not
             // bounds_invalid.
             m["bounds"] = J::array({J::array({-8, -2, -9})});
         },
         e::schema_mismatch},
        // Topology: stage 7.
        {"seven needle triangles", [](J& m) { m["topology"]["needleTriangleCount"] = 7; },
         std::nullopt},
        {"one boundary edge", [](J& m) { m["topology"]["boundaryEdgeCount"] = 1; }, e::topology},
        {"one non-manifold edge", [](J& m) { m["topology"]["nonManifoldEdgeCount"] = 1; },
         e::topology},
        {"one degenerate triangle", [](J& m) { m["topology"]["degenerateTriangleCount"] = 1; },
         e::topology},
        {"negative needle count", [](J& m) { m["topology"]["needleTriangleCount"] = -1; },
         e::topology},
        {"no connected surface", [](J& m) { m["topology"]["connectedSurfaceCount"] = 0; },
         e::topology},
        {"hull not production ready", [](J& m) { m["topology"]["productionHullReady"] = false; },
         e::topology},
        {"negative symmetry error", [](J& m) { m["topology"]["bilateralSymmetryError"] = -0.5; },
         std::nullopt},
        {"infinite symmetry error",
         [](J& m) { m["topology"]["bilateralSymmetryError"] = J::raw("1e400"); }, e::topology},
        {"bad topology before a bad flight record",
         [](J& m) {
             // One boundary edge is enough to fail the topology check. The empty method in the
             // flight record is a second fault that must stay unreported, which fixes the order of
             // the two checks.
             m["topology"]["boundaryEdgeCount"] = 1;
             m["flight"]["massProxyMethod"] = "";
         },
         e::topology},
    };
}

std::vector<Row> reading_rows() {
    // Integer fields are read by their spelling as well as their value, so 4.0 and 4e0 are refused
    // although both equal 4. The range rows use the first value that no longer fits: 2147483648 is
    // 2^31, 65536 is 2^16, 4294967296 is 2^32 and 18446744073709551616 is 2^64. A signed field
    // reads -0 as 0, as the schema row in the table above shows, while an unsigned field refuses
    // it.
    return {
        {"schema written 4.0", [](J& m) { m["schema"] = J::raw("4.0"); }, e::schema_mismatch},
        {"schema written 4e0", [](J& m) { m["schema"] = J::raw("4e0"); }, e::schema_mismatch},
        {"schema as the text 4", [](J& m) { m["schema"] = "4"; }, e::schema_mismatch},
        {"schema 2147483648", [](J& m) { m["schema"] = J::raw("2147483648"); }, e::schema_mismatch},
        {"schema 4.5", [](J& m) { m["schema"] = 4.5; }, e::schema_mismatch},
        {"schema true", [](J& m) { m["schema"] = true; }, e::schema_mismatch},
        {"required key null", [](J& m) { m["compiler"] = nullptr; }, e::schema_mismatch},
        {"key in another case", [](J& m) { m.rename("shipID", "ShipID"); }, e::schema_mismatch},
        {"extra top-level key", [](J& m) { m["extra"] = 1; }, e::schema_mismatch},
        {"no bounds", [](J& m) { m.erase("bounds"); }, e::schema_mismatch},
        {"no joints", [](J& m) { m.erase("joints"); }, e::schema_mismatch},
        {"unsigned field written -0",
         [](J& m) { m["gameplayCollision"]["shieldSurface"]["radiusMillimeters"] = J::raw("-0"); },
         e::schema_mismatch},
        {"16-bit field beyond its range",
         [](J& m) { m["gameplayCollision"]["shieldSurface"]["hullMarginPermille"] = 65536; },
         e::schema_mismatch},
        {"64-bit mask beyond its range",
         [](J& m) { component(m)["componentMask"] = J::raw("18446744073709551616"); },
         e::schema_mismatch},
        {"32-bit seed beyond its range",
         [](J& m) { component(m)["deterministicSeed"] = J::raw("4294967296"); },
         e::schema_mismatch},
        {"module count written 12.0", [](J& m) { module_at(m, 0)["vertexCount"] = J::raw("12.0"); },
         e::schema_mismatch},
        {"boolean as text", [](J& m) { m["assemblyInterfaces"].at(0)["removable"] = "true"; },
         e::schema_mismatch},
        {"list as text", [](J& m) { m["flight"]["notes"] = "fixture"; }, e::schema_mismatch},
        {"number as text", [](J& m) { m["flight"]["mainThrustLineOffset"] = "0.25"; },
         e::schema_mismatch},
        {"vector without z",
         [](J& m) {
             // Each coordinate of a vector is required, so a missing z is not filled in with 0.
             m["flight"]["mainThrustDirection"] = J::object({{"x", 0}, {"y", 0}});
         },
         e::schema_mismatch},
        {"vector with w",
         [](J& m) {
             // An unknown key is refused even when the three needed ones are present and its value
             // is 0.
             m["flight"]["mainThrustDirection"] =
                 J::object({{"x", 0}, {"y", 0}, {"z", 1}, {"w", 0}});
         },
         e::schema_mismatch},
        {"vector as an array of three",
         [](J& m) {
             // Holds the same direction as an object with x 0, y 0 and z 1, so the positional form
             // must be admitted just like the named one.
             m["flight"]["mainThrustDirection"] = J::array({0, 0, 1});
         },
         std::nullopt},
        {"vector as an array of two",
         [](J& m) {
             m["flight"]["mainThrustDirection"] = J::array({0, 1});
         },
         e::schema_mismatch},
        {"vector as an array of four",
         [](J& m) {
             // A vector has no fourth place, so the surplus element is refused rather than
             // ignored, just as the key w is in the object form.
             m["flight"]["mainThrustDirection"] = J::array({0, 0, 1, 0});
         },
         e::schema_mismatch},
        {"frame as an array missing up",
         [](J& m) {
             // A frame in the array form holds position, forward and up in that order. Only the
             // first two are given, and up is not optional, so it gets no default.
             anchor(m, "cockpit")["frame"] = J::array({vec(0, 1, 1.5), vec(0, 0, 1)});
         },
         e::schema_mismatch},
        {"anchor as an array without its trailing optionals",
         [](J& m) {
             J& a = anchor(m, "thruster-left");
             // The new value takes the frame from the old record, so it has to be built in full
             // before the assignment replaces that record. It stops after the module list, five
             // elements out of seven, and the socket and node left off the end count as absent.
             a = J::array(
                 {"thruster-left", "attitude-thruster", a["frame"], 0.2, J::array({"hull-shell"})});
         },
         std::nullopt},
        {"anchor as an array also without its modules",
         [](J& m) {
             J& a = anchor(m, "thruster-left");
             // With four elements the module list is gone too. The expected error is
             // anchor_modules and not schema_mismatch, so a list left off the end passes the
             // reading and is refused later, when the anchor itself is checked.
             a = J::array({"thruster-left", "attitude-thruster", a["frame"], 0.2});
         },
         e::anchor_modules},
        {"anchor array with a null socket and its node",
         [](J& m) {
             J& a = anchor(m, "thruster-left");
             // The null keeps the socket's place. Without it "ship-root" would move up one
             // position and be read as the socket instead of the node.
             a = J::array({"thruster-left", "attitude-thruster", a["frame"], 0.2,
                           J::array({"hull-shell"}), nullptr, "ship-root"});
         },
         std::nullopt},
        {"anchor array one element too long",
         [](J& m) {
             J& a = anchor(m, "thruster-left");
             // Seven elements fill the anchor, so the eighth has no field to go to and the whole
             // record is refused.
             a = J::array({"thruster-left", "attitude-thruster", a["frame"], 0.2,
                           J::array({"hull-shell"}), nullptr, "ship-root", 1});
         },
         e::schema_mismatch},
        {"required element null in the array form",
         [](J& m) {
             J& a = anchor(m, "thruster-left");
             // Null stands for absence only where the field is optional. The kind in second place
             // is required, so null there fails the reading.
             a = J::array({"thruster-left", nullptr, a["frame"], 0.2, J::array({"hull-shell"})});
         },
         e::schema_mismatch},
        {"null nodeID reads as the root", [](J& m) { anchor(m, "cockpit")["nodeID"] = nullptr; },
         std::nullopt},
        {"node in the array form",
         [](J& m) {
             J& n = node(m, 2);
             // The second element is the cockpitOnly flag. It has to be true for this node: the
             // next row sets it to null, which reads as false, and the same node then fails with
             // node_without_joint.
             n = J::array({"cockpit-interior", true, "ship-root", "cockpit-interior",
                           identity_frame(), J::array({"cockpit-interior"})});
         },
         std::nullopt},
        {"null cockpitOnly reads as false", [](J& m) { node(m, 2)["cockpitOnly"] = nullptr; },
         e::node_without_joint},
        {"joint in the array form",
         [](J& m) {
             // After the axis come the neutral angle, the minimum, the maximum and the top speed:
             // 0.0, -0.0873, 0.1222 and 0.698. Neutral stands before the limits and not between
             // them, so writing the three angles in ascending order would give the joint other
             // values.
             joint(m) = J::array({"cannon-pitch", "revolute", "ship-root", "cannon-node",
                                  vec(-1, 0, 0), 0.0, -0.0873, 0.1222, 0.698, "spring-centered",
                                  "cannon-pitch", "authoritative"});
         },
         std::nullopt},
        {"null installed module pair reads as an empty socket",
         [](J& m) {
             // Declared as J and not as J&, so the edits below go to a separate record and socket
             // 1 keeps its module.
             J s = socket(m, 1);
             // The copy needs an id of its own, or the two sockets would share one.
             s["id"] = "spare";
             // The module and its id go to null together, which is what makes the socket count as
             // empty. Nulling just one would leave a pair whose halves disagree.
             s["installedModule"] = nullptr;
             s["installedModuleID"] = nullptr;
             m["equipmentSockets"].push(s);
         },
         std::nullopt},
        {"destruction null", [](J& m) { m["destruction"] = nullptr; }, std::nullopt},
        {"destruction absent", [](J& m) { m.erase("destruction"); }, std::nullopt},
        {"module record of the wrong kind", [](J& m) { m["modules"].at(0) = J::array({1}); },
         e::schema_mismatch},
        {"destruction lifetime written 60.0",
         [](J& m) { m["destruction"]["lifetimeTicks"] = J::raw("60.0"); }, e::schema_mismatch},
    };
}

std::vector<Row> gameplay_collision_rows() {
    // The trailing J& is needed: a lambda with a deduced return type returns by value, so the
    // edits would change a temporary and the rows would test an unedited manifest.
    auto gc = [](J& m) -> J& { return m["gameplayCollision"]; };
    auto shield = [](J& m) -> J& { return m["gameplayCollision"]["shieldSurface"]; };
    // Most rows here end with reidentify or reradius. An edit that leaves the old product identity
    // in place is refused as collision_product, as the row "geometry edited without a new
    // identity" shows, and that would hide the check the row is meant for. Rows that move a box
    // use reradius, because the shield radius follows from the boxes.
    return {
        {"empty product id", [=](J& m) { gc(m)["id"] = ""; }, e::identifier_invalid},
        {"method of 97 bytes", [=](J& m) { gc(m)["method"] = std::string(97, 'm'); },
         e::identifier_invalid},
        {"product identity in upper case",
         [=](J& m) {
             std::string id = gc(m)["productIdentity"].text();
             for (char& c : id)
                 if (c >= 'a' && c <= 'f') c = static_cast<char>(c - 32);
             // A digest may happen to hold no letter from a to f, and then the loop changes
             // nothing. Putting 'A' in first place makes sure that there is an upper-case digit to
             // refuse.
             if (id == gc(m)["productIdentity"].text()) id[0] = 'A';
             // The identity is not renewed afterwards, since the identity text is itself what the
             // row tests.
             gc(m)["productIdentity"] = id;
         },
         e::not_lowercase_hex},
        {"product id of another version",
         [=](J& m) {
             // The id is a well-formed identifier, so it passes the identifier check and is
             // refused only when it is compared with the id expected for this ship.
             gc(m)["id"] = "vu-r2-zozerarari-gameplay-collision-v2";
             reidentify(m);
         },
         e::collision_product},
        {"another method",
         [=](J& m) {
             gc(m)["method"] = "hull-boxes-v1";
             reidentify(m);
         },
         e::collision_product},
        {"another equipment policy",
         [=](J& m) {
             gc(m)["equipmentPolicy"] = "any";
             reidentify(m);
         },
         e::collision_product},
        {"outward error exactly 0.01",
         [=](J& m) {
             // The limit is inclusive: an error equal to 0.01 is still admitted.
             gc(m)["maximumOutwardErrorMetres"] = 0.01;
             reidentify(m);
         },
         std::nullopt},
        {"outward error just above 0.01",
         [=](J& m) {
             // nextafter gives the next double above 0.01, the smallest possible excess. Its
             // refusal shows that the limit is compared without a tolerance.
             gc(m)["maximumOutwardErrorMetres"] = std::nextafter(0.01, 1.0);
             reidentify(m);
         },
         e::collision_product},
        {"outward error -0",
         [=](J& m) {
             // Negative zero is not less than zero, so it passes the range test. The shield centre
             // further down is stricter and refuses the same value.
             gc(m)["maximumOutwardErrorMetres"] = J::raw("-0");
             reidentify(m);
         },
         std::nullopt},
        {"negative outward error",
         [=](J& m) {
             // The size of the error, 0.001, lies well within the limit, so only the sign can be
             // the reason for the refusal.
             gc(m)["maximumOutwardErrorMetres"] = -0.001;
             reidentify(m);
         },
         e::collision_product},
        {"eight shapes", [=](J& m) { gc(m)["shapes"].erase_at(8); }, e::collision_product},
        {"ten shapes", [=](J& m) { gc(m)["shapes"].push(shape(m, 8)); }, e::collision_product},
        {"geometry edited without a new identity",
         [=](J& m) { shape(m, 0)["halfExtents"]["z"] = 0.9; }, e::collision_product},
        {"shield id empty",
         [=](J& m) {
             // The empty text fails as an identifier before the shield is compared with what this
             // ship should have, hence identifier_invalid and not shield_surface.
             shield(m)["id"] = "";
             reidentify(m);
         },
         e::identifier_invalid},
        {"shield of another ship",
         [=](J& m) {
             shield(m)["id"] = "vu-r3-player-shield-sphere-v1";
             reidentify(m);
         },
         e::shield_surface},
        {"shield of another kind",
         [=](J& m) {
             shield(m)["kind"] = "box";
             reidentify(m);
         },
         e::shield_surface},
        {"shield centre -0",
         [=](J& m) {
             // Negative zero compares equal to zero, so refusing it takes a test of the sign or of
             // the stored bits. An ordinary comparison with 0 would let it through.
             shield(m)["center"]["y"] = J::raw("-0");
             reidentify(m);
         },
         e::shield_surface},
        {"shield centre written 0.0",
         [=](J& m) {
             // For a floating-point field the spelling does not matter: 0.0 and 0 read as the same
             // value. This differs from integer fields, where 4.0 is refused.
             shield(m)["center"]["x"] = J::raw("0.0");
             reidentify(m);
         },
         std::nullopt},
        {"hull margin 1079",
         [=](J& m) {
             shield(m)["hullMarginPermille"] = 1079;
             reidentify(m);
         },
         e::shield_surface},
        {"radius one millimetre larger",
         [=](J& m) {
             // The radius is read back from the manifest, so the row stays one millimetre off even
             // if the fixture's boxes change. The cast is there because stoll returns long long,
             // which on some platforms is a different type from std::int64_t.
             shield(m)["radiusMillimeters"] =
                 static_cast<std::int64_t>(std::stoll(shield(m)["radiusMillimeters"].text()) + 1);
             reidentify(m);
         },
         e::shield_surface},
        {"radius one millimetre smaller",
         [=](J& m) {
             // Together with the row above this leaves a single admitted radius, with no
             // millimetre of play on either side.
             shield(m)["radiusMillimeters"] =
                 static_cast<std::int64_t>(std::stoll(shield(m)["radiusMillimeters"].text()) - 1);
             reidentify(m);
         },
         e::shield_surface},
        {"a box without extent has no radius",
         [=](J& m) {
             // With no extent on y no radius can be derived, so the shield check answers before
             // the shape check sees the box. For the same reason the row renews only the identity
             // and not the radius.
             shape(m, 0)["halfExtents"]["y"] = 0;
             reidentify(m);
         },
         e::shield_surface},
        {"a shape name twice",
         [=](J& m) {
             shape(m, 1)["id"] = "core-slab-00";
             reidentify(m);
         },
         e::identifiers_not_unique},
        {"two shapes swapped",
         [=](J& m) {
             // The whole records change places, names included, so the ids stay unique and the
             // geometry is the same. What is refused is the order, which is therefore part of the
             // contract.
             std::swap(shape(m, 0), shape(m, 1));
             reradius(m);
         },
         e::collision_shape},
        {"a shape of another kind",
         [=](J& m) {
             shape(m, 3)["kind"] = "sphere";
             reidentify(m);
         },
         e::collision_shape},
        {"a shape centred on x -0",
         [=](J& m) {
             // The centre must be positive zero on x. Negative zero would still lie on the plane
             // of symmetry but has other bits.
             shape(m, 2)["center"]["x"] = J::raw("-0");
             reidentify(m);
         },
         e::collision_shape},
        {"a negative half extent with a positive reach",
         [=](J& m) {
             // The reach on y is 0.5 + (-0.1) = 0.4, still positive, so a test of the reach alone
             // would pass this box. The half extent has to be tested for itself.
             shape(m, 5)["center"]["y"] = 0.5;
             shape(m, 5)["halfExtents"]["y"] = -0.1;
             reradius(m);
         },
         e::collision_shape},
        {"a box poking out of the bounds",
         [=](J& m) {
             // The bounds end at z 11, so a box centred at 10.5 fits only if its half extent on z
             // is 0.5 or less. The radius is derived again so that the shield agrees with the
             // moved box and the shape check gets to answer.
             shape(m, 0)["center"]["z"] = 10.5;
             reradius(m);
         },
         e::collision_shape},
        {"the cockpit cell moved off the plane of symmetry",
         [=](J& m) {
             // Even one centimetre off x 0 is refused, and the renewed radius keeps the shield
             // check from answering first.
             shape(m, 8)["center"]["x"] = 0.01;
             reradius(m);
         },
         e::collision_shape},
    };
}

std::vector<Row> render_resource_rows() {
    auto extra = [](int i) {
        // Each extra has its own id and path and holds one valid triangle, so it breaks neither
        // the uniqueness rule nor the path and geometry rules, and only the count or the totals
        // can object.
        J r = J::object({{"id", "extra-" + std::to_string(i)},
                         {"path", "attachments/extra-" + std::to_string(i) + ".glb"},
                         {"sha256", std::string(64, 'e')},
                         {"primitiveCount", 1},
                         {"vertexCount", 3},
                         {"indexCount", 3},
                         {"bounds", bounds(vec(0, 0, 0), vec(1, 1, 1))}});
        return r;
    };
    // The inner lambda captures the path by value, because the parameter is gone by the time the
    // row's edit runs.
    auto path = [](std::string p) { return [p](J& m) { resource(m, 1)["path"] = p; }; };
    // The path rows show a test on plain text. Two dots are refused wherever they stand, so
    // "cannon..glb" fails although it has no parent step. The folder must match with its slash, so
    // "attachments.glb" counts as outside.
    return {
        {"no render resources", [](J& m) { m["renderResources"] = J::array(); },
         e::render_resource_count},
        {"nine render resources",
         [=](J& m) {
             // The fixture has three resources, so six more make nine, one above the limit.
             for (int i = 0; i < 6; ++i)
                 m["renderResources"].push(extra(i));
         },
         e::render_resource_count},
        {"eight render resources pass the count",
         [=](J& m) {
             // Three and five make eight, which the count allows. The extras add 5 x 3 = 15
             // vertices that the top-level total does not include, so the totals are what fails.
             for (int i = 0; i < 5; ++i)
                 m["renderResources"].push(extra(i));
         },
         e::aggregates_drifted},
        {"a repeated id before an unsafe path",
         [](J& m) {
             // The first resource has an unsafe path and the second repeats an id. The id is
             // reported, so uniqueness is settled over the whole list before any path is looked
             // at.
             resource(m, 0)["path"] = "/ship.glb";
             resource(m, 1)["id"] = "ship-hull";
         },
         e::identifiers_not_unique},
        {"resource id of 97 bytes", [](J& m) { resource(m, 1)["id"] = std::string(97, 'r'); },
         e::identifier_invalid},
        {"empty path", path(""), e::artifact_path_unsafe},
        {"absolute path", path("/attachments/cannon.glb"), e::artifact_path_unsafe},
        {"parent step", path("attachments/../cannon.glb"), e::artifact_path_unsafe},
        {"doubled dot before the suffix", path("attachments/cannon..glb"), e::artifact_path_unsafe},
        {"upper-case suffix", path("attachments/cannon.GLB"), e::artifact_path_unsafe},
        {"another suffix", path("attachments/cannon.glb.txt"), e::artifact_path_unsafe},
        {"another folder", path("models/cannon.glb"), e::outside_artifact},
        {"another bare file", path("cannon.glb"), e::outside_artifact},
        {"the folder name without its slash", path("attachments.glb"), e::outside_artifact},
        {"attachments followed by the suffix", path("attachments/.glb"), std::nullopt},
        {"doubled slash is admitted", path("attachments//cannon.glb"), std::nullopt},
        {"backslash is admitted", path("attachments/a\\b.glb"), std::nullopt},
        {"colon is admitted", path("attachments/c:d.glb"), std::nullopt},
        {"digest in upper case", [](J& m) { resource(m, 1)["sha256"] = std::string(64, 'C'); },
         e::not_lowercase_hex},
        {"digest of 63 digits", [](J& m) { resource(m, 1)["sha256"] = std::string(63, 'c'); },
         e::not_lowercase_hex},
        {"two primitives", [](J& m) { resource(m, 1)["primitiveCount"] = 2; },
         e::render_resource_geometry},
        {"no vertices", [](J& m) { resource(m, 1)["vertexCount"] = 0; },
         e::render_resource_geometry},
        {"no indices", [](J& m) { resource(m, 1)["indexCount"] = 0; }, e::render_resource_geometry},
        {"seven indices", [](J& m) { resource(m, 1)["indexCount"] = 7; },
         e::render_resource_geometry},
        {"flat resource bounds", [](J& m) { resource(m, 1)["bounds"]["maximum"]["x"] = -0.3; },
         e::bounds_invalid},
        {"no ship-hull resource", [](J& m) { resource(m, 0)["id"] = "ship-body"; },
         e::inconsistent_reference},
        {"ship-hull under attachments",
         [](J& m) { resource(m, 0)["path"] = "attachments/ship.glb"; }, e::root_resource_drifted},
        {"ship-hull digest differs from renderSha256",
         [](J& m) { m["renderSha256"] = std::string(64, 'f'); }, e::root_resource_drifted},
        {"a second resource at ship.glb", path("ship.glb"), std::nullopt},
        {"one vertex fewer in the aggregate", [](J& m) { m["vertexCount"] = 39; },
         e::aggregates_drifted},
        {"one vertex more in the aggregate", [](J& m) { m["vertexCount"] = 41; },
         e::aggregates_drifted},
        {"primitive aggregate 2", [](J& m) { m["primitiveCount"] = 2; }, e::aggregates_drifted},
        {"three indices more in the aggregate",
         [](J& m) {
             // Both totals move together, 63 / 3 = 21, so the top-level counts agree with each
             // other and only the sum over the resources, 60, contradicts them.
             m["indexCount"] = 63;
             m["triangleCount"] = 21;
         },
         e::aggregates_drifted},
    };
}

std::vector<Row> module_rows() {
    auto extra = [](int i) {
        // Each extra claims vertex 0 and the first three indices of the hull. That span is valid
        // by itself but overlaps the hull's own modules, so a list that passes the count still
        // fails on contiguity.
        return J::object({{"id", "extra-" + std::to_string(i)},
                          {"kind", "fixture-module"},
                          {"joinPolicy", "stitched-seam"},
                          {"materialZone", "chassis"},
                          {"renderResourceID", "ship-hull"},
                          {"firstVertex", 0},
                          {"vertexCount", 1},
                          {"firstIndex", 0},
                          {"indexCount", 3}});
    };
    return {
        {"no modules", [](J& m) { m["modules"] = J::array(); }, e::module_count},
        {"129 modules",
         [=](J& m) {
             // The fixture has five modules, and 5 + 124 = 129 is the first count refused.
             for (int i = 0; i < 124; ++i)
                 m["modules"].push(extra(i));
         },
         e::module_count},
        {"128 modules pass the count",
         [=](J& m) {
             // 5 + 123 = 128 is the largest count admitted. The error therefore comes from the
             // later range check.
             for (int i = 0; i < 123; ++i)
                 m["modules"].push(extra(i));
         },
         e::ranges_not_contiguous},
        {"a module id twice", [](J& m) { module_at(m, 2)["id"] = "hull-shell"; },
         e::identifiers_not_unique},
        {"empty module id", [](J& m) { module_at(m, 2)["id"] = ""; }, e::identifier_invalid},
        {"empty kind", [](J& m) { module_at(m, 1)["kind"] = ""; }, e::module_kind},
        {"unknown join policy", [](J& m) { module_at(m, 1)["joinPolicy"] = "welded"; },
         e::module_join_policy},
        {"unknown material zone", [](J& m) { module_at(m, 1)["materialZone"] = "glass"; },
         e::module_material_zone},
        {"unknown render resource", [](J& m) { module_at(m, 1)["renderResourceID"] = "ghost"; },
         e::inconsistent_reference},
        {"first vertex -1", [](J& m) { module_at(m, 1)["firstVertex"] = -1; }, e::module_span},
        {"first index -1", [](J& m) { module_at(m, 1)["firstIndex"] = -1; }, e::module_span},
        {"no vertices", [](J& m) { module_at(m, 1)["vertexCount"] = 0; }, e::module_span},
        {"four indices", [](J& m) { module_at(m, 0)["indexCount"] = 4; }, e::module_span},
        {"vertex range past its resource", [](J& m) { module_at(m, 2)["vertexCount"] = 7; },
         e::module_span},
        {"index range past its resource", [](J& m) { module_at(m, 2)["indexCount"] = 12; },
         e::module_span},
        {"overlapping vertex ranges", [](J& m) { module_at(m, 1)["firstVertex"] = 11; },
         e::ranges_not_contiguous},
        {"a gap between vertex ranges",
         [](J& m) {
             // Module 0 ends at vertex 12, so a start at 13 leaves vertex 12 unnamed. The count of
             // 5 keeps the end at 18, where the next module starts, so this gap is the only fault.
             module_at(m, 1)["firstVertex"] = 13;
             module_at(m, 1)["vertexCount"] = 5;
         },
         e::ranges_not_contiguous},
        {"vertices no module names",
         [](J& m) {
             // The hull's modules end at vertex 24, so a 25th vertex belongs to none of them. The
             // top-level total rises with it to 41, or the totals would fail first.
             resource(m, 0)["vertexCount"] = 25;
             m["vertexCount"] = 41;
         },
         e::ranges_not_covering},
        {"modules listed out of order", [](J& m) { std::swap(module_at(m, 0), module_at(m, 2)); },
         std::nullopt},
        {"index ranges in another order than vertex ranges",
         [](J& m) {
             // Module 1 now takes the indices from 0 and module 0 those from 9, the reverse of
             // their vertex order. Vertex and index ranges are each checked in their own order, so
             // this is admitted.
             module_at(m, 0)["firstIndex"] = 9;
             module_at(m, 1)["firstIndex"] = 0;
         },
         std::nullopt},
        // Ranges (0, 5), (5, 2147483647) and (5, 1): the overflowing count passes the span
        // test, and the coverage keeps document order among equal firsts.
        {"overflowing range first at 5",
         [](J& m) {
             // The hull shrinks from 24 to 6 vertices and the total from 40 to 22, since the other
             // resources keep their 16. This leaves room for exactly the ranges (0, 5) and (5, 1).
             resource(m, 0)["vertexCount"] = 6;
             m["vertexCount"] = 22;
             module_at(m, 0)["vertexCount"] = 5;
             module_at(m, 1)["firstVertex"] = 5;
             // In 32 bits 5 + 2147483647 wraps to -2147483644, which is below the resource's 6
             // vertices. This range starts exactly where the first one ends, so its start raises
             // no objection and the error is not ranges_not_contiguous.
             module_at(m, 1)["vertexCount"] = 2147483647;
             module_at(m, 2)["firstVertex"] = 5;
             module_at(m, 2)["vertexCount"] = 1;
         },
         e::inconsistent_reference},
        {"overflowing range second at 5",
         [](J& m) {
             resource(m, 0)["vertexCount"] = 6;
             m["vertexCount"] = 22;
             module_at(m, 0)["vertexCount"] = 5;
             module_at(m, 1)["firstVertex"] = 5;
             module_at(m, 1)["vertexCount"] = 2147483647;
             module_at(m, 2)["firstVertex"] = 5;
             module_at(m, 2)["vertexCount"] = 1;
             // Now (5, 1) comes first among the equal starts and takes the coverage to 6. The
             // overflowing range still starts at 5, which is too early, so contiguity fails before
             // its count matters.
             std::swap(module_at(m, 1), module_at(m, 2));
         },
         e::ranges_not_contiguous},
    };
}

}  // namespace ship_test
